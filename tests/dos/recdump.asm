; RECDUMP.COM: writes the record that RECORDER.COM has kept so far to
; standard output, followed by the line "OVERFLOW" when lines were lost.
; A recorder that writes its record to a file writes the last lines there
; and closes it instead, so only "OVERFLOW" can appear here (when a write
; to the file failed). Exit status 2 when the recorder is not installed.

bits 16
org 100h

FINISH_AX       equ 0FD4Ch           ; answers as the query FD4Bh does
SIGNATURE       equ 524Bh
CHUNK_PARAS     equ 800h            ; 32 KiB per write

        mov ax, FINISH_AX
        int 21h
        cmp ax, SIGNATURE
        jne not_installed
        mov [end_seg], cx
        mov [end_off], dx
        mov [overflowed], si

        mov bp, bx                      ; next paragraph to write
.whole_chunks:
        mov ax, [end_seg]
        sub ax, bp
        jz .tail
        cmp ax, CHUNK_PARAS
        jbe .sized
        mov ax, CHUNK_PARAS
.sized:
        mov si, ax                      ; paragraphs in this write
        shl ax, 4
        mov cx, ax
        call write_from_bp
        add bp, si
        jmp .whole_chunks
.tail:
        mov cx, [end_off]
        call write_from_bp

        cmp word [overflowed], 0
        je .done
        mov ah, 40h
        mov bx, 1
        mov cx, overflow_length
        mov dx, overflow_text
        int 21h
.done:
        mov ax, 4C00h
        int 21h

; CX bytes from BP:0000 to standard output.
write_from_bp:
        jcxz .nothing
        push ds
        mov ds, bp
        xor dx, dx
        mov bx, 1
        mov ah, 40h
        int 21h
        pop ds
.nothing:
        ret

not_installed:
        mov ah, 40h
        mov bx, 2
        mov cx, missing_length
        mov dx, missing_text
        int 21h
        mov ax, 4C02h
        int 21h

end_seg:        dw 0
end_off:        dw 0
overflowed:     dw 0
overflow_text:  db "OVERFLOW", 13, 10
overflow_length equ $ - overflow_text
missing_text:   db "recdump: the recorder is not installed", 13, 10
missing_length  equ $ - missing_text
