// window_dpx_file.h - the inspector window of one opened DPX file.
#pragma once

#include "workset.h"

// Draws the window of work for the current frame: thumbnail, summary and
// every header field in collapsible sections. Call between the start of a
// GUI frame and its rendering. Makes the work's thumbnail the first time.
void window_dpx_file(work_t *work);
