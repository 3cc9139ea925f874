#include "applications.h"

#include "back_display.h"
#include "front_display.h"
#include "gui.h"
#include "power_i.h"
#include "storage_service.h"
#include "update_executor.h"

// The order of the rows is the start order: later services open earlier ones by record name.
const VelmoraInternalApplication VELMORA_SERVICES[] = {
    // Storage and power start before the displays: the front display asks power about the battery.
    {storage_srv, "StorageSrv", "storage", 8192, VelmoraInternalApplicationFlagDefault},
    {power_srv_app, "PowerSrv", "power_srv", 2048, VelmoraInternalApplicationFlagDefault},
    {back_display_srv, "BackDisplaySrv", "back_display", 4096, VelmoraInternalApplicationFlagDefault},
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096, VelmoraInternalApplicationFlagDefault},
    {gui_srv, "Gui", "gui", 8192, VelmoraInternalApplicationFlagDefault},
    {update_executor_srv, "UpdateExecutorSvc", "update_executor", 2048, VelmoraInternalApplicationFlagDefault},
};

const size_t VELMORA_SERVICES_COUNT = sizeof(VELMORA_SERVICES) / sizeof(VELMORA_SERVICES[0]);
