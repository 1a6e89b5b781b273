/* KELVORIN.COM: a flat image loaded at offset 100h of one segment.
 *
 *   0000h  PSP (made by DOS)
 *   0100h  code, constant data, initialised data   (the .COM file)
 *          zero-initialised data, the near heap     (cleared at start-up)
 *          stack, growing down to its floor
 *          end of the program's memory block
 *
 * The start-up code gives back to DOS all the memory beyond the stack's
 * top, so that the name list can be had from DOS as a block of its own.
 * The checks below fail the link when code, data, heap and stack no
 * longer fit one 64 KiB segment together.
 */

OUTPUT_FORMAT("binary")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The program itself needs well under 1 KiB of stack (no routine's frame
   exceeds 150 bytes and calls nest a few deep); the rest of the 1.5 KiB is
   for interrupt handlers and resident programs that run on the program's
   stack. */
STACK_SIZE = 0x600;

SECTIONS
{
    . = 0x100;

    .text : {
        *(.text.start)
        *(.text .text.*)
    }

    .rodata : {
        *(.rodata .rodata.*)
    }

    .data : {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array .ctors .ctors.*))
        __init_array_end = .;
        *(.data .data.*)
    }

    __image_end = .;

    .bss (NOLOAD) : ALIGN(16) {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }

    /* The stack follows the data; the program's memory block ends at its
       top, which the start-up code hands to DOS in paragraphs. */
    __stack_top = __bss_end + STACK_SIZE;
    __program_paragraphs = ABSOLUTE(__stack_top) >> 4;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.* .debug*)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }

    ASSERT(__image_end - 0x100 <= 0xFE00, "KELVORIN.COM is too large for a .COM file")
    ASSERT(__stack_top <= 0xFFF0, "code, data, heap and stack do not fit one segment")
}
