// window_quality.h - the quality check section of the inspector window.
#pragma once

#include <imgui.h>

#include "dpx_check.h"

// The colours of the result words.
#define WINDOW_QUALITY_PASSED_COLOUR IM_COL32(110, 210, 110, 255)
#define WINDOW_QUALITY_FAILED_COLOUR IM_COL32(255, 95, 95, 255)

// Draws the section "Quality check" of a judged header: its header carries
// the score and the counts, so that failures show while it is closed; open,
// it lists the score and every rule in the order judged, a coloured
// "Passed" or "Failed" and the rule's name beside its explanation. Open
// when first shown, like the other sections.
void window_quality(const dpx_check_t *check);
