// dpx_profile_judge.cpp - judging a frame against a profile's rules, and
// the value each rule found, as its failure message shows it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dpx_profile_internal.h"

namespace {

// The bytes of a field in a header, which keeps every field at its file
// offset (an element field at its offset in the element's entry); element
// 1..8 for element fields.
const uint8_t *field_bytes(const DPX_HEADER *h, const dpx_field_t &f, int element)
{
    if (f.element)
        return reinterpret_cast<const uint8_t *>(&h->image_information.data_structure[element - 1]) + f.offset;
    return reinterpret_cast<const uint8_t *>(h) + f.offset;
}

// A number field's value; false when all its bits are set (undefined).
bool field_number(const uint8_t *p, dpx_field_type_t type, double *value)
{
    switch (type) {
    case DPX_FIELD_U8: *value = *p; return *p != 0xFF;
    case DPX_FIELD_U16: { uint16_t v; memcpy(&v, p, 2); *value = v; return v != 0xFFFF; }
    case DPX_FIELD_U32: { uint32_t v; memcpy(&v, p, 4); *value = v; return v != DPX_UNDEFINED_U32; }
    default: { float v; memcpy(&v, p, 4); *value = v; return dpx_float_bits(v) != DPX_UNDEFINED_U32; }
    }
}

// ---- judging ----

// The match limits, so that no pattern takes more than a few milliseconds
// on a header's text however it backtracks: a step of the JIT's code takes
// about 8 ns, one of the interpreter about 40 ns (measured on the patterns
// that backtrack worst, a 99-character text).
const uint32_t MATCH_LIMIT_JIT    = 500000;
const uint32_t MATCH_LIMIT_NO_JIT = 100000;
const size_t   JIT_STACK_START    = 32 * 1024;
const size_t   JIT_STACK_MAX      = 1024 * 1024;

struct reason_row_t {
    int         code; // PCRE2's error code
    uint8_t     reason;
    const char *text;
};
const reason_row_t reason_rows[] = {
    {PCRE2_ERROR_MATCHLIMIT, DPX_REASON_MATCH_LIMIT, "the pattern exceeded the match limit"},
    {PCRE2_ERROR_DEPTHLIMIT, DPX_REASON_DEPTH_LIMIT, "the pattern exceeded the depth limit"},
    {PCRE2_ERROR_HEAPLIMIT, DPX_REASON_HEAP_LIMIT, "the pattern exceeded the heap limit"},
    {PCRE2_ERROR_JIT_STACKLIMIT, DPX_REASON_JIT_STACK, "the pattern exceeded the JIT stack"},
    {0, DPX_REASON_OTHER, "the pattern could not be matched"}, // any other code
};

// Matching needs scratch memory and a JIT stack; each thread keeps its own.
struct match_scratch_t {
    pcre2_match_data    *data = pcre2_match_data_create(1, nullptr);
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack     *stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
    match_scratch_t() { pcre2_jit_stack_assign(context, nullptr, stack); }
    ~match_scratch_t()
    {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
    }
};

// PASSED, FAILED, or UNDECIDED with *reason set.
uint8_t regex_judge(const dpx_profile_regex_t *regex, const char *text, size_t length, uint8_t *reason)
{
    thread_local match_scratch_t scratch;
    pcre2_set_match_limit(scratch.context, regex->jit ? MATCH_LIMIT_JIT : MATCH_LIMIT_NO_JIT);
    int rc = pcre2_match(regex->code, reinterpret_cast<PCRE2_SPTR>(text), length, 0, 0, scratch.data, scratch.context);
    if (rc >= 0)
        return DPX_PROFILE_PASSED;
    if (rc == PCRE2_ERROR_NOMATCH)
        return DPX_PROFILE_FAILED;
    const reason_row_t *row = reason_rows;
    while (row->code != 0 && row->code != rc)
        row++;
    *reason = row->reason;
    return DPX_PROFILE_UNDECIDED;
}

bool number_in(double value, const std::vector<double> &list, bool r32)
{
    for (double v : list)
        if (r32 ? float(v) == float(value) : v == value)
            return true;
    return false;
}

// Every non-empty line of the user data (up to its first NUL) starts with
// prefix; lines end at LF, CR LF or CR. No user data passes. The first line
// that does not start so is put in *line when it is given.
bool lines_start_with(const DPX_HEADER *h, const dpx_profile_frame_t *frame, const std::string &prefix,
                      std::string *line = nullptr)
{
    uint32_t length = h->file_information.user_defined_header_length;
    const uint8_t *data = h->user_defined_data.data;
    if (data == nullptr || length == DPX_UNDEFINED_U32 || length <= DPX_USER_ID_SIZE ||
        frame->loaded <= DPX_HEADER_SIZE + DPX_USER_ID_SIZE)
        return true;
    size_t size = std::min<size_t>(length - DPX_USER_ID_SIZE, frame->loaded - DPX_HEADER_SIZE - DPX_USER_ID_SIZE);
    const char *text = reinterpret_cast<const char *>(data);
    size = strnlen(text, size);
    for (size_t begin = 0; begin < size;) {
        size_t end = begin;
        while (end < size && text[end] != '\n' && text[end] != '\r')
            end++;
        if (end > begin && (end - begin < prefix.size() || memcmp(text + begin, prefix.data(), prefix.size()) != 0)) {
            if (line != nullptr)
                line->assign(text + begin, end - begin);
            return false;
        }
        begin = end + 1;
    }
    return true;
}

bool judge_field(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const dpx_profile_frame_t *frame)
{
    // DPX_PROFILE_FIELD_MATCH is judged by judge().
    const dpx_field_t &f = profile_field_row(rule.field);
    if (f.type == DPX_FIELD_USER_DATA)
        return lines_start_with(h, frame, rule.texts[0]);
    const uint8_t *p = field_bytes(h, f, rule.element);
    if (f.type == DPX_FIELD_TEXT) {
        const char *text = reinterpret_cast<const char *>(p);
        size_t      length = strnlen(text, f.width);
        switch (rule.kind) {
        case DPX_PROFILE_FIELD_REQUIRED:
            for (size_t i = 0; i < length; i++)
                if (uint8_t(text[i]) > 0x20 && uint8_t(text[i]) != 0x7F)
                    return true;
            return false;
        case DPX_PROFILE_FIELD_ASCII:
            for (size_t i = 0; i < length; i++)
                if (uint8_t(text[i]) < 0x20 || uint8_t(text[i]) > 0x7E)
                    return false;
            return true;
        case DPX_PROFILE_FIELD_EQUALS_NAME:
            return strlen(frame->file_name) == length && memcmp(frame->file_name, text, length) == 0;
        case DPX_PROFILE_FIELD_EQUALS:
        case DPX_PROFILE_FIELD_VALUES:
            for (const std::string &v : rule.texts)
                if (v.size() == length && memcmp(v.data(), text, length) == 0)
                    return true;
            return false;
        case DPX_PROFILE_FIELD_DATE: return dpx_profile_date_valid(text, f.width, rule.date);
        default: return true;
        }
    }
    double value;
    bool   defined = field_number(p, f.type, &value);
    if (rule.timecode)
        value = double(uint32_t(value) & DPX_PROFILE_TIMECODE_DIGITS);
    switch (rule.kind) {
    case DPX_PROFILE_FIELD_REQUIRED: return defined;
    case DPX_PROFILE_FIELD_EQUALS:
    case DPX_PROFILE_FIELD_VALUES: return number_in(value, rule.numbers, f.type == DPX_FIELD_R32);
    case DPX_PROFILE_FIELD_MIN: return defined ? value >= rule.numbers[0] : !rule.required;
    case DPX_PROFILE_FIELD_MAX: return defined ? value <= rule.numbers[0] : !rule.required;
    default: return true;
    }
}

// The state of one rule; *reason is set when it is UNDECIDED.
uint8_t judge(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const DPX_HEADER_READ_INFO *info,
              const dpx_profile_frame_t *frame, uint8_t *reason)
{
    bool ok;
    switch (rule.kind) {
    case DPX_PROFILE_FORMAT: {
        const profile_format_key_t &key = profile_format_keys[rule.field];
        ok = number_in(double(key.get(h, info, rule.element)), rule.numbers, false);
        break;
    }
    case DPX_PROFILE_FRAME_RATE: ok = frame->rate > 0 && std::fabs(double(frame->rate) - rule.numbers[0]) < 0.01; break;
    case DPX_PROFILE_SIZES: {
        ok = false;
        for (size_t i = 0; i + 1 < rule.numbers.size(); i += 2)
            ok |= h->image_information.pixels_per_line == rule.numbers[i] &&
                  h->image_information.lines_per_image_element == rule.numbers[i + 1];
        break;
    }
    case DPX_PROFILE_FIRST_FRAME:
    case DPX_PROFILE_FIRST_TIMECODE: return DPX_PROFILE_UNJUDGED;
    case DPX_PROFILE_DIGITS: ok = frame->digits == int(rule.numbers[0]); break;
    case DPX_PROFILE_NAME: return regex_judge(rule.regex.get(), frame->file_name, strlen(frame->file_name), reason);
    case DPX_PROFILE_FIELD_MATCH: {
        const char *text = reinterpret_cast<const char *>(field_bytes(h, profile_field_row(rule.field), rule.element));
        return regex_judge(rule.regex.get(), text, strnlen(text, profile_field_row(rule.field).width), reason);
    }
    case DPX_PROFILE_TIMECODE: {
        // The television header holds fields only when the industry header
        // has a length and the image data does not start inside it.
        const DPX_HEADER_FILE_INFORMATION *f = &h->file_information;
        ok = f->industry_specific_header_length != 0 && f->offset_to_image_data >= DPX_HEADER_SIZE &&
             h->television_information.smpte_time_code != DPX_UNDEFINED_U32;
        break;
    }
    default: ok = judge_field(rule, h, frame); break;
    }
    return ok ? DPX_PROFILE_PASSED : DPX_PROFILE_FAILED;
}

// ---- what a rule found ----

const size_t FOUND_TEXT_MAX = 80; // bytes of a user data line shown

// 'text', with bytes outside 0x20-0x7E, the quote and the backslash as \xNN.
std::string quoted(const char *text, size_t length)
{
    std::string out = "'";
    for (size_t i = 0; i < length; i++) {
        uint8_t c = uint8_t(text[i]);
        if (c >= 0x20 && c <= 0x7E && c != '\'' && c != '\\') {
            out += char(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\x%02X", c);
            out += escape;
        }
    }
    return out + "'";
}

std::string found_in_field(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const dpx_profile_frame_t *frame)
{
    const dpx_field_t &f = profile_field_row(rule.field);
    if (f.type == DPX_FIELD_USER_DATA) {
        std::string line;
        lines_start_with(h, frame, rule.texts[0], &line);
        return quoted(line.data(), std::min(line.size(), FOUND_TEXT_MAX)) + (line.size() > FOUND_TEXT_MAX ? "..." : "");
    }
    const uint8_t *p = field_bytes(h, f, rule.element);
    if (f.type == DPX_FIELD_TEXT) {
        const char *text = reinterpret_cast<const char *>(p);
        return quoted(text, strnlen(text, f.width));
    }
    double value;
    if (!field_number(p, f.type, &value))
        return "undefined";
    if (strcmp(f.name, "smpte_time_code") == 0)
        return dpx_profile_timecode_text(uint32_t(value));
    return profile_number_text(value);
}

} // namespace

std::string dpx_profile_found(const dpx_profile_rule_t &rule, const DPX_HEADER *h, const DPX_HEADER_READ_INFO *info,
                              const dpx_profile_frame_t *frame)
{
    const DPX_HEADER_FILE_INFORMATION *f = &h->file_information;
    switch (rule.kind) {
    case DPX_PROFILE_FORMAT: {
        int64_t value = profile_format_keys[rule.field].get(h, info, rule.element);
        if (strcmp(profile_format_keys[rule.field].name, "byte_order") == 0)
            return value == 1 || value == 2 ? profile_byte_order_names[value] : "unknown";
        return profile_number_text(double(value));
    }
    case DPX_PROFILE_SIZES:
        return std::to_string(h->image_information.pixels_per_line) + "x" +
               std::to_string(h->image_information.lines_per_image_element);
    case DPX_PROFILE_FRAME_RATE: return frame->rate > 0 ? profile_number_text(double(frame->rate)) : "no frame rate";
    case DPX_PROFILE_DIGITS: return frame->digits > 0 ? profile_number_text(frame->digits) : "no frame number";
    case DPX_PROFILE_NAME: return quoted(frame->file_name, strlen(frame->file_name));
    case DPX_PROFILE_TIMECODE:
        if (f->industry_specific_header_length == 0 || f->offset_to_image_data < DPX_HEADER_SIZE)
            return "no television header";
        return "undefined";
    case DPX_PROFILE_FIRST_FRAME:
    case DPX_PROFILE_FIRST_TIMECODE: return "";
    default: return found_in_field(rule, h, frame);
    }
}

std::string dpx_profile_failure_text(const dpx_profile_rule_t &rule, const std::string &found)
{
    return found.empty() ? rule.explanation : rule.explanation + ", found " + found;
}

const char *dpx_profile_reason_text(uint8_t reason)
{
    for (const reason_row_t &row : reason_rows)
        if (row.reason == reason)
            return row.text;
    return "";
}

void dpx_profile_judge(const dpx_profile_t *profile, const DPX_HEADER *header, const DPX_HEADER_READ_INFO *read_info,
                       const dpx_profile_frame_t *frame, dpx_profile_check_t *check)
{
    check->passed = 0;
    check->failed = 0;
    check->undecided = 0;
    check->states.resize(profile->rules.size());
    check->reasons.assign(profile->rules.size(), DPX_REASON_NONE);
    for (size_t i = 0; i < profile->rules.size(); i++) {
        uint8_t state = judge(profile->rules[i], header, read_info, frame, &check->reasons[i]);
        check->states[i] = state;
        check->passed += state == DPX_PROFILE_PASSED;
        check->failed += state == DPX_PROFILE_FAILED;
        check->undecided += state == DPX_PROFILE_UNDECIDED;
    }
}
