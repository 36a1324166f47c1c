/* vectors.ld - a .COM program: code at offset 100h of its PSP's segment. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start)
SECTIONS
{
    .text 0x100 : { *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) }
}
