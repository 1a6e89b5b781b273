; QEXIT.COM: ends the QEMU machine through its isa-debug-exit device at
; port F4h; QEMU then exits with status 1 (2 * 0 + 1). Outside QEMU the
; port write does nothing and the program ends normally.

bits 16
org 100h
cpu 8086

        mov dx, 0F4h
        xor al, al
        out dx, al
        mov ax, 4C00h
        int 21h
