// Fuzz target: any bytes as a delivery profile's TOML, and any bytes as the
// regular expressions of a profile that is otherwise valid. Each profile
// read is listed and judges two headers: the typical one, and one whose
// texts (file name, creator, project) are the input's bytes. A profile is
// read or refused with its place; a pattern either compiles or is refused
// as one that does not; every rule of a judged frame has one state, and a
// failed one a message with the value found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "dpx_profile.h"

namespace {

const char SOURCE[] = "fuzz.toml";

void judge(const dpx_profile_t &profile, const fixture_t &f, const char *name)
{
    DPX_HEADER           header;
    DPX_HEADER_READ_INFO info;
    if (dpx_io_header_read(f.bytes.data(), f.bytes.size(), &header, &info) != 0)
        abort(); // the fixture is always readable
    dpx_profile_frame_t frame{name, 4, 24.0f, f.bytes.size()};
    dpx_profile_check_t check;
    dpx_profile_judge(&profile, &header, &info, &frame, &check);
    if (check.states.size() != profile.rules.size() || check.reasons.size() != profile.rules.size())
        abort();
    int32_t unjudged = 0;
    for (size_t i = 0; i < check.states.size(); i++) {
        unjudged += check.states[i] == DPX_PROFILE_UNJUDGED;
        if ((check.states[i] == DPX_PROFILE_UNDECIDED) != (check.reasons[i] != DPX_REASON_NONE))
            abort();
        if (check.reasons[i] != DPX_REASON_NONE && dpx_profile_reason_text(check.reasons[i])[0] == '\0')
            abort();
        // A failure's message names what was found, in printable bytes.
        if (check.states[i] == DPX_PROFILE_FAILED) {
            std::string message =
                dpx_profile_failure_text(profile.rules[i], dpx_profile_found(profile.rules[i], &header, &info, &frame));
            if (message.size() < profile.rules[i].explanation.size())
                abort();
        }
    }
    if (check.passed + check.failed + check.undecided + unjudged != int32_t(profile.rules.size()))
        abort();
}

// Reads text as a profile; judges with it when it is read.
bool read_and_judge(const std::string &text, const uint8_t *data, size_t size, std::string *error)
{
    dpx_profile_t profile;
    if (!dpx_profile_parse(text, SOURCE, &profile, error)) {
        if (error->rfind(std::string(SOURCE) + ":", 0) != 0)
            abort(); // every refusal names the profile
        return false;
    }
    for (const dpx_profile_rule_t &rule : profile.rules)
        if (rule.id.empty() || rule.severity == DPX_SEVERITY_OFF)
            abort();
    static FILE *null = fopen("/dev/null", "w");
    dpx_profile_list(null, &profile, false);

    judge(profile, fixture_typical(false), "frame.0001.dpx");
    // The input's bytes as the texts of a header and as the file's name.
    fixture_t   f = fixture_typical(true);
    std::string bytes(reinterpret_cast<const char *>(data), std::min<size_t>(size, 100));
    fixture_put_text(&f, 36, bytes, 100);
    fixture_put_text(&f, 160, bytes, 100);
    fixture_put_text(&f, 260, bytes, 100);
    std::string name(bytes.c_str());
    judge(profile, f, name.c_str());
    return true;
}

// text as a TOML basic string: printable ASCII as it is, other bytes as
// \u00XX escapes.
std::string toml_string(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
            out += c;
        } else {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04X", unsigned(uint8_t(c)));
            out += escape;
        }
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    read_and_judge(std::string(reinterpret_cast<const char *>(data), size), data, size, &error);

    // The bytes up to the first NUL as a pattern, those after it as the
    // texts it is matched against (without a NUL, the pattern itself).
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    std::string    pattern(reinterpret_cast<const char *>(data), nul ? size_t(nul - data) : size);
    const uint8_t *text = nul ? nul + 1 : data;
    size_t         text_size = nul ? size - (pattern.size() + 1) : size;
    std::string    profile = "name = 'patterns'\n[sequence]\nname = " + toml_string(pattern) +
                          "\n[fields.creator]\nmatch = " + toml_string(pattern) + "\n";
    if (!read_and_judge(profile, text, text_size, &error) && error.find("does not compile") == std::string::npos)
        abort(); // a valid profile, refused for something else than its pattern
    return 0;
}
