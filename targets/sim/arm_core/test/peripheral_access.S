@ Loads and stores of every width in the peripheral range.
    .syntax unified
    .thumb
    .global reset_handler

    .thumb_func
reset_handler:
    ldr r0, =0x40011000
    ldr r1, =0xA5A5F00D
    str r1, [r0, #4]
    strb r1, [r0, #8]
    strh r1, [r0, #10]
    ldr r2, [r0, #12]
    ldrb r3, [r0, #17]
    ldr r0, =0x50020000
    ldr r4, [r0]
    bkpt #1
