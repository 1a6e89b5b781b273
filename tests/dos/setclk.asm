; SETCLK.COM YYYYMMDD HHMMSS: sets the DOS date (INT 21h 2Bh) and the time
; of day, then reads both back through 2Ah and 2Ch and ends with exit
; status 1 when they differ. The time goes into the BIOS tick count
; (INT 1Ah AH=01h), from which DOS reads the time of day: some DOS
; emulations accept the DOS set-time call without changing the clock.

bits 16
org 100h
cpu 386

        mov si, 81h                     ; the command tail
        call skip_blanks
        mov cx, 4
        call read_number
        mov [year], ax
        mov cx, 2
        call read_number
        mov [month], al
        mov cx, 2
        call read_number
        mov [day], al
        call skip_blanks
        mov cx, 2
        call read_number
        mov [hour], al
        mov cx, 2
        call read_number
        mov [minute], al
        mov cx, 2
        call read_number
        mov [second], al

        mov ah, 2Bh
        mov cx, [year]
        mov dh, [month]
        mov dl, [day]
        int 21h
        test al, al
        jnz mismatch

        ; ticks = seconds of the day * 1193180 / 65536, plus one so that the
        ; reading lands inside the wanted second rather than on its edge.
        movzx eax, byte [hour]
        imul eax, eax, 60
        movzx ebx, byte [minute]
        add eax, ebx
        imul eax, eax, 60
        movzx ebx, byte [second]
        add eax, ebx
        mov ebx, 1193180
        mul ebx
        shrd eax, edx, 16
        inc eax
        mov dx, ax
        shr eax, 16
        mov cx, ax
        mov ah, 01h
        int 1Ah

        mov ah, 2Ah
        int 21h
        cmp cx, [year]
        jne mismatch
        cmp dh, [month]
        jne mismatch
        cmp dl, [day]
        jne mismatch
        mov ah, 2Ch
        int 21h
        cmp ch, [hour]
        jne mismatch
        cmp cl, [minute]
        jne mismatch
        cmp dh, [second]
        jne mismatch
        mov ax, 4C00h
        int 21h

mismatch:
        mov ah, 40h
        mov bx, 2
        mov cx, mismatch_length
        mov dx, mismatch_text
        int 21h
        mov ax, 4C01h
        int 21h

skip_blanks:
        cmp byte [si], ' '
        jne .done
        inc si
        jmp skip_blanks
.done:
        ret

; CX decimal digits at SI into AX; a non-digit ends in mismatch.
read_number:
        xor ax, ax
.digit:
        movzx bx, byte [si]
        sub bl, '0'
        cmp bl, 9
        ja mismatch
        imul ax, ax, 10
        add ax, bx
        inc si
        loop .digit
        ret

year:           dw 0
month:          db 0
day:            db 0
hour:           db 0
minute:         db 0
second:         db 0
mismatch_text:  db "setclk: the clock did not take the date and time", 13, 10
mismatch_length equ $ - mismatch_text
