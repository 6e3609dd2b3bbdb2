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
                out->push_back({field.key, field.name, 0, field.get(other, 0), field.get(first, 0)});
            continue;
        }
        for (int e = 1; e <= elements; e++)
            if (field.get(first, e) != field.get(other, e))
                out->push_back({field.key, field.name, e, field.get(other, e), field.get(first, e)});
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
bool find_constant(const std::vector<counted_t> &frames, seq_step_field_t name, Get get, Valid valid,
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
size_t find_steps(const std::vector<counted_t> &frames, seq_step_field_t name, Get get, Valid valid, Step step,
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
    if (find_constant(frames, SEQ_STEP_TIMECODE, get, valid, &out->constants) || mode.rate == 0)
        return;
    const uint32_t compared = seq_timecode_significant(&mode);
    auto step = [&](uint32_t previous, int64_t frames_on, uint32_t found, uint32_t *expected) {
        return seq_timecode_advance(previous, &mode, frames_on, expected) &&
               (*expected & compared) != (found & compared);
    };
    out->findings += find_steps(frames, SEQ_STEP_TIMECODE, get, valid, step, &out->jumps, &out->outliers);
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

// What the passes of the analysis share: their inputs and what an earlier
// pass hands on to a later one.
struct analysis_t {
    const seq_run_t       *run;
    const seq_group_t     *group;
    std::vector<counted_t> counted; // by the frame walk, for the passes along the sequence
    seq_profile_tally_t    profile; // by the frame walk, for the profile's pass
};

// The frame walk: missing and duplicate numbers, damaged and unchecked
// frames, other formats, and the failed rules of each counted frame.
void pass_frames(analysis_t *a, seq_result_t *result)
{
    const seq_run_t               *run = a->run;
    const seq_group_t             &group = *a->group;
    const std::vector<uint32_t>   &order = run->groups.order;
    const std::vector<seq_name_t> &names = run->groups.names;
    std::vector<counted_t>        &counted = a->counted;
    std::unordered_map<uint32_t, size_t> change_index; // format -> row of changes
    unchecked_index_t      unchecked_index;
    std::vector<uint32_t> rule_rows(run->facts.rules.size(), SEQ_NONE); // rule -> row of rules_failed
    seq_profile_tally_init(run, &a->profile);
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
        seq_profile_count(run, frame, number, &a->profile, result);
    }
}

// The rules in the order the checker judges them, whichever frame failed
// them first.
void pass_rule_order(analysis_t *a, seq_result_t *result)
{
    const seq_run_t *run = a->run;
    std::sort(result->rules_failed.begin(), result->rules_failed.end(),
              [&](const seq_rule_count_t &x, const seq_rule_count_t &y) {
                  const seq_rule_t &rx = run->facts.rules[x.rule], &ry = run->facts.rules[y.rule];
                  if (rx.position != ry.position)
                      return rx.position < ry.position;
                  if (rx.name != ry.name)
                      return rx.name < ry.name;
                  return rx.element < ry.element;
              });
}

void pass_timecodes(analysis_t *a, seq_result_t *result)
{
    find_timecode_findings(a->counted, result);
}

// A frame position must advance by the difference of the frame numbers.
void pass_frame_positions(analysis_t *a, seq_result_t *result)
{
    auto position = [](const seq_frame_t *f) { return f->frame_position; };
    auto any = [](uint32_t) { return true; };
    auto step = [](uint32_t previous, int64_t frames_on, uint32_t found, uint32_t *expected) {
        *expected = uint32_t(int64_t(previous) + frames_on);
        return *expected != found;
    };
    if (!find_constant(a->counted, SEQ_STEP_FRAME_POSITION, position, any, &result->constants))
        find_steps(a->counted, SEQ_STEP_FRAME_POSITION, position, any, step, &result->jumps, &result->outliers);
}

void pass_profile(analysis_t *a, seq_result_t *result)
{
    seq_profile_finish(a->run, &a->profile, result);
}

void pass_fixity(analysis_t *a, seq_result_t *result)
{
    seq_fixity_analyse(a->run, *a->group, &result->fixity);
}

// Appends a finding; its severity is error when it counts and warning when
// not, unless a rule gives its own.
seq_finding_t *add_finding(seq_result_t *result, seq_finding_kind_t kind, size_t row, uint64_t first, uint64_t last,
                           bool counted)
{
    seq_finding_t f{};
    f.kind = kind;
    f.field = SEQ_STEP_TIMECODE;
    f.counted = counted;
    f.severity = counted ? DPX_SEVERITY_ERROR : DPX_SEVERITY_WARNING;
    f.row = uint32_t(row);
    f.first = first;
    f.last = last;
    result->findings.push_back(f);
    return &result->findings.back();
}

// The first and the last frame of ranges (0 for none).
seq_range_t span(const seq_ranges_t &ranges)
{
    return ranges.empty() ? seq_range_t{0, 0} : seq_range_t{ranges.front().first, ranges.back().last};
}

// The findings of the typed lists, in report order, each judged here once
// whether it counts; the sequence's problems are those that do.
void build_findings(const seq_run_t *run, seq_result_t *r)
{
    r->findings.clear();
    for (size_t i = 0; i < r->missing.size(); i++)
        add_finding(r, SEQ_FINDING_MISSING, i, r->missing[i].first, r->missing[i].last, true);
    for (size_t i = 0; i < r->duplicates.size(); i++)
        add_finding(r, SEQ_FINDING_DUPLICATE, i, r->duplicates[i].frame, r->duplicates[i].frame, true);
    const std::pair<const std::vector<seq_damaged_t> *, seq_finding_kind_t> damaged[] = {
        {&r->unreadable, SEQ_FINDING_UNREADABLE},
        {&r->truncated, SEQ_FINDING_TRUNCATED},
        {&r->still_changing, SEQ_FINDING_STILL_CHANGING},
    };
    for (const auto &[list, kind] : damaged)
        for (size_t i = 0; i < list->size(); i++)
            add_finding(r, kind, i, (*list)[i].frame, (*list)[i].frame, true);
    for (size_t i = 0; i < r->unchecked.size(); i++) {
        seq_range_t s = span(r->unchecked[i].frames);
        add_finding(r, SEQ_FINDING_UNCHECKED, i, s.first, s.last, run->strict);
    }
    for (size_t i = 0; i < r->changes.size(); i++) {
        seq_range_t s = span(r->changes[i].frames);
        add_finding(r, SEQ_FINDING_CHANGE, i, s.first, s.last, true);
    }
    for (size_t i = 0; i < r->timecode_invalid.size(); i++) {
        seq_range_t s = span(r->timecode_invalid[i].frames);
        add_finding(r, SEQ_FINDING_TIMECODE_INVALID, i, s.first, s.last, true)->found = r->timecode_invalid[i].first_value;
    }
    for (size_t i = 0; i < r->jumps.size(); i++) {
        const seq_jump_t &j = r->jumps[i];
        seq_finding_t    *f = add_finding(r, SEQ_FINDING_JUMP, i, j.frame, j.frame, true);
        f->field = j.field;
        f->expected = j.expected;
        f->found = j.found;
    }
    for (size_t i = 0; i < r->outliers.size(); i++) {
        const seq_outlier_t &o = r->outliers[i];
        seq_finding_t       *f = add_finding(r, SEQ_FINDING_OUTLIER, i, o.first, o.last, true);
        f->field = o.field;
        f->expected = o.expected;
        f->found = o.found;
    }
    for (size_t i = 0; i < r->constants.size(); i++) {
        const seq_constant_t &c = r->constants[i];
        seq_range_t           s = span(c.frames);
        seq_finding_t        *f = add_finding(r, SEQ_FINDING_CONSTANT, i, s.first, s.last, run->strict);
        f->field = c.field;
        f->found = c.value;
    }
    // A failed rule counts when its severity is error: a checker rule's
    // comes from the profile, or without one from --strict.
    for (size_t i = 0; i < r->rules_failed.size(); i++) {
        seq_range_t    s = span(r->rules_failed[i].frames);
        dpx_severity_t severity = seq_profile_rule_severity(run, &run->facts.rules[r->rules_failed[i].rule]);
        add_finding(r, SEQ_FINDING_RULE, i, s.first, s.last, severity == DPX_SEVERITY_ERROR)->severity = severity;
    }
    if (const dpx_profile_t *profile = run->facts.profile) {
        for (size_t i = 0; i < r->profile_failed.size(); i++) {
            seq_range_t    s = span(r->profile_failed[i].frames);
            dpx_severity_t severity = profile->rules[r->profile_failed[i].rule].severity;
            add_finding(r, SEQ_FINDING_PROFILE_FAILED, i, s.first, s.last, severity == DPX_SEVERITY_ERROR)->severity =
                severity;
        }
        // A rule that could not be judged counts only with --strict.
        for (size_t i = 0; i < r->profile_undecided.size(); i++) {
            seq_range_t    s = span(r->profile_undecided[i].frames);
            dpx_severity_t severity = profile->rules[seq_profile_entry_rule(r->profile_undecided[i].rule)].severity;
            add_finding(r, SEQ_FINDING_PROFILE_UNDECIDED, i, s.first, s.last,
                        run->strict && severity == DPX_SEVERITY_ERROR)
                ->severity = severity;
        }
    }
    const seq_fixity_t *x = &r->fixity;
    for (size_t i = 0; i < x->mismatched.size(); i++)
        add_finding(r, SEQ_FINDING_CHECKSUM_MISMATCH, i, x->mismatched[i].frame, x->mismatched[i].frame, true);
    for (size_t i = 0; i < x->missing.size(); i++) {
        uint64_t number = run->manifest.entries[x->missing[i]].number;
        add_finding(r, SEQ_FINDING_CHECKSUM_MISSING, i, number, number, true);
    }
    for (size_t i = 0; i < x->unlisted.size(); i++) {
        uint64_t number = run->groups.names[x->unlisted[i]].number;
        add_finding(r, SEQ_FINDING_CHECKSUM_UNLISTED, i, number, number, true);
    }
    // Repeated pictures are allowed by --allow-repeats.
    for (size_t i = 0; i < x->repeated.size(); i++)
        add_finding(r, SEQ_FINDING_REPEAT, i, x->repeated[i].first, x->repeated[i].last, !run->allow_repeats);
    r->problems = seq_findings_problems(r->findings);
}

void pass_findings(analysis_t *a, seq_result_t *result)
{
    build_findings(a->run, result);
}

// The passes of the analysis, run in this order: each takes what those
// before it found.
struct pass_t {
    const char *name;
    void (*run)(analysis_t *a, seq_result_t *result);
};
const pass_t passes[] = {
    {"frames", pass_frames},
    {"rule order", pass_rule_order},
    {"time codes", pass_timecodes},
    {"frame positions", pass_frame_positions},
    {"profile", pass_profile},
    {"checksums", pass_fixity},
    {"findings", pass_findings},
};

} // namespace

// The keys' names and kinds are the header library's.
#define KEY(id, get) {id, dpx_format_keys[id].name, dpx_format_keys[id].element, get}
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
    analysis_t analysis{run, &group, {}, {}};
    for (const pass_t &pass : passes) {
        if (analyse_stopped(run))
            return; // the result is incomplete
        pass.run(&analysis, result);
    }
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
    build_findings(run, &kept);
    *result = std::move(kept);
}

void seq_analyse_since(const seq_run_t *run, seq_result_t *result)
{
    seq_findings_t *findings = &result->findings;
    auto            is_since = [](const seq_finding_t &f) {
        return f.kind >= SEQ_FINDING_SINCE_FIRST && f.kind <= SEQ_FINDING_SINCE_LAST;
    };
    findings->erase(std::remove_if(findings->begin(), findings->end(), is_since), findings->end());
    for (int kind = SEQ_SINCE_ADDED; kind <= SEQ_SINCE_KINDS; kind++) {
        const seq_ranges_t &ranges = result->since.frames[kind - 1];
        for (size_t i = 0; i < ranges.size(); i++)
            add_finding(result, seq_finding_kind_t(SEQ_FINDING_SINCE_FIRST + kind - SEQ_SINCE_ADDED), i,
                        ranges[i].first, ranges[i].last, kind == SEQ_SINCE_CONTENT || run->strict);
    }
    // Into their place in kind order, before the checksums' findings.
    std::stable_sort(findings->begin(), findings->end(),
                     [](const seq_finding_t &a, const seq_finding_t &b) { return a.kind < b.kind; });
    result->problems = seq_findings_problems(*findings);
}
