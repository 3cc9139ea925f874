#pragma once
// GPDMA1 channel register fields the front display programs (byte-wide transfers to a peripheral).
#include "regs/gpdma.h"

#define FRONT_DISPLAY_DMA_CTR1_SBL_Pos 4U
#define FRONT_DISPLAY_DMA_CTR1_DBL_Pos 20U
#define FRONT_DISPLAY_DMA_CTR2_TRIGM_Pos 14U
#define FRONT_DISPLAY_DMA_CTR2_TRIGSEL_Pos 16U
#define FRONT_DISPLAY_DMA_CTR2_TRIGPOL_RISING (1U << 24)
#define FRONT_DISPLAY_DMA_CCR_PRIO_HIGH (3U << 22)
#define FRONT_DISPLAY_DMA_CLLR_ULL (1U << 16)
#define FRONT_DISPLAY_DMA_CLLR_USA (1U << 28)
#define FRONT_DISPLAY_DMA_CLLR_UB1 (1U << 29)
