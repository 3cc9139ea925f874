#include "applications.h"

// A service joins the table when it is built; the order of the rows is the start order, and later
// services open earlier ones by record name.
const VelmoraInternalApplication VELMORA_SERVICES[] = {};

const size_t VELMORA_SERVICES_COUNT = sizeof(VELMORA_SERVICES) / sizeof(VELMORA_SERVICES[0]);
