@ Two threads on PSP switched by PendSV, both using the FPU: the switch saves s16..s31 itself and the
@ exception frame carries s0..s15 and FPSCR, so each thread gets all of its FP state back.
    .syntax unified
    .thumb
    .global reset_handler, pendsv_handler

    .equ ICSR, 0xE000ED04
    .equ PENDSVSET, 0x10000000

    .macro set_s reg, value
    ldr r0, =\value
    vmov \reg, r0
    .endm

    .macro pend_pendsv
    ldr r0, =ICSR
    ldr r1, =PENDSVSET
    str r1, [r0]
    dsb
    isb
    .endm

    .thumb_func
reset_handler:
    @ Thread B's first stack: a basic frame that enters task_b, under it r4..r11 and EXC_RETURN.
    ldr r0, =stack_b_top - 32
    movs r1, #0
    str r1, [r0, #0]
    str r1, [r0, #4]
    str r1, [r0, #8]
    str r1, [r0, #12]
    str r1, [r0, #16]
    str r1, [r0, #20]
    ldr r1, =task_b
    str r1, [r0, #24]
    ldr r1, =0x01000000
    str r1, [r0, #28]
    subs r0, #36
    ldr r1, =0xFFFFFFFD
    str r1, [r0, #32]
    ldr r1, =saved_sp
    str r0, [r1, #4]

    ldr r0, =stack_a_top
    msr psp, r0
    movs r0, #2
    msr control, r0
    isb

task_a:
    set_s s0, 0x3FC00000
    set_s s15, 0x41200000
    set_s s16, 0x40490FDB
    set_s s31, 0x12345678
    ldr r0, =0x00400000
    vmsr fpscr, r0
    ldr r4, =0xA4
    ldr r11, =0xA11
    pend_pendsv
    ldr r0, =results
    vstr s0, [r0, #0]
    vstr s15, [r0, #4]
    vstr s16, [r0, #8]
    vstr s31, [r0, #12]
    vmrs r1, fpscr
    str r1, [r0, #16]
    str r4, [r0, #20]
    str r11, [r0, #24]
    mrs r1, control
    str r1, [r0, #28]
    bkpt #1

    .thumb_func
task_b:
    set_s s0, 0xB0
    set_s s15, 0xB15
    set_s s16, 0xB16
    set_s s31, 0xB31
    ldr r0, =0x00C00000
    vmsr fpscr, r0
    ldr r4, =0xB4
    ldr r11, =0xB11
    ldr r0, =b_ran
    movs r1, #1
    str r1, [r0]
    pend_pendsv
    bkpt #2

    .thumb_func
pendsv_handler:
    mrs r0, psp
    tst lr, #0x10
    it eq
    vstmdbeq r0!, {s16-s31}
    stmdb r0!, {r4-r11, lr}
    ldr r1, =current
    ldr r2, [r1]
    ldr r3, =saved_sp
    str r0, [r3, r2, lsl #2]
    eor r2, r2, #1
    str r2, [r1]
    ldr r0, [r3, r2, lsl #2]
    ldmia r0!, {r4-r11, lr}
    tst lr, #0x10
    it eq
    vldmiaeq r0!, {s16-s31}
    msr psp, r0
    bx lr

    .data
    .align 2
current: .word 0
saved_sp: .word 0, 0
    .global results, b_ran
results: .space 32
b_ran: .word 0

    .bss
    .align 3
    .space 1024
stack_a_top:
    .space 1024
stack_b_top:
