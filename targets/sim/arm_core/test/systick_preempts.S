@ SysTick every 1000 cycles preempts a thread that never yields; the thread stops after 3 ticks.
    .syntax unified
    .thumb
    .global reset_handler, systick_handler

    .equ SYST_CSR, 0xE000E010

    .thumb_func
reset_handler:
    ldr r0, =SYST_CSR
    ldr r1, =999
    str r1, [r0, #4]        @ LOAD
    movs r1, #0
    str r1, [r0, #8]        @ VAL
    movs r1, #7             @ processor clock, interrupt, enable
    str r1, [r0]
    movs r4, #0
    ldr r5, =ticks
1:  adds r4, #1
    ldr r0, [r5]
    cmp r0, #3
    blo 1b
    bkpt #1

    .thumb_func
systick_handler:
    ldr r0, =ticks
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

    .bss
    .align 2
ticks: .space 4
