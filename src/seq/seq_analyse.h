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
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "seq_checksum.h"
#include "seq_find.h"
#include "seq_fixity.h"
#include "seq_frame.h"
#include "seq_group.h"
#include "seq_timecode.h"
#include "seq_manifest.h"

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

// A frame format field that differs from the sequence's first format:
// name, element (0 for a field of the whole frame), value, and the first
// format's value.
struct seq_difference_t {
    const char *field;
    int         element;
    int64_t     value;
    int64_t     expected;
};

// The frames of one other format, with every field in which it differs.
struct seq_change_t {
    uint32_t                      format; // row of seq_facts_t::formats
    std::vector<seq_difference_t> fields; // in the order of seq_format_fields
    seq_ranges_t                  frames;
};

// A field that steps frame by frame: "timecode" or "frame_position".
struct seq_jump_t {
    const char *field;
    uint64_t    frame;
    uint32_t    expected;
    uint32_t    found;
};

// One to three frames in a row whose time code (or frame position)
// disagrees with a run that goes on unchanged after them (or before them,
// for a first or a last frame alone): expected and found are those of the
// first frame.
struct seq_outlier_t {
    const char *field;
    uint64_t    first;
    uint64_t    last;
    uint32_t    expected;
    uint32_t    found;
};

// A time code or frame position that is the same on every frame.
struct seq_constant_t {
    const char  *field;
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
    uint64_t                      problems;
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

// True when the frame's header was read but the size its first image
// element needs is not known.
bool seq_frame_is_unchecked(const seq_frame_t *frame);
