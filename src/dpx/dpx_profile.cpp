// dpx_profile.cpp - delivery profiles: the tables and texts the other
// parts share, loading a profile by name or file, the checker's rules as a
// profile has them, and listing every rule.
//
// Reading is in dpx_profile_read.cpp, judging in dpx_profile_judge.cpp,
// the date forms in dpx_profile_date.cpp.
#include "dpx_profile.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dpx_load.h"
#include "dpx_profile_internal.h"

// The built-in profiles' texts, made from profiles/*.toml at build time.
extern const char dpx_profile_fadgi_text[];

namespace {

// e counts elements from 1, as a rule's element does, so element 1 reads data_structure[0]; only
// the per-element keys below call it.
const DPX_HEADER_DATA_STRUCTURE *ds(const DPX_HEADER *h, int e) { return &h->image_information.data_structure[e - 1]; }

} // namespace

// ---- the shared tables and texts ----

const dpx_field_t &profile_field_row(int field)
{
    size_t count;
    // field must already be a valid row of the header library's table: the row count is fetched
    // but not compared here.
    return dpx_field_rows(&count)[field];
}

// The keys' names and kinds are the header library's; profiles judge every
// one but the writer's convention.
#define KEY(id) dpx_format_keys[id].name, dpx_format_keys[id].element
// Each row pairs a key's name and element flag with a reader that returns the frame's value as
// int64_t. Frame-wide keys ignore the element argument, and per-element keys pass it to ds.
const profile_format_key_t profile_format_keys[] = {
    {KEY(DPX_FORMAT_BYTE_ORDER), [](const DPX_HEADER *, const DPX_HEADER_READ_INFO *i, int) { return int64_t(i->byte_order); }},
    {KEY(DPX_FORMAT_WIDTH), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.pixels_per_line); }},
    {KEY(DPX_FORMAT_HEIGHT), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.lines_per_image_element); }},
    {KEY(DPX_FORMAT_ORIENTATION), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.image_orientation); }},
    {KEY(DPX_FORMAT_NUMBER_OF_ELEMENTS), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int) { return int64_t(h->image_information.number_of_image_elements); }},
    {KEY(DPX_FORMAT_DESCRIPTOR), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->descriptor); }},
    {KEY(DPX_FORMAT_BIT_DEPTH), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->bit_depth); }},
    {KEY(DPX_FORMAT_PACKING), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->packing); }},
    {KEY(DPX_FORMAT_ENCODING), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->encoding); }},
    {KEY(DPX_FORMAT_TRANSFER), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->transfer_characteristic); }},
    {KEY(DPX_FORMAT_COLORIMETRIC), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->colorimetric_specification); }},
    {KEY(DPX_FORMAT_DATA_SIGN), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->data_sign); }},
    {KEY(DPX_FORMAT_OFFSET_TO_DATA), [](const DPX_HEADER *h, const DPX_HEADER_READ_INFO *, int e) { return int64_t(ds(h, e)->offset_to_data); }},
};
#undef KEY
// Derived from the array itself, so a row added above is counted without further edits.
const int profile_format_key_count = int(sizeof(profile_format_keys) / sizeof(profile_format_keys[0]));

// Indexed by the read info's byte order value; row 0 has no name.
const char *const profile_byte_order_names[3] = {"", "big-endian", "little-endian"};

// Maps each severity to its text in both directions: dpx_severity_text searches it by severity,
// and the parser can search it by text.
const profile_severity_name_t profile_severity_names[4] = {
    {"off", DPX_SEVERITY_OFF}, {"info", DPX_SEVERITY_INFO}, {"warning", DPX_SEVERITY_WARNING}, {"error", DPX_SEVERITY_ERROR},
};

std::string profile_number_text(double v)
{
    char text[64];
    // Whole numbers print without a fraction, so 25.0 gives "25" while 23.976 takes %g and gives
    // "23.976". The 1e18 bound keeps the cast inside the range of long long.
    if (v == std::floor(v) && std::fabs(v) < 1e18)
        snprintf(text, sizeof(text), "%lld", (long long)v);
    else
        snprintf(text, sizeof(text), "%g", v);
    return text;
}

const char *dpx_severity_text(dpx_severity_t severity)
{
    for (const profile_severity_name_t &s : profile_severity_names)
        if (s.severity == severity)
            return s.text;
    // A severity outside the table reads as "off".
    return "off";
}

std::string dpx_profile_timecode_text(uint32_t time_code)
{
    char text[16];
    // Clears the flag bits so that only the BCD digits remain. Each byte then prints as hex,
    // showing its two digits: 0x01023024 gives "01:02:30:24".
    time_code &= DPX_PROFILE_TIMECODE_DIGITS;
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X", time_code >> 24, (time_code >> 16) & 0xFF,
             (time_code >> 8) & 0xFF, time_code & 0xFF);
    return text;
}

const char *dpx_profile_builtin_text(const char *name)
{
    // The strict built-in only raises every checker rule to error and adds no rules of its own.
    static const char strict[] = "name = \"strict\"\n\n[checker]\nseverity = \"error\"\n";
    if (strcmp(name, "strict") == 0)
        return strict;
    if (strcmp(name, "fadgi") == 0)
        return dpx_profile_fadgi_text;
    return nullptr;
}

bool dpx_profile_load(const char *what, dpx_profile_t *profile, std::string *error)
{
    std::string name(what);
    // A '/' or a ".toml" ending marks a file. "fadgi" is built in, while "./fadgi" and
    // "fadgi.toml" are both read from disk.
    bool file = name.find('/') != std::string::npos ||
                (name.size() >= 5 && name.compare(name.size() - 5, 5, ".toml") == 0);
    if (!file) {
        const char *text = dpx_profile_builtin_text(what);
        if (text == nullptr) {
            *error = name + ": no such built-in profile (strict, fadgi); a profile file is named with a '/' or '.toml'";
            return false;
        }
        return dpx_profile_parse(text, name, profile, error);
    }
    // A profile is a page of text; a device or a runaway file is refused.
    const size_t limit = size_t(16) << 20;
    std::string  text, reason;
    // Reads at most 16 MiB (16 << 20 bytes); a larger or unreadable file fails with the loader's
    // reason.
    if (!dpx_load_text(what, limit, &text, &reason)) {
        *error = name + ": cannot read: " + reason;
        return false;
    }
    return dpx_profile_parse(text, name, profile, error);
}

dpx_severity_t dpx_profile_checker_severity(const dpx_profile_t *profile, uint8_t rule, bool strict)
{
    // Ignoring comes first, so an ignored rule stays OFF even under strict.
    if (profile != nullptr && profile->ignored[rule])
        return DPX_SEVERITY_OFF;
    if (strict)
        return DPX_SEVERITY_ERROR;
    // Without a profile, non-strict checker rules are warnings.
    return profile != nullptr ? profile->checker_severity : DPX_SEVERITY_WARNING;
}

void dpx_profile_filter_check(const dpx_profile_t *profile, dpx_check_t *check)
{
    // Most profiles switch nothing off: then the results stay as they are.
    int32_t first_off = 0;
    // The first pass only looks for a result that is switched off. When none is found, the
    // results, counts and score are left exactly as they were.
    while (first_off < check->count &&
           dpx_profile_checker_severity(profile, check->results[first_off].rule, false) != DPX_SEVERITY_OFF)
        first_off++;
    if (first_off == check->count)
        return;
    int32_t kept = 0;
    check->passed = 0;
    check->failed = 0;
    for (int32_t i = 0; i < check->count; i++) {
        const dpx_check_result_t &r = check->results[i];
        if (dpx_profile_checker_severity(profile, r.rule, false) == DPX_SEVERITY_OFF)
            continue;
        // Compacts in place; kept never passes i, so no unread result is overwritten, and the
        // order of the results is kept.
        check->results[kept++] = r;
        (r.passed ? check->passed : check->failed)++;
    }
    check->count = kept;
    // The score is the percentage of kept results that passed: 3 of 4 gives 75. With every result
    // removed, the score is 100.
    check->score = kept ? float(check->passed) * 100.0f / float(kept) : 100.0f;
}

void dpx_profile_list(FILE *stream, const dpx_profile_t *profile, bool strict)
{
    const dpx_check_rule_t *rules = dpx_check_rules();
    // The checker's rules come first, numbered by their row in dpx_check_rules(), with severities
    // resolved through the profile and strict.
    for (int i = 0; i < DPX_CHECK_RULE_COUNT; i++)
        fprintf(stream, "%s\t%s\t%s\t%s\n", rules[i].id,
                dpx_severity_text(dpx_profile_checker_severity(profile, uint8_t(i), strict)), rules[i].name,
                rules[i].explanation);
    if (profile == nullptr)
        return;
    // The profile's own rules follow, each with its stored severity, which strict does not change.
    for (const dpx_profile_rule_t &rule : profile->rules)
        fprintf(stream, "%s\t%s\t%s\t%s\n", rule.id.c_str(), dpx_severity_text(rule.severity), rule.name.c_str(),
                rule.explanation.c_str());
}
