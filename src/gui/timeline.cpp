// timeline.cpp - the timeline strip of a sequence.
#include "timeline.h"

#include <algorithm>
#include <cmath>

// Maps a view of span frame numbers from first onto a strip width pixels wide, and zooms or pans
// that view. There are min(span, width) columns, and frames and pixels are shared among them by
// integer division in 128-bit arithmetic, so products of large frame numbers and pixel counts do
// not overflow. Zoom and pan compute in long double, then round and clamp the start so the view
// stays between the table's first and last.
typedef unsigned __int128 wide_t; // frame numbers of 18 digits times pixels

namespace {

// Clamps to the highest start that still shows span frames, then to table->first, and rounds to
// the nearest frame.
uint64_t clamp_first(long double first, uint64_t span, const seq_state_table_t *table)
{
    long double highest = (long double)(table->last - (span - 1));
    if (first > highest)
        first = highest;
    if (first < (long double)table->first)
        first = (long double)table->first;
    return uint64_t(first + 0.5L);
}

} // namespace

timeline_view_t timeline_fit(const seq_state_table_t *table)
{
    return {table->first, table->last - table->first + 1};
}

uint64_t timeline_columns(const timeline_view_t *view, uint64_t width)
{
    return std::min(view->span, width);
}

void timeline_column_frames(const timeline_view_t *view, uint64_t width, uint64_t column, uint64_t *a, uint64_t *b)
{
    uint64_t n = timeline_columns(view, width);
    *a = view->first + uint64_t(wide_t(column) * view->span / n);
    *b = view->first + uint64_t(wide_t(column + 1) * view->span / n) - 1;
}

void timeline_column_pixels(const timeline_view_t *view, uint64_t width, uint64_t column, uint64_t *x0, uint64_t *x1)
{
    uint64_t n = timeline_columns(view, width);
    *x0 = uint64_t(wide_t(column) * width / n);
    *x1 = uint64_t(wide_t(column + 1) * width / n);
}

uint64_t timeline_column_at(const timeline_view_t *view, uint64_t width, uint64_t x)
{
    uint64_t n = timeline_columns(view, width);
    // Inverts timeline_column_pixels: with width 10 and 4 columns, x 2 gives (3 * 4 - 1) / 10 = 1,
    // the column of pixels 2 to 4.
    return uint64_t((wide_t(x + 1) * n - 1) / width);
}

void timeline_zoom(timeline_view_t *view, const seq_state_table_t *table, uint64_t width, uint64_t x, float steps)
{
    uint64_t    total = table->last - table->first + 1;
    uint64_t    least = std::min(total, std::max<uint64_t>(1, width / TIMELINE_COLUMN_MAX));
    // The fractional frame under pixel x before the zoom; the new first puts it back under x.
    long double at = (long double)view->first + (long double)x * (long double)view->span / (long double)width;
    // Each positive step keeps 0.8 of the span; a negative step widens it.
    long double span = (long double)view->span * powl(0.8L, steps);
    if (span < (long double)least)
        span = (long double)least;
    if (span > (long double)total)
        span = (long double)total;
    view->span = uint64_t(span + 0.5L);
    view->first = clamp_first(at - (long double)x * (long double)view->span / (long double)width, view->span, table);
}

void timeline_pan(timeline_view_t *view, const timeline_view_t *start, const seq_state_table_t *table, uint64_t width,
                  double dx)
{
    view->span = start->span;
    // Measured from the view at the drag's start, so each call recomputes the whole move rather
    // than adding to the last one.
    long double first = (long double)start->first - (long double)dx * (long double)start->span / (long double)width;
    view->first = clamp_first(first, view->span, table);
}
