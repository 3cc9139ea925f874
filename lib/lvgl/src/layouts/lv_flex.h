#pragma once
// Flex layout: children in rows or columns with gaps, growth, wrapping and placement
// (lv_obj_set_flex_flow, lv_obj_set_flex_align, lv_obj_set_flex_grow are in lv_obj.h).
#include "../core/lv_obj.h"
