// seq_analyse.cpp - what is wrong with one sequence.
#include "seq_analyse.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "dpx_field.h"
#include "seq_fixity.h"
#include "seq_profile.h"
#include "seq_timecode.h"

namespace {

int64_t f_byte_order(const seq_format_t *f, int)   { return f->byte_order; }
int64_t f_width(const seq_format_t *f, int)        { return f->width; }
int64_t f_height(const seq_format_t *f, int)       { return f->height; }
int64_t f_orientation(const seq_format_t *f, int)  { return f->orientation; }
int64_t f_elements(const seq_format_t *f, int)     { return f->number_of_elements; }
int64_t f_convention(const seq_format_t *f, int)   { return f->convention; }
int64_t f_descriptor(const seq_format_t *f, int e) { return f->element[e - 1].descriptor; }
int64_t f_bit_depth(const seq_format_t *f, int e)  { return f->element[e - 1].bit_depth; }
int64_t f_packing(const seq_format_t *f, int e)    { return f->element[e - 1].packing; }
int64_t f_encoding(const seq_format_t *f, int e)   { return f->element[e - 1].encoding; }
int64_t f_transfer(const seq_format_t *f, int e)   { return f->element[e - 1].transfer; }
int64_t f_colorimetric(const seq_format_t *f, int e) { return f->element[e - 1].colorimetric; }
int64_t f_data_sign(const seq_format_t *f, int e)  { return f->element[e - 1].data_sign; }
int64_t f_offset(const seq_format_t *f, int e)     { return f->element[e - 1].offset_to_data; }

// Every field in which other differs from first, the sequence's first
// format.
void differences(const seq_format_t *first, const seq_format_t *other, std::vector<seq_difference_t> *out)
{
    int elements = first->number_of_elements < other->number_of_elements ? first->number_of_elements
                                                                          : other->number_of_elements;
    if (elements > 8)
        elements = 8;
    for (size_t i = 0; i < seq_format_field_count; i++) {
        const seq_format_field_t &field = seq_format_fields[i];
        if (!field.per_element) {
            if (field.get(first, 0) != field.get(other, 0))
                out->push_back({field.name, 0, field.get(other, 0), field.get(first, 0)});
            continue;
        }
        for (int e = 1; e <= elements; e++)
            if (field.get(first, e) != field.get(other, e))
                out->push_back({field.name, e, field.get(other, e), field.get(first, e)});
    }
}

// Adds frame number, of format, to the change of that format: one change
// per other format, found at once through index by its row. A format that
// differs only in what no report names (the writer behind a convention) is
// no change.
void add_change(const seq_run_t *run, seq_result_t *result, std::unordered_map<uint32_t, size_t> *index,
                uint32_t format, uint64_t number)
{
    auto found = index->emplace(format, result->changes.size());
    if (found.second) {
        seq_change_t change{format, {}, {}};
        differences(&run->facts.formats[result->format], &run->facts.formats[format], &change.fields);
        if (change.fields.empty())
            found.first->second = SIZE_MAX;
        else
            result->changes.push_back(std::move(change));
    }
    if (found.first->second != SIZE_MAX)
        seq_ranges_add(&result->changes[found.first->second].frames, number);
}

// The frames that count for the checks along the sequence: the first file
// of each number, readable.
struct counted_t {
    uint64_t           number;
    const seq_frame_t *frame;
};

// The unchecked frames of a sequence, one row per reason: rows are found by
// the frame's format and code first, then by the reason's words, which
// frames of different formats can share.
struct unchecked_index_t {
    std::unordered_map<uint64_t, size_t>    by_format;
    std::unordered_map<std::string, size_t> by_reason;
};

void add_unchecked(const seq_run_t *run, seq_result_t *result, unchecked_index_t *index, const seq_frame_t *frame,
                   uint64_t number)
{
    const uint64_t key = uint64_t(frame->format) << 8 | frame->unchecked;
    auto           found = index->by_format.find(key);
    if (found == index->by_format.end()) {
        char reason[256];
        seq_frame_unchecked_text(frame, &run->facts.formats[frame->format], reason, sizeof(reason));
        auto row = index->by_reason.emplace(reason, result->unchecked.size());
        if (row.second)
            result->unchecked.push_back({reason, 0, {}});
        found = index->by_format.emplace(key, row.first->second).first;
    }
    seq_unchecked_t &row = result->unchecked[found->second];
    row.count++;
    seq_ranges_add(&row.frames, number);
    result->unchecked_frames++;
}

// The value of a field when every frame that defines it (two at least)
// holds the same one; returns false otherwise. Values for which valid says
// no are passed over.
template <typename Get, typename Valid>
bool constant_value(const std::vector<counted_t> &frames, Get get, Valid valid, uint32_t *value)
{
    size_t defined = 0;
    for (const counted_t &c : frames) {
        uint32_t v = get(c.frame);
        if (v == DPX_UNDEFINED_U32 || !valid(v))
            continue;
        if (defined++ == 0)
            *value = v;
        else if (v != *value)
            return false;
    }
    return defined >= 2;
}

// A constant finding: the value and the frames that define it validly.
template <typename Get, typename Valid>
bool find_constant(const std::vector<counted_t> &frames, const char *name, Get get, Valid valid,
                   std::vector<seq_constant_t> *constants)
{
    uint32_t value = 0;
    if (!constant_value(frames, get, valid, &value))
        return false;
    seq_constant_t constant{name, value, {}};
    for (const counted_t &c : frames) {
        uint32_t v = get(c.frame);
        if (v != DPX_UNDEFINED_U32 && valid(v))
            seq_ranges_add(&constant.frames, c.number);
    }
    constants->push_back(constant);
    return true;
}

// The most frames in a row that can be off a run and still be outliers.
const size_t OUTLIER_MAX = 3;

// Each value that valid accepts must be the last value of its run advanced
// by the difference of their frame numbers: step(previous, frames_on,
// found, &expected) gives the expected value and whether found differs from
// it. One to three frames off the run, after which the run goes on, are one
// outlier; so are a first frame off a run of two or more after it and a
// last frame off the run before it. Any other difference is a jump: the run
// goes on from the value found. Returns the number of findings added.
template <typename Get, typename Valid, typename Step>
size_t find_steps(const std::vector<counted_t> &frames, const char *name, Get get, Valid valid, Step step,
                  std::vector<seq_jump_t> *jumps, std::vector<seq_outlier_t> *outliers)
{
    struct value_t {
        uint64_t number;
        uint32_t value;
    };
    std::vector<value_t> v;
    for (const counted_t &c : frames) {
        uint32_t found = get(c.frame);
        if (found != DPX_UNDEFINED_U32 && valid(found))
            v.push_back({c.number, found});
    }
    // True when v[to] is off the value v[from] leads to; expected is set.
    auto off = [&](size_t from, size_t to, uint32_t *expected) {
        return step(v[from].value, int64_t(v[to].number - v[from].number), v[to].value, expected);
    };
    size_t   count = 0, anchor = 0;
    uint32_t expected = 0;
    if (v.size() >= 3 && off(0, 1, &expected) && !off(1, 2, &expected)) {
        step(v[1].value, -int64_t(v[1].number - v[0].number), v[0].value, &expected);
        outliers->push_back({name, v[0].number, v[0].number, expected, v[0].value});
        count++;
        anchor = 1;
    }
    size_t i = anchor + 1;
    while (i < v.size()) {
        if (!off(anchor, i, &expected)) {
            anchor = i++;
            continue;
        }
        size_t back = 0; // the first frame on the run again
        for (size_t k = 1; k <= OUTLIER_MAX && i + k < v.size() && back == 0; k++) {
            uint32_t ignored;
            if (!off(anchor, i + k, &ignored))
                back = i + k;
        }
        if (back == 0 && i + 1 == v.size() && v.size() >= 3)
            back = v.size();
        if (back == 0) {
            jumps->push_back({name, v[i].number, expected, v[i].value});
            anchor = i++;
        } else {
            outliers->push_back({name, v[i].number, v[back - 1].number, expected, v[i].value});
            anchor = back;
            i = back + 1;
        }
        count++;
    }
    return count;
}

// The time code findings of a sequence in one reading.
struct timecode_judgement_t {
    std::vector<seq_invalid_t>  invalid;
    std::vector<seq_jump_t>     jumps;
    std::vector<seq_outlier_t>  outliers;
    std::vector<seq_constant_t> constants;
    uint64_t                    findings = 0; // frames with an invalid time code, jumps and outliers
};

// Invalid time codes wherever they are; then a constant value among the
// valid ones, or else at a known rate each valid time code must be the
// previous valid one advanced by the difference of their frame numbers.
void judge_timecodes(const std::vector<counted_t> &frames, const seq_timecode_mode_t &mode,
                     timecode_judgement_t *out)
{
    auto get = [](const seq_frame_t *f) { return f->timecode; };
    auto valid = [&](uint32_t v) { return seq_timecode_valid(v, &mode); };
    for (const counted_t &c : frames) {
        uint32_t code = c.frame->timecode;
        if (code == DPX_UNDEFINED_U32 || valid(code))
            continue;
        if (out->invalid.empty())
            out->invalid.push_back({code, 0, {}});
        out->invalid[0].count++;
        seq_ranges_add(&out->invalid[0].frames, c.number);
        out->findings++;
    }
    if (find_constant(frames, "timecode", get, valid, &out->constants) || mode.rate == 0)
        return;
    const uint32_t compared = seq_timecode_significant(&mode);
    auto step = [&](uint32_t previous, int64_t frames_on, uint32_t found, uint32_t *expected) {
        return seq_timecode_advance(previous, &mode, frames_on, expected) &&
               (*expected & compared) != (found & compared);
    };
    out->findings += find_steps(frames, "timecode", get, valid, step, &out->jumps, &out->outliers);
}

// Judges the time codes in every reading the sequence may have and keeps
// the one with the fewest findings (the likeliest on a tie).
void find_timecode_findings(const std::vector<counted_t> &frames, seq_result_t *result)
{
    seq_timecode_hint_t hint = {};
    for (const counted_t &c : frames) {
        if (c.frame->timecode != DPX_UNDEFINED_U32) {
            seq_timecode_hint_add(&hint, c.frame->timecode, result->timecode.rate);
            result->timecodes = true;
        }
    }
    seq_timecode_mode_t  modes[SEQ_READINGS_MAX];
    size_t               count = seq_timecode_readings(result->timecode.rate, &hint, modes);
    timecode_judgement_t best;
    for (size_t i = 0; i < count; i++) {
        timecode_judgement_t judgement;
        judge_timecodes(frames, modes[i], &judgement);
        if (i == 0 || judgement.findings < best.findings) {
            best = std::move(judgement);
            result->timecode = modes[i];
        }
        if (best.findings == 0)
            break;
    }
    result->timecode_invalid = std::move(best.invalid);
    result->jumps = std::move(best.jumps);
    result->outliers = std::move(best.outliers);
    result->constants = std::move(best.constants);
}

// Frames between two looks at the driver's stop request: a long sequence
// ends within a few milliseconds of it.
const size_t STOP_EVERY = 16384;

bool analyse_stopped(const seq_run_t *run)
{
    return run->stop != nullptr && run->stop->load(std::memory_order_relaxed);
}

} // namespace

// The keys' names and kinds are the header library's.
#define KEY(id, get) {dpx_format_keys[id].name, dpx_format_keys[id].element, get}
const seq_format_field_t seq_format_fields[] = {
    KEY(DPX_FORMAT_BYTE_ORDER, f_byte_order),
    KEY(DPX_FORMAT_WIDTH, f_width),
    KEY(DPX_FORMAT_HEIGHT, f_height),
    KEY(DPX_FORMAT_ORIENTATION, f_orientation),
    KEY(DPX_FORMAT_NUMBER_OF_ELEMENTS, f_elements),
    KEY(DPX_FORMAT_CONVENTION, f_convention),
    KEY(DPX_FORMAT_DESCRIPTOR, f_descriptor),
    KEY(DPX_FORMAT_BIT_DEPTH, f_bit_depth),
    KEY(DPX_FORMAT_PACKING, f_packing),
    KEY(DPX_FORMAT_ENCODING, f_encoding),
    KEY(DPX_FORMAT_TRANSFER, f_transfer),
    KEY(DPX_FORMAT_COLORIMETRIC, f_colorimetric),
    KEY(DPX_FORMAT_DATA_SIGN, f_data_sign),
    KEY(DPX_FORMAT_OFFSET_TO_DATA, f_offset),
};
#undef KEY
static_assert(sizeof(seq_format_fields) / sizeof(seq_format_fields[0]) == DPX_FORMAT_KEY_COUNT,
              "every key of the frame format, in its order");
const size_t seq_format_field_count = sizeof(seq_format_fields) / sizeof(seq_format_fields[0]);

void seq_ranges_add(seq_ranges_t *ranges, uint64_t number)
{
    if (!ranges->empty() && (ranges->back().last == number || ranges->back().last + 1 == number))
        ranges->back().last = number;
    else
        ranges->push_back({number, number});
}

bool seq_frame_is_truncated(const seq_frame_t *frame)
{
    return frame->status == SEQ_FRAME_OK && frame->needed != 0 && frame->size < frame->needed;
}

bool seq_frame_is_unchecked(const seq_frame_t *frame)
{
    return frame->status == SEQ_FRAME_OK && frame->needed == 0;
}

void seq_analyse(const seq_run_t *run, const seq_group_t &group, seq_result_t *result)
{
    const std::vector<uint32_t>   &order = run->groups.order;
    const std::vector<seq_name_t> &names = run->groups.names;
    *result = seq_result_t();
    result->group = group;
    result->first = names[order[group.begin]].number;
    result->last = names[order[group.end - 1]].number;
    result->count = group.end - group.begin;
    result->format = SEQ_NONE;

    std::vector<counted_t> counted;
    std::unordered_map<uint32_t, size_t> change_index; // format -> row of changes
    unchecked_index_t      unchecked_index;
    std::vector<uint32_t> rule_rows(run->facts.rules.size(), SEQ_NONE); // rule -> row of rules_failed
    seq_profile_tally_t    profile_tally;
    seq_profile_tally_init(run, &profile_tally);
    for (size_t i = group.begin; i < group.end; i++) {
        if ((i - group.begin) % STOP_EVERY == 0 && analyse_stopped(run))
            return;
        uint32_t           file = order[i];
        uint64_t           number = names[file].number;
        const seq_frame_t *frame = &run->frames[file];
        if (i > group.begin) {
            uint64_t previous = names[order[i - 1]].number;
            if (number == previous) {
                // A duplicate: listed, and otherwise the first file counts.
                if (result->duplicates.empty() || result->duplicates.back().frame != number)
                    result->duplicates.push_back({number, {order[i - 1]}});
                result->duplicates.back().files.push_back(file);
                continue;
            }
            if (number > previous + 1)
                result->missing.push_back({previous + 1, number - 1});
        }
        if (frame->status == SEQ_FRAME_CHANGING) {
            result->still_changing.push_back({number, file});
            continue;
        }
        if (frame->status != SEQ_FRAME_OK) {
            result->unreadable.push_back({number, file});
            continue;
        }
        if (seq_frame_is_truncated(frame))
            result->truncated.push_back({number, file});
        else if (seq_frame_is_unchecked(frame))
            add_unchecked(run, result, &unchecked_index, frame, number);
        counted.push_back({number, frame});
        if (result->timecode.rate == 0)
            result->timecode.rate = frame->rate;

        if (result->format == SEQ_NONE) {
            result->format = frame->format;
        } else if (frame->format != result->format) {
            add_change(run, result, &change_index, frame->format, number);
        }

        for (uint16_t rule : run->facts.rule_sets[frame->rules]) {
            if (rule_rows[rule] == SEQ_NONE) {
                rule_rows[rule] = uint32_t(result->rules_failed.size());
                result->rules_failed.push_back({rule, 0, {}});
            }
            seq_rule_count_t &row = result->rules_failed[rule_rows[rule]];
            row.count++;
            seq_ranges_add(&row.frames, number);
        }
        seq_profile_count(run, frame, number, &profile_tally, result);
    }
    // The rules in the order the checker judges them, whichever frame
    // failed them first.
    std::sort(result->rules_failed.begin(), result->rules_failed.end(),
              [&](const seq_rule_count_t &a, const seq_rule_count_t &b) {
                  const seq_rule_t &ra = run->facts.rules[a.rule], &rb = run->facts.rules[b.rule];
                  if (ra.position != rb.position)
                      return ra.position < rb.position;
                  if (ra.name != rb.name)
                      return ra.name < rb.name;
                  return ra.element < rb.element;
              });

    if (analyse_stopped(run))
        return;
    find_timecode_findings(counted, result);
    auto position = [](const seq_frame_t *f) { return f->frame_position; };
    auto any = [](uint32_t) { return true; };
    auto step = [](uint32_t previous, int64_t frames_on, uint32_t found, uint32_t *expected) {
        *expected = uint32_t(int64_t(previous) + frames_on);
        return *expected != found;
    };
    if (!find_constant(counted, "frame_position", position, any, &result->constants))
        find_steps(counted, "frame_position", position, any, step, &result->jumps, &result->outliers);

    result->problems = result->missing.size() + result->duplicates.size() + result->unreadable.size() +
                       result->truncated.size() + result->changes.size() + result->timecode_invalid.size() +
                       result->jumps.size() + result->outliers.size() + result->still_changing.size();
    if (run->strict)
        result->problems += result->constants.size() + result->unchecked.size();
    result->problems += seq_profile_finish(run, &profile_tally, result); // the failed rules that are errors

    seq_fixity_analyse(run, group, &result->fixity);
    result->problems += result->fixity.problems;
}

uint64_t seq_analyse_folder_problems(const seq_run_t *run)
{
    return run->strict ? run->files.others.size() + run->groups.versions.size() : 0;
}

uint64_t seq_analyse_run_problems(const seq_run_t *run, const std::vector<seq_result_t> &results)
{
    uint64_t problems = run->files.not_checked.size() + seq_fixity_orphans(run) + seq_analyse_folder_problems(run);
    for (const seq_result_t &r : results)
        problems += r.problems;
    return problems;
}

bool seq_frame_not_read(const seq_frame_t *f)
{
    return f->status == SEQ_FRAME_OPEN_FAILED || f->status == SEQ_FRAME_READ_FAILED ||
           f->status == SEQ_FRAME_NOT_REGULAR || f->status == SEQ_FRAME_REPLACED || f->status == SEQ_FRAME_CHANGED;
}

void seq_result_fixity_only(const seq_run_t *run, seq_result_t *result)
{
    seq_result_t kept{};
    kept.group = result->group;
    kept.first = result->first;
    kept.last = result->last;
    kept.count = result->count;
    kept.format = result->format;
    kept.timecode = result->timecode;
    kept.timecodes = result->timecodes;
    for (const seq_damaged_t &d : result->unreadable)
        if (seq_frame_not_read(&run->frames[d.file]))
            kept.unreadable.push_back(d);
    kept.still_changing = result->still_changing; // no checksum vouches for them either
    // Repeated pictures are a finding about the sequence, not about fixity.
    kept.fixity = std::move(result->fixity);
    kept.fixity.repeated.clear();
    kept.fixity.problems = kept.fixity.mismatched.size() + kept.fixity.missing.size() + kept.fixity.unlisted.size();
    kept.unchecked_frames = 0;
    kept.problems = kept.unreadable.size() + kept.still_changing.size() + kept.fixity.problems;
    *result = std::move(kept);
}
