#pragma once
// The FatFs block driver over the SD/MMC host driver. The drive number is ignored: every volume
// reaches the same card.
#include "ff_gen_drv.h"

extern const Diskio_drvTypeDef sd_fatfs_driver;
