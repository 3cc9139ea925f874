/*
 * Runs the update executor service: it opens the GUI and storage records, builds the scenes on a
 * back and a front container, and starts the update task, whose reports then drive the scenes. The
 * scene manager gets the executor as context, so scenes read and change this same record.
 * update_executor_free undoes update_executor_alloc and closes each record it opened.
 */
#include "update_executor_i.h"

#include "scenes/update_executor_scene.h"

#include "tavo/core/check.h"
#include "tavo/core/event_loop.h"
#include "tavo/core/record.h"

#include <stdlib.h>

UpdateExecutor* update_executor_alloc(void) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(malloc(sizeof(UpdateExecutor)));
    executor->gui = static_cast<Gui*>(tavo_record_open(RECORD_GUI));
    executor->storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
    executor->update_task = update_executor_task_alloc();
    executor->event_loop = tavo_event_loop_alloc();
    // Scenes receive the executor as their context and read the latest status and percent from it.
    executor->scene_manager = scene_manager_alloc(update_executor_scenes, UpdateExecutorSceneIdsCount, executor);

    // The containers are built on the main layer's display roots while the GUI is locked.
    gui_lock(executor->gui);
    GuiLayer* layer = gui_get_layer(executor->gui, GuiLayerIdMain);
    executor->back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
    executor->front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
    gui_unlock(executor->gui);

    // The Install scene is entered before the task starts, so the first report finds a current
    // scene.
    scene_manager_next_scene(executor->scene_manager, UpdateExecutorSceneIdInstall);

    // The callback is set before the thread starts, so no report from the worker is lost.
    update_executor_task_set_progress_callback(executor->update_task, update_executor_task_on_progress, executor);
    update_executor_task_start(executor->update_task);
    return executor;
}

void update_executor_free(UpdateExecutor* executor) {
    tavo_check(executor);
    // The scenes free their layouts on exit, so the manager goes before the containers they live in.
    scene_manager_free(executor->scene_manager);
    gui_lock(executor->gui);
    widget_free(executor->back_container);
    widget_free(executor->front_container);
    gui_unlock(executor->gui);
    tavo_event_loop_free(executor->event_loop);
    if(executor->update_task) {
        // The callback is cleared before update_executor_task_free joins the worker thread.
        update_executor_task_set_progress_callback(executor->update_task, nullptr, nullptr);
        update_executor_task_free(executor->update_task);
    }
    // Each record opened in update_executor_alloc is closed here, in reverse order.
    tavo_record_close(RECORD_STORAGE);
    tavo_record_close(RECORD_GUI);
    free(executor);
}

int32_t update_executor_srv(void* arg) {
    (void)arg;
    UpdateExecutor* executor = update_executor_alloc();
    tavo_event_loop_run(executor->event_loop);
    // Reached only once tavo_event_loop_run returns.
    update_executor_free(executor);
    return 0;
}
