#pragma once
// The storage card as the device lays it out, for the storage service and velmora-card alike: an MBR
// with the backup partition first (256 MiB) and the main partition over the rest of the card; FatFs
// volume 0 is the backup storage (/bkp) on partition 1, volume 1 the main storage (/ext) on
// partition 2, both exFAT.
#include "ff.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sectors (512 bytes) of the backup partition.
#define CARD_LAYOUT_BACKUP_SECTORS 0x80000U

// The smallest card laid out: the partitions start 1 MiB in, and the main partition needs room for an
// exFAT volume worth having (8 MiB).
#define CARD_LAYOUT_MIN_SECTORS (2048U + CARD_LAYOUT_BACKUP_SECTORS + (8U << 20) / 512U)

// The FatFs volumes of the two partitions.
#define CARD_LAYOUT_BACKUP_VOLUME "0:"
#define CARD_LAYOUT_MAIN_VOLUME "1:"

// The partition table f_fdisk takes for a card of `card_sectors` sectors; false, with nothing written,
// for a card smaller than CARD_LAYOUT_MIN_SECTORS.
bool card_layout_partition_table(LBA_t card_sectors, LBA_t table[4]);

#ifdef __cplusplus
}
#endif
