/* far_image.S (DOS) - the assets, first in the load module. */
    .section .farimage,"a",@progbits
    .incbin "far_image.bin"
