; LEAVEMEM.COM N, or LEAVEMEM.COM NP: takes memory away from the programs
; run after it. It stays resident holding all the conventional memory it
; was given but the last N KiB (with P: N paragraphs), so that DOS has
; about that much free afterwards. Exit status 1, and nothing kept, when it
; was given that much or less to begin with.

bits 16
org 100h
cpu 386

        mov si, 81h                     ; the command tail: N in decimal
        xor di, di
.skip:
        lodsb
        cmp al, ' '
        je .skip
.digit:
        sub al, '0'
        cmp al, 9
        ja .read
        movzx bx, al
        imul di, di, 10
        add di, bx
        lodsb
        jmp .digit
.read:
        mov ax, di
        cmp byte [si - 1], 'P'          ; the character after N
        je .in_paragraphs
        cmp byte [si - 1], 'p'
        je .in_paragraphs
        shl ax, 6                       ; KiB to paragraphs
.in_paragraphs:
        mov bx, [2]                     ; first paragraph beyond our memory
        mov cx, cs
        sub bx, cx                      ; the paragraphs we were given
        sub bx, ax
        jbe .too_little
        dec bx                          ; the arena header of the block left free
        cmp bx, (end - $$ + 100h + 15) / 16
        jb .too_little
        mov dx, bx
        mov ax, 3100h
        int 21h

.too_little:
        mov ah, 40h
        mov bx, 2
        mov cx, too_little_length
        mov dx, too_little_text
        int 21h
        mov ax, 4C01h
        int 21h

too_little_text: db "leavemem: less memory free than asked to leave", 13, 10
too_little_length equ $ - too_little_text
end:
