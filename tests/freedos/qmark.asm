; QMARK.COM TEXT: writes its command tail and a line end to QEMU's debug
; console (port E9h), which the test captures to a file outside the
; machine. Marks how far a batch got, even when the machine hangs later and
; the disk images are never written back.

bits 16
org 100h
cpu 8086

        mov si, 81h                     ; the command tail, ended by CR
        mov dx, 0E9h
.next:
        lodsb
        cmp al, 13
        je .done
        out dx, al
        jmp .next
.done:
        mov al, 10
        out dx, al
        mov ax, 4C00h
        int 21h
