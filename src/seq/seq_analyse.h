// seq_analyse.h - what is wrong with one sequence.
//
// The analysis walks the frames of a sequence once, in number order, and
// lists its findings: missing and duplicate frame numbers, unreadable and
// truncated frames, frames that could not be checked for truncation,
// changes of the frame format against the first frame, invalid time codes,
// time code and frame position jumps and outliers, and the failed rules
// with the frames they failed on. Each cause is one finding: a frame of
// another format is one change however many fields differ, and a frame
// whose time code alone is off is one outlier, not two jumps. Its time is linear in the number of frames, however many
// findings there are.
//
// It runs as a fixed list of passes over explicit inputs (the run, the
// group): the frame walk, the order of the rules, the time codes, the frame
// positions, the profile's rules of the whole sequence, the checksums, and
// last the list of findings (seq_finding.h), where each is judged once
// whether it counts as a problem.
#pragma once

#include <cstdint>
#include <vector>

#include "seq_frame.h"
#include "seq_group.h"
#include "seq_result.h"

void seq_analyse(const seq_run_t *run, const seq_group_t &group, seq_result_t *result);

// The problems of the searched directories rather than of a sequence: each
// other file and each set of versions side by side, counted only when
// strict.
uint64_t seq_analyse_folder_problems(const seq_run_t *run);

// Every problem of the run, as the summary, the JSON head and the exit
// status count them: the sequences', the paths not checked, the manifest's
// files missing or not matching, and the folders'.
uint64_t seq_analyse_run_problems(const seq_run_t *run, const std::vector<seq_result_t> &results);

// True when the file of f could not be opened or read whole (rather than
// read and judged damaged).
bool seq_frame_not_read(const seq_frame_t *f);

// Keeps of result only what fixity says (--fixity-only): the checksum
// findings (repeated pictures aside) and the frames that could not be
// read, which no checksum vouches for; nothing of headers or sequences is
// judged.
void seq_result_fixity_only(const seq_run_t *run, seq_result_t *result);

// Makes the changes since the last check, as the store filled them into
// result->since, findings of their own kinds: one for each frame range of a
// kind, placed before the checksums' findings, in place of any made
// before; then counts the result's problems again. A content change counts;
// the others, what a delivery's life brings, only with --strict.
void seq_analyse_since(const seq_run_t *run, seq_result_t *result);

// The fields of a format in the order the reports give them; element 0 for
// a field of the whole frame. Used by the change finding and the JSON.
struct seq_format_field_t {
    dpx_format_key_id_t key;
    const char         *name;
    bool        per_element;
    int64_t (*get)(const seq_format_t *format, int element);
};
extern const seq_format_field_t seq_format_fields[];
extern const size_t             seq_format_field_count;

// True when the frame's header was read and the file is shorter than its
// first image element needs.
bool seq_frame_is_truncated(const seq_frame_t *frame);

// True when the frame's header was read but the size its first image
// element needs is not known.
bool seq_frame_is_unchecked(const seq_frame_t *frame);
