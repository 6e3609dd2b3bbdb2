// seq_state.h - the state of every frame number of a sequence, as the
// timeline of the folder window and the HTML and CSV reports show it.
//
// Each frame number from a sequence's first to its last has one state, the
// worst of what the analysis found on it. A sequence of a million frames has
// few changes of state, so the states are kept as runs (a run starts at a
// frame number and lasts until the next run starts) with a pyramid of
// maxima over them: the worst state of any range of frames is found in a
// few steps, whatever its length, so that neither a timeline column nor a
// report ever walks its frames to find it.
//
// The states, their words and their exact colours are one table here;
// whoever draws them (the folder window, the HTML report) takes them from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "seq_result.h"

// From the best to the worst: a larger value wins in a range.
enum seq_state_t : uint8_t {
    SEQ_STATE_FINE = 0,
    SEQ_STATE_UNCHECKED,  // its image size is not known, so its length was not checked (no fault by itself)
    SEQ_STATE_FORMAT,     // the frame's format differs from the first frame's
    SEQ_STATE_MISSING,    // no file has this frame number
    SEQ_STATE_JUMP,       // a time code or frame position jump, or an invalid time code
    SEQ_STATE_REPEAT,     // the same picture as the frame before it (with checksums)
    SEQ_STATE_MISMATCH,   // its checksum is not the manifest's
    SEQ_STATE_RULE,       // fails a quality rule that counts (--strict, or an error by the profile)
    SEQ_STATE_PROFILE,    // fails a profile rule of severity error
    SEQ_STATE_DUPLICATE,  // two or more files have this frame number
    SEQ_STATE_TRUNCATED,  // shorter than its image needs
    SEQ_STATE_UNREADABLE, // the file cannot be opened, read or decoded
    SEQ_STATE_COUNT
};

// How a state is shown: its colour, drawn solid; its word in tooltips and
// legends; its word in the status column of the CSV report.
struct seq_state_style_t {
    uint8_t     r, g, b;
    const char *word;
    const char *csv;
};
extern const seq_state_style_t seq_state_styles[SEQ_STATE_COUNT];

// The states of one sequence's frame numbers, first to last.
struct seq_state_table_t {
    uint64_t                          first = 0;
    uint64_t                          last = 0;
    std::vector<uint64_t>             starts; // frame number where each run starts, ascending
    std::vector<std::vector<uint8_t>> levels; // levels[0]: state of each run; levels[k]: maxima of pairs of k-1
};

// Builds the table of the analysed sequence result of run from its findings
// alone (one table in seq_state.cpp gives each kind of finding its state),
// without a look at the frames: a frame number no finding covers is fine.
void seq_state_build(const seq_run_t *run, const seq_result_t *result, seq_state_table_t *table);

// The number of runs, and the last frame of run i.
size_t   seq_state_runs(const seq_state_table_t *table);
uint64_t seq_state_run_last(const seq_state_table_t *table, size_t i);

// The worst state of frames a to b (first <= a <= b <= last).
uint8_t seq_state_worst(const seq_state_table_t *table, uint64_t a, uint64_t b);

// The first frame of a to b whose state is state or worse; b + 1 when none is.
uint64_t seq_state_first_with(const seq_state_table_t *table, uint64_t a, uint64_t b, uint8_t state);

// A round step (1, 2 or 5 times a power of ten) for an axis of span frame
// numbers that has at most marks marks.
uint64_t seq_state_axis_step(uint64_t span, uint64_t marks);

// The first file of frame number in the sequence of result; SEQ_NONE when
// no file has that number.
uint32_t seq_state_file_of(const seq_run_t *run, const seq_result_t *result, uint64_t number);

// Why frame number has state, in the words of the text report:
// "not a DPX file: ...", "3000 bytes, the image needs 12000", "width is 8",
// "time code expected 01:00:00:05, found 01:00:00:09", the failed rules'
// names or profile rule ids, "image size unknown: ...". Writes into buf and
// returns it.
char *seq_state_reason_text(const seq_run_t *run, const seq_result_t *result, uint64_t number, uint8_t state,
                            char *buf, size_t size);
