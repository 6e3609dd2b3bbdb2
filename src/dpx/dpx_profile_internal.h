// dpx_profile_internal.h - what the parts of the profile code share, and
// nothing else uses: the compiled regular expression, the frame format
// values of [format], the severity words and how numbers are written.
// Not installed; only src/dpx/dpx_profile*.cpp include it.
//
// The parts: dpx_profile.cpp (these tables and texts, loading, the
// checker's severities, listing), dpx_profile_read.cpp (TOML reading, with
// the bound on the depth of keys and the table of field checks),
// dpx_profile_judge.cpp (judging a frame and what a rule found) and
// dpx_profile_date.cpp (the date forms).
#pragma once

#include <cstdint>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "dpx_field.h"
#include "dpx_profile.h"

// A pattern compiled when the profile is read, matched when frames are
// judged; shared by the copies of its rule.
struct dpx_profile_regex_t {
    pcre2_code *code = nullptr;
    bool        jit = false; // compiled to machine code
    ~dpx_profile_regex_t() { pcre2_code_free(code); }
};

// The catalogue row of a FIELD rule's field (rule.field).
const dpx_field_t &profile_field_row(int field);

// A frame format value that [format] compares; a FORMAT rule keeps the
// index of its key in profile_format_keys in rule.field.
struct profile_format_key_t {
    const char *name;    // the key, "bit_depth"
    bool        element; // a value of each image element (element1 ... element8)
    // The value on a frame; element 1..8 for element keys.
    int64_t (*get)(const DPX_HEADER *h, const DPX_HEADER_READ_INFO *info, int element);
};

// The frame's keys, then the elements', each in the order of the format.
extern const profile_format_key_t profile_format_keys[];
extern const int                  profile_format_key_count;

// "", "big-endian", "little-endian": byte_order's words by its value.
extern const char *const profile_byte_order_names[3];

// A severity's word in a profile.
struct profile_severity_name_t {
    const char    *text; // "warning"
    dpx_severity_t severity;
};
extern const profile_severity_name_t profile_severity_names[4];

// A number as written: integers without a fraction, others as %g.
std::string profile_number_text(double v);
