; FREEMEM.COM: writes to standard output how much conventional memory DOS
; gave it, the largest free block, in paragraphs (decimal), and a line end.
; A .COM program is given the largest free block when it is loaded; this
; tells a test how much a program started next would get.

bits 16
org 100h
cpu 386

        mov ax, [2]                     ; first paragraph beyond our memory
        mov bx, cs
        sub ax, bx
        mov di, digits_end
        mov bx, 10
.digit:
        xor dx, dx
        div bx
        add dl, '0'
        dec di
        mov [di], dl
        test ax, ax
        jnz .digit
        mov dx, di
        mov cx, digits_end + 2
        sub cx, di
        mov ah, 40h
        mov bx, 1
        int 21h
        mov ax, 4C00h
        int 21h

digits:         db "     "
digits_end:     db 13, 10
