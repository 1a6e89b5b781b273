; FLOOR.COM: the least a DOS program can do for KELVORIN.COM's job, for the
; benchmark (bench/dos-run). It makes the DOS calls that KELVORIN.COM makes,
; on the same files, with no sort: the current drive and directory (19h,
; 47h), the date and the time (2Ah, 2Ch), its own disk transfer address
; (2Fh, 1Ah), a count of the packet files (find first and find next over
; DIR\*.PKT, 4Eh and 4Fh), then the same search again, stamping each file
; as it is found: open for writing by its full path (3D01h), set its date
; and time (5701h), close (3Eh). Each next file gets one minute less; below
; hour 0 the hour starts again at 23 on the same date (a floor needs no
; calendar).
;
; Before the close it reads the stamp back on the handle (5700h), as
; KELVORIN.COM does, until one comes back as set: where DOS keeps the
; stamps that is the first file's alone. A file whose time came back other
; than set gets KELVORIN.COM's line on standard error, the same bytes in
; one write ("kelvorin: NAME: not stamped: the file system did not keep
; the time", CR LF), built by putting the name into a fixed line, and the
; run ends with ERRORLEVEL 1. Nothing else is written.

bits 16
org 100h
cpu 386

FIND_NAME       equ 30                  ; the name's offset in the find area

start:
        ; The directory prefix: "C:\", the path DOS reports, a backslash
        ; unless at the root.
        mov ah, 19h
        int 21h
        add al, 'A'
        mov [prefix], al
        mov byte [prefix + 1], ':'
        mov byte [prefix + 2], '\'
        mov ah, 47h
        xor dl, dl
        mov si, prefix + 3
        int 21h
        mov di, prefix + 3
.prefix_end:
        cmp byte [di], 0
        je .prefix_found
        inc di
        jmp .prefix_end
.prefix_found:
        cmp di, prefix + 3
        je .at_root
        mov byte [di], '\'
        inc di
.at_root:
        mov cx, di
        sub cx, prefix
        mov [prefix_length], cx
        mov si, prefix                  ; the pattern: the prefix and *.PKT
        mov di, pattern
        rep movsb
        mov si, packets
        mov cx, packets_length
        rep movsb
        mov si, prefix                  ; the path: the prefix, then a name
        mov di, path
        mov cx, [prefix_length]
        rep movsb
        mov [name_at], di

        ; The clock: the date word once, the hour and the minute to count
        ; down from.
        mov ah, 2Ah
        int 21h
        sub cx, 1980
        shl cx, 9
        movzx ax, dh
        shl ax, 5
        or cx, ax
        movzx ax, dl
        or cx, ax
        mov [date], cx
        mov ah, 2Ch
        int 21h
        mov [hour], ch
        mov [minute], cl

        ; The caller's transfer address is kept and put back at the end.
        push es
        mov ah, 2Fh
        int 21h
        mov [callers_dta], bx
        mov [callers_dta + 2], es
        pop es
        mov ah, 1Ah
        mov dx, find_area
        int 21h

        ; The count.
        mov word [count], 0
        mov word [kept], 0              ; kept and lost, none yet
        mov ah, 4Eh
        xor cx, cx
        mov dx, pattern
        int 21h
.count:
        jc .counted
        inc word [count]
        mov ah, 4Fh
        int 21h
        jmp .count
.counted:

        ; The stamps.
        mov ah, 4Eh
        xor cx, cx
        mov dx, pattern
        int 21h
.stamp:
        jc .stamped
        mov si, find_area + FIND_NAME
        mov di, [name_at]
.copy_name:
        lodsb
        stosb
        test al, al
        jnz .copy_name
        mov ax, 3D01h
        mov dx, path
        int 21h
        jc .step
        mov bx, ax
        movzx cx, byte [hour]
        shl cx, 11
        movzx ax, byte [minute]
        shl ax, 5
        or cx, ax
        mov dx, [date]
        mov ax, 5701h
        int 21h
        jc .close
        cmp byte [kept], 0              ; read back until one is found kept
        jne .close
        mov [time_set], cx
        mov ax, 5700h
        int 21h
        jc .lost
        cmp cx, [time_set]
        jne .lost
        cmp dx, [date]
        jne .lost
        mov byte [kept], 1
        jmp .close
.lost:
        call tell_lost
.close:
        mov ah, 3Eh
        int 21h
.step:
        dec byte [minute]
        jns .next
        mov byte [minute], 59
        dec byte [hour]
        jns .next
        mov byte [hour], 23
.next:
        mov ah, 4Fh
        int 21h
        jmp .stamp
.stamped:

        push ds
        lds dx, [callers_dta]
        mov ah, 1Ah
        int 21h
        pop ds
        mov ax, 4C00h
        or al, [lost]                   ; ERRORLEVEL 1 after a stamp lost
        int 21h

; The line for the file just stamped, whose time was not kept, to standard
; error in one write: the fixed start, the name from the find area, the
; fixed end. Keeps BX, the file's handle.
tell_lost:
        mov byte [lost], 1
        mov si, find_area + FIND_NAME
        mov di, line + lost_start_length
.copy_name:
        lodsb
        test al, al
        jz .named
        stosb
        jmp .copy_name
.named:
        mov si, lost_end
        mov cx, lost_end_length
        rep movsb
        push bx
        mov cx, di
        mov dx, line
        sub cx, dx
        mov bx, 2
        mov ah, 40h
        int 21h
        pop bx
        ret

packets:        db "*.PKT", 0
packets_length  equ $ - packets
lost_end:       db ": not stamped: the file system did not keep the time", 13, 10
lost_end_length equ $ - lost_end

; The line's start is in place from the first, the name and the end come
; after it.
line:           db "kelvorin: "
lost_start_length equ $ - line
                times 13 + lost_end_length db 0

section .bss
prefix:         resb 80
pattern:        resb 80
path:           resb 80
prefix_length:  resw 1
name_at:        resw 1
find_area:      resb 43
callers_dta:    resd 1
date:           resw 1
hour:           resb 1
minute:         resb 1
count:          resw 1
time_set:       resw 1
kept:           resb 1
lost:           resb 1
