#include "user_diskio.h"

#include "tavo_hal_sdmmc.h"

namespace {

// The host driver's DMA time-out for one call, in milliseconds.
constexpr size_t kTransferTimeoutMs = 10000;

DSTATUS sd_initialize(BYTE) {
    // The card is brought up once by the storage service before any volume is mounted.
    return 0;
}

DSTATUS sd_status(BYTE) {
    return tavo_hal_sd_alive() ? 0 : STA_NOINIT;
}

DRESULT sd_read(BYTE, BYTE* buff, LBA_t sector, UINT count) {
    return tavo_hal_sdmmc_read_blocks(buff, (uint32_t)sector, count, kTransferTimeoutMs) ? RES_OK : RES_ERROR;
}

DRESULT sd_write(BYTE, const BYTE* buff, LBA_t sector, UINT count) {
    return tavo_hal_sdmmc_write_blocks(buff, (uint32_t)sector, count, kTransferTimeoutMs) ? RES_OK : RES_ERROR;
}

DRESULT sd_ioctl(BYTE lun, BYTE cmd, void* buff) {
    if(sd_status(lun) != 0) return RES_NOTRDY;
    TavoHalSdInfo info;
    tavo_hal_sdmmc_get_card_info(&info);
    switch(cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *(LBA_t*)buff = info.logical_block_count;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *(WORD*)buff = (WORD)info.logical_block_size;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *(DWORD*)buff = info.logical_block_size;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

} // namespace

const Diskio_drvTypeDef sd_fatfs_driver = {sd_initialize, sd_status, sd_read, sd_write, sd_ioctl};
