; SCRSNAP.COM N: a test-only resident program that copies the screen while
; a program runs. From its start it counts the opens (INT 21h 3Dh) of paths
; that end in ".PKT" (the shell's own opens of its batch file do not
; count); at the
; Nth it waits until the BIOS timer has ticked twice, and at the next open
; it copies the 80 x 25 text screen of the active page, 4000 bytes of
; character and attribute pairs. So a program that may redraw something
; once per timer tick has done so between the two opens.
;
; Run again with N once installed, it counts anew for another copy; run
; again without N, it writes the copy to standard output (nothing when no
; copy was taken since it was last armed).

bits 16
cpu 386
org 100h

%include "resident.inc"

QUERY_AX        equ 0FD53h
ARM_AX          equ 0FD54h
SIGNATURE       equ 5353h
SCREEN_BYTES    equ 4000

start:
        jmp install

old_int21:      dd 0
target:         dw 0                    ; the open that waits; 0 when done
opens:          dw 0
taken:          db 0

int21_entry:
        cmp ah, 3Dh
        je on_open
        cmp ax, QUERY_AX
        je on_query
        cmp ax, ARM_AX
        je on_arm
        jmp far [cs:old_int21]

on_query:
        mov ax, SIGNATURE
        mov bx, cs
        mov cl, [cs:taken]
        iret

on_arm:
        mov [cs:target], bx
        mov word [cs:opens], 0
        mov byte [cs:taken], 0
        mov ax, SIGNATURE
        iret

on_open:
        cmp word [cs:target], 0
        je .pass
        call is_packet_path
        jne .pass
        push ax
        inc word [cs:opens]
        mov ax, [cs:opens]
        cmp ax, [cs:target]
        je .wait
        dec ax
        cmp ax, [cs:target]
        jne .done
        call copy_screen
        mov word [cs:target], 0
        mov byte [cs:taken], 1
        jmp .done
.wait:
        call wait_two_ticks
.done:
        pop ax
.pass:
        jmp far [cs:old_int21]

; ZF set when the NUL-terminated path at DS:DX ends in ".PKT".
is_packet_path:
        push si
        push ax
        mov si, dx
.end:
        cmp byte [si], 0
        je .ended
        inc si
        jmp .end
.ended:
        sub si, dx
        cmp si, 4
        jb .no
        add si, dx
        cmp dword [si - 4], '.PKT'
        jmp .out
.no:
        cmp si, 0FFFFh                  ; below 4: ZF clear
.out:
        pop ax
        pop si
        ret

; Interrupts on, so that the timer runs; the tick count is at 0040:006Ch.
wait_two_ticks:
        push ds
        push bx
        push cx
        mov bx, 40h
        mov ds, bx
        sti
        mov cx, 2
.tick:
        mov bx, [6Ch]
.same:
        cmp bx, [6Ch]
        je .same
        loop .tick
        pop cx
        pop bx
        pop ds
        ret

copy_screen:
        push ds
        push es
        push si
        push di
        push cx
        mov ax, 40h
        mov ds, ax
        mov si, [4Eh]                   ; start of the active page
        mov ax, 0B800h
        mov ds, ax
        push cs
        pop es
        mov di, snapshot
        mov cx, SCREEN_BYTES / 2
        cld
        rep movsw
        pop cx
        pop di
        pop si
        pop es
        pop ds
        ret

snapshot:       times SCREEN_BYTES db 0
resident_end:

install:
        READ_TAIL_NUMBER                ; N
        mov di, ax                      ; N
        mov ax, QUERY_AX
        int 21h
        cmp ax, SIGNATURE
        je installed
        test di, di
        jz usage
        mov [target], di

        STAY_RESIDENT

installed:
        test di, di
        jz report
        mov bx, di
        mov ax, ARM_AX
        int 21h
        mov ax, 4C00h
        int 21h

; BX: the resident copy's segment; CL: whether it took a copy.
report:
        test cl, cl
        jz .end
        push ds
        mov ds, bx
        mov dx, snapshot
        mov cx, SCREEN_BYTES
        mov bx, 1
        mov ah, 40h
        int 21h
        pop ds
.end:
        mov ax, 4C00h
        int 21h

usage:
        mov ah, 40h
        mov bx, 2
        mov cx, usage_length
        mov dx, usage_text
        int 21h
        mov ax, 4C02h
        int 21h

usage_text:     db "usage: SCRSNAP N (the open after which to copy the screen)", 13, 10
usage_length    equ $ - usage_text
