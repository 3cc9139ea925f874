/* Context switch of the cortex-m33 port: the first task's start (SVC) and PendSV.
 *
 * A switched-out task's stack holds, from its saved stack pointer up: its errno (port.cpp moves it),
 * PSPLIM (its stack bottom),
 * r4-r11, its EXC_RETURN, then s16-s31 only when it had used the FPU (EXC_RETURN bit 4 clear; the
 * processor stacked s0-s15 lazily in its own frame), then the frame the processor stacked. A task
 * that never ran has EXC_RETURN 0 there: it gets the EXC_RETURN of the switch that starts it with
 * the standard-frame bit set, so the port needs no knowledge of the security state it runs in. */
    .syntax unified
    .thumb
    .fpu fpv5-sp-d16

    .equ SYSCALL_BASEPRI, 0x50   /* configMAX_SYSCALL_INTERRUPT_PRIORITY */
    .equ EXC_RETURN_PSP_STANDARD, 0x14 /* SPSEL (process stack) and FType (no FP state) */

    .text

/* SVC 0 from vPortStartFirstTask: thread mode continues as the first task on the process stack. */
    .global vPortSVCHandler
    .type vPortSVCHandler, %function
    .thumb_func
vPortSVCHandler:
    mov r12, lr
    push {r12, lr}
    bl ulPortFirstContext
    pop {r12, lr}
    ldmia r0!, {r2, r4-r11, lr}   /* a task that never ran: its EXC_RETURN slot is 0 */
    movs r1, #0
    msr psplim, r1
    msr psp, r0
    msr psplim, r2
    orr lr, r12, #EXC_RETURN_PSP_STANDARD
    msr basepri, r1
    isb
    bx lr
    .size vPortSVCHandler, . - vPortSVCHandler

    .global xPortPendSVHandler
    .type xPortPendSVHandler, %function
    .thumb_func
xPortPendSVHandler:
    mrs r0, psp
    isb
    tst lr, #0x10
    it eq
    vstmdbeq r0!, {s16-s31}
    mrs r2, psplim
    stmdb r0!, {r2, r4-r11, lr}
    mov r4, lr
    movs r1, #SYSCALL_BASEPRI
    msr basepri, r1
    dsb
    isb
    bl ulPortSwitchContext       /* r0: the outgoing stack pointer in, the incoming one out */
    movs r1, #0
    msr basepri, r1
    mov r12, r4
    ldmia r0!, {r2, r4-r11, lr}
    cmp lr, #0
    it eq
    orreq lr, r12, #EXC_RETURN_PSP_STANDARD
    tst lr, #0x10
    it eq
    vldmiaeq r0!, {s16-s31}
    movs r1, #0
    msr psplim, r1
    msr psp, r0
    msr psplim, r2
    isb
    bx lr
    .size xPortPendSVHandler, . - xPortPendSVHandler

/* Hands thread mode to the first task: the main stack stays as it is, so that the scheduler can
   end back into the caller of xPortStartScheduler (kernel tests). */
    .global vPortStartFirstTask
    .type vPortStartFirstTask, %function
    .thumb_func
vPortStartFirstTask:
    cpsie i
    cpsie f
    dsb
    isb
    svc 0
    nop
    b .
    .size vPortStartFirstTask, . - vPortStartFirstTask
