// timeline.h - the timeline strip of a sequence: which frames each column
// of the strip covers, zoom and pan.
//
// A strip shows the frame numbers from a sequence's first to its last, the
// missing ones included. A column covering several numbers takes the worst
// state among them (seq_state.h keeps the states and finds the worst of a
// range without walking its frames).
//
// Nothing here draws; the folder window maps its pixels with these
// functions, and the tests check the mapping without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "seq_state.h"

// What the strip shows: span frame numbers from first on (1 <= span).
struct timeline_view_t {
    uint64_t first;
    uint64_t span;
};

// The whole sequence.
timeline_view_t timeline_fit(const seq_state_table_t *table);

// The number of columns of a strip width pixels wide (1 or more): one per
// frame while the frames fit, otherwise one per pixel.
uint64_t timeline_columns(const timeline_view_t *view, uint64_t width);

// The frames column covers (every frame belongs to exactly one column) and
// the pixels it takes, x0 to x1 - 1.
void timeline_column_frames(const timeline_view_t *view, uint64_t width, uint64_t column, uint64_t *a, uint64_t *b);
void timeline_column_pixels(const timeline_view_t *view, uint64_t width, uint64_t column, uint64_t *x0, uint64_t *x1);

// The column under pixel x (0 <= x < width).
uint64_t timeline_column_at(const timeline_view_t *view, uint64_t width, uint64_t x);

// Zooms by steps of the mouse wheel (positive: in) keeping the frame under
// pixel x in place. Zooming in stops when a column is one frame at least
// TIMELINE_COLUMN_MAX pixels wide; zooming out at the whole sequence.
#define TIMELINE_COLUMN_MAX 16
void timeline_zoom(timeline_view_t *view, const seq_state_table_t *table, uint64_t width, uint64_t x, float steps);

// The view start moved by dx pixels (a drag to the right shows earlier
// frames), kept inside the sequence.
void timeline_pan(timeline_view_t *view, const timeline_view_t *start, const seq_state_table_t *table, uint64_t width,
                  double dx);
