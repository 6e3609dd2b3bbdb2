// seq_analyse.h - what is wrong with one sequence.
//
// The analysis walks the frames of a sequence once, in number order, and
// lists its findings: missing and duplicate frame numbers, unreadable and
// truncated frames, changes of the frame format against the first frame,
// time code and frame position jumps, and the failed rules with the frames
// they failed on.
#pragma once

#include <cstdint>
#include <vector>

#include "seq_find.h"
#include "seq_frame.h"
#include "seq_group.h"

struct seq_range_t {
    uint64_t first;
    uint64_t last;
};
typedef std::vector<seq_range_t> seq_ranges_t;

// Adds frame number to ranges: it extends the last range when it follows it.
void seq_ranges_add(seq_ranges_t *ranges, uint64_t number);

struct seq_duplicate_t {
    uint64_t              frame;
    std::vector<uint32_t> files; // in name order; the first one counts
};

// An unreadable or truncated frame; its reason and sizes are in its record.
struct seq_damaged_t {
    uint64_t frame;
    uint32_t file;
};

// A frame format field: name, element (0 for a field of the whole frame)
// and value.
struct seq_change_t {
    const char  *field;
    int          element;
    int64_t      value;
    seq_ranges_t frames;
};

// A field that steps frame by frame: "timecode" or "frame_position".
struct seq_jump_t {
    const char *field;
    uint64_t    frame;
    uint32_t    expected;
    uint32_t    found;
};

// A time code or frame position that is the same on every frame.
struct seq_constant_t {
    const char  *field;
    uint32_t     value;
    seq_ranges_t frames;
};

struct seq_rule_count_t {
    uint32_t     rule; // row of seq_facts_t::rules
    uint64_t     count;
    seq_ranges_t frames;
};

struct seq_result_t {
    seq_group_t                   group;
    uint64_t                      first, last, count;
    uint32_t                      format;  // of the first readable frame, SEQ_NONE without one
    uint8_t                       rate;    // row of seq_rates, 0 unknown
    std::vector<seq_range_t>      missing;
    std::vector<seq_duplicate_t>  duplicates;
    std::vector<seq_damaged_t>    unreadable;
    std::vector<seq_damaged_t>    truncated;
    std::vector<seq_change_t>     changes;
    std::vector<seq_jump_t>       jumps;
    std::vector<seq_constant_t>   constants;
    std::vector<seq_rule_count_t> rules_failed;
    std::vector<seq_rule_count_t> profile_failed; // rule: the profile's rule number
    uint64_t                      problems;
};

// Everything the analysis and the reports look at.
struct seq_run_t {
    seq_files_t              files;
    seq_groups_t             groups;
    seq_facts_t              facts;
    std::vector<seq_frame_t> frames; // indexed like files.files
    bool                     strict = false;
};

void seq_analyse(const seq_run_t *run, const seq_group_t &group, seq_result_t *result);

// The fields of a format in the order the reports give them; element 0 for
// a field of the whole frame. Used by the change finding and the JSON.
struct seq_format_field_t {
    const char *name;
    bool        per_element;
    int64_t (*get)(const seq_format_t *format, int element);
};
extern const seq_format_field_t seq_format_fields[];
extern const size_t             seq_format_field_count;

// True when the frame's header was read and the file is shorter than its
// first image element needs.
bool seq_frame_is_truncated(const seq_frame_t *frame);
