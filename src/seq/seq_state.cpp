// seq_state.cpp - the state of every frame number of a sequence.
#include "seq_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "seq_analyse.h"
#include "seq_profile.h"
#include "seq_text.h"

const seq_state_style_t seq_state_styles[SEQ_STATE_COUNT] = {
    {46, 160, 67, "fine", "fine"},
    {150, 190, 160, "not fully checked", "unchecked"},
    {60, 120, 230, "format change", "changed"},
    {110, 110, 110, "missing", "missing"},
    {255, 220, 0, "jump", "time code"},
    {0, 170, 170, "repeated picture", "fixity"},
    {140, 70, 20, "checksum mismatch", "fixity"},
    {230, 80, 160, "rule failed", "rule"},
    {230, 80, 160, "profile failed", "profile"},
    {170, 80, 220, "duplicate", "duplicate"},
    {255, 140, 0, "truncated", "truncated"},
    {220, 40, 40, "unreadable", "unreadable"},
};

namespace {

void table_add(seq_state_table_t *table, uint64_t number, uint8_t state)
{
    std::vector<uint8_t> &runs = table->levels[0];
    if (!runs.empty() && runs.back() == state)
        return;
    table->starts.push_back(number);
    runs.push_back(state);
}

// The run that frame number falls in.
size_t table_run(const seq_state_table_t *table, uint64_t number)
{
    return size_t(std::upper_bound(table->starts.begin(), table->starts.end(), number) - table->starts.begin()) - 1;
}

// The highest state of runs i to j - 1.
uint8_t table_max(const seq_state_table_t *table, size_t i, size_t j)
{
    uint8_t best = 0;
    for (size_t k = 0; i < j; k++, i >>= 1, j >>= 1) {
        const std::vector<uint8_t> &level = table->levels[k];
        if (i & 1)
            best = std::max(best, level[i++]);
        if (j & 1)
            best = std::max(best, level[--j]);
    }
    return best;
}

// The state each kind of finding gives the frames it covers (FINE: none),
// and how: only when its severity is error, the rules' findings, which
// count by it; from its second frame on, a repeat, whose first frame holds
// the picture the others repeat. A constant time code, a file of the
// manifest not on disk or not listed, and the changes since the last check
// are facts of the sequence or of its files that the timeline does not show.
struct kind_state_t {
    uint8_t state;
    bool    error_only;
    bool    after_first;
};
const kind_state_t kind_states[] = {
    {SEQ_STATE_MISSING, false, false},    // missing
    {SEQ_STATE_DUPLICATE, false, false},  // duplicate
    {SEQ_STATE_UNREADABLE, false, false}, // unreadable
    {SEQ_STATE_TRUNCATED, false, false},  // truncated
    {SEQ_STATE_UNREADABLE, false, false}, // still changing: its header was never read whole
    {SEQ_STATE_UNCHECKED, false, false},  // unchecked
    {SEQ_STATE_FORMAT, false, false},     // change
    {SEQ_STATE_JUMP, false, false},       // invalid time code: a time code fault like a jump
    {SEQ_STATE_JUMP, false, false},       // jump
    {SEQ_STATE_JUMP, false, false},       // outlier: its own frames; the frame after it continues the run
    {SEQ_STATE_FINE, false, false},       // constant
    {SEQ_STATE_RULE, true, false},        // checker rule
    {SEQ_STATE_PROFILE, true, false},     // profile rule failed
    {SEQ_STATE_PROFILE, true, false},     // profile rule not judged
    {SEQ_STATE_FINE, false, false},       // since: added
    {SEQ_STATE_FINE, false, false},       // since: removed
    {SEQ_STATE_FINE, false, false},       // since: replaced
    {SEQ_STATE_FINE, false, false},       // since: modified
    {SEQ_STATE_FINE, false, false},       // since: moved
    {SEQ_STATE_FINE, false, false},       // since: content changed
    {SEQ_STATE_MISMATCH, false, false},   // checksum mismatch
    {SEQ_STATE_FINE, false, false},       // checksum: missing from disk
    {SEQ_STATE_FINE, false, false},       // checksum: not in the manifest
    {SEQ_STATE_REPEAT, false, true},      // repeated picture
};
static_assert(sizeof(kind_states) / sizeof(kind_states[0]) == SEQ_FINDING_KINDS, "one row a kind, in its order");

// The frame ranges of finding f of r: those of its row in the typed list
// for the kinds over several ranges; null for the others, whose one range
// is the finding's first to last frame.
const seq_ranges_t *finding_ranges(const seq_result_t *r, const seq_finding_t &f)
{
    switch (f.kind) {
    case SEQ_FINDING_UNCHECKED:
        return &r->unchecked[f.row].frames;
    case SEQ_FINDING_CHANGE:
        return &r->changes[f.row].frames;
    case SEQ_FINDING_TIMECODE_INVALID:
        return &r->timecode_invalid[f.row].frames;
    case SEQ_FINDING_CONSTANT:
        return &r->constants[f.row].frames;
    case SEQ_FINDING_RULE:
        return &r->rules_failed[f.row].frames;
    case SEQ_FINDING_PROFILE_FAILED:
        return &r->profile_failed[f.row].frames;
    case SEQ_FINDING_PROFILE_UNDECIDED:
        return &r->profile_undecided[f.row].frames;
    default:
        return nullptr;
    }
}

// Where a state begins or ends on the frame numbers: at first, state is
// taken on (opens) or given up.
struct edge_t {
    uint64_t at;
    uint8_t  state;
    bool     opens;
};

// The edges of the states the findings of r give, in no order.
std::vector<edge_t> finding_edges(const seq_result_t *r)
{
    std::vector<edge_t> edges;
    auto                mark = [&](uint64_t first, uint64_t last, uint8_t state) {
        first = std::max(first, r->first);
        last = std::min(last, r->last);
        if (first > last)
            return;
        edges.push_back({first, state, true});
        if (last < r->last)
            edges.push_back({last + 1, state, false});
    };
    for (const seq_finding_t &f : r->findings) {
        const kind_state_t &k = kind_states[f.kind];
        if (k.state == SEQ_STATE_FINE || (k.error_only && f.severity != DPX_SEVERITY_ERROR))
            continue;
        if (k.after_first) {
            if (f.first < f.last)
                mark(f.first + 1, f.last, k.state);
        } else if (const seq_ranges_t *ranges = finding_ranges(r, f)) {
            for (const seq_range_t &range : *ranges)
                mark(range.first, range.last, k.state);
        } else {
            mark(f.first, f.last, k.state);
        }
    }
    return edges;
}

// Whether ranges, in rising order, hold number.
bool ranges_hold(const seq_ranges_t &ranges, uint64_t number)
{
    auto after = std::upper_bound(ranges.begin(), ranges.end(), number,
                                  [](uint64_t n, const seq_range_t &r) { return n < r.first; });
    return after != ranges.begin() && std::prev(after)->last >= number;
}

void append(std::string *text, const char *separator, const std::string &part)
{
    if (!text->empty())
        *text += separator;
    *text += part;
}

} // namespace

void seq_state_build(const seq_run_t *, const seq_result_t *result, seq_state_table_t *table)
{
    *table = seq_state_table_t();
    table->first = result->first;
    table->last = result->last;
    table->levels.resize(1);

    // A sweep over the edges: the state from one edge to the next is the
    // worst of those open there, FINE when none is.
    std::vector<edge_t> edges = finding_edges(result);
    std::sort(edges.begin(), edges.end(), [](const edge_t &a, const edge_t &b) { return a.at < b.at; });
    uint64_t open[SEQ_STATE_COUNT] = {};
    size_t   i = 0;
    uint64_t at = result->first;
    for (;;) {
        for (; i < edges.size() && edges[i].at == at; i++) {
            if (edges[i].opens)
                open[edges[i].state]++;
            else
                open[edges[i].state]--;
        }
        uint8_t state = SEQ_STATE_COUNT - 1;
        while (state > SEQ_STATE_FINE && open[state] == 0)
            state--;
        table_add(table, at, state);
        if (i == edges.size())
            break;
        at = edges[i].at;
    }
    // The pyramid: each level holds the maxima of pairs of the one below.
    while (table->levels.back().size() > 1) {
        const std::vector<uint8_t> &below = table->levels.back();
        std::vector<uint8_t>        level((below.size() + 1) / 2);
        for (size_t k = 0; k < level.size(); k++)
            level[k] = 2 * k + 1 < below.size() ? std::max(below[2 * k], below[2 * k + 1]) : below[2 * k];
        table->levels.push_back(std::move(level));
    }
}

size_t seq_state_runs(const seq_state_table_t *table)
{
    return table->starts.size();
}

uint64_t seq_state_run_last(const seq_state_table_t *table, size_t i)
{
    return i + 1 < table->starts.size() ? table->starts[i + 1] - 1 : table->last;
}

uint8_t seq_state_worst(const seq_state_table_t *table, uint64_t a, uint64_t b)
{
    if (table->starts.empty())
        return SEQ_STATE_FINE;
    return table_max(table, table_run(table, a), table_run(table, b) + 1);
}

uint64_t seq_state_first_with(const seq_state_table_t *table, uint64_t a, uint64_t b, uint8_t state)
{
    if (table->starts.empty())
        return b + 1;
    size_t i = table_run(table, a), j = table_run(table, b);
    // Step over whole aligned blocks whose maximum is lower; go down into a
    // block that holds the state.
    while (i <= j) {
        size_t k = 0;
        while (k + 1 < table->levels.size() && (i & ((size_t(2) << k) - 1)) == 0 && i + (size_t(2) << k) - 1 <= j)
            k++;
        for (;;) {
            if (table->levels[k][i >> k] >= state) {
                if (k == 0)
                    return std::max(a, table->starts[i]);
                k--;
                continue;
            }
            i += size_t(1) << k;
            break;
        }
    }
    return b + 1;
}

uint64_t seq_state_axis_step(uint64_t span, uint64_t marks)
{
    marks = marks < 1 ? 1 : marks;
    for (uint64_t step = 1;; step *= 10) {
        for (uint64_t m : {uint64_t(1), uint64_t(2), uint64_t(5)})
            if (span / (step * m) <= marks)
                return step * m;
        if (step > UINT64_MAX / 100)
            return step * 10;
    }
}

uint32_t seq_state_file_of(const seq_run_t *run, const seq_result_t *result, uint64_t number)
{
    const std::vector<uint32_t>   &order = run->groups.order;
    const std::vector<seq_name_t> &names = run->groups.names;
    auto begin = order.begin() + ptrdiff_t(result->group.begin), end = order.begin() + ptrdiff_t(result->group.end);
    auto found = std::lower_bound(begin, end, number, [&](uint32_t file, uint64_t n) { return names[file].number < n; });
    return found != end && names[*found].number == number ? *found : SEQ_NONE;
}

char *seq_state_reason_text(const seq_run_t *run, const seq_result_t *result, uint64_t number, uint8_t state,
                            char *buf, size_t size)
{
    char               a[SEQ_TEXT_FORMAT_SIZE], b[65];
    std::string        text;
    uint32_t           file = seq_state_file_of(run, result, number);
    const seq_frame_t *frame = file != SEQ_NONE ? &run->frames[file] : nullptr;
    const seq_facts_t *facts = &run->facts;
    buf[0] = '\0';
    switch (state) {
    case SEQ_STATE_UNREADABLE:
        return seq_frame_reason_text(frame, buf, size);
    case SEQ_STATE_TRUNCATED:
        snprintf(buf, size, "%llu bytes, the image needs %llu", (unsigned long long)frame->size,
                 (unsigned long long)frame->needed);
        return buf;
    case SEQ_STATE_DUPLICATE:
        for (const seq_duplicate_t &d : result->duplicates)
            if (d.frame == number)
                for (uint32_t f : d.files)
                    append(&text, " ", seq_files_name(&run->files, f));
        break;
    case SEQ_STATE_PROFILE: {
        // The rules of severity error it fails or that could not be judged
        // on it, in the profile's order: those of its own header and those
        // of the whole sequence (its first frame number or time code).
        std::vector<uint32_t> rules;
        for (const seq_finding_t &f : result->findings)
            if ((f.kind == SEQ_FINDING_PROFILE_FAILED || f.kind == SEQ_FINDING_PROFILE_UNDECIDED) &&
                f.severity == DPX_SEVERITY_ERROR && ranges_hold(*finding_ranges(result, f), number))
                rules.push_back(f.kind == SEQ_FINDING_PROFILE_FAILED
                                    ? result->profile_failed[f.row].rule
                                    : seq_profile_entry_rule(result->profile_undecided[f.row].rule));
        std::sort(rules.begin(), rules.end());
        for (uint32_t r : rules)
            append(&text, "; ", facts->profile->rules[r].id + ": " + facts->profile->rules[r].explanation);
        break;
    }
    case SEQ_STATE_RULE:
        for (uint16_t r : facts->rule_sets[frame->rules])
            if (seq_profile_rule_severity(run, &facts->rules[r]) == DPX_SEVERITY_ERROR)
                append(&text, "; ", seq_text_rule_label(&facts->rules[r], a, sizeof(a)));
        break;
    case SEQ_STATE_MISMATCH:
        for (const seq_mismatch_t &m : result->fixity.mismatched)
            if (m.frame == number) {
                size_t bytes = seq_algorithms[run->sums.algorithm].bytes;
                append(&text, "; ", std::string("checksum expected ") +
                                        seq_sum_hex(run->manifest.entries[m.entry].digest, bytes, a) + ", found " +
                                        seq_sum_hex(seq_sums_digest(&run->sums, m.file), bytes, b));
            }
        break;
    case SEQ_STATE_REPEAT:
        for (const seq_repeat_t &r : result->fixity.repeated)
            if (r.first < number && number <= r.last)
                text = "the same picture as frame " + std::to_string(r.first);
        break;
    case SEQ_STATE_JUMP:
        for (const seq_invalid_t &v : result->timecode_invalid)
            for (const seq_range_t &r : v.frames)
                if (r.first <= number && number <= r.last)
                    text = "invalid time code";
        for (const seq_jump_t &j : result->jumps)
            if (j.frame == number)
                append(&text, "; ",
                       std::string(seq_step_field_words[j.field]) + " expected " +
                           seq_text_step_value(j.field, j.expected, &result->timecode, a, sizeof(a)) + ", found " +
                           seq_text_step_value(j.field, j.found, &result->timecode, b, sizeof(b)));
        for (const seq_outlier_t &o : result->outliers)
            if (o.first <= number && number <= o.last)
                append(&text, "; ",
                       std::string(seq_step_field_words[o.field]) + " off: found " +
                           seq_text_step_value(o.field, o.found, &result->timecode, a, sizeof(a)) + ", expected " +
                           seq_text_step_value(o.field, o.expected, &result->timecode, b, sizeof(b)));
        break;
    case SEQ_STATE_FORMAT:
        for (const seq_change_t &c : result->changes)
            for (const seq_range_t &r : c.frames)
                if (r.first <= number && number <= r.last)
                    seq_text_change(&c, &text);
        break;
    case SEQ_STATE_MISSING:
        text = "no file has this frame number";
        break;
    case SEQ_STATE_UNCHECKED:
        for (const seq_unchecked_t &u : result->unchecked)
            for (const seq_range_t &r : u.frames)
                if (r.first <= number && number <= r.last)
                    text = u.reason;
        break;
    default:
        break;
    }
    snprintf(buf, size, "%s", text.c_str());
    return buf;
}
