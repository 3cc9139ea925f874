// AnimImage over ".anim" files on the host storage: header checks with their log lines and the
// placeholder, frame callbacks, completion, queued and clamped ranges, and the timer's pace.
#include "gui_test_fixture.h"

#include "anim_image.h"
#include "image.h"

#include <algorithm>
#include <filesystem>

namespace {

class GuiAnimImage : public GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        make_panel(true);
        anim = anim_image_alloc(root());
    }
    // Runs the GUI library's timers for `ms` and returns the frames shown meanwhile, in order (frame i
    // of the test files is filled with the value i).
    std::vector<int> play(uint32_t ms) {
        std::vector<int> shown;
        uint32_t idx = anim->current_idx;
        bool open = storage_file_is_open(anim->file);
        for(uint32_t t = 0; t < ms; t++) {
            advance(1);
            if(anim->current_idx != idx || (open && !storage_file_is_open(anim->file))) {
                shown.push_back(anim->canvas_buf[0]);
                idx = anim->current_idx;
                open = storage_file_is_open(anim->file);
            }
        }
        return shown;
    }
    bool shows_placeholder() { return lv_image_get_src(anim->canvas) == &I_load_error_9x9; }

    AnimImage* anim = nullptr;
};

struct BadHeader {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> lines;
    uint64_t sparse_size = 0; // when set, the file is extended to this size without writing data
};

void set32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
    for(int i = 0; i < 4; i++) file[at + i] = (uint8_t)(v >> (8 * i));
}

// Only the 28-byte header of an animation; its frames are left to a sparse extension of the file.
std::vector<uint8_t> anim_header(uint32_t bpp, uint32_t w, uint32_t h, uint32_t frames) {
    std::vector<uint8_t> file = anim_file(10, bpp, w, h, 0);
    set32(file, 24, frames);
    return file;
}

TEST_F(GuiAnimImage, InvalidFilesAreRejectedWithTheirMessagesAndThePlaceholder) {
    std::vector<uint8_t> one_byte_long = anim_file(10, 1, 4, 2, 3);
    one_byte_long.push_back(0);
    const BadHeader cases[] = {
        {"magic", anim_file(10, 1, 4, 2, 3, nullptr, 104), {"Invalid magic num: 104"}},
        {"version", anim_file(10, 1, 4, 2, 3, nullptr, 105, 1), {"Invalid  format version: 1"}},
        {"fps", anim_file(101, 1, 4, 2, 3), {"Unsupported fps: 101. Must be less than 100"}},
        {"bpp", anim_file(10, 2, 4, 2, 3), {"Unsupported bytes per pixel: 2. Must be 3 (RGB888) or 1 (L8)"}},
        {"size", one_byte_long,
         {"Frames: 3, BPP: 1, Width: 4, Height: 2", "Incorrect file size: 53. Expected size: 52"}},
        {"short", std::vector<uint8_t>(20, 0), {"Failed to read file header"}},
        // Frames larger than the back panel, even in a consistent file: a 1000 x 1000 colour frame
        // alone would take 3 MB of the 2 MB heap.
        {"wide", anim_file(10, 1, 161, 1, 1), {"Unsupported frame size: 161x1. Must be at most 160x80"}},
        {"tall", anim_file(10, 3, 1, 81, 2), {"Unsupported frame size: 1x81. Must be at most 160x80"}},
        {"consistent_3mb", anim_header(3, 1000, 1000, 1), {"Unsupported frame size: 1000x1000"}, 28 + 3000000},
        // No frames: the header alone matches the size rule whatever the width and height claim.
        {"no_frames", anim_file(10, 1, 4, 2, 0), {"No frames"}},
        {"no_frames_huge", anim_file(10, 3, 100000, 100000, 0), {"Unsupported frame size: 100000x100000"}},
    };
    for(const BadHeader& c : cases) {
        log_.clear();
        std::string path = std::string("/bad_") + c.name + ".anim";
        put(path, c.file);
        if(c.sparse_size) std::filesystem::resize_file(root_ + path, c.sparse_size);
        EXPECT_FALSE(anim_image_set_source(anim, ("/ext" + path).c_str())) << c.name;
        EXPECT_FALSE(anim->is_loaded) << c.name;
        EXPECT_TRUE(shows_placeholder()) << c.name;
        EXPECT_FALSE(storage_file_is_open(anim->file)) << c.name;
        for(const std::string& line : c.lines) {
            EXPECT_TRUE(logged(line)) << c.name << ": " << log_;
        }
        if(c.name != std::string("short")) {
            EXPECT_TRUE(logged("Corrupt or invalid file")) << c.name;
        }
    }
    log_.clear();
    EXPECT_FALSE(anim_image_set_source(anim, "/ext/none.anim"));
    EXPECT_TRUE(logged("Failed to open file /ext/none.anim"));
}

// A width and height whose byte count wraps around 32 bits must not pass as a small file.
TEST_F(GuiAnimImage, SizeThatWrapsAround32BitsIsRejected) {
    std::vector<uint8_t> file = anim_file(10, 1, 0, 0, 1);
    // 65536 x 65537 x 1 frame = 2^32 + 65536 bytes: the low 32 bits match a 65536-byte frame.
    set32(file, 16, 65536);
    set32(file, 20, 65537);
    file.resize(28 + 65536, 0);
    put("/wrap.anim", file);
    EXPECT_FALSE(anim_image_set_source(anim, "/ext/wrap.anim"));
    EXPECT_TRUE(shows_placeholder());
}

TEST_F(GuiAnimImage, HundredFramesPerSecondIsAcceptedAndPacesTheTimer) {
    put("/a.anim", anim_file(100, 1, 4, 2, 5));
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/a.anim"));
    EXPECT_EQ(anim_image_get_frame_rate(anim), 100u);
    EXPECT_EQ(anim_image_get_frame_count(anim), 5u);
    EXPECT_EQ(anim->canvas_buf[0], 0) << "frame 0 is shown at once";
    EXPECT_EQ(play(100), (std::vector<int>{1, 2, 3, 4, 0, 1, 2, 3, 4, 0}));
    const lv_image_dsc_t* dsc = lv_canvas_get_image(anim->canvas);
    EXPECT_EQ(dsc->header.w, 4u);
    EXPECT_EQ(dsc->header.cf, LV_COLOR_FORMAT_L8);
}

// The largest frames, a full back panel in either pixel format, still play.
TEST_F(GuiAnimImage, FramesAsLargeAsTheBackPanelPlay) {
    for(uint32_t bpp : {1u, 3u}) {
        put("/full.anim", anim_file(100, bpp, ANIM_IMAGE_MAX_WIDTH, ANIM_IMAGE_MAX_HEIGHT, 2));
        ASSERT_TRUE(anim_image_set_source(anim, "/ext/full.anim")) << bpp;
        EXPECT_EQ(anim->frame_size, (size_t)160 * 80 * bpp);
        std::vector<int> shown = play(20);
        ASSERT_FALSE(shown.empty()) << bpp;
        EXPECT_EQ(shown[0], 1) << bpp;
        EXPECT_TRUE(std::all_of(anim->canvas_buf, anim->canvas_buf + anim->frame_size,
                                [&](uint8_t v) { return v == shown.back(); }))
            << bpp << ": the whole frame is read";
        const lv_image_dsc_t* dsc = lv_canvas_get_image(anim->canvas);
        EXPECT_EQ(dsc->header.w, 160u);
        EXPECT_EQ(dsc->header.h, 80u);
    }
}

struct TwoFrameCase {
    const char* name;
    uint32_t frames, begin, end;
    std::vector<int> shown; // the first four frames after the range's start at 100 frames per second
};

// Two frames are enough to animate: the second one follows the first whether they are the whole file
// or a range of a longer one.
TEST_F(GuiAnimImage, RangesOfTwoFramesPlay) {
    const TwoFrameCase cases[] = {
        {"file of two frames", 2, 0, 1, {1, 0, 1, 0}},
        {"range 3..4 of six", 6, 3, 4, {4, 3, 4, 3}},
        {"range 1..1 of six", 6, 1, 1, {}},
    };
    for(const TwoFrameCase& c : cases) {
        put("/two.anim", anim_file(100, 1, 2, 2, c.frames));
        ASSERT_TRUE(anim_image_set_source(anim, "/ext/two.anim")) << c.name;
        anim_image_set_range(anim, c.begin, c.end, true, false);
        EXPECT_EQ(anim->canvas_buf[0], c.begin) << c.name;
        std::vector<int> shown = play(50);
        if(shown.size() > 4) shown.resize(4);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

uint32_t frame_callback(AnimImage* anim, void* context) {
    auto* calls = static_cast<std::vector<std::pair<uint32_t, int>>*>(context);
    // The frame about to be shown is current_idx; the canvas still holds the previous one.
    calls->push_back({anim->current_idx, anim->canvas_buf[0]});
    return calls->size() == 1 ? 6 : 2;
}

TEST_F(GuiAnimImage, FrameCallbackRunsJustBeforeItsFrameAndNamesTheNext) {
    put("/a.anim", anim_file(100, 1, 2, 2, 8));
    std::vector<std::pair<uint32_t, int>> calls;
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/a.anim"));
    anim_image_set_frame_callback(anim, 2, frame_callback, &calls);
    play(100); // a bit over one pass of 8 frames at 10 ms
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::pair<uint32_t, int>{2, 1}));
    EXPECT_EQ(calls[1], (std::pair<uint32_t, int>{6, 5}));
    EXPECT_EQ(calls[2], (std::pair<uint32_t, int>{2, 1})) << "called again at 2 in the next pass";
}

void count_completion(AnimImage* anim, void* context) {
    auto* completions = static_cast<std::vector<bool>*>(context);
    completions->push_back(storage_file_is_open(anim->file));
}

TEST_F(GuiAnimImage, NonLoopingRangeCompletesOnceWithTheFileClosed) {
    put("/a.anim", anim_file(50, 3, 2, 2, 4));
    std::vector<bool> completions;
    anim_image_set_completed_callback(anim, count_completion, &completions);
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/a.anim"));
    anim_image_set_loop(anim, false);
    std::vector<int> shown = play(500);
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(completions, (std::vector<bool>{false}));
    EXPECT_FALSE(storage_file_is_open(anim->file));
    EXPECT_EQ(anim->canvas_buf[0], 3) << "the last frame stays";
    EXPECT_TRUE(lv_timer_get_paused(anim->timer));
}

TEST_F(GuiAnimImage, QueuedRangeTakesOverWhenTheCurrentOnePassesItsEnd) {
    put("/a.anim", anim_file(100, 1, 2, 2, 6));
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/a.anim"));
    play(20); // frames 1 and 2
    anim_image_set_range(anim, 1, 2, false, true);
    // The looping range plays to its end first, then 1, 2 once, then stops.
    EXPECT_EQ(play(200), (std::vector<int>{3, 4, 5, 1, 2}));
    EXPECT_FALSE(storage_file_is_open(anim->file));

    // Queued behind a non-looping range, it takes over in the same way.
    anim_image_set_range(anim, 0, 2, false, false);
    EXPECT_EQ(anim->canvas_buf[0], 0);
    anim_image_set_range(anim, 4, 5, true, true);
    EXPECT_EQ(play(80), (std::vector<int>{1, 2, 4, 5, 4, 5, 4, 5}));
}

TEST_F(GuiAnimImage, RangesAreClampedToTheLastFrame) {
    put("/a.anim", anim_file(100, 1, 2, 2, 4));
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/a.anim"));
    anim_image_set_range(anim, 9, 100, false, false);
    EXPECT_EQ(anim->current_range.begin_idx, 3u);
    EXPECT_EQ(anim->current_range.end_idx, 3u);
    EXPECT_EQ(anim->canvas_buf[0], 3);
    anim_image_set_range(anim, 1, 100, true, false);
    EXPECT_EQ(anim->current_range.end_idx, 3u);
}

TEST_F(GuiAnimImage, SingleFrameIsShownWithoutStartingTheTimer) {
    put("/one.anim", anim_file(10, 1, 3, 3, 1, [](uint32_t) -> uint8_t { return 0x80; }));
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/one.anim"));
    EXPECT_EQ(anim->canvas_buf[0], 0x80);
    EXPECT_TRUE(lv_timer_get_paused(anim->timer));
}

TEST_F(GuiAnimImage, StopPausesAndClosesThenStartPlaysAgain) {
    put("/a.anim", anim_file(100, 1, 2, 2, 4));
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/a.anim"));
    anim_image_stop(anim);
    EXPECT_FALSE(storage_file_is_open(anim->file));
    EXPECT_TRUE(play(100).empty());
    anim_image_start(anim);
    EXPECT_EQ(play(30), (std::vector<int>{1, 2, 3}));
}

TEST_F(GuiAnimImage, ReadFailureDuringPlaybackKeepsTheLastFrameAndLogs) {
    put("/a.anim", anim_file(100, 1, 2, 2, 4));
    ASSERT_TRUE(anim_image_set_source(anim, "/ext/a.anim"));
    storage_host_fail_after(storage_, 0);
    play(30);
    EXPECT_TRUE(logged("Failed to read a frame from file"));
    EXPECT_EQ(anim->canvas_buf[0], 0);
    storage_host_fail_after(storage_, -1);
}

} // namespace

#include "title_card.h"

namespace {

// The wave of the animated title card moves the title and icon by 1, 2, 1, 0, 1, 0 pixels at frames
// 2, 6, 8, 12, 24 and 30, and hides itself when its pass is over.
TEST_F(GuiAnimImage, TitleCardWaveMovesTitleAndIconAtItsFrames) {
    put("/apps_assets/gui/animations/wave_invitation_72x16.anim", anim_file(100, 3, 72, 16, 32));
    AnimTitleCard* card = anim_title_card_alloc(root());
    AnimImage* wave = card->background_anim_image;
    ASSERT_TRUE(wave->is_loaded);
    EXPECT_TRUE(lv_obj_has_flag(&wave->base.base, LV_OBJ_FLAG_HIDDEN));
    EXPECT_FALSE(storage_file_is_open(wave->file)) << "stopped at once";
    anim_title_card_run_background_anim(card);
    std::vector<std::pair<int, int>> moves; // (frame shown, title offset) whenever the offset changes
    int offset = 0;
    for(int t = 0; t < 400; t++) {
        advance(1);
        int now_offset = lv_obj_get_style_translate_y(card->title_label, LV_PART_MAIN);
        if(now_offset != offset) {
            moves.push_back({wave->canvas_buf[0], now_offset});
            offset = now_offset;
        }
        EXPECT_EQ(lv_obj_get_style_translate_y(&card->icon_anim_image->base.base, LV_PART_MAIN), now_offset);
    }
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 1}, {6, 2}, {8, 1}, {12, 0}, {24, 1}, {30, 0}}));
    EXPECT_TRUE(lv_obj_has_flag(&wave->base.base, LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(card->background_anim_frame_idx, 6u);
}

} // namespace
