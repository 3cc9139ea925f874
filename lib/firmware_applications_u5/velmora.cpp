/*
 * The boot sequence of the image's own part. velmora_init logs the firmware version block and the
 * NVM boot mode, then starts the service table. Each row becomes one service thread with the row's
 * name, stack size and entry, a null context and the row's appid, and threads start in table
 * order.
 */
#include "velmora.h"

#include "tavo/core/log.h"
#include "tavo/core/thread.h"
#include "tavo_hal_nvm.h"

void velmora_print_version(const char* target, const Version* version) {
    // A null version logs a placeholder line instead of the block.
    if(!version) {
        TAVO_LOG_I("Velmora", "No build info for %s", target);
        return;
    }
    TAVO_LOG_I("Velmora",
               "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s\r\n\tGit Branch:\t\t%s", target,
               version_get_version(version), version_get_builddate(version), version_get_githash(version),
               version_get_gitbranchnum(version), version_get_dirty_flag(version) ? " (dirty)" : "",
               version_get_gitbranch(version));
}

void velmora_init_services_from(const VelmoraInternalApplication* services, size_t count) {
    TAVO_LOG_I("SvcStartup", "Starting %d services", (int)count);
    for(size_t i = 0; i < count; i++) {
        const VelmoraInternalApplication* row = &services[i];
        TAVO_LOG_D("SvcStartup", "Starting service %s", row->name);
        TavoThread* thread = tavo_thread_alloc_service(row->name, row->stack_size, row->app, nullptr);
        // The appid is attached before the start call, so it is already set when the thread runs.
        tavo_thread_set_appid(thread, row->appid);
        tavo_thread_start(thread);
    }
}

void velmora_init_services(void) {
    velmora_init_services_from(VELMORA_SERVICES, VELMORA_SERVICES_COUNT);
}

void velmora_init(void) {
    velmora_print_version("Firmware", version_get());
    TAVO_LOG_I("Velmora", "Boot mode %d", (int)tavo_hal_nvm_get_boot_mode());
    velmora_init_services();
    TAVO_LOG_I("Velmora", "Startup complete");
}
