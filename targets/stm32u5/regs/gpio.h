#pragma once
// General-purpose I/O ports (GPIOA..GPIOJ).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 MODER;   // 0x00: 2 bits a pin, 0 input, 1 output, 2 alternate, 3 analog
    Reg32 OTYPER;  // 0x04
    Reg32 OSPEEDR; // 0x08
    Reg32 PUPDR;   // 0x0C: 0 none, 1 pull-up, 2 pull-down
    Reg32 IDR;     // 0x10
    Reg32 ODR;     // 0x14
    Reg32 BSRR;    // 0x18
    Reg32 LCKR;    // 0x1C
    Reg32 AFR[2];  // 0x20
    Reg32 BRR;     // 0x28
    Reg32 HSLVR;   // 0x2C
    Reg32 SECCFGR; // 0x30
} GPIO_TypeDef;

#define TAVO_GPIO_PORT_COUNT 10U
#define GPIO_PORT_BASE(n) (TAVO_GPIOA_BASE + (n) * TAVO_GPIO_PORT_STRIDE)
#define GPIOA TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(0))
#define GPIOB TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(1))
#define GPIOC TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(2))
#define GPIOD TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(3))
#define GPIOE TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(4))
#define GPIOF TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(5))
#define GPIOG TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(6))
#define GPIOH TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(7))
#define GPIOI TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(8))
#define GPIOJ TAVO_PERIPH(GPIO_TypeDef, GPIO_PORT_BASE(9))

#define GPIO_MODER_INPUT 0U
#define GPIO_MODER_OUTPUT 1U
#define GPIO_MODER_ALTERNATE 2U
#define GPIO_MODER_ANALOG 3U
