// seq_finding.h - what the analysis of a sequence found, as data.
//
// The analysis keeps a typed list per kind of finding (the missing ranges,
// the duplicates, the jumps, ... in seq_analyse.h), since each kind has
// values of its own that the reports give whole. Over them it yields one
// list of findings in report order: one record per finding, with its kind,
// the frames it covers, the values it compares and whether it counts as a
// problem. That last is decided once, by the analysis; the presenters (text,
// JSON, the folder window) loop over the list and never judge again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dpx_profile.h"

struct seq_range_t {
    uint64_t first;
    uint64_t last;
};
typedef std::vector<seq_range_t> seq_ranges_t;

// Adds frame number to ranges: it extends the last range when it follows it.
void seq_ranges_add(seq_ranges_t *ranges, uint64_t number);

// The number of frames ranges cover.
uint64_t seq_ranges_frames(const seq_ranges_t &ranges);

// A field that steps frame by frame.
enum seq_step_field_t : uint8_t {
    SEQ_STEP_TIMECODE = 0,   // the television header's SMPTE time code
    SEQ_STEP_FRAME_POSITION, // the film header's frame position
};
#define SEQ_STEP_FIELDS 2

// Its key in the JSON report ("timecode", "frame_position") and its words in
// the text ("time code", "frame position"), by seq_step_field_t.
extern const char *const seq_step_field_names[SEQ_STEP_FIELDS];
extern const char *const seq_step_field_words[SEQ_STEP_FIELDS];

// The kinds, in the order the reports give them. The changes since the
// last check come from the store (--db) and the last four from the
// checksums; each group is reported in a block of its own.
enum seq_finding_kind_t : uint8_t {
    SEQ_FINDING_MISSING = 0,        // a range of frame numbers no file has
    SEQ_FINDING_DUPLICATE,          // a frame number several files have
    SEQ_FINDING_UNREADABLE,         // a frame whose header could not be read
    SEQ_FINDING_TRUNCATED,          // a frame shorter than its image needs
    SEQ_FINDING_STILL_CHANGING,     // a frame a watch never saw settle
    SEQ_FINDING_UNCHECKED,          // frames whose image size is unknown, one reason
    SEQ_FINDING_CHANGE,             // the frames of another format
    SEQ_FINDING_TIMECODE_INVALID,   // the frames whose time code does not exist
    SEQ_FINDING_JUMP,               // a time code or frame position that jumps
    SEQ_FINDING_OUTLIER,            // one to three frames off their run
    SEQ_FINDING_CONSTANT,           // a time code or frame position that never steps
    SEQ_FINDING_RULE,               // a checker rule that failed
    SEQ_FINDING_PROFILE_FAILED,     // a profile rule that failed
    SEQ_FINDING_PROFILE_UNDECIDED,  // a profile rule that could not be judged
    SEQ_FINDING_SINCE_ADDED,        // frames no earlier check saw, one range
    SEQ_FINDING_SINCE_REMOVED,      // frames the last check saw that are gone, one range
    SEQ_FINDING_SINCE_REPLACED,     // frames whose path names another file now, one range
    SEQ_FINDING_SINCE_MODIFIED,     // frames whose size or modification time changed, one range
    SEQ_FINDING_SINCE_MOVED,        // frames found under another path, one range
    SEQ_FINDING_SINCE_CONTENT,      // frames whose content changed while size and time did not, one range
    SEQ_FINDING_CHECKSUM_MISMATCH,  // a frame whose checksum is not the manifest's
    SEQ_FINDING_CHECKSUM_MISSING,   // a file the manifest lists that is not on disk
    SEQ_FINDING_CHECKSUM_UNLISTED,  // a frame the manifest does not list
    SEQ_FINDING_REPEAT,             // frames that repeat one picture
    SEQ_FINDING_KINDS
};

// The first and the last kind of the changes since the last check, in the
// order of seq_since_kind_t from SEQ_SINCE_ADDED on.
#define SEQ_FINDING_SINCE_FIRST SEQ_FINDING_SINCE_ADDED
#define SEQ_FINDING_SINCE_LAST  SEQ_FINDING_SINCE_CONTENT

// The first kind of the checksums' block.
#define SEQ_FINDING_FIXITY_FIRST SEQ_FINDING_CHECKSUM_MISMATCH

// The fixed words of a kind.
struct seq_finding_words_t {
    const char *name;  // its list in the JSON report ("duplicates"); within "profile", "fixity" or "since" for
                       // those kinds; a change since the last check's is also its word in the CSV's since column
    const char *label; // how the text's line begins ("duplicate"); a jump's and an outlier's follow the field's words
    const char *more;  // the text's words for the lines left out of a long list ("duplicates"); null: never cut
};
extern const seq_finding_words_t seq_finding_words[SEQ_FINDING_KINDS];

// One finding.
struct seq_finding_t {
    seq_finding_kind_t kind;
    seq_step_field_t   field;    // of a jump, an outlier, a constant; SEQ_STEP_TIMECODE otherwise
    bool               counted;  // a problem of the sequence: what its verdict and the exit status count
    dpx_severity_t     severity; // a rule's own severity; for the other kinds error when counted, warning when not
    uint32_t           row;      // its row in the result's typed list of its kind (missing, duplicates, ...)
    uint64_t           first;    // the first frame it covers
    uint64_t           last;     // and the last (of a finding over ranges, the last range's end)
    uint32_t           expected; // a jump or an outlier: the value the run leads to
    uint32_t           found;    // a jump or an outlier: the value found; a constant: its value; invalid: the first
};
typedef std::vector<seq_finding_t> seq_findings_t;

// Where each kind's findings are in findings, which are in kind order:
// findings[from[kind]] to findings[from[kind + 1] - 1].
void seq_findings_spans(const seq_findings_t &findings, size_t from[SEQ_FINDING_KINDS + 1]);

// The problems finding makes: none when it does not count, one for each
// frame it covers for a change since the last check, one otherwise.
uint64_t seq_finding_problems(const seq_finding_t &finding);

// The problems of findings.
uint64_t seq_findings_problems(const seq_findings_t &findings);
