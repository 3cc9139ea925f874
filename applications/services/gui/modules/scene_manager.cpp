/*
 * Runs an application's screens as a stack of scene ids over a borrowed table of scene records.
 * Going forward pushes an id, going back pops, and replacing overwrites the top. Each switch calls
 * the old top's exit handler before the new top's enter handler, always with the one shared
 * context. Events reach only the top scene. Each data block is zero-filled once at creation and
 * kept until the manager is freed, so it survives leaving and re-entering its scene.
 */
#include "scene_manager.h"

#include "tavo/core/check.h"
#include "tavo/core/container/array.h"

#include <new>
#include <stdlib.h>

typedef tavo::Array<uint32_t> SceneIdStack;

struct SceneManager {
    const SceneArray* scenes;
    SceneData** scene_data;
    uint32_t scene_count;
    SceneIdStack scene_id_stack;
    void* context;
};

SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context) {
    tavo_check(scenes);
    tavo_check(scene_count >= 1);
    // The struct holds a C++ container, so it is built by placement new on malloc'd memory.
    // scene_manager_free must tear it down, running the destructor before free.
    SceneManager* instance = new(malloc(sizeof(SceneManager))) SceneManager();
    instance->scenes = scenes;
    instance->scene_count = scene_count;
    instance->context = context;
    instance->scene_data = (SceneData**)calloc(scene_count, sizeof(SceneData*));
    for(uint32_t id = 0; id < scene_count; id++) {
        size_t size = scenes[id]->data_size;
        // A scene with data_size 0 gets a null pointer, and scene_manager_get_scene_data then
        // returns that null.
        instance->scene_data[id] = size ? calloc(1, size) : nullptr;
    }
    return instance;
}

static bool scene_manager_has_current(const SceneManager* instance) { return !instance->scene_id_stack.empty(); }

static const Scene* scene_manager_current_scene(const SceneManager* instance) {
    // Callers must first make sure the stack is not empty; the top entry is the last element.
    return instance->scenes[instance->scene_id_stack[instance->scene_id_stack.size() - 1]];
}

void scene_manager_free(SceneManager* instance) {
    tavo_check(instance);
    if(scene_manager_has_current(instance)) scene_manager_current_scene(instance)->exit_callback(instance->context);
    instance->scene_id_stack.clear();
    for(uint32_t id = 0; id < instance->scene_count; id++) free(instance->scene_data[id]);
    free(instance->scene_data);
    instance->~SceneManager();
    free(instance);
}

void scene_manager_next_scene(SceneManager* instance, uint32_t scene_id) {
    tavo_check(instance);
    tavo_check(scene_id < instance->scene_count);
    if(scene_manager_has_current(instance)) scene_manager_current_scene(instance)->exit_callback(instance->context);
    // Ids may repeat on the stack: entering scene 2 twice leaves two entries of 2.
    instance->scene_id_stack.push_back(scene_id);
    instance->scenes[scene_id]->enter_callback(instance->context);
}

bool scene_manager_replace_current_scene(SceneManager* instance, uint32_t scene_id) {
    tavo_check(instance);
    tavo_check(scene_id < instance->scene_count);
    if(!scene_manager_has_current(instance)) return false;
    scene_manager_current_scene(instance)->exit_callback(instance->context);
    instance->scene_id_stack[instance->scene_id_stack.size() - 1] = scene_id;
    instance->scenes[scene_id]->enter_callback(instance->context);
    return true;
}

// Exits the current scene, drops stack entries down to depth `depth` and enters the new top.
static void scene_manager_unwind_to(SceneManager* instance, size_t depth) {
    // Callers keep the stack longer than depth and depth at least 1, so a new top remains.
    // Example: with stack [0,3,5] and depth 2, this exits 5, leaves [0,3] and enters 3.
    scene_manager_current_scene(instance)->exit_callback(instance->context);
    while(instance->scene_id_stack.size() > depth) instance->scene_id_stack.erase(instance->scene_id_stack.size() - 1);
    scene_manager_current_scene(instance)->enter_callback(instance->context);
}

bool scene_manager_previous_scene(SceneManager* instance) {
    tavo_check(instance);
    if(instance->scene_id_stack.size() < 2) return false;
    scene_manager_unwind_to(instance, instance->scene_id_stack.size() - 1);
    return true;
}

bool scene_manager_has_previous_scene(const SceneManager* instance, uint32_t scene_id) {
    tavo_check(instance);
    size_t size = instance->scene_id_stack.size();
    // The top entry is skipped. With stack [0,3,5], asking for 5 gives false and asking for 3
    // gives true.
    for(size_t i = 0; i + 1 < size; i++) {
        if(instance->scene_id_stack[i] == scene_id) return true;
    }
    return false;
}

bool scene_manager_search_and_switch_to_previous_scene(SceneManager* instance, uint32_t scene_id) {
    tavo_check(instance);
    size_t size = instance->scene_id_stack.size();
    // i is decremented before its first use, so the scan starts one below the top and walks down
    // to the nearest earlier visit. With [0,3,1,3,5] and id 3 it stops at index 3 and unwinds to
    // [0,3,1,3]. The size test stops the loop on stacks of fewer than two.
    for(size_t i = size - 1; size >= 2 && i-- > 0;) {
        if(instance->scene_id_stack[i] == scene_id) {
            scene_manager_unwind_to(instance, i + 1);
            return true;
        }
    }
    return false;
}

static bool scene_manager_send(SceneManager* instance, SceneManagerEventType type, uint32_t code) {
    if(!scene_manager_has_current(instance)) return false;
    SceneManagerEvent event = {.type = type, .event = code};
    // Returns whatever the top scene's handler returns, or false when the stack is empty.
    return scene_manager_current_scene(instance)->event_callback(&event, instance->context);
}

bool scene_manager_handle_custom_event(SceneManager* instance, uint32_t custom_event) {
    tavo_check(instance);
    return scene_manager_send(instance, SceneManagerEventTypeCustom, custom_event);
}

bool scene_manager_handle_back_event(SceneManager* instance) {
    tavo_check(instance);
    if(scene_manager_send(instance, SceneManagerEventTypeBack, 0)) return true;
    // An unconsumed back event pops the stack; with a single scene left this also returns false.
    return scene_manager_previous_scene(instance);
}

void scene_manager_handle_tick_event(SceneManager* instance) {
    tavo_check(instance);
    // The handler's result is ignored for ticks.
    scene_manager_send(instance, SceneManagerEventTypeTick, 0);
}

uint32_t scene_manager_get_current_scene_id(const SceneManager* instance) {
    tavo_check(instance);
    tavo_check(scene_manager_has_current(instance));
    return instance->scene_id_stack[instance->scene_id_stack.size() - 1];
}

SceneData* scene_manager_get_scene_data(const SceneManager* instance, uint32_t scene_id) {
    tavo_check(instance);
    tavo_check(scene_manager_get_current_scene_id(instance) == scene_id);
    return instance->scene_data[scene_id];
}
