@ BASEPRI, PRIMASK and priority preemption between device interrupts, seen in the order of a log.
    .syntax unified
    .thumb
    .global reset_handler, irq5_handler, irq6_handler, irq7_handler

    .equ NVIC_ISER0, 0xE000E100
    .equ NVIC_ISPR0, 0xE000E200
    .equ NVIC_IPR0, 0xE000E400

    .macro log value
    ldr r2, =log_count
    ldr r3, [r2]
    ldr r1, =log_entries
    movs r0, #\value
    str r0, [r1, r3, lsl #2]
    adds r3, #1
    str r3, [r2]
    .endm

    .macro pend mask
    ldr r0, =NVIC_ISPR0
    movs r1, #\mask
    str r1, [r0]
    dsb
    isb
    .endm

    .thumb_func
reset_handler:
    ldr r0, =NVIC_IPR0
    movs r1, #0x40
    strb r1, [r0, #5]
    movs r1, #0x80
    strb r1, [r0, #6]
    movs r1, #0x60
    strb r1, [r0, #7]
    ldr r0, =NVIC_ISER0
    movs r1, #0xE0
    str r1, [r0]

    movs r0, #0x80
    msr basepri, r0
    pend 0x60               @ IRQ 5 (0x40) gets through BASEPRI 0x80, IRQ 6 (0x80) does not
    log 0xB0
    movs r0, #0
    msr basepri, r0
    isb
    log 0xB1
    cpsid i
    pend 0x80               @ IRQ 7 waits for PRIMASK
    log 0xC0
    cpsie i
    isb
    log 0xC1
    bkpt #1

    .thumb_func
irq5_handler:
    log 5
    bx lr

    .thumb_func
irq6_handler:
    log 0x60
    pend 0x20               @ IRQ 5 is more urgent: it preempts this handler at once
    log 0x61
    bx lr

    .thumb_func
irq7_handler:
    log 7
    bx lr

    .data
    .align 2
    .global log_count, log_entries
log_count: .word 0
log_entries: .space 64
