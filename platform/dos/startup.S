/* startup.S - entry point, interrupt trampoline and divide-error stub.
 *
 * DOS enters with DS = ES = PSP and CS:IP, SS:SP from the MZ header, which
 * points both CS and SS at our near group.  First, in instructions every
 * 8086 has, we make sure of a 386: the compiler's code uses its registers
 * and prefixes from the first function on, and would hang an older PC.
 * Then we make DS = ES = SS = CS, put the stack where the linker left room,
 * clear bss, give DOS back all memory past our group (so later allocations
 * can succeed) and run the program.
 */
    .code16
    .section .text.entry,"ax",@progbits
    .globl _start
_start:
    /* FLAGS bits 12-15 read back as set, whatever is written, on an 8086
     * or 80186, and as clear on a 286 in real mode; a 386 keeps bits 12-14
     * (IOPL and NT) as written.  The flags as found go back either way. */
    pushfw
    popw    %cx
    movw    %cx, %ax
    andw    $0x0fff, %ax
    pushw   %ax
    popfw
    pushfw
    popw    %ax
    andw    $0xf000, %ax
    cmpw    $0xf000, %ax
    je      older_than_386
    movw    %cx, %ax
    orw     $0x7000, %ax
    pushw   %ax
    popfw
    pushfw
    popw    %ax
    pushw   %cx
    popfw
    testw   $0x7000, %ax
    jnz     cpu_checked
older_than_386:
    pushw   %cx
    popfw
    movw    %cs, %ax
    movw    %ax, %ds
    movw    $cpu_message, %dx
    movb    $0x09, %ah
    int     $0x21
    movw    $0x4c01, %ax
    int     $0x21
    .globl cpu_checked
cpu_checked:
    cli
    movw    %cs, %ax
    movw    %ax, %ss
    movl    $__stack_top, %esp
    sti
    movw    %es, %bx                /* PSP */
    movw    %ax, %ds
    movw    %ax, %es
    cld
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb

    /* Keep PSP, far image and near group; free the rest. */
    movw    %cs, %ax
    subw    %bx, %ax
    addw    $__near_paragraphs, %ax
    movw    %bx, %es
    movw    %ax, %bx
    movb    $0x4a, %ah
    int     $0x21
    movw    %ds, %ax
    movw    %ax, %es

    calll   program_startup
    calll   loader_main
    movzbl  %al, %eax
    pushl   %eax
    calll   dos_exit_with_status
1:  hlt
    jmp     1b

/* void dos_int10/16/1a/21(Regs* regs), regs in EAX.
 * Regs layout: ax bx cx dx si di ds es flags (words).  The interrupt number
 * is patched into the INT instruction; the jump after the patch flushes the
 * prefetch queue of the 386 and 486. */
    .text
    .globl dos_int10, dos_int16, dos_int1a, dos_int21
dos_int10:
    movb    $0x10, %cl
    jmp     dos_int
dos_int16:
    movb    $0x16, %cl
    jmp     dos_int
dos_int1a:
    movb    $0x1a, %cl
    jmp     dos_int
dos_int21:
    movb    $0x21, %cl
dos_int:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movb    %cl, int86_insn + 1
    jmp     0f
0:  movw    %ax, %bx
    movw    %bx, int86_regs
    pushw   %ds
    pushw   %es
    movw    14(%bx), %es
    movw    0(%bx), %ax
    movw    4(%bx), %cx
    movw    6(%bx), %dx
    movw    8(%bx), %si
    movw    10(%bx), %di
    pushw   12(%bx)
    movw    2(%bx), %bx
    popw    %ds
int86_insn:
    int     $0x21
    /* Results back into the register set, reached through CS (= our DS). */
    pushfw
    pushw   %bx
    movw    %cs:int86_regs, %bx
    movw    %ax, %cs:0(%bx)
    popw    %ax
    movw    %ax, %cs:2(%bx)
    popw    %ax
    movw    %ax, %cs:16(%bx)
    movw    %cx, %cs:4(%bx)
    movw    %dx, %cs:6(%bx)
    movw    %si, %cs:8(%bx)
    movw    %di, %cs:10(%bx)
    movw    %ds, %cs:12(%bx)
    movw    %es, %cs:14(%bx)
    popw    %es
    popw    %ds
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl

/* INT 0: a divide error anywhere ends the process through the normal exit
 * path, which gives back every vector start-up installed. */
    .globl divide_error_handler
divide_error_handler:
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es
    pushl   $0xff
    calll   dos_exit_with_status
2:  hlt
    jmp     2b

    .data
int86_regs:
    .word   0

    .section .rodata
cpu_message:
    .ascii  "This loader needs a 386 or later.\r\n$"
