/* far_image.S (host) - the assets, for the simulated PC to load. */
    .section .rodata
    .balign 16
    .globl loader_far_image
    .globl loader_far_image_end
loader_far_image:
    .incbin "far_image.bin"
loader_far_image_end:
    .section .note.GNU-stack,"",@progbits
