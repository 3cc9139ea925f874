/* Board file of the kernel tests on QEMU's mps2-an505 (Cortex-M33): the core starts in the secure
 * state with its vector table at 0x10000000, the secure alias of the 4 MiB SSRAM1; code, data and
 * the main stack all live there. */
ENTRY(Reset_Handler)

MEMORY
{
  RAM (rwx) : ORIGIN = 0x10000000, LENGTH = 0x400000
}

_estack = ORIGIN(RAM) + LENGTH(RAM);
_sstack_main = _estack - 16K;

SECTIONS
{
  .isr_vector ORIGIN(RAM) : { KEEP(*(.isr_vector)) } > RAM
  .text : { *(.text .text.*) KEEP(*(.init)) KEEP(*(.fini)) *(.rodata .rodata.*) . = ALIGN(4); } > RAM
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; } > RAM
  .init_array : { PROVIDE_HIDDEN(__init_array_start = .); KEEP(*(SORT(.init_array.*))); KEEP(*(.init_array*)); PROVIDE_HIDDEN(__init_array_end = .); } > RAM
  .preinit_array : { PROVIDE_HIDDEN(__preinit_array_start = .); PROVIDE_HIDDEN(__preinit_array_end = .); } > RAM
  .fini_array : { PROVIDE_HIDDEN(__fini_array_start = .); PROVIDE_HIDDEN(__fini_array_end = .); } > RAM
  .data : ALIGN(8) { *(.data .data.*) . = ALIGN(8); } > RAM
  .bss (NOLOAD) : ALIGN(8) { _sbss = .; *(.bss .bss.*) *(COMMON) . = ALIGN(8); _ebss = .; } > RAM
  end = ALIGN(_ebss, 16);
  __heap_end__ = _sstack_main;
}
