#pragma once
// What the scenes share: the executor's record, the widgets and the extras label's grey.
#include "../update_executor_i.h"
#include "update_executor_scene.h"

#include "anim_image.h"
#include "flex_layout.h"
#include "image.h"
#include "label.h"
#include "progress_bar.h"

// The status line under the progress and the error tag are grey, quieter than the title.
#define UPDATE_EXECUTOR_EXTRAS_COLOR ((Color){.value = 0xFF777777})

// A small grey label for the task's status text.
Label* update_executor_scene_extras_label_alloc(Widget* parent);
// A row of an icon and a title, as both the Install and the Fail scene head the back display.
FlexLayout* update_executor_scene_title_row_alloc(Widget* parent, const char* image_path, const char* title);
