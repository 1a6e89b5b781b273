; CPUPROBE.COM: runs the processor check of KELVORIN.COM, the same source,
; and writes "386 or later" to standard output when it lets the program
; go on; below a 386 the check itself writes its refusal and ends with
; exit status 1.
;
; No emulator here models a processor below the 386, so two builds make
; the check see the FLAGS that one leaves instead of reading the real
; ones: with -DAS_8086 bits 12 to 15 always read back set, with -DAS_286
; always clear, the other bits as written.

bits 16
org 100h
cpu 8086

%ifdef AS_8086
%macro FLAGS_ROUNDTRIP 0
        or ax, 0F000h
%endmacro
%elifdef AS_286
%macro FLAGS_ROUNDTRIP 0
        and ax, 0FFFh
%endmacro
%endif

start:
%include "cpucheck.inc"

        mov ah, 40h
        mov bx, 1
        mov cx, passed_length
        mov dx, passed_text
        int 21h
        mov ax, 4C00h
        int 21h

passed_text:
        db "386 or later", 13, 10
passed_length equ $ - passed_text
