; STACKUSE.COM N: a test-only resident program that measures how deep the
; stack of a .COM program goes, N being the size of its stack in bytes
; (decimal). Run again once installed, it writes the deepest use it saw,
; in bytes (decimal), and a line end to standard output.
;
; It watches a program that keeps its stack at the top of its own memory
; block: when such a program shrinks its block to end at the stack's top
; (INT 21h 4Ah with SS = ES = its PSP and SP at most 64 bytes below
; BX * 16, which KELVORIN.COM does in its start-up before it uses the
; stack), the N bytes below that top, less what is in use, are filled with
; A5h. When the program ends (4Ch from the same segment), the lowest byte
; changed tells how deep the stack went: everything that ran on it counts,
; the program's own calls as well as the interrupt handlers and the BIOS
; code that ran on its stack.

bits 16
cpu 386
org 100h

%include "resident.inc"

QUERY_AX        equ 0FD5Ah
SIGNATURE       equ 5355h
FILL            equ 0A5h
TOP_SLACK       equ 64

start:
        jmp install

old_int21:      dd 0
stack_bytes:    dw 0
watching:       db 0
watched_seg:    dw 0
watched_top:    dw 0
deepest:        dw 0

int21_entry:
        cmp ah, 4Ah
        je on_resize
        cmp ah, 4Ch
        je on_end
        cmp ax, QUERY_AX
        je on_query
        jmp far [cs:old_int21]

on_query:
        mov ax, SIGNATURE
        mov bx, [cs:deepest]
        iret

; SS = ES, BX * 16 just above SP: a program whose stack ends its block.
on_resize:
        push ax
        push cx
        push di
        push dx
        mov ax, ss
        mov dx, es
        cmp ax, dx
        jne .pass
        cmp bx, 1000h                   ; the top must lie inside the segment
        jae .pass
        mov ax, bx
        shl ax, 4                       ; the stack's top
        cmp ax, sp
        jb .pass
        mov dx, ax
        sub dx, sp
        cmp dx, TOP_SLACK
        ja .pass
        mov [cs:watched_top], ax
        mov [cs:watched_seg], es
        mov byte [cs:watching], 1
        mov di, ax
        sub di, [cs:stack_bytes]        ; the stack's floor
        mov cx, sp
        sub cx, di                      ; up to what is in use
        mov al, FILL
        cld
        rep stosb                       ; ES:DI, the program's segment
.pass:
        pop dx
        pop di
        pop cx
        pop ax
        jmp far [cs:old_int21]

on_end:
        cmp byte [cs:watching], 0
        je .pass
        push ax
        push dx
        mov ax, ss
        cmp ax, [cs:watched_seg]
        jne .not_watched
        push ds
        push si
        push cx
        mov ds, ax
        mov si, [cs:watched_top]
        sub si, [cs:stack_bytes]
        mov cx, [cs:stack_bytes]
.scan:
        cmp byte [si], FILL
        jne .found
        inc si
        loop .scan
.found:
        mov ax, [cs:watched_top]
        sub ax, si                      ; bytes from the lowest changed one up
        cmp ax, [cs:deepest]
        jbe .kept
        mov [cs:deepest], ax
.kept:
        mov byte [cs:watching], 0
        pop cx
        pop si
        pop ds
.not_watched:
        pop dx
        pop ax
.pass:
        jmp far [cs:old_int21]

resident_end:

install:
        mov ax, QUERY_AX
        int 21h
        cmp ax, SIGNATURE
        je report

        READ_TAIL_NUMBER                ; N
        test ax, ax
        jz usage
        mov [stack_bytes], ax

        STAY_RESIDENT

usage:
        mov ah, 40h
        mov bx, 2
        mov cx, usage_length
        mov dx, usage_text
        int 21h
        mov ax, 4C02h
        int 21h

; The deepest use, in decimal, and CR LF.
report:
        mov ax, bx
        mov di, number_end
        mov cx, 10
.next:
        xor dx, dx
        div cx
        add dl, '0'
        dec di
        mov [di], dl
        test ax, ax
        jnz .next
        mov dx, di
        mov cx, number_end + 2
        sub cx, di
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C00h
        int 21h

usage_text:     db "usage: STACKUSE N (the program's stack size in bytes)", 13, 10
usage_length    equ $ - usage_text
number:         times 6 db 0
number_end:     db 13, 10
