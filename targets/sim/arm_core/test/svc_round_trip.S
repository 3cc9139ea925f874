@ SVC from thread mode on MSP: the handler finds the caller's r0 in the frame, returns r0 + 1 through
@ it, and the caller resumes with its other registers intact.
    .syntax unified
    .thumb
    .global reset_handler, svc_handler

    .thumb_func
reset_handler:
    ldr r0, =0x1000
    ldr r1, =0x1111
    ldr r2, =0x2222
    ldr r3, =0x3333
    ldr r12, =0xCCCC
    ldr lr, =0x0EEE
    svc #7
after_svc:
    bkpt #1

    .thumb_func
svc_handler:
    mov r4, lr              @ EXC_RETURN
    mrs r5, ipsr
    mrs r6, msp
    ldr r0, [r6]            @ the caller's r0
    adds r0, #1
    str r0, [r6]
    ldr r7, [r6, #24]       @ the return address
    movs r0, #0             @ scratch registers are restored from the frame
    movs r1, #0
    bx lr
