#pragma once
// SceneManager: an application's screens as a small state machine. Each scene is a constant record
// of three handlers and the size of its private data block; the manager keeps a stack of visited
// scene ids, calls exit and enter handlers on switches and delivers events to the current scene.
// Not thread-safe: one thread drives a manager.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2,
} SceneManagerEventType;

typedef struct {
    SceneManagerEventType type;
    uint32_t event; // the custom event code
} SceneManagerEvent;

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

typedef struct {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    size_t data_size; // 0: the scene has no data block
} Scene;

typedef const Scene* SceneArray;
typedef void SceneData;
typedef struct SceneManager SceneManager;

// `scenes` holds `scene_count` (at least 1) scene pointers indexed by scene id; it is borrowed.
SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context);
// Exits the current scene, if any, and frees every data block.
void scene_manager_free(SceneManager* instance);
void scene_manager_next_scene(SceneManager* instance, uint32_t scene_id);
// Swaps the current scene for `scene_id` at the same depth; false (and nothing called) without one.
bool scene_manager_replace_current_scene(SceneManager* instance, uint32_t scene_id);
// Leaves the current scene for the one below it on the stack; false when there is none.
bool scene_manager_previous_scene(SceneManager* instance);
bool scene_manager_has_previous_scene(const SceneManager* instance, uint32_t scene_id);
// Unwinds the stack to the nearest earlier visit of `scene_id`; false (and nothing changed) if none.
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* instance, uint32_t scene_id);
bool scene_manager_handle_custom_event(SceneManager* instance, uint32_t custom_event);
// Offers a back event to the current scene; unhandled, it goes to the previous scene.
bool scene_manager_handle_back_event(SceneManager* instance);
void scene_manager_handle_tick_event(SceneManager* instance);
// The stack must not be empty.
uint32_t scene_manager_get_current_scene_id(const SceneManager* instance);
// `scene_id` must be the current scene.
SceneData* scene_manager_get_scene_data(const SceneManager* instance, uint32_t scene_id);

#ifdef __cplusplus
}
#endif
