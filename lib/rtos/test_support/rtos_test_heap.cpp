// A plain heap for kernel tests: the system's own heap belongs to the core runtime.
#include "FreeRTOS.h"

#include <stdlib.h>
#include <string.h>

extern "C" void* pvPortMalloc(size_t xSize) {
    void* block = nullptr;
    if(posix_memalign(&block, portBYTE_ALIGNMENT, xSize ? xSize : 1) != 0) return nullptr;
    memset(block, 0, xSize);
    return block;
}

extern "C" void vPortFree(void* pv) { free(pv); }
