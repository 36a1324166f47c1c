/* vectors.S - VECTORS.COM: VECTORS FILE writes the interrupt vector table
 * (0000:0000, 1 KiB) to FILE, for the DOSBox-X case on a 286, where our
 * test fixture (386 code, like everything the compiler makes) cannot run.
 * 8086 instructions only.  Exit status 0 when the file is written, else 1.
 */
    .code16
    .text
    .globl start
start:
    cld
    movw    $0x81, %si              /* the command tail */
1:  lodsb
    cmpb    $' ', %al
    je      1b
    decw    %si
    movw    %si, %dx                /* the name starts here ... */
2:  lodsb
    cmpb    $' ', %al
    ja      2b
    decw    %si
    movb    $0, (%si)               /* ... and ends at a blank or the CR */
    cmpw    %dx, %si
    je      failed                  /* no name */
    movb    $0x3c, %ah              /* create */
    xorw    %cx, %cx
    int     $0x21
    jc      failed
    movw    %ax, %bx
    pushw   %ds
    xorw    %ax, %ax
    movw    %ax, %ds
    xorw    %dx, %dx
    movw    $1024, %cx
    movb    $0x40, %ah              /* write DS:DX, the table */
    int     $0x21
    popw    %ds
    jc      failed
    cmpw    $1024, %ax
    jne     failed
    movb    $0x3e, %ah              /* close */
    int     $0x21
    jc      failed
    movw    $0x4c00, %ax
    int     $0x21
failed:
    movw    $0x4c01, %ax
    int     $0x21
