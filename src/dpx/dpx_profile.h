// dpx_profile.h - delivery profiles: what every frame of a delivery must be.
//
// A profile is read from TOML (dpxquorvelix-profile(5) documents every key)
// and holds more rules of the kind the checker judges: each has a stable id
// ("format.width", "fields.creator.match"), a severity, a name and an
// explanation that serves as the message of a failure. It also tells how
// the checker's own rules count: their severity, and the ids not judged.
//
// Judging a frame yields one result per rule, passed or failed, in the
// profile's order; a rule that needs the whole sequence (first_frame) is
// left unjudged on a single frame and judged by the sequence engine. A
// regular expression that gives up (its match limit, its JIT stack) leaves
// its rule undecided, with the reason: neither passed nor failed.
// Profiles are read-only once loaded: many threads judge with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dpx_check.h"
#include "dpx_header.h"

// How much a failed rule weighs. OFF rules are not judged at all; INFO and
// WARNING failures are reported, never counted; ERROR failures are problems.
enum dpx_severity_t : uint8_t {
    DPX_SEVERITY_OFF = 0,
    DPX_SEVERITY_INFO,
    DPX_SEVERITY_WARNING,
    DPX_SEVERITY_ERROR,
};

// "off", "info", "warning", "error".
const char *dpx_severity_text(dpx_severity_t severity);

// What a profile rule looks at.
enum dpx_profile_kind_t : uint8_t {
    DPX_PROFILE_FORMAT,             // a frame format value is one of `numbers`
    DPX_PROFILE_SIZES,              // width and height are a pair of `numbers` (w0, h0, w1, h1, ...)
    DPX_PROFILE_FIRST_TIMECODE,     // the sequence's first time code has the digits numbers[0]; judged over a sequence
    DPX_PROFILE_FRAME_RATE,         // the frame's rate is numbers[0]
    DPX_PROFILE_FIRST_FRAME,        // the sequence starts at numbers[0]; judged over a sequence
    DPX_PROFILE_DIGITS,             // the frame number in the file name has numbers[0] digits
    DPX_PROFILE_NAME,               // the file name matches `regex`
    DPX_PROFILE_TIMECODE,           // the time code is defined
    DPX_PROFILE_FIELD_REQUIRED,     // text not blank, number not all ones
    DPX_PROFILE_FIELD_ASCII,        // text bytes 0x20-0x7E
    DPX_PROFILE_FIELD_MATCH,        // text matches `regex`
    DPX_PROFILE_FIELD_EQUALS_NAME,  // text is the file's name
    DPX_PROFILE_FIELD_EQUALS,       // text is texts[0], or the number is numbers[0]
    DPX_PROFILE_FIELD_DATE,         // text is a date of form `date`
    DPX_PROFILE_FIELD_VALUES,       // text is one of `texts`, number one of `numbers`
    DPX_PROFILE_FIELD_MIN,          // number >= numbers[0]
    DPX_PROFILE_FIELD_MAX,          // number <= numbers[0]
    DPX_PROFILE_LINES_START_WITH,   // every non-empty line of the user data starts with texts[0]
};

// The date forms of `date`.
enum dpx_profile_date_t : uint8_t {
    DPX_DATE_ISO8601 = 1, // YYYY, YYYY-MM, YYYY-MM-DD or YYYY-MM-DDThh:mm:ss[zone]
    DPX_DATE_SMPTE   = 2, // YYYY:MM:DD:hh:mm:ss[zone]
    DPX_DATE_ANY     = 3, // either; zone is Z, +hh, -hh, +hhmm or -hhmm
};

struct dpx_profile_regex_t; // a compiled regular expression (PCRE2)

struct dpx_profile_rule_t {
    std::string          id;          // "fields.creator.match"
    std::string          name;        // "creator match": short, for lists
    std::string          explanation; // "creator must match '^[A-Z]{2,3}, \S'": the failure message
    dpx_severity_t       severity;    // never OFF: rules switched off are left out
    dpx_profile_kind_t   kind;
    int16_t              field;       // row of the field table for FIELD and FORMAT kinds, -1 for none
    uint8_t              element;     // 1..8 for element fields, 0 for none
    uint8_t              date;        // dpx_profile_date_t
    bool                 required;    // for MIN and MAX: an undefined number fails
    bool                 timecode;    // numbers are time code digits (BCD, DPX_PROFILE_TIMECODE_DIGITS)
    std::vector<double>  numbers;
    std::vector<std::string> texts;
    std::shared_ptr<dpx_profile_regex_t> regex;
};

// The most bytes of the user-defined block (the user identification
// included) that a reader loads for the rules that read it: a sensible
// block is smaller.
#define DPX_PROFILE_USER_DATA_MAX (1u << 20)

struct dpx_profile_t {
    std::string                     name;             // the profile's name = "..."
    dpx_severity_t                  checker_severity; // of the checker's rules; WARNING without [checker]
    bool                            checker_set;      // the profile has a [checker] table
    bool                            ignored[DPX_CHECK_RULE_COUNT]; // checker rules not judged
    std::vector<dpx_profile_rule_t> rules;            // format, sequence, then fields in the file's order
    bool                            needs_user_data;  // a rule reads the user-defined data (DPX_PROFILE_USER_DATA_MAX of it)
    std::string                     text;             // the TOML text it was read from, as read
    std::string                     source;           // the built-in name or the file, as given
};

// What a frame is besides its header: what the caller knows of its file.
struct dpx_profile_frame_t {
    const char *file_name; // the base name
    int         digits;    // of the frame number in the name (its last run of digits), 0 without one
    float       rate;      // the frame's rate as the caller finds it, 0 unknown
    size_t      loaded;    // bytes of the file loaded behind the header's buffer, from its first byte
};

// The result of one rule.
enum dpx_profile_state_t : uint8_t {
    DPX_PROFILE_PASSED = 0,
    DPX_PROFILE_FAILED,
    DPX_PROFILE_UNJUDGED,  // needs the whole sequence
    DPX_PROFILE_UNDECIDED, // could not be judged: the regular expression gave up
};

// Why a rule could not be judged. Matching is bounded so that one pattern
// takes at most a few milliseconds on a frame, however it backtracks.
enum dpx_profile_reason_t : uint8_t {
    DPX_REASON_NONE = 0,
    DPX_REASON_MATCH_LIMIT, // PCRE2's match limit
    DPX_REASON_DEPTH_LIMIT, // its backtracking depth limit
    DPX_REASON_HEAP_LIMIT,  // its heap limit
    DPX_REASON_JIT_STACK,   // the JIT stack is full
    DPX_REASON_OTHER,       // any other error of the matcher
};

struct dpx_profile_check_t {
    int32_t              passed;
    int32_t              failed;
    int32_t              undecided;
    std::vector<uint8_t> states;  // dpx_profile_state_t, one per rule of the profile
    std::vector<uint8_t> reasons; // dpx_profile_reason_t of each UNDECIDED rule, else DPX_REASON_NONE
};

// "the pattern exceeded the match limit" and the like; "" for NONE.
const char *dpx_profile_reason_text(uint8_t reason);

// The digit bits of a SMPTE time code (HH MM SS FF in BCD); the others are
// flags that profiles do not compare.
const uint32_t DPX_PROFILE_TIMECODE_DIGITS = 0x3F7F7F3F;

// "HH:MM:SS:FF" of the digits of a time code, digit by digit.
std::string dpx_profile_timecode_text(uint32_t time_code);

// The value that rule looked at on a frame, as its failure message shows
// it: a number, 'text' (bytes outside 0x20-0x7E as \xNN), a time code,
// "undefined". "" for the rules judged over a sequence.
std::string dpx_profile_found(const dpx_profile_rule_t &rule, const DPX_HEADER *header,
                              const DPX_HEADER_READ_INFO *read_info, const dpx_profile_frame_t *frame);

// The failure message of rule: its explanation and ", found FOUND".
std::string dpx_profile_failure_text(const dpx_profile_rule_t &rule, const std::string &found);

// Loads a profile. `what` is a built-in name (no '/' and no ".toml":
// "strict", "fadgi") or a file. On failure returns false and writes
// "FILE:LINE:COLUMN: REASON" (or "NAME: REASON" without a place) to error.
bool dpx_profile_load(const char *what, dpx_profile_t *profile, std::string *error);

// Reads a profile from text; source names it in errors.
bool dpx_profile_parse(const std::string &text, const std::string &source, dpx_profile_t *profile,
                       std::string *error);

// The TOML text of a built-in profile, or null.
const char *dpx_profile_builtin_text(const char *name);

// The checker's rule `rule` (a row of dpx_check_rules()) as the profile has
// it: OFF when ignored, else the checker severity. With strict, every rule
// judged is an error. A null profile is today's checker: warning, or error
// with strict.
dpx_severity_t dpx_profile_checker_severity(const dpx_profile_t *profile, uint8_t rule, bool strict);

// Removes from check the results of the checker's rules that the profile
// switches off (ignored, or all of them at severity "off") and counts again.
void dpx_profile_filter_check(const dpx_profile_t *profile, dpx_check_t *check);

// Prints one line per rule, "ID<TAB>SEVERITY<TAB>NAME<TAB>EXPLANATION": the
// checker's (as the profile and strict have them, see
// dpx_profile_checker_severity), then the profile's. profile may be null.
void dpx_profile_list(FILE *stream, const dpx_profile_t *profile, bool strict);

// Judges header (from a successful dpx_io_header_read) whose byte order is
// in read_info against every rule of profile; check keeps its storage from
// frame to frame.
void dpx_profile_judge(const dpx_profile_t *profile, const DPX_HEADER *header, const DPX_HEADER_READ_INFO *read_info,
                       const dpx_profile_frame_t *frame, dpx_profile_check_t *check);

// True when text (size bytes, up to its first NUL) is a real date and time
// of form, a dpx_profile_date_t.
bool dpx_profile_date_valid(const char *text, size_t size, int form);
