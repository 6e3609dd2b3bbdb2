// seq_finding.cpp - what the analysis of a sequence found, as data.
#include "seq_finding.h"

// Indexed by seq_step_field_t: entry 0 is the time code, entry 1 the frame position.
const char *const seq_step_field_names[SEQ_STEP_FIELDS] = {"timecode", "frame_position"};
const char *const seq_step_field_words[SEQ_STEP_FIELDS] = {"time code", "frame position"};

// One row per seq_finding_kind_t, in the enum's order, so seq_finding_words[kind] gives a kind's
// words.
const seq_finding_words_t seq_finding_words[SEQ_FINDING_KINDS] = {
    {"missing", "missing", nullptr},
    {"duplicates", "duplicate", "duplicates"},
    {"unreadable", "unreadable", "unreadable frames"},
    {"truncated", "truncated", "truncated frames"},
    {"still_changing", "still changing", "frames still changing"},
    {"unchecked", "unchecked", "reasons"},
    {"changes", "change", "changes"},
    {"timecode_invalid", "invalid time code", nullptr},
    {"timecode_jumps", "jump", "jumps"},
    {"timecode_outliers", "off", "outliers"},
    {"timecode_jumps", "constant", nullptr},
    {"rules_failed", "rule failed", nullptr},
    {"failed", "profile", nullptr},
    {"not_judged", "profile", nullptr},
    {"added", "added", nullptr},
    {"removed", "removed", nullptr},
    {"replaced", "replaced", nullptr},
    {"modified", "modified", nullptr},
    {"moved", "moved", nullptr},
    {"content_changed", "content changed while size and time did not", nullptr},
    {"mismatched", "mismatch", "mismatches"},
    {"missing", "missing from disk", "files missing from disk"},
    {"unlisted", "not in manifest", "frames not in the manifest"},
    {"repeated", "repeated", "repeats"},
};

void seq_ranges_add(seq_ranges_t *ranges, uint64_t number)
{
    // Numbers are expected in ascending order. A repeat of the last range's end leaves the ranges
    // as they are, and a smaller or gapped number opens a new range: 5, 6, 6, 9 gives 5-6 and 9-9.
    if (!ranges->empty() && (ranges->back().last == number || ranges->back().last + 1 == number))
        ranges->back().last = number;
    else
        ranges->push_back({number, number});
}

uint64_t seq_ranges_frames(const seq_ranges_t &ranges)
{
    uint64_t count = 0;
    // Each range adds last - first + 1: 5-6 and 9-9 give 3.
    for (const seq_range_t &r : ranges)
        count += r.last - r.first + 1;
    return count;
}

void seq_findings_spans(const seq_findings_t &findings, size_t from[SEQ_FINDING_KINDS + 1])
{
    size_t at = 0;
    // Runs through SEQ_FINDING_KINDS too, so from[SEQ_FINDING_KINDS] ends the last span. A kind
    // without findings gets from[kind] == from[kind + 1]. This needs findings sorted by kind.
    for (int kind = 0; kind <= SEQ_FINDING_KINDS; kind++) {
        from[kind] = at;
        while (at < findings.size() && findings[at].kind == kind)
            at++;
    }
}

uint64_t seq_finding_problems(const seq_finding_t &finding)
{
    // An uncounted finding adds nothing, whatever its kind or span.
    if (!finding.counted)
        return 0;
    // A change since the last check is a problem of each frame it covers.
    if (finding.kind >= SEQ_FINDING_SINCE_FIRST && finding.kind <= SEQ_FINDING_SINCE_LAST)
        return finding.last - finding.first + 1;
    // A change since the last check over frames 10 to 14 gives 5 above, and every other counted
    // finding gives 1.
    return 1;
}

uint64_t seq_findings_problems(const seq_findings_t &findings)
{
    uint64_t problems = 0;
    for (const seq_finding_t &f : findings)
        problems += seq_finding_problems(f);
    return problems;
}
