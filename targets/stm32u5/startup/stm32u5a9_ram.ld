/* The updater image runs from RAM: the vector table at the start of SRAM1, code, data and the
 * zero-initialised area after it, then the heap region up to the main stack, which ends at _estack
 * (the end of SRAM5). SRAM1, 2, 3 and 5 are contiguous on the STM32U5A9. */
ENTRY(Reset_Handler)

MAIN_STACK_SIZE = 8K;        /* main() until the scheduler starts, then every handler */
HEAP_REQUIRED = 2097936;     /* the heap the system is sized for */

MEMORY
{
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 0x270000
}

_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
  .isr_vector ORIGIN(RAM) :
  {
    KEEP(*(.isr_vector))
  } > RAM

  .text :
  {
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    KEEP(*(.init))
    KEEP(*(.fini))
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > RAM

  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > RAM
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx* .gnu.linkonce.armexidx.*); __exidx_end = .; } > RAM

  .preinit_array : { PROVIDE_HIDDEN(__preinit_array_start = .); KEEP(*(.preinit_array*)); PROVIDE_HIDDEN(__preinit_array_end = .); } > RAM
  .init_array : { PROVIDE_HIDDEN(__init_array_start = .); KEEP(*(SORT(.init_array.*))); KEEP(*(.init_array*)); PROVIDE_HIDDEN(__init_array_end = .); } > RAM
  .fini_array : { PROVIDE_HIDDEN(__fini_array_start = .); KEEP(*(SORT(.fini_array.*))); KEEP(*(.fini_array*)); PROVIDE_HIDDEN(__fini_array_end = .); } > RAM

  .data : ALIGN(8)
  {
    _sdata = .;
    *(.data .data.*)
    . = ALIGN(8);
    _edata = .;
  } > RAM
  _sidata = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(8)
  {
    _sbss = .;
    __bss_start__ = _sbss;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(8);
    _ebss = .;
    __bss_end__ = _ebss;
  } > RAM

  /* Region 0 of the system heap: everything between the image and the main stack. */
  __heap_start__ = ALIGN(_ebss, 16);
  _sstack_main = _estack - MAIN_STACK_SIZE;
  __heap_end__ = _sstack_main;
  end = __heap_start__;

  ASSERT(__heap_end__ - __heap_start__ >= HEAP_REQUIRED, "the image leaves less than 2097936 bytes of heap")

}
