#pragma once
// The update executor service: starts the update task at once and shows its progress on both
// displays through the Install, Success and Fail scenes. It takes no input; after a failure the
// device stays on the Fail scene.
#include "update_executor_task.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UpdateExecutor UpdateExecutor;

// Thread body of "UpdateExecutorSvc": never returns in practice (its event loop only idles).
int32_t update_executor_srv(void* arg);

UpdateExecutor* update_executor_alloc(void);
void update_executor_free(UpdateExecutor* executor);

// The task's progress callback; runs on the update worker thread and drives the scenes from there.
void update_executor_task_on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t percent,
                                      void* context);

#ifdef __cplusplus
}
#endif
