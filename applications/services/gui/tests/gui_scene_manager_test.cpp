// The scene manager: handler order on switches, the stack, data blocks and misuse.
#include "scene_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Context handed to every scene handler through scene_manager_alloc: calls logs each handler run
// in order, data_seen keeps the block each enter saw for its own scene, and handled is the value
// every event handler returns.
struct Recorder {
    std::vector<std::string> calls;
    SceneManager* manager = nullptr;
    std::vector<void*> data_seen;
    bool handled = true;
};

// Records the block get_scene_data returns while the scene is entering, which the data-block test
// compares with the pointer it reads itself.
template <int Id> void enter(void* context) {
    auto* r = static_cast<Recorder*>(context);
    r->calls.push_back("enter" + std::to_string(Id));
    r->data_seen.push_back(scene_manager_get_scene_data(r->manager, Id));
}
// The check fails if a switch makes the next scene current before calling the old scene's exit.
template <int Id> void exit_(void* context) {
    auto* r = static_cast<Recorder*>(context);
    r->calls.push_back("exit" + std::to_string(Id));
    EXPECT_EQ(scene_manager_get_current_scene_id(r->manager), (uint32_t)Id) << "exit sees its own scene current";
}
// Logs scene id, event type and value, so "event2:0:5" is custom event 5 in scene 2; the shared
// handled flag decides whether the manager counts it as consumed.
template <int Id> bool event(const SceneManagerEvent* e, void* context) {
    auto* r = static_cast<Recorder*>(context);
    r->calls.push_back("event" + std::to_string(Id) + ":" + std::to_string(e->type) + ":" + std::to_string(e->event));
    return r->handled;
}

// The last field is the data block size: the data-block test shows 16 zeroed bytes for scene 0 and
// a null block for scene 1's zero.
const Scene kScene0 = {enter<0>, exit_<0>, event<0>, 16};
const Scene kScene1 = {enter<1>, exit_<1>, event<1>, 0};
const Scene kScene2 = {enter<2>, exit_<2>, event<2>, 8};
// A scene's id is its index here, so 0 to 2 are valid and 3 is the out-of-range id in the misuse
// test.
const SceneArray kScenes[] = {&kScene0, &kScene1, &kScene2};

class GuiSceneManager : public ::testing::Test {
protected:
    void SetUp() override { r.manager = scene_manager_alloc(kScenes, 3, &r); }
    void TearDown() override {
        // FreeExitsTheCurrentSceneOnce frees the manager itself and nulls the pointer, so this
        // guard keeps it from being freed twice.
        if(r.manager) scene_manager_free(r.manager);
    }
    Recorder r;
};

TEST_F(GuiSceneManager, FreshManagerHasNoSceneAndCallsNothing) {
    EXPECT_FALSE(scene_manager_replace_current_scene(r.manager, 1));
    EXPECT_FALSE(scene_manager_handle_custom_event(r.manager, 0));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_DEATH(scene_manager_get_current_scene_id(r.manager), "");
}

TEST_F(GuiSceneManager, NextThenReplaceKeepsTheDepthAndOrdersExitBeforeEnter) {
    // Stack trace: next 0 gives [0], next 1 exits 0 and gives [0,1], replace 2 exits 1 and gives
    // [0,2], depth unchanged.
    scene_manager_next_scene(r.manager, 0);
    scene_manager_next_scene(r.manager, 1);
    EXPECT_TRUE(scene_manager_replace_current_scene(r.manager, 2));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"enter0", "exit0", "enter1", "exit1", "enter2"}));
    EXPECT_EQ(scene_manager_get_current_scene_id(r.manager), 2u);
    // The stack holds 0, 2: going back leaves 2 for 0.
    r.calls.clear();
    EXPECT_TRUE(scene_manager_previous_scene(r.manager));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"exit2", "enter0"}));
    EXPECT_FALSE(scene_manager_previous_scene(r.manager));
}

TEST_F(GuiSceneManager, SameSceneAgainExitsAndEntersIt) {
    scene_manager_next_scene(r.manager, 1);
    // Pushing the current scene again is not ignored: scene 1 exits and re-enters and sits twice
    // on the stack, which has_previous_scene then finds.
    scene_manager_next_scene(r.manager, 1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"enter1", "exit1", "enter1"}));
    EXPECT_TRUE(scene_manager_has_previous_scene(r.manager, 1));
    EXPECT_FALSE(scene_manager_has_previous_scene(r.manager, 0));
}

TEST_F(GuiSceneManager, DataBlocksAreZeroedKeptAcrossVisitsAndNullForSizeZero) {
    scene_manager_next_scene(r.manager, 0);
    auto* block = static_cast<uint8_t*>(scene_manager_get_scene_data(r.manager, 0));
    ASSERT_NE(block, nullptr);
    for(int i = 0; i < 16; i++) EXPECT_EQ(block[i], 0);
    block[3] = 7;
    scene_manager_next_scene(r.manager, 1);
    EXPECT_EQ(scene_manager_get_scene_data(r.manager, 1), nullptr);
    // While scene 1 is current, asking for scene 0's block terminates.
    EXPECT_DEATH(scene_manager_get_scene_data(r.manager, 0), "") << "only the current scene's block";
    // Replacing 1 with 0 returns to the same 16-byte block, the 7 at index 3 still in it.
    scene_manager_replace_current_scene(r.manager, 0);
    EXPECT_EQ(scene_manager_get_scene_data(r.manager, 0), block);
    EXPECT_EQ(block[3], 7) << "not cleared between visits";
    EXPECT_EQ(r.data_seen, (std::vector<void*>{block, nullptr, block}));
}

TEST_F(GuiSceneManager, EventsGoToTheCurrentScene) {
    scene_manager_next_scene(r.manager, 2);
    EXPECT_TRUE(scene_manager_handle_custom_event(r.manager, 5));
    scene_manager_handle_tick_event(r.manager);
    r.handled = false;
    EXPECT_FALSE(scene_manager_handle_custom_event(r.manager, 0));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"enter2", "event2:0:5", "event2:2:0", "event2:0:0"}));
}

TEST_F(GuiSceneManager, BackUnhandledReturnsToThePreviousScene) {
    scene_manager_next_scene(r.manager, 0);
    scene_manager_next_scene(r.manager, 1);
    scene_manager_next_scene(r.manager, 2);
    r.handled = false;
    r.calls.clear();
    // Back arrives as type 1; since scene 2's handler declines it, the manager pops to scene 1 and
    // still returns true.
    EXPECT_TRUE(scene_manager_handle_back_event(r.manager));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"event2:1:0", "exit2", "enter1"}));
    r.calls.clear();
    // Pops straight to scene 0 without entering anything between; scene 2 is then no longer below
    // the current scene, so searching for it fails.
    EXPECT_TRUE(scene_manager_search_and_switch_to_previous_scene(r.manager, 0));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"exit1", "enter0"}));
    EXPECT_FALSE(scene_manager_search_and_switch_to_previous_scene(r.manager, 2));
}

TEST_F(GuiSceneManager, FreeExitsTheCurrentSceneOnce) {
    scene_manager_next_scene(r.manager, 0);
    scene_manager_next_scene(r.manager, 2);
    r.calls.clear();
    scene_manager_free(r.manager);
    r.manager = nullptr;
    // Scene 0 underneath gets no exit call.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"exit2"}));
}

TEST_F(GuiSceneManager, MisuseStopsTheSystem) {
    EXPECT_DEATH(scene_manager_next_scene(r.manager, 3), "");
    scene_manager_next_scene(r.manager, 2);
    EXPECT_DEATH(scene_manager_replace_current_scene(r.manager, 3), "");
    // A zero scene count and a null scene array both terminate at allocation, as does a null
    // manager passed to handle_custom_event.
    EXPECT_DEATH(scene_manager_alloc(kScenes, 0, nullptr), "");
    EXPECT_DEATH(scene_manager_alloc(nullptr, 1, nullptr), "");
    EXPECT_DEATH(scene_manager_handle_custom_event(nullptr, 0), "");
}

} // namespace
