// window_dpx_file.h - the inspector window of one opened DPX file.
#pragma once

#include "app.h"
#include "dpx_field.h"
#include "workset.h"

// Draws the window of work for the current frame: thumbnail, summary, the
// quality check and every header field in collapsible sections. Call between
// the start of a GUI frame and its rendering. Makes the work's thumbnail the
// first time. The profile check judges against app's profile.
void window_dpx_file(const app_t *app, work_t *work);

// Brings the window of work to the front and gives it the focus, when it
// exists (a new window appears in front by itself). Call outside a frame or
// before the window is drawn in the frame.
void window_dpx_file_raise(const work_t *work);

// One header field as the window shows it: its section, its catalogue row,
// its label and its value text.
struct window_dpx_file_field_t {
    const char        *section;
    const dpx_field_t *field;
    const char        *label;
    char        value[256];
};

// The number of fields window_dpx_file_fields gives.
int window_dpx_file_field_count();

// Writes every field of the window's tables for header into fields (room for
// window_dpx_file_field_count() of them), section by section, the eight
// image elements in turn, with the window's labels and formatters; a field
// of the industry header that the file does not have gets the text the
// window shows for it (dpx_extent_missing_text), never the bytes there.
void window_dpx_file_fields(const DPX_HEADER *header, window_dpx_file_field_t *fields);
