; KELVORIN.COM start-up and the INT 24h entry.
;
; A .COM program is loaded at offset 100h of one segment that holds the PSP,
; the code, the data and the stack, with CS = DS = ES = SS. The C++ code is
; compiled for 16-bit real mode with 32-bit operand and address prefixes: it
; calls with 32-bit return addresses and addresses the stack through ESP and
; EBP, so the upper halves of ESP and EBP must be zero and every segment
; register it relies on (DS, ES, SS) must hold the program's segment.

bits 16

extern main
extern CriticalErrorHandler             ; extern "C" uint8_t CriticalErrorHandler(uint8_t)
extern __bss_start
extern __bss_end
extern __stack_top
extern __program_paragraphs             ; the program's block: PSP to stack top
extern __init_array_start
extern __init_array_end

global _start
global kelvorin_critical_entry
global kelvorin_critical_seen
global kelvorin_critical_code

section .text.start progbits alloc exec

_start:
        ; Below a 386 none of what follows would run: refuse first.
%include "cpucheck.inc"

        cld
        ; PSP word 2 holds the first segment beyond the memory DOS gave us.
        mov ax, [2]
        mov bx, cs
        sub ax, bx
        cmp ax, __program_paragraphs
        jb .short_of_memory

        ; Own stack at the top of the program's block, ESP's upper half
        ; cleared.
        cli
        mov esp, __stack_top
        sti
        xor ebp, ebp

        ; A .COM program owns all free memory at start. Everything beyond
        ; its own block goes back to DOS (4Ah on the block ES names, the
        ; PSP's), so that the name list can be had from DOS later.
        mov ah, 4Ah
        mov bx, __program_paragraphs
        int 21h
        jc .short_of_memory

        ; Static storage without an initial value starts as zeros.
        mov di, __bss_start
        mov cx, __bss_end
        sub cx, di
        xor al, al
        rep stosb

        ; Constructors of static objects, if the compiler made any.
        mov si, __init_array_start
.next_constructor:
        cmp si, __init_array_end
        jae .constructors_done
        push si
        mov eax, [si]
        call eax                         ; 32-bit near call, as C++ expects
        pop si
        add si, 4
        jmp .next_constructor
.constructors_done:

        push dword 0                     ; argv: none (the tail stays in the PSP)
        push dword 0                     ; argc
        call dword main
        mov ah, 4Ch                      ; AL = main's result, the exit status
        int 21h

.short_of_memory:
        mov ah, 40h
        mov bx, 2                        ; standard error
        mov cx, short_of_memory_length
        mov dx, short_of_memory_text
        int 21h
        mov ax, 4C01h
        int 21h

; Reached through the INT 24h vector while a file service holds the guard.
; DOS enters with AH = error flags, AL = drive, the low byte of DI = the
; critical-error code, on its own stack and with its own DS. The handler
; keeps every register but AL, runs CriticalErrorHandler on a stack of its
; own in the program's segment and hands its answer back to DOS in AL.
kelvorin_critical_entry:
        push ds
        push es
        pushad
        mov bp, sp                       ; the saved registers, on DOS's stack

        mov bx, cs
        mov ds, bx
        mov es, bx
        mov [interrupted_ss], ss
        mov [interrupted_esp], esp
        mov ss, bx                       ; interrupts wait for the next move
        mov esp, critical_stack_top
        cld

        movzx eax, di
        and eax, 0FFh
        mov [kelvorin_critical_code], al ; for the DOS operations' own report
        mov byte [kelvorin_critical_seen], 1
        push eax                         ; the code, as a 32-bit argument
        call dword CriticalErrorHandler
        add esp, 4

        mov ss, [interrupted_ss]
        mov esp, [interrupted_esp]
        mov [ss:bp + 28], al             ; AL of the saved EAX: the answer
        popad
        pop es
        pop ds
        iret

section .rodata

short_of_memory_text:
        db "kelvorin: Not enough memory", 13, 10
short_of_memory_length equ $ - short_of_memory_text

section .bss

; Set by the INT 24h entry: that a critical error came, and its code.
kelvorin_critical_seen:
        resb 1
kelvorin_critical_code:
        resb 1
alignb 4
interrupted_esp:
        resd 1
interrupted_ss:
        resw 1
alignb 16
; The C++ handler needs little; DOS may take hardware interrupts on it too.
        resb 512
critical_stack_top:
