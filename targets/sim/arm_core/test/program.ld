/* Test programs run from SRAM1; the vector table comes first. */
MEMORY { RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 256K }
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > RAM
  .data : { *(.data*) } > RAM
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
  _main_stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
ENTRY(reset_handler)
