#include "applications.h"

#if VELMORA_HAVE_STORAGE
#include "storage_service.h"
#endif
#if VELMORA_HAVE_POWER_SERVICE
#include "power_i.h"
#endif
#if VELMORA_HAVE_BACK_DISPLAY
#include "back_display.h"
#endif
#if VELMORA_HAVE_FRONT_DISPLAY
#include "front_display.h"
#endif

#if VELMORA_HAVE_GUI
#include "gui.h"
#endif
#if VELMORA_HAVE_UPDATE_EXECUTOR
#include "update_executor.h"
#endif

// A service joins the table when it is built; the order of the rows is the start order, and later
// services open earlier ones by record name.
const VelmoraInternalApplication VELMORA_SERVICES[] = {
    // Storage and power start before the displays: the front display asks power about the battery.
#if VELMORA_HAVE_STORAGE
    {storage_srv, "StorageSrv", "storage", 8192, VelmoraInternalApplicationFlagDefault},
#endif
#if VELMORA_HAVE_POWER_SERVICE
    {power_srv_app, "PowerSrv", "power_srv", 2048, VelmoraInternalApplicationFlagDefault},
#endif
#if VELMORA_HAVE_BACK_DISPLAY
    {back_display_srv, "BackDisplaySrv", "back_display", 4096, VelmoraInternalApplicationFlagDefault},
#endif
#if VELMORA_HAVE_FRONT_DISPLAY
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096, VelmoraInternalApplicationFlagDefault},
#endif
#if VELMORA_HAVE_GUI
    {gui_srv, "Gui", "gui", 8192, VelmoraInternalApplicationFlagDefault},
#endif
#if VELMORA_HAVE_UPDATE_EXECUTOR
    {update_executor_srv, "UpdateExecutorSvc", "update_executor", 2048, VelmoraInternalApplicationFlagDefault},
#endif
};

const size_t VELMORA_SERVICES_COUNT = sizeof(VELMORA_SERVICES) / sizeof(VELMORA_SERVICES[0]);
