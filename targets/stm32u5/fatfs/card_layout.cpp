/*
 * Maps FatFs volumes 0 and 1 to card partitions 1 and 2, and sizes both partitions for f_fdisk.
 */
#include "card_layout.h"

PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

bool card_layout_partition_table(LBA_t card_sectors, LBA_t table[4]) {
    if(card_sectors < CARD_LAYOUT_MIN_SECTORS) return false;
    table[0] = CARD_LAYOUT_BACKUP_SECTORS;
    table[1] = card_sectors - CARD_LAYOUT_BACKUP_SECTORS;
    table[2] = 0;
    table[3] = 0;
    return true;
}
