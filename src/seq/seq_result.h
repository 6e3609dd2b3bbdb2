// seq_result.h - the records of a check: the run (what was found and read)
// and the result of one sequence (what the analysis found in it), which
// the analysis fills and the presenters read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dpx_field.h"
#include "seq_checksum.h"
#include "seq_finding.h"
#include "seq_find.h"
#include "seq_fixity.h"
#include "seq_frame.h"
#include "seq_group.h"
#include "seq_timecode.h"
#include "seq_manifest.h"

struct seq_duplicate_t {
    uint64_t              frame;
    std::vector<uint32_t> files; // in name order; the first one counts
};

// An unreadable or truncated frame; its reason and sizes are in its record.
struct seq_damaged_t {
    uint64_t frame;
    uint32_t file;
};

// A frame format field that differs from the sequence's first format:
// its key, name, element (0 for a field of the whole frame), value, and the
// first format's value.
struct seq_difference_t {
    dpx_format_key_id_t key;
    const char         *field;
    int                 element;
    int64_t     value;
    int64_t     expected;
};

// The frames of one other format, with every field in which it differs.
struct seq_change_t {
    uint32_t                      format; // row of seq_facts_t::formats
    std::vector<seq_difference_t> fields; // in the order of seq_format_fields
    seq_ranges_t                  frames;
};

// A field that jumps: the run goes on from the value found.
struct seq_jump_t {
    seq_step_field_t field;
    uint64_t    frame;
    uint32_t    expected;
    uint32_t    found;
};

// One to three frames in a row whose time code (or frame position)
// disagrees with a run that goes on unchanged after them (or before them,
// for a first or a last frame alone): expected and found are those of the
// first frame.
struct seq_outlier_t {
    seq_step_field_t field;
    uint64_t    first;
    uint64_t    last;
    uint32_t    expected;
    uint32_t    found;
};

// A time code or frame position that is the same on every frame.
struct seq_constant_t {
    seq_step_field_t field;
    uint32_t     value;
    seq_ranges_t frames;
};

// Frames whose image size is not known, with the reason (from
// seq_frame_unchecked_text()): listed, a problem only with --strict.
struct seq_unchecked_t {
    std::string  reason;
    uint64_t     count;
    seq_ranges_t frames;
};

// The frames whose time code does not exist in the sequence's reading, and
// the first such value.
struct seq_invalid_t {
    uint32_t     first_value;
    uint64_t     count;
    seq_ranges_t frames;
};

struct seq_rule_count_t {
    uint32_t     rule; // row of seq_facts_t::rules
    uint64_t     count;
    seq_ranges_t frames;
    // Profile rules: the value found on the first frame that failed ("" when
    // not kept), the number of distinct values kept, and whether some were not.
    std::string  found = {};
    uint64_t     found_values = 0;
    bool         found_more = false;
};

// What a frame is against the store of earlier checks (--db).
enum seq_since_kind_t : uint8_t {
    SEQ_SINCE_SAME = 0, // as stored, or nothing stored to compare with
    SEQ_SINCE_ADDED,    // no stored frame of that path or that file
    SEQ_SINCE_REMOVED,  // stored, no longer there
    SEQ_SINCE_REPLACED, // the path names another file (another device or inode)
    SEQ_SINCE_MODIFIED, // the same file, its size or modification time changed
    SEQ_SINCE_MOVED,    // a stored file (device and inode) under another path
    SEQ_SINCE_CONTENT,  // size and time as stored, the checksum or image hash not
};
#define SEQ_SINCE_KINDS 6

// The changes of a sequence since the last check that saw it: the frames
// of each kind, by seq_since_kind_t - 1. last is 0 when no frame of the
// sequence was stored.
struct seq_since_t {
    int64_t      last = 0; // time of that check, seconds since 1970
    seq_ranges_t frames[SEQ_SINCE_KINDS];
};

struct seq_result_t {
    seq_group_t                   group;
    uint64_t                      first, last, count;
    uint32_t                      format;  // of the first readable frame, SEQ_NONE without one
    seq_timecode_mode_t           timecode;   // the rate (0 unknown) and how the time codes are read
    bool                          timecodes;  // a counted frame holds a defined time code
    std::vector<seq_range_t>      missing;
    std::vector<seq_duplicate_t>  duplicates;
    std::vector<seq_damaged_t>    unreadable;
    std::vector<seq_damaged_t>    truncated;
    std::vector<seq_damaged_t>    still_changing; // frames a watch never saw settle (SEQ_FRAME_CHANGING)
    std::vector<seq_unchecked_t>  unchecked;
    uint64_t                      unchecked_frames; // the sum of their counts
    std::vector<seq_change_t>     changes;
    std::vector<seq_invalid_t>    timecode_invalid; // none or one
    std::vector<seq_jump_t>       jumps;
    std::vector<seq_outlier_t>    outliers;
    std::vector<seq_constant_t>   constants;
    std::vector<seq_rule_count_t> rules_failed;
    seq_fixity_t                  fixity; // with checksums
    std::vector<seq_rule_count_t> profile_failed; // rule: the profile's rule number
    std::vector<seq_rule_count_t> profile_undecided; // rule: a seq_profile_entry_t with its reason
    seq_findings_t                findings; // all of the above in report order, each counted or not
    uint64_t                      problems; // the findings that count, and the changes since the last check that do
    seq_since_t                   since; // with --db
};

struct seq_against_t;

// Everything the analysis and the reports look at.
struct seq_run_t {
    seq_files_t              files;
    seq_groups_t             groups;
    seq_facts_t              facts;
    std::vector<seq_frame_t> frames; // indexed like files.files
    bool                     strict = false;
    seq_sums_t               sums;                  // with --checksum or --manifest
    seq_manifest_t           manifest;              // with --manifest
    std::vector<uint32_t>    others;                // files only the manifest names, read for their checksums
    bool                     allow_repeats = false; // repeated frames are not counted as problems
    const seq_against_t     *against = nullptr;     // with --against: the comparison the reports give
    // Set by a driver on another thread to end an analysis under way early;
    // its result is then incomplete and only fit to be thrown away.
    const std::atomic<bool> *stop = nullptr;
};

