@ An undefined instruction in thread mode: a UsageFault when its handler is enabled, otherwise a
@ HardFault marked FORCED. Both handlers record the frame and the fault status.
    .syntax unified
    .thumb
    .global reset_handler, hardfault_handler, usagefault_handler

    .equ SHCSR, 0xE000ED24

    .thumb_func
reset_handler:
#ifdef ENABLE_USAGEFAULT
    ldr r0, =SHCSR
    ldr r1, =0x40000
    str r1, [r0]
#endif
    ldr r0, =0x1234
faulting:
    udf #1
    bkpt #1

    .thumb_func
hardfault_handler:
    .thumb_func
usagefault_handler:
    mrs r4, msp
    ldr r5, [r4, #24]       @ stacked return address
    ldr r6, [r4, #0]        @ stacked r0
    ldr r0, =0xE000ED2C
    ldr r7, [r0]            @ HFSR
    ldr r0, =0xE000ED28
    ldr r8, [r0]            @ CFSR
    mrs r9, ipsr
    ldr r10, =faulting
    bkpt #3
