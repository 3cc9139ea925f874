#include "card_layout.h"

PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

void card_layout_partition_table(LBA_t card_sectors, LBA_t table[4]) {
    table[0] = CARD_LAYOUT_BACKUP_SECTORS;
    table[1] = card_sectors - CARD_LAYOUT_BACKUP_SECTORS;
    table[2] = 0;
    table[3] = 0;
}
