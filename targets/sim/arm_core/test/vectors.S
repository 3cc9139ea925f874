@ The vector table of the test programs: every handler a program leaves out stops at a breakpoint
@ with its exception number in the immediate, so a test sees which exception it did not expect.
    .syntax unified
    .thumb

    .macro handler name
    .weak \name
    .thumb_set \name, unexpected_exception
    .endm

    handler nmi_handler
    handler hardfault_handler
    handler memmanage_handler
    handler busfault_handler
    handler usagefault_handler
    handler svc_handler
    handler pendsv_handler
    handler systick_handler
    handler irq5_handler
    handler irq6_handler
    handler irq7_handler

    .section .vectors, "a"
    .word _main_stack_top
    .word reset_handler
    .word nmi_handler
    .word hardfault_handler
    .word memmanage_handler
    .word busfault_handler
    .word usagefault_handler
    .word 0, 0, 0, 0
    .word svc_handler
    .word 0, 0
    .word pendsv_handler
    .word systick_handler
    .word unexpected_exception, unexpected_exception, unexpected_exception, unexpected_exception
    .word unexpected_exception
    .word irq5_handler
    .word irq6_handler
    .word irq7_handler

    .text
    .thumb_func
unexpected_exception:
    bkpt #0xEE
