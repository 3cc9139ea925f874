// The resources step: remove what the previous resources manifest lists, then unpack the new
// archive onto the card.
#include "update_executor_task_i.h"

#include "toolbox/path.h"
#include "toolbox/tar/tar_archive.h"
#include "toolbox/update_lib/resources/resource_manifest.h"

#include "tavo/core/log.h"

namespace {

// Every manifest entry name is joined onto this root to form the path that is removed, and the new
// archive is unpacked beneath it.
constexpr const char* kResourcesRoot = "/ext";
constexpr const char* kResourcesManifest = "/ext/Manifest";

// Context for the tar file callback. It lives on the stack of update_task_handle_resources, so it
// is valid only during that function's unpack call.
struct UpdateTaskUnpackProgress {
    UpdateExecutorTask* update_task;
    TarArchive* archive;
};

bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context) {
    (void)name;
    (void)is_directory;
    UpdateTaskUnpackProgress* progress = static_cast<UpdateTaskUnpackProgress*>(context);
    int32_t processed = 0, total = 0;
    tar_archive_get_read_progress(progress->archive, &processed, &total);
    // Adding 1 to the total keeps the division defined when the total is 0 and keeps the value
    // below 100. For example, 50 of 99 gives 5000/100 = 50, and 99 of 99 gives 9900/100 = 99.
    uint8_t percent = (uint8_t)((100 * (int64_t)processed) / ((int64_t)total + 1));
    update_executor_task_set_progress(progress->update_task, UpdateExecutorTaskStageProgress, percent);
    return true;
}

// A failed removal is only logged, and the caller goes on with the next entry, so one missing or
// locked path does not stop the clean-up.
void update_task_remove(UpdateExecutorTask* task, const char* path) {
    FS_Error error = storage_common_remove(task->storage, path);
    if(error != FSE_OK) {
        TAVO_LOG_E(UPDATE_TASK_WORKER_TAG, "%s remove failed, cause %s", path, storage_error_get_desc(error));
    }
}

} // namespace

void update_task_cleanup_resources(UpdateExecutorTask* task) {
    TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Cleaning up old manifest");
    ResourceManifestReader* reader = resource_manifest_reader_alloc(task->storage);
    // Without a readable old manifest nothing is removed; the caller still unpacks the new archive
    // over whatever is on the card.
    if(!resource_manifest_reader_open(reader, kResourcesManifest)) {
        TAVO_LOG_W(UPDATE_TASK_WORKER_TAG, "No existing manifest");
        resource_manifest_reader_free(reader);
        return;
    }

    // One more than the entries keeps the divisions defined for a manifest without any.
    uint32_t files = 1, folders = 1;
    // A counting pass gives each stage's progress a denominator before anything is deleted.
    for(ResourceManifestEntry* entry; (entry = resource_manifest_reader_next(reader));) {
        if(entry->type == ResourceManifestEntryTypeFile) files++;
        if(entry->type == ResourceManifestEntryTypeDirectory) folders++;
    }
    // The next loop reads from the first entry again, so the reader must be rewound after the
    // counting pass.
    resource_manifest_rewind(reader);

    TavoString* path = tavo_string_alloc();
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileCleanup, 0);
    uint32_t done = 0;
    for(ResourceManifestEntry* entry; (entry = resource_manifest_reader_next(reader));) {
        if(entry->type != ResourceManifestEntryTypeFile) continue;
        // The report is made before the increment, so the first value is 0. With 3 files, files is
        // 4 and the reports are 0, 25 and 50; 100 is never reached here.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, (uint8_t)(100 * done / files));
        done++;
        path_concat(kResourcesRoot, tavo_string_get_cstr(entry->name), path);
        TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Removing %s", tavo_string_get_cstr(path));
        update_task_remove(task, tavo_string_get_cstr(path));
    }

    // Backwards, so that inner folders go before the folders that hold them.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesDirCleanup, 0);
    done = 0;
    // This loop walks back from where the file loop stopped, so it must run after that loop.
    for(ResourceManifestEntry* entry; (entry = resource_manifest_reader_previous(reader));) {
        if(entry->type != ResourceManifestEntryTypeDirectory) continue;
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, (uint8_t)(100 * done / folders));
        done++;
        path_concat(kResourcesRoot, tavo_string_get_cstr(entry->name), path);
        TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Removing folder %s", tavo_string_get_cstr(path));
        update_task_remove(task, tavo_string_get_cstr(path));
    }
    tavo_string_free(path);
    resource_manifest_reader_free(reader);
}

bool update_task_handle_resources(UpdateExecutorTask* task) {
    // Without the resources group the card is left untouched and the step counts as a success.
    if(!update_executor_task_has_group(task, UpdateExecutorTaskStageGroupResources)) return true;

    TarArchive* archive = tar_archive_alloc(task->storage);
    // If the open fails, ok is false, both branches are skipped and the step fails without
    // deleting anything.
    bool ok = tar_archive_open(archive, update_executor_task_get_path(task, UpdateManifestPathResources), TarOpenModeRead);
    // The clean-up cannot be undone: an archive that would fail half-way through its unpack must
    // fail while the old resources are still in place, with the text its unpack would have shown.
    if(ok && !tar_archive_check(archive)) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
        ok = false;
    } else if(ok) {
        // Clean-up runs only after the open and the check have passed, and immediately before the
        // unpack.
        update_task_cleanup_resources(task);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
        UpdateTaskUnpackProgress progress = {task, archive};
        tar_archive_set_file_callback(archive, update_task_resource_unpack_cb, &progress);
        ok = tar_archive_unpack_to(archive, kResourcesRoot, nullptr);
    }
    // The archive is freed on every path, including a failed open or check.
    tar_archive_free(archive);
    return ok;
}
