// seq_analyse.cpp - what is wrong with one sequence.
#include "seq_analyse.h"

#include <algorithm>
#include <unordered_map>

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

// One field difference of a format against the sequence's first format.
struct difference_t {
    const char *field;
    int         element;
    int64_t     value;
};

void differences(const seq_format_t *first, const seq_format_t *other, std::vector<difference_t> *out)
{
    int elements = first->number_of_elements < other->number_of_elements ? first->number_of_elements
                                                                          : other->number_of_elements;
    if (elements > 8)
        elements = 8;
    for (size_t i = 0; i < seq_format_field_count; i++) {
        const seq_format_field_t &field = seq_format_fields[i];
        if (!field.per_element) {
            if (field.get(first, 0) != field.get(other, 0))
                out->push_back({field.name, 0, field.get(other, 0)});
            continue;
        }
        for (int e = 1; e <= elements; e++)
            if (field.get(first, e) != field.get(other, e))
                out->push_back({field.name, e, field.get(other, e)});
    }
}

void add_change(seq_result_t *result, const difference_t &d, uint64_t number)
{
    for (seq_change_t &c : result->changes) {
        if (c.field == d.field && c.element == d.element && c.value == d.value) {
            seq_ranges_add(&c.frames, number);
            return;
        }
    }
    result->changes.push_back({d.field, d.element, d.value, {}});
    seq_ranges_add(&result->changes.back().frames, number);
}

// The frames that count for the checks along the sequence: the first file
// of each number, readable.
struct counted_t {
    uint64_t           number;
    const seq_frame_t *frame;
};

// A stepping field: the time code or the frame position.
struct step_field_t {
    const char *name;
    uint32_t (*get)(const seq_frame_t *frame);
};

uint32_t get_timecode(const seq_frame_t *f)       { return f->timecode; }
uint32_t get_frame_position(const seq_frame_t *f) { return f->frame_position; }

const step_field_t step_fields[] = {
    {"timecode", get_timecode},
    {"frame_position", get_frame_position},
};

// The value of a field when every frame that defines it (two at least)
// holds the same one; returns false otherwise.
bool constant_value(const std::vector<counted_t> &frames, const step_field_t &field, uint32_t *value)
{
    size_t defined = 0;
    for (const counted_t &c : frames) {
        uint32_t v = field.get(c.frame);
        if (v == DPX_UNDEFINED_U32)
            continue;
        if (defined++ == 0)
            *value = v;
        else if (v != *value)
            return false;
    }
    return defined >= 2;
}

// Each defined value must be the previous defined one advanced by the
// difference of their frame numbers. A time code that does not exist at the
// rate is a jump, and the one before it stays the reference.
void find_jumps(const std::vector<counted_t> &frames, const step_field_t &field, uint8_t rate,
                seq_result_t *result)
{
    bool     timecode = field.get == get_timecode;
    bool     have = false;
    uint32_t previous = 0;
    uint64_t previous_number = 0;
    for (const counted_t &c : frames) {
        uint32_t found = field.get(c.frame);
        if (found == DPX_UNDEFINED_U32)
            continue;
        int64_t frames_on = int64_t(c.number - previous_number);
        bool    valid = true;
        if (timecode) {
            int64_t ignored;
            valid = seq_timecode_to_frames(found, rate, seq_timecode_is_drop(found), &ignored);
        }
        if (have) {
            uint32_t expected = 0;
            bool     same;
            if (timecode) {
                seq_timecode_advance(previous, rate, frames_on, &expected);
                uint32_t compared = seq_timecode_significant(rate);
                same = (expected & compared) == (found & compared);
            } else {
                expected = uint32_t(previous + uint64_t(frames_on));
                same = expected == found;
            }
            if (!same)
                result->jumps.push_back({field.name, c.number, expected, found});
        }
        if (valid) {
            have = true;
            previous = found;
            previous_number = c.number;
        }
    }
}

} // namespace

const seq_format_field_t seq_format_fields[] = {
    {"byte_order", false, f_byte_order},
    {"width", false, f_width},
    {"height", false, f_height},
    {"orientation", false, f_orientation},
    {"number_of_elements", false, f_elements},
    {"convention", false, f_convention},
    {"descriptor", true, f_descriptor},
    {"bit_depth", true, f_bit_depth},
    {"packing", true, f_packing},
    {"encoding", true, f_encoding},
    {"transfer", true, f_transfer},
    {"colorimetric", true, f_colorimetric},
    {"data_sign", true, f_data_sign},
    {"offset_to_data", true, f_offset},
};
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
    std::unordered_map<uint32_t, std::vector<difference_t>> format_differences;
    std::vector<uint32_t> rule_rows(run->facts.rules.size(), SEQ_NONE); // rule -> row of rules_failed
    for (size_t i = group.begin; i < group.end; i++) {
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
        if (frame->status != SEQ_FRAME_OK) {
            result->unreadable.push_back({number, file});
            continue;
        }
        if (seq_frame_is_truncated(frame))
            result->truncated.push_back({number, file});
        counted.push_back({number, frame});
        if (result->rate == 0)
            result->rate = frame->rate;

        if (result->format == SEQ_NONE) {
            result->format = frame->format;
        } else if (frame->format != result->format) {
            auto found = format_differences.find(frame->format);
            if (found == format_differences.end()) {
                found = format_differences.emplace(frame->format, std::vector<difference_t>()).first;
                differences(&run->facts.formats[result->format], &run->facts.formats[frame->format], &found->second);
            }
            for (const difference_t &d : found->second)
                add_change(result, d, number);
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

    for (const step_field_t &field : step_fields) {
        uint32_t value = 0;
        if (constant_value(counted, field, &value)) {
            seq_constant_t constant{field.name, value, {}};
            for (const counted_t &c : counted)
                if (field.get(c.frame) != DPX_UNDEFINED_U32)
                    seq_ranges_add(&constant.frames, c.number);
            result->constants.push_back(constant);
        } else if (field.get != get_timecode || result->rate != 0) {
            find_jumps(counted, field, result->rate, result);
        }
    }

    result->problems = result->missing.size() + result->duplicates.size() + result->unreadable.size() +
                       result->truncated.size() + result->changes.size() + result->jumps.size();
    if (run->strict)
        result->problems += result->rules_failed.size() + result->constants.size();
}
