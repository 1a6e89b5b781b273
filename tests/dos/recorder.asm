; RECORDER.COM [/S] [/M] [/F] [/C] [FILE]: a test-only resident program. It
; hooks INT 21h and writes a text line into a memory buffer for each
; request of interest that any program makes of DOS, with what DOS
; answered. RECDUMP.COM finds the buffer through the query call below and
; writes it out after the run.
;
; Given a FILE, the recorder instead writes the record to that file as it
; goes (through the DOS beneath it, in its own PSP's name, whenever the
; buffer is nearly full), so the record has no length limit; RECDUMP.COM
; then writes out the last lines and closes the file.
;
; Lines, each ending in CR LF (numbers in upper-case hexadecimal; g is 1
; while the INT 24h vector differs from the one found at installation,
; that is while a program has its own critical-error handler in place):
;   O mm g path c xxxx          open (3Dh): mode AL, the NUL-terminated path
;                               at DS:DX, then the carry flag and AX that
;                               DOS returned
;   S hhhh tttt dddd g c xxxx   set date and time (5701h): handle BX, time
;                               word CX, date word DX, then carry and AX
;   R hhhh g c tttt dddd        get date and time (5700h): handle BX, then
;                               carry and the time and date words that DOS
;                               returned in CX and DX
;   X hhhh g c xxxx             close (3Eh): handle BX, then carry and AX
;   E xx                        end of a program (4Ch): its exit code AL,
;                               so that the record divides into runs
;   D g                         get date (2Ah)
;   K g                         get time (2Ch)
;
; Options in the command tail:
;   /S  swaps the directory entries that find first and find next (4Eh,
;       4Fh) hand out in pairs, the second before the first, and records
;       each entry handed out as "F name". DOSBox lists every directory
;       already sorted, so only this makes a program's own sorting show.
;   /M  answers the first get-date request itself with 23 December 2026,
;       as if midnight passed right after it; run with the clock just
;       past midnight into 24 December 2026.
;   /F  fails the first find first (4Eh) with access denied (5), as DOS
;       does for a directory that cannot be read.
;   /C  raises a critical error, as DOS does on a failing device, at the
;       second open: INT 24h with AH = 39h (write; ignore, retry and fail
;       allowed), AL = 2 (drive C), DI = 2 (drive not ready), before the
;       open goes on to DOS, and records
;         C aa k                aa: the handler's answer in AL; k is 1 when
;                               the handler kept every other register (all
;                               32 bits of them, DS and ES included)
;
; Query: AX = FD4Bh gives AX = 524Bh ("KR"), BX = first paragraph of the
; buffer, CX:DX = where the next byte would go (segment:offset, offset
; below 16), SI = 1 when the buffer ran full and lines were lost (or, with
; a FILE, when a write to it failed). AX = FD4Ch writes what the buffer
; holds to the FILE and closes it (without a FILE it does nothing), and
; answers as FD4Bh does.

bits 16
cpu 386
org 100h

QUERY_AX        equ 0FD4Bh
FINISH_AX       equ 0FD4Ch
SIGNATURE       equ 524Bh
BUFFER_PARAS    equ 3000h           ; 192 KiB of record
LOG_PARAS       equ 400h            ; 16 KiB, written out when nearly full
LOG_ROOM_PARAS  equ 20h             ; written out with less room than this left
PATH_LIMIT      equ 128
ENTRY_OFFSET    equ 21              ; attribute, time, date, size, name
ENTRY_LENGTH    equ 22
NAME_OFFSET     equ 30
CRITICAL_AT     equ 2               ; the open that meets the critical error

start:
        jmp install

old_int21:      dd 0
install_int24:  dd 0
buffer_seg:     dw 0
write_seg:      dw 0
write_off:      dw 0
limit_seg:      dw 0
overflowed:     dw 0
swapping:       db 0
midnight:       db 0
failing:        db 0
critical:       db 0
opens:          dw 0
log_handle:     dw 0FFFFh           ; the FILE's handle, in own_psp's table
own_psp:        dw 0
holding:        db 0                ; an entry waits in held_entry
held_entry:     times ENTRY_LENGTH db 0
device_header:  times 18 db 0       ; what BP:SI points at for INT 24h

int21_entry:
        cmp ah, 4Eh
        jne .not_failing
        cmp byte [cs:failing], 0
        jne on_failing_find
.not_failing:
        cmp byte [cs:swapping], 0
        je .not_find
        cmp ah, 4Eh
        je on_find
        cmp ah, 4Fh
        je on_find
.not_find:
        cmp ah, 3Dh
        je on_open
        cmp ax, 5701h
        je on_set_stamp
        cmp ax, 5700h
        je on_get_stamp
        cmp ah, 3Eh
        je on_close
        cmp ah, 4Ch
        je on_end
        cmp ah, 2Ch
        je on_get_time
        cmp ah, 2Ah
        je on_get_date
        cmp ax, QUERY_AX
        je on_query
        cmp ax, FINISH_AX
        je on_finish
        jmp far [cs:old_int21]

on_finish:
        call write_log
        cmp word [cs:log_handle], 0FFFFh
        je on_query
        push bx
        mov bx, [cs:log_handle]
        mov ah, 3Eh
        call dos_as_recorder
        pop bx
        mov word [cs:log_handle], 0FFFFh
on_query:
        mov ax, SIGNATURE
        mov bx, [cs:buffer_seg]
        mov cx, [cs:write_seg]
        mov dx, [cs:write_off]
        mov si, [cs:overflowed]
        iret

on_get_time:
        push ax
        mov al, 'K'
        call emit
        call emit_blank
        call emit_guard_state
        call emit_line_end
        pop ax
        jmp far [cs:old_int21]

on_failing_find:
        mov byte [cs:failing], 0
        mov ax, 5                       ; access denied
        push bp
        mov bp, sp
        or byte [bp + 6], 1             ; carry set in the caller's flags
        pop bp
        iret

on_get_date:
        push ax
        mov al, 'D'
        call emit
        call emit_blank
        call emit_guard_state
        call emit_line_end
        pop ax
        cmp byte [cs:midnight], 0
        je .to_dos
        mov byte [cs:midnight], 0
        mov cx, 2026
        mov dx, 0C17h                   ; DH: month 12, DL: day 23
        mov al, 3                       ; a Wednesday
        iret
.to_dos:
        jmp far [cs:old_int21]

on_open:
        inc word [cs:opens]
        cmp byte [cs:critical], 0
        je .record
        cmp word [cs:opens], CRITICAL_AT
        jne .record
        call raise_critical_error
.record:
        push ax
        push cx
        push si
        cld
        push ax
        mov al, 'O'
        call emit
        call emit_blank
        pop ax
        call emit_hex8
        call emit_blank
        call emit_guard_state
        call emit_blank
        mov si, dx
        mov cx, PATH_LIMIT
.path:
        lodsb                           ; from the caller's DS
        test al, al
        jz .path_done
        call emit
        loop .path
.path_done:
        pop si
        pop cx
        pop ax
        jmp call_dos_and_finish

on_set_stamp:
        push ax
        mov al, 'S'
        call emit
        call emit_blank
        mov ax, bx
        call emit_hex16
        call emit_blank
        mov ax, cx
        call emit_hex16
        call emit_blank
        mov ax, dx
        call emit_hex16
        call emit_blank
        call emit_guard_state
        pop ax

; Passes the request on, then records carry flag and AX and returns them.
call_dos_and_finish:
        pushf
        call far [cs:old_int21]
        pushf                           ; as DOS left them
        push ax
        push bp
        mov bp, sp
        call emit_carry
        mov ax, [bp + 2]
        call emit_hex16
finish_line:
        call emit_line_end
        pop bp
        pop ax
        popf
        retf 2                          ; the flags as DOS left them

; The same, recording carry flag, CX and DX.
call_dos_and_finish_words:
        pushf
        call far [cs:old_int21]
        pushf
        push ax
        push bp
        mov bp, sp
        call emit_carry
        mov ax, cx
        call emit_hex16
        call emit_blank
        mov ax, dx
        call emit_hex16
        jmp finish_line

; " c " with c the carry flag of the DOS flags at BP + 4.
emit_carry:
        call emit_blank
        mov al, [bp + 4]                ; carry: bit 0 of DOS's flags
        and al, 1
        add al, '0'
        call emit
        jmp emit_blank

; "L hhhh g" for the request letter in AL and the handle in BX.
emit_handle_request:
        call emit
        call emit_blank
        mov ax, bx
        call emit_hex16
        call emit_blank
        jmp emit_guard_state

on_get_stamp:
        push ax
        mov al, 'R'
        call emit_handle_request
        pop ax
        jmp call_dos_and_finish_words

on_close:
        push ax
        mov al, 'X'
        call emit_handle_request
        pop ax
        jmp call_dos_and_finish

on_end:
        push ax
        push ax
        mov al, 'E'
        call emit
        call emit_blank
        pop ax
        call emit_hex8
        call emit_line_end
        pop ax
        jmp far [cs:old_int21]

; Calls the INT 24h handler in place, with every register that the handler
; must keep set to a known value, and records its answer.
raise_critical_error:
        pushad
        push ds
        push es
        mov ax, cs
        mov ds, ax
        mov ax, 0B800h
        mov es, ax
        mov ebx, 0B1B2B3B4h
        mov ecx, 0C1C2C3C4h
        mov edx, 0D1D2D3D4h
        mov esi, device_header
        mov ebp, 5A5A0000h
        mov bp, cs
        mov edi, 0E1E20002h             ; low byte: drive not ready
        mov eax, 0A1A23902h             ; AH: flags, AL: drive C
        int 24h
        mov [cs:critical_answer], al
        mov byte [cs:registers_kept], 0
        cmp eax, 0A1A23900h
        jb .checked
        cmp eax, 0A1A239FFh
        ja .checked
        cmp ebx, 0B1B2B3B4h
        jne .checked
        cmp ecx, 0C1C2C3C4h
        jne .checked
        cmp edx, 0D1D2D3D4h
        jne .checked
        cmp esi, device_header
        jne .checked
        cmp edi, 0E1E20002h
        jne .checked
        mov ax, cs
        cmp bp, ax
        jne .checked
        shr ebp, 16
        cmp bp, 5A5Ah
        jne .checked
        mov ax, ds
        cmp ax, [cs:own_segment]
        jne .checked
        mov ax, es
        cmp ax, 0B800h
        jne .checked
        mov byte [cs:registers_kept], 1
.checked:
        mov al, 'C'
        call emit
        call emit_blank
        mov al, [cs:critical_answer]
        call emit_hex8
        call emit_blank
        mov al, [cs:registers_kept]
        add al, '0'
        call emit
        call emit_line_end
        pop es
        pop ds
        popad
        ret

critical_answer: db 0
registers_kept:  db 0
own_segment:     dw 0

; Find first or next with pair swapping: a held entry is handed out at the
; next find next without asking DOS; otherwise DOS is asked twice and the
; first of the two entries is held back.
on_find:
        cmp ah, 4Fh
        jne .fetch
        cmp byte [cs:holding], 0
        je .fetch
        mov byte [cs:holding], 0
        call give_held_entry
        jmp .found
.fetch:
        mov byte [cs:holding], 0
        pushf
        call far [cs:old_int21]
        jc .failed
        call hold_entry
        mov ax, 4F00h
        pushf
        call far [cs:old_int21]
        jc .only_one
        mov byte [cs:holding], 1
        jmp .found
.only_one:
        call give_held_entry            ; the lone entry after all
.found:
        call record_found
        xor ax, ax
        clc
        retf 2
.failed:
        stc
        retf 2

; ES:BX = the caller's disk transfer address, asked of DOS beneath us.
get_transfer_address:
        push ax
        mov ah, 2Fh
        pushf
        call far [cs:old_int21]
        pop ax
        ret

hold_entry:
        pusha
        push ds
        push es
        call get_transfer_address
        push es
        pop ds
        lea si, [bx + ENTRY_OFFSET]
        push cs
        pop es
        mov di, held_entry
        mov cx, ENTRY_LENGTH
        cld
        rep movsb
        pop es
        pop ds
        popa
        ret

give_held_entry:
        pusha
        push ds
        push es
        call get_transfer_address
        lea di, [bx + ENTRY_OFFSET]
        push cs
        pop ds
        mov si, held_entry
        mov cx, ENTRY_LENGTH
        cld
        rep movsb
        pop es
        pop ds
        popa
        ret

record_found:
        pusha
        push es
        call get_transfer_address
        mov al, 'F'
        call emit
        call emit_blank
        mov cx, 13
.name:
        mov al, [es:bx + NAME_OFFSET]
        test al, al
        jz .name_done
        call emit
        inc bx
        loop .name
.name_done:
        call emit_line_end
        pop es
        popa
        ret

; '1' while the INT 24h vector is not the one found at installation.
emit_guard_state:
        push ax
        push es
        xor ax, ax
        mov es, ax
        mov ax, [es:90h]
        cmp ax, [cs:install_int24]
        jne .changed
        mov ax, [es:92h]
        cmp ax, [cs:install_int24 + 2]
        jne .changed
        mov al, '0'
        jmp .emit
.changed:
        mov al, '1'
.emit:
        pop es
        call emit
        pop ax
        ret

; A whole line is in the buffer: with a FILE and little room left, the
; buffer goes to the file.
emit_line_end:
        mov al, 13
        call emit
        mov al, 10
        call emit
        cmp word [cs:log_handle], 0FFFFh
        je .kept
        push ax
        mov ax, [cs:limit_seg]
        sub ax, [cs:write_seg]
        cmp ax, LOG_ROOM_PARAS
        pop ax
        jae .kept
        call write_log
.kept:
        ret

; Writes the buffer to the FILE and empties it. DOS is called beneath the
; hook, while no DOS call is under way (before the request recorded goes to
; DOS, or after it came back), with the recorder's own PSP current so that
; the handle is the recorder's.
write_log:
        cmp word [cs:log_handle], 0FFFFh
        je .done
        pusha
        push ds
        mov cx, [cs:write_seg]
        sub cx, [cs:buffer_seg]
        shl cx, 4                       ; the buffer is below 64 KiB
        add cx, [cs:write_off]
        jcxz .empty
        mov bx, [cs:log_handle]
        mov ds, [cs:buffer_seg]
        xor dx, dx
        mov ah, 40h
        push cx
        call dos_as_recorder
        pop cx
        jc .failed
        cmp ax, cx
        je .empty
.failed:
        mov word [cs:overflowed], 1
.empty:
        mov ax, [cs:buffer_seg]
        mov [cs:write_seg], ax
        mov word [cs:write_off], 0
        pop ds
        popa
.done:
        ret

; The DOS call in AX, BX, CX, DX (DS as set) with the recorder's PSP
; current; gives back AX and the carry flag.
dos_as_recorder:
        push bx
        push ax
        mov ah, 51h
        pushf
        call far [cs:old_int21]
        mov [cs:callers_psp], bx
        mov bx, [cs:own_psp]
        mov ah, 50h
        pushf
        call far [cs:old_int21]
        pop ax
        pop bx
        pushf
        call far [cs:old_int21]
        pushf
        push ax
        push bx
        mov bx, [cs:callers_psp]
        mov ah, 50h
        pushf
        call far [cs:old_int21]
        pop bx
        pop ax
        popf
        ret

callers_psp:    dw 0

emit_blank:
        mov al, ' '
; AL into the buffer; the write position is kept as segment:offset with
; the offset below 16, so the buffer may be larger than one segment.
emit:
        push es
        push bx
        mov bx, [cs:write_seg]
        cmp bx, [cs:limit_seg]
        jae .full
        mov es, bx
        mov bx, [cs:write_off]
        mov [es:bx], al
        inc bx
        cmp bx, 16
        jb .stored
        xor bx, bx
        inc word [cs:write_seg]
.stored:
        mov [cs:write_off], bx
        jmp .done
.full:
        mov word [cs:overflowed], 1
.done:
        pop bx
        pop es
        ret

emit_hex16:
        push ax
        mov al, ah
        call emit_hex8
        pop ax
emit_hex8:
        push ax
        shr al, 4
        call emit_nibble
        pop ax
        push ax
        call emit_nibble
        pop ax
        ret
emit_nibble:
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .digit
        add al, 'A' - '9' - 1
.digit:
        jmp emit

resident_end:

install:
        mov ax, QUERY_AX
        int 21h
        cmp ax, SIGNATURE
        je .already

        mov [own_segment], cs
        mov [own_psp], cs

        ; The command tail: "/X" options and at most one FILE, each word
        ; ended by a blank or the tail's CR.
        mov si, 81h
.word:
        lodsb
        cmp al, ' '
        je .word
        cmp al, 9
        je .word
        cmp al, 13
        je .options_done
        cmp al, '/'
        jne .file_name
        lodsb
        or al, 20h
        cmp al, 's'
        jne .not_swap
        mov byte [swapping], 1
.not_swap:
        cmp al, 'm'
        jne .not_midnight
        mov byte [midnight], 1
.not_midnight:
        cmp al, 'f'
        jne .not_failing_option
        mov byte [failing], 1
.not_failing_option:
        cmp al, 'c'
        jne .word
        mov byte [critical], 1
        jmp .word
.file_name:
        lea dx, [si - 1]
        mov [log_name], dx
.name_char:
        lodsb
        cmp al, ' '
        je .name_end
        cmp al, 9
        je .name_end
        cmp al, 13
        jne .name_char
        mov byte [si - 1], 0            ; the CR ends the tail too
        jmp .options_done
.name_end:
        mov byte [si - 1], 0
        jmp .word
.options_done:

        ; A FILE needs only a small buffer, which is written out as it fills.
        mov word [buffer_paras], BUFFER_PARAS
        cmp word [log_name], 0
        je .sized
        mov word [buffer_paras], LOG_PARAS
.sized:
        mov ax, cs
        add ax, (resident_end - $$ + 100h + 15) / 16
        mov [buffer_seg], ax
        mov [write_seg], ax
        add ax, [buffer_paras]
        mov [limit_seg], ax
        cmp ax, [2]                     ; first paragraph beyond our memory
        ja .no_memory

        cmp word [log_name], 0
        je .no_file
        mov ah, 3Ch                     ; create the FILE, or empty it
        xor cx, cx
        mov dx, [log_name]
        int 21h
        jc .no_file_made
        mov [log_handle], ax
.no_file:

        mov ax, 3524h
        int 21h
        mov [install_int24], bx
        mov [install_int24 + 2], es
        mov ax, 3521h
        int 21h
        mov [old_int21], bx
        mov [old_int21 + 2], es
        mov ax, 2521h
        mov dx, int21_entry
        int 21h

        mov dx, (resident_end - $$ + 100h + 15) / 16
        add dx, [buffer_paras]
        mov ax, 3100h
        int 21h

.already:
        mov dx, already_text
        mov cx, already_length
        jmp .fail
.no_memory:
        mov dx, memory_text
        mov cx, memory_length
        jmp .fail
.no_file_made:
        mov dx, file_text
        mov cx, file_length
.fail:
        mov ah, 40h
        mov bx, 2
        int 21h
        mov ax, 4C02h
        int 21h

already_text:   db "recorder: already installed", 13, 10
already_length  equ $ - already_text
memory_text:    db "recorder: not enough memory", 13, 10
memory_length   equ $ - memory_text
file_text:      db "recorder: cannot create the record file", 13, 10
file_length     equ $ - file_text
log_name:       dw 0                ; the FILE in the command tail, or 0
buffer_paras:   dw 0
