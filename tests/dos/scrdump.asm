; SCRDUMP.COM: writes the 80 x 25 text screen of the active page, 4000
; bytes of character and attribute pairs, to standard output.

bits 16
org 100h

        mov ax, 40h
        mov es, ax
        mov si, [es:4Eh]                ; start of the active page
        mov ax, 0B800h
        push ds
        mov ds, ax
        mov dx, si
        mov cx, 4000
        mov bx, 1
        mov ah, 40h
        int 21h
        pop ds
        mov ax, 4C00h
        int 21h
