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

// A state that the findings give to a range of frame numbers.
struct mark_t {
    uint64_t first;
    uint64_t last;
    uint8_t  state;
};

// The marks of the findings that are kept as frame ranges rather than as a
// frame's own facts, by first frame.
std::vector<mark_t> range_marks(const seq_result_t *result)
{
    std::vector<mark_t> marks;
    for (const seq_jump_t &j : result->jumps)
        marks.push_back({j.frame, j.frame, SEQ_STATE_JUMP});
    // An outlier marks its own frames only: the frame after it continues
    // the run.
    for (const seq_outlier_t &o : result->outliers)
        marks.push_back({o.first, o.last, SEQ_STATE_JUMP});
    // A time code that does not exist is a time code fault like a jump.
    for (const seq_invalid_t &v : result->timecode_invalid)
        for (const seq_range_t &r : v.frames)
            marks.push_back({r.first, r.last, SEQ_STATE_JUMP});
    // The first frame of a repeat holds the picture; the others repeat it.
    for (const seq_repeat_t &r : result->fixity.repeated)
        marks.push_back({r.first + 1, r.last, SEQ_STATE_REPEAT});
    for (const seq_mismatch_t &m : result->fixity.mismatched)
        marks.push_back({m.frame, m.frame, SEQ_STATE_MISMATCH});
    for (const seq_unchecked_t &u : result->unchecked)
        for (const seq_range_t &r : u.frames)
            marks.push_back({r.first, r.last, SEQ_STATE_UNCHECKED});
    std::sort(marks.begin(), marks.end(), [](const mark_t &a, const mark_t &b) { return a.first < b.first; });
    return marks;
}

// Whether each failed-rule set of the facts holds a rule that counts.
void counted_sets(const seq_run_t *run, std::vector<bool> *rules, std::vector<bool> *profile)
{
    const seq_facts_t *facts = &run->facts;
    rules->assign(facts->rule_sets.size(), false);
    for (size_t s = 0; s < facts->rule_sets.size(); s++)
        for (uint16_t r : facts->rule_sets[s])
            if (seq_profile_rule_severity(run, &facts->rules[r]) == DPX_SEVERITY_ERROR)
                (*rules)[s] = true;
    profile->assign(facts->profile_sets.size(), false);
    for (size_t s = 0; s < facts->profile_sets.size() && facts->profile != nullptr; s++)
        for (uint16_t r : facts->profile_sets[s])
            if (facts->profile->rules[r].severity == DPX_SEVERITY_ERROR)
                (*profile)[s] = true;
}

// The state of a readable or unreadable frame from its own facts.
uint8_t frame_state(const seq_result_t *result, const seq_frame_t *frame, const std::vector<bool> &rules,
                    const std::vector<bool> &profile)
{
    if (frame->status != SEQ_FRAME_OK)
        return SEQ_STATE_UNREADABLE;
    if (seq_frame_is_truncated(frame))
        return SEQ_STATE_TRUNCATED;
    if (frame->profile < profile.size() && profile[frame->profile])
        return SEQ_STATE_PROFILE;
    if (frame->rules < rules.size() && rules[frame->rules])
        return SEQ_STATE_RULE;
    if (result->format != SEQ_NONE && frame->format != result->format)
        return SEQ_STATE_FORMAT;
    return SEQ_STATE_FINE;
}

void append(std::string *text, const char *separator, const std::string &part)
{
    if (!text->empty())
        *text += separator;
    *text += part;
}

} // namespace

void seq_state_build(const seq_run_t *run, const seq_result_t *result, seq_state_table_t *table)
{
    const std::vector<uint32_t>   &order = run->groups.order;
    const std::vector<seq_name_t> &names = run->groups.names;
    *table = seq_state_table_t();
    table->first = result->first;
    table->last = result->last;
    table->levels.resize(1);

    std::vector<bool> rules, profile;
    counted_sets(run, &rules, &profile);
    std::vector<mark_t> marks = range_marks(result);
    // The marks that cover the frame under way: a mark opens at its first
    // frame and is dropped once its last frame is passed.
    size_t              next_mark = 0;
    std::vector<mark_t> open;

    size_t i = result->group.begin, end = result->group.end;
    while (i < end) {
        uint64_t number = names[order[i]].number;
        uint8_t  state = frame_state(result, &run->frames[order[i]], rules, profile);
        size_t   next = i + 1;
        while (next < end && names[order[next]].number == number)
            next++;
        if (next - i > 1)
            state = std::max<uint8_t>(state, SEQ_STATE_DUPLICATE);
        while (next_mark < marks.size() && marks[next_mark].first <= number)
            open.push_back(marks[next_mark++]);
        open.erase(std::remove_if(open.begin(), open.end(), [&](const mark_t &m) { return m.last < number; }),
                   open.end());
        for (const mark_t &m : open)
            state = std::max(state, m.state);
        table_add(table, number, state);
        if (next < end && names[order[next]].number > number + 1)
            table_add(table, number + 1, SEQ_STATE_MISSING);
        i = next;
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
    case SEQ_STATE_PROFILE:
        for (uint16_t r : facts->profile_sets[frame->profile])
            if (facts->profile->rules[r].severity == DPX_SEVERITY_ERROR)
                append(&text, "; ", facts->profile->rules[r].id + ": " + facts->profile->rules[r].explanation);
        break;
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
