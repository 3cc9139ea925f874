/*
 * Declares the peripheral identifiers that the clock-gating functions take, and those functions.
 * An identifier's value is its index in the bus layer's bit table, not a bit number.
 */
#pragma once
#include <stdbool.h>
// Peripheral clock gating: one identifier per clock-enable bit, in the order of the clock controller's
// registers (AHB1, AHB2 groups 1 and 2, AHB3, APB1, APB2, APB3).
#ifdef __cplusplus
extern "C" {
#endif

// Values 70 to 78 are skipped. TavoHalBusAHB1_GRP1 and TavoHalBusUSB have no bit, so passing
// either to the functions below fails a check.
typedef enum {
    TavoHalBusAHB1_GRP1 = 0, // the group itself, no enable bit
    TavoHalBusGPDMA1 = 1,
    TavoHalBusCORDIC = 2,
    TavoHalBusFMAC = 3,
    TavoHalBusMDF1 = 4,
    TavoHalBusFLASH = 5,
    TavoHalBusCRC = 6,
    TavoHalBusTSC = 7,
    TavoHalBusRAMCFG = 8,
    TavoHalBusDMA2D = 9,
    TavoHalBusGFXMMU = 10,
    TavoHalBusGPU2D = 11,
    TavoHalBusDCACHE2 = 12,
    TavoHalBusGTZC1 = 13,
    TavoHalBusBKPSRAM = 14,
    TavoHalBusDCACHE1 = 15,
    TavoHalBusGPIOA = 16,
    TavoHalBusGPIOB = 17,
    TavoHalBusGPIOC = 18,
    TavoHalBusGPIOD = 19,
    TavoHalBusGPIOE = 20,
    TavoHalBusGPIOF = 21,
    TavoHalBusGPIOG = 22,
    TavoHalBusGPIOH = 23,
    TavoHalBusGPIOI = 24,
    TavoHalBusGPIOJ = 25,
    TavoHalBusADC12 = 26,
    TavoHalBusDCMI_PSSI = 27,
    TavoHalBusOTG_HS = 28,
    TavoHalBusAES = 29,
    TavoHalBusUSBPHY = 30,
    TavoHalBusRNG = 31,
    TavoHalBusHASH = 32,
    TavoHalBusPKA = 33,
    TavoHalBusSAES = 34,
    TavoHalBusSDMMC1 = 35,
    TavoHalBusSDMMC2 = 36,
    TavoHalBusOCTOSPI1 = 37,
    TavoHalBusOCTOSPI2 = 38,
    TavoHalBusFSMC = 39,
    TavoHalBusLPGPIO1 = 40,
    TavoHalBusPWR = 41,
    TavoHalBusADC4 = 42,
    TavoHalBusDAC1 = 43,
    TavoHalBusLPDMA1 = 44,
    TavoHalBusADF1 = 45,
    TavoHalBusGTZC2 = 46,
    TavoHalBusOCTOSPIM = 47, // the octo-SPI I/O manager has its own clock (AHB2ENR1 bit 21)
    TavoHalBusTIM2 = 48,
    TavoHalBusTIM3 = 49,
    TavoHalBusTIM4 = 50,
    TavoHalBusTIM5 = 51,
    TavoHalBusTIM6 = 52,
    TavoHalBusTIM7 = 53,
    TavoHalBusWWDG = 54,
    TavoHalBusSPI2 = 55,
    TavoHalBusUSART2 = 56,
    TavoHalBusUSART3 = 57,
    TavoHalBusUART4 = 58,
    TavoHalBusUART5 = 59,
    TavoHalBusI2C1 = 60,
    TavoHalBusI2C2 = 61,
    TavoHalBusCRS = 62,
    TavoHalBusUSART6 = 63,
    TavoHalBusI2C4 = 64,
    TavoHalBusLPTIM2 = 65,
    TavoHalBusI2C5 = 66,
    TavoHalBusI2C6 = 67,
    TavoHalBusFDCAN1 = 68,
    TavoHalBusUCPD1 = 69,
    TavoHalBusTIM1 = 79,
    TavoHalBusSPI1 = 80,
    TavoHalBusTIM8 = 81,
    TavoHalBusUSART1 = 82,
    TavoHalBusTIM15 = 83,
    TavoHalBusTIM16 = 84,
    TavoHalBusTIM17 = 85,
    TavoHalBusSAI1 = 86,
    TavoHalBusSAI2 = 87,
    TavoHalBusUSB = 88,
    TavoHalBusSYSCFG = 89,
    TavoHalBusSPI3 = 90,
    TavoHalBusLPUART1 = 91,
    TavoHalBusI2C3 = 92,
    TavoHalBusLPTIM1 = 93,
    TavoHalBusLPTIM3 = 94,
    TavoHalBusLPTIM4 = 95,
    TavoHalBusOPAMP = 96,
    TavoHalBusCOMP = 97,
    TavoHalBusVREF = 98,
    TavoHalBusRTCAPB = 99,
    // Count of slots (100), which sizes the bit table; a new identifier needs its own entry there
    // at the same index.
    TavoHalBusMAX,
} TavoHalBus;

// Turns on the PWR and SYSCFG clocks.
void tavo_hal_bus_init_early(void);
// Turns the SYSCFG clock off; PWR stays on.
void tavo_hal_bus_deinit_early(void);
// Sets the identifier's clock-enable bit and reads it back before returning, so the peripheral can
// be accessed right away.
void tavo_hal_bus_enable(TavoHalBus bus);
// Pulses the reset bit: the peripheral is held in reset, then released.
void tavo_hal_bus_reset(TavoHalBus bus);
void tavo_hal_bus_disable(TavoHalBus bus);
// True if the enable bit is set; like the others, it fails a check for an identifier without a
// bit.
bool tavo_hal_bus_is_enabled(TavoHalBus bus);

#ifdef __cplusplus
}
#endif
