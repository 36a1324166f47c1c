/* dos.ld - lays out a real-mode MZ load module.
 *
 * The far part (the big assets, each paragraph-aligned) comes first, at
 * load-module offset 0; the near group (code, data, bss, stack: at most
 * 64 KiB, CS = DS = SS) follows, linked at offset 0 of its own segment.
 * bss and stack are not in the file; the MZ header asks DOS for them.
 */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

STACK_SIZE = 0x1000;

SECTIONS
{
    .farimage 0x1000000 : AT(0) {
        KEEP(*(.farimage))
        . = ALIGN(16);
    }
    __far_size = SIZEOF(.farimage);
    __near_lma = ALIGN(__far_size, 16);

    .text 0 : AT(__near_lma) {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : AT(__near_lma + ADDR(.rodata)) { *(.rodata .rodata.*) }
    .data : AT(__near_lma + ADDR(.data)) {
        *(.data .data.*)
        __init_array_start = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        __init_array_end = .;
    }
    __file_end = __near_lma + .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON program_bss)
        __bss_end = .;
    }
    . = ALIGN(16);
    . = . + STACK_SIZE;
    __stack_top = .;
    __near_paragraphs = (__stack_top + 15) / 16;

    /* Segment words DOS fixes up at load: read by mzlink, not loaded. */
    .image_fixups 0 (INFO) : { KEEP(*(image_fixups)) }

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.*) }
}

ASSERT(__init_array_end == __init_array_start, "static constructors are not run in the DOS build")
ASSERT(__stack_top <= 0x10000, "the near group is larger than 64 KiB")
