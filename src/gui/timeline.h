// timeline.h - the timeline strip of a sequence: which frames each column
// of the strip covers, and which colour it takes.
//
// A strip shows the frame numbers from a sequence's first to its last, the
// missing ones included. Each frame number has one status, the worst of
// what the analysis found on it; a column covering several numbers takes
// the worst status among them. A sequence of a million frames has few
// changes of status, so the statuses are kept as runs (a run starts at a
// frame number and lasts until the next run starts) with a pyramid of
// maxima over them: the worst status of any range of frames is found in a
// few steps, whatever its length, so that drawing a column never walks its
// frames.
//
// Nothing here draws; the folder window maps its pixels with these
// functions, and the tests check the mapping without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "seq_analyse.h"

// From the best to the worst: a larger value wins in a column.
enum timeline_status_t : uint8_t {
    TIMELINE_FINE = 0,
    TIMELINE_FORMAT,     // the frame's format differs from the first frame's
    TIMELINE_MISSING,    // no file has this frame number
    TIMELINE_JUMP,       // a time code or frame position jump
    TIMELINE_DUPLICATE,  // two or more files have this frame number
    TIMELINE_TRUNCATED,  // shorter than its image needs
    TIMELINE_UNREADABLE, // the file cannot be opened, read or decoded
    TIMELINE_STATUS_COUNT
};

// The colour of each status, drawn solid, and its word in the tooltip.
struct timeline_style_t {
    uint8_t     r, g, b;
    const char *word;
};
extern const timeline_style_t timeline_styles[TIMELINE_STATUS_COUNT];

// The statuses of one sequence's frame numbers, first to last.
struct timeline_table_t {
    uint64_t                          first = 0;
    uint64_t                          last = 0;
    std::vector<uint64_t>             starts; // frame number where each run starts, ascending
    std::vector<std::vector<uint8_t>> levels; // levels[0]: status of each run; levels[k]: maxima of pairs of k-1
};

// Builds the table of the analysed sequence result of run.
void timeline_table_build(const seq_run_t *run, const seq_result_t *result, timeline_table_t *table);

// The worst status of frames a to b (first <= a <= b <= last).
uint8_t timeline_worst(const timeline_table_t *table, uint64_t a, uint64_t b);

// The first frame of a to b whose status is status; b + 1 when none is.
uint64_t timeline_first_with(const timeline_table_t *table, uint64_t a, uint64_t b, uint8_t status);

// What the strip shows: span frame numbers from first on (1 <= span).
struct timeline_view_t {
    uint64_t first;
    uint64_t span;
};

// The whole sequence.
timeline_view_t timeline_fit(const timeline_table_t *table);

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
void timeline_zoom(timeline_view_t *view, const timeline_table_t *table, uint64_t width, uint64_t x, float steps);

// The view start moved by dx pixels (a drag to the right shows earlier
// frames), kept inside the sequence.
void timeline_pan(timeline_view_t *view, const timeline_view_t *start, const timeline_table_t *table, uint64_t width,
                  double dx);

// The first file of frame number in the sequence of result; SEQ_NONE when
// no file has that number.
uint32_t timeline_file_of(const seq_run_t *run, const seq_result_t *result, uint64_t number);

// Why frame number has status, in the words of the text report:
// "not a DPX file: ...", "3000 bytes, the image needs 12000", "width 8 (not 4)",
// "time code expected 01:00:00:05, found 01:00:00:09". Writes into buf and
// returns it.
char *timeline_reason_text(const seq_run_t *run, const seq_result_t *result, uint64_t number, uint8_t status,
                           char *buf, size_t size);
