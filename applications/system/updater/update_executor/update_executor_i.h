#pragma once
// The executor's record, shared with its scenes.
#include "update_executor.h"

#include "gui.h"
#include "scene_manager.h"
#include "storage.h"

typedef struct TavoEventLoop TavoEventLoop;

struct UpdateExecutor {
    Gui* gui;
    Storage* storage;
    TavoEventLoop* event_loop;
    UpdateExecutorTask* update_task;
    SceneManager* scene_manager;
    Widget* back_container; // on the back display's root of the main layer
    Widget* front_container; // on the front display's root of the main layer
    const char* update_status; // the task's latest status text, valid until its next report
    uint8_t update_percent;
};
