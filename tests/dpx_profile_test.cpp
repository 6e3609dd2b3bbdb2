// Delivery profiles: generated headers judged against small profiles (every
// check kind passing and failing), the date forms, profiles that cannot be
// used with their message and place, and the built-in fadgi profile on a
// header made to comply and on the samples of the four writers.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_check.h"
#include "dpx_fixture.h"
#include "dpx_io.h"
#include "dpx_load.h"
#include "dpx_profile.h"

namespace fs = std::filesystem;

namespace {

// All bits set. Writing this into a U32 field marks it undefined. The cases below show that an
// undefined value passes min and max, and fails only a rule with required = true.
const uint32_t UNDEFINED = 0xFFFFFFFF;

// Parses under the name "test.toml", so every error message starts with that name. If parsing
// fails, the helper records a nonfatal failure that carries the error text and still returns
// whatever profile it got, so the calling test goes on.
dpx_profile_t parse(const std::string &text)
{
    dpx_profile_t p;
    std::string   error;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros can only be used in functions
    // that return void.
    EXPECT_TRUE(dpx_profile_parse(text, "test.toml", &p, &error)) << error;
    return p;
}

// The ids of the rules that fail, of those left unjudged after a '~', and
// of those that could not be judged after a '?' and followed by the reason.
std::vector<std::string> judge(const dpx_profile_t &p, const std::vector<uint8_t> &bytes, const char *name,
                               int digits = 4, float rate = 24.0f)
{
    // The header must read cleanly. Otherwise the judgement below runs on a header that may be
    // only partly filled.
    DPX_HEADER           header;
    DPX_HEADER_READ_INFO info;
    EXPECT_EQ(dpx_io_header_read(bytes.data(), bytes.size(), &header, &info), 0);
    // The defaults of 4 digits and 24 frames per second fit "frame.0001.dpx" in the typical
    // fixture. The last value is the file's length in bytes.
    dpx_profile_frame_t frame{name, digits, rate, bytes.size()};
    dpx_profile_check_t check;
    dpx_profile_judge(&p, &header, &info, &frame, &check);
    std::vector<std::string> failed;
    // check.states and check.reasons are indexed in step with p.rules, so the list comes out in
    // the profile's order. A rule that is neither passed nor undecided is failed, or unjudged with
    // a '~' mark.
    for (size_t i = 0; i < p.rules.size(); i++) {
        if (check.states[i] == DPX_PROFILE_UNDECIDED)
            failed.push_back("?" + p.rules[i].id + ": " + dpx_profile_reason_text(check.reasons[i]));
        else if (check.states[i] != DPX_PROFILE_PASSED)
            failed.push_back((check.states[i] == DPX_PROFILE_UNJUDGED ? "~" : "") + p.rules[i].id);
    }
    // Every rule must land in exactly one of four states. The check adds the failed, passed and
    // undecided counts to the number of unjudged states and compares the sum with the rule count.
    EXPECT_EQ(check.failed + check.passed + check.undecided +
                  std::count(check.states.begin(), check.states.end(), DPX_PROFILE_UNJUDGED),
              int(p.rules.size()));
    return failed;
}

// The typical header with user data: length bytes of block (identification
// and data) behind the header; the image follows them.
fixture_t with_user_data(const std::string &identification, const std::string &data)
{
    // The user data block is inserted at 2048, right after the header, so every image byte moves
    // back by the block's length. For data "O=a\n" (4 bytes) the block is 36 bytes and the image
    // then starts at 2084.
    fixture_t f = fixture_typical(false);
    // 32 bytes of identification come first, then the data itself.
    size_t    block = 32 + data.size();
    f.bytes.insert(f.bytes.begin() + 2048, block, 0);
    // Offset 32 holds the user data length read from the header. It counts the identification too.
    fixture_put_u32(&f, 32, uint32_t(block));
    fixture_put_text(&f, 2048, identification, 32);
    // The data starts right behind the 32-byte identification, at 2048 + 32.
    memcpy(&f.bytes[2080], data.data(), data.size());
    // Both the file's image offset (at 4) and element 1's data offset (780 + 28) follow the
    // inserted block. This keeps the image where the header says it is.
    fixture_put_u32(&f, 4, uint32_t(2048 + block));
    fixture_put_u32(&f, 780 + 28, uint32_t(2048 + block));
    return f;
}

// One row of EachCheckPassesAndFails. what labels the trace, profile is the TOML text, and edit
// changes the typical fixture before it is judged.
struct field_case_t {
    const char              *what;
    const char              *profile;
    std::function<void(fixture_t *)> edit;
    // nullptr here makes the loop use a 100-character name.
    const char              *name;     // the file's name
    std::vector<std::string> failed;   // ids, in the profile's order
};

// The pattern needs two or three capitals, a comma, a space and a non-blank. "fixture" fails it
// and "US, Film Archive" passes. The doubled backslash reaches TOML as \S, and a single-quoted
// TOML string keeps it as is.
const char CREATOR_MATCH[] = "[fields.creator]\nmatch = '^[A-Z]{2,3}, \\S'\n";

// Writes text into a fixed-width text field of the header. It takes offset, width, text, the order
// the case tables read best in.
void text_at(fixture_t *f, size_t offset, size_t width, const std::string &text)
{
    fixture_put_text(f, offset, text, width);
}

// The edit for cases that judge the typical header unchanged.
auto none = [](fixture_t *) {};

} // namespace

// Each check kind passing and failing on the typical header (4 x 2 RGB
// 10-bit filled A, big-endian, creator "fixture", image_filename
// "frame.0001.dpx", 24 frames per second, time code 01:02:03:04).
TEST(DpxProfileTest, EachCheckPassesAndFails)
{
    // Each row checks one kind of rule, once passing and once failing. The field offsets follow
    // the rows: creator is 100 bytes at 160 and image_filename is 100 bytes at 36. In the ascii
    // case, byte 180 lies past the NUL that ends "fixture", so it is not checked. In the sequence
    // failure, first_frame is reported unjudged ('~') rather than failed.
    const std::vector<field_case_t> cases = {
        {"format passes", "[format]\nbyte_order = 'big-endian'\nwidth = 4\nheight = [2, 3]\nnumber_of_elements = 1\n"
                          "element1 = { descriptor = 50, bit_depth = 10, packing = 1, transfer = [1, 3] }\n",
         none, "frame.0001.dpx", {}},
        {"format fails", "[format]\nbyte_order = ['little-endian']\nwidth = 4096\n"
                         "element1 = { descriptor = 50, bit_depth = [12, 16], colorimetric = 1 }\n",
         none, "frame.0001.dpx", {"format.byte_order", "format.width", "format.element1.bit_depth"}},
        {"required text", "[fields.creator]\nrequired = true\n[fields.project_name]\nrequired = true\n", none,
         "frame.0001.dpx", {"fields.project_name.required"}},
        {"blank text is not there", "[fields.creator]\nrequired = true\n",
         [](fixture_t *f) { text_at(f, 160, 100, " \t "); }, "frame.0001.dpx", {"fields.creator.required"}},
        {"required number", "[fields.frame_position_in_sequence]\nrequired = true\n[fields.smpte_time_code]\nrequired = true\n",
         [](fixture_t *f) { fixture_put_u32(f, 1712, UNDEFINED); }, "frame.0001.dpx",
         {"fields.frame_position_in_sequence.required"}},
        {"ascii passes", "[fields.creator]\nascii = true\n", none, "frame.0001.dpx", {}},
        {"ascii fails on a byte above 0x7E", "[fields.creator]\nascii = true\n",
         [](fixture_t *f) { text_at(f, 160, 100, "caf\xc3\xa9"); }, "frame.0001.dpx", {"fields.creator.ascii"}},
        {"ascii fails on a tab", "[fields.creator]\nascii = true\n",
         [](fixture_t *f) { text_at(f, 160, 100, "a\tb"); }, "frame.0001.dpx", {"fields.creator.ascii"}},
        {"ascii: bytes after the NUL do not count", "[fields.creator]\nascii = true\n",
         [](fixture_t *f) { f->bytes[160 + 20] = 0xFF; }, "frame.0001.dpx", {}},
        {"match fails", CREATOR_MATCH, none, "frame.0001.dpx", {"fields.creator.match"}},
        {"match passes", CREATOR_MATCH, [](fixture_t *f) { text_at(f, 160, 100, "US, Film Archive"); },
         "frame.0001.dpx", {}},
        {"match finds anywhere", "[fields.creator]\nmatch = 'xtu'\n", none, "frame.0001.dpx", {}},
        // A pattern that backtracks without end gives up at its limit: the
        // rule is neither passed nor failed.
        {"a pattern that gives up is undecided", "[fields.creator]\nmatch = '^(a+)+c|^a+$'\n",
         [](fixture_t *f) { text_at(f, 160, 100, std::string(99, 'a')); }, "frame.0001.dpx",
         {"?fields.creator.match: the pattern exceeded the match limit"}},
        {"the same pattern on a short text", "[fields.creator]\nmatch = '^(a+)+c|^a+$'\n",
         [](fixture_t *f) { text_at(f, 160, 100, "aaaaaaab"); }, "frame.0001.dpx", {"fields.creator.match"}},
        {"a name pattern that gives up", "[sequence]\nname = '^(\\w+\\s?)*$'\n", none,
         "frame_0001_of_a_sequence_whose_name_is_long_enough_to_take_a_backtracking_pattern_for_ever.dpx!",
         {"?sequence.name: the pattern exceeded the match limit"}},
        {"equals the file name", "[fields.image_filename]\nequals = 'file_name'\n", none, "frame.0001.dpx", {}},
        {"equals is case-sensitive", "[fields.image_filename]\nequals = 'file_name'\n", none, "Frame.0001.dpx",
         {"fields.image_filename.equals"}},
        {"equals with blanks and UTF-8", "[fields.image_filename]\nequals = 'file_name'\n",
         [](fixture_t *f) { text_at(f, 36, 100, "r\xc3\xa9" "el 1 .0001.dpx"); }, "r\xc3\xa9" "el 1 .0001.dpx", {}},
        {"equals a name that fills the field", "[fields.image_filename]\nequals = 'file_name'\n",
         [](fixture_t *f) { text_at(f, 36, 100, std::string(96, 'n') + ".dpx"); }, nullptr, {}},
        {"a name longer than the field", "[fields.image_filename]\nequals = 'file_name'\n",
         [](fixture_t *f) { text_at(f, 36, 100, std::string(96, 'n') + ".dpx"); }, "long",
         {"fields.image_filename.equals"}},
        {"equals a literal", "[fields.creator]\nequals = 'fixture'\n[fields.project_name]\nequals = 'x'\n", none,
         "frame.0001.dpx", {"fields.project_name.equals"}},
        {"equals a number", "[fields.ditto_key]\nequals = 1\n[fields.encryption_key]\nequals = 0\n", none,
         "frame.0001.dpx", {"fields.encryption_key.equals"}},
        {"values of text", "[fields.creator]\nvalues = ['a', 'fixture']\n[fields.version_number]\nvalues = ['V1.0']\n",
         none, "frame.0001.dpx", {"fields.version_number.values"}},
        {"values of R32 and element fields",
         "[fields.temporal_sampling_rate]\nvalues = [23.976, 24]\n[fields.element1.bit_depth]\nvalues = [8]\n", none,
         "frame.0001.dpx", {"fields.element1.bit_depth.values"}},
        {"an element field as one key", "[fields.\"element1.descriptor\"]\nvalues = [51]\n", none, "frame.0001.dpx",
         {"fields.element1.descriptor.values"}},
        {"min and max inclusive", "[fields.pixels_per_line]\nmin = 4\nmax = 4\n[fields.lines_per_image_element]\nmin = 3\n",
         none, "frame.0001.dpx", {"fields.lines_per_image_element.min"}},
        {"undefined passes min and max", "[fields.sequence_length]\nmin = 1\nmax = 10\n",
         [](fixture_t *f) { fixture_put_u32(f, 1716, UNDEFINED); }, "frame.0001.dpx", {}},
        {"undefined fails them when required", "[fields.sequence_length]\nrequired = true\nmin = 1\nmax = 10\n",
         [](fixture_t *f) { fixture_put_u32(f, 1716, UNDEFINED); }, "frame.0001.dpx",
         {"fields.sequence_length.required", "fields.sequence_length.min", "fields.sequence_length.max"}},
        {"date smpte", "[fields.creation_datetime]\ndate = 'smpte'\n", none, "frame.0001.dpx", {}},
        {"date iso8601", "[fields.creation_datetime]\ndate = 'iso8601'\n", none, "frame.0001.dpx",
         {"fields.creation_datetime.date"}},
        {"date any", "[fields.creation_datetime]\ndate = 'any'\n[fields.source_image_datetime]\ndate = 'any'\n", none,
         "frame.0001.dpx", {"fields.source_image_datetime.date"}},
        {"sequence passes", "[sequence]\nframe_rate = 24\ndigits = 4\nname = '^frame\\.[0-9]{4}\\.dpx$'\n"
                            "timecode = 'required'\n",
         none, "frame.0001.dpx", {}},
        {"sequence fails", "[sequence]\nframe_rate = 25\ndigits = 7\nname = '^R[0-9]{3}_'\ntimecode = 'required'\n"
                           "first_frame = 86400\n",
         [](fixture_t *f) { fixture_put_u32(f, 1920, UNDEFINED); }, "frame.0001.dpx",
         {"sequence.frame_rate", "~sequence.first_frame", "sequence.digits", "sequence.name", "sequence.timecode"}},
        {"no time code without an industry header", "[sequence]\ntimecode = 'required'\n",
         [](fixture_t *f) { fixture_put_u32(f, 28, 0); }, "frame.0001.dpx", {"sequence.timecode"}},
        {"severity off leaves a rule out", "[fields.project_name]\nrequired = true\nseverity = 'off'\n", none,
         "frame.0001.dpx", {}},
    };
    // Each case parses its own profile and gets a fresh fixture, so no edit carries over to the
    // next case.
    for (const field_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        dpx_profile_t p = parse(c.profile);
        fixture_t     f = fixture_typical(false);
        c.edit(&f);
        // 96 'n' plus ".dpx" makes 100 characters, exactly the width of image_filename, so the
        // field holds it with no NUL. The "fills the field" case must pass on that name. The
        // "longer than the field" case judges the same header with the name "long" and expects the
        // equals rule to fail.
        std::string name = c.name ? c.name : std::string(96, 'n') + ".dpx";
        EXPECT_EQ(judge(p, f.bytes, name.c_str()), c.failed);
    }
}

TEST(DpxProfileTest, LinesOfTheUserData)
{
    // One rule at info severity. Its lines_start_with check applies only to user_defined_data, as
    // the unusable-profile cases show.
    dpx_profile_t p = parse("[fields.user_defined_data]\nlines_start_with = 'O='\nseverity = 'info'\n");
    ASSERT_EQ(p.rules.size(), 1u);
    // The flag is set by the user data rule. A profile without one leaves it as parsed from its
    // other keys.
    EXPECT_TRUE(p.needs_user_data);
    EXPECT_EQ(p.rules[0].severity, DPX_SEVERITY_INFO);
    // Each row is user data and whether the rule passes on it. Line ends may be LF, CR LF or CR
    // alone, and empty lines are skipped. A last line shorter than the prefix ("O") fails. The row
    // with a NUL is built with an explicit length of 9, so the NUL and "X=b" stay in the data, yet
    // nothing after the NUL is judged.
    struct {
        const char *what;
        std::string data;
        bool        passes;
    } cases[] = {
        {"LF", "O=a\nO=b\n", true},
        {"CR LF, empty lines", "O=scan\r\n\r\nO=grade\r\n", true},
        {"CR only", "O=a\rO=b", true},
        {"a line without", "O=a\r\nX=b\r\n", false},
        {"a short line", "O=a\nO", false},
        {"after the first NUL", std::string("O=a\n\0X=b\n", 9), true},
        {"empty", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The identification text is the same for every row; only the data lines are judged.
        fixture_t f = with_user_data("FADGI process history", c.data);
        // A rule passes exactly when judge reports nothing.
        EXPECT_EQ(judge(p, f.bytes, "frame.0001.dpx").empty(), c.passes);
    }
    // No user data at all passes, and so do bytes that were not loaded.
    EXPECT_TRUE(judge(p, fixture_typical(false).bytes, "frame.0001.dpx").empty());
    // "X=1\n" would fail the rule if it were read. The block is 36 bytes, so the header says 36
    // bytes of user data follow 2048.
    fixture_t f = with_user_data("id", "X=1\n");
    // Keeping 2080 bytes leaves the header and the identification but cuts off the data and the
    // image. Data that is not there is not judged, so the rule passes.
    f.bytes.resize(2080);
    EXPECT_TRUE(judge(p, f.bytes, "frame.0001.dpx").empty());
}

TEST(DpxProfileTest, DatesOfBothFormsAndMalformedOnes)
{
    // Each text with whether it is a valid ISO 8601 date and whether it is a valid SMPTE date
    // (colons throughout). No text is valid in both forms, and the last rows are malformed in
    // both: a bad day or hour, a space instead of 'T', an offset of one digit or of 24 hours, or a
    // trailing blank.
    struct {
        const char *text;
        bool        iso, smpte;
    } cases[] = {
        {"2026", true, false},
        {"2026-12", true, false},
        {"2026-12-16", true, false},
        {"2024-02-29", true, false},
        {"2026-12-16T10:00:00", true, false},
        {"2026-12-16T10:00:00Z", true, false},
        {"2026-12-16T10:00:00+01", true, false},
        {"2026-12-16T10:00:00-0530", true, false},
        {"2026:12:16:10:00:00", false, true},
        {"2026:12:16:23:59:59Z", false, true},
        {"2026:12:16:10:00:00+0100", false, true},
        {"2026-02-29", false, false},          // not a leap year
        {"2026-13-01", false, false},
        {"2026-12-16T24:00:00", false, false},
        {"2026-12-16 10:00:00", false, false},
        {"2026-12-16T10:00", false, false},
        {"2026-12-16T10:00:00+1", false, false},
        {"2026-12-16T10:00:00+2400", false, false},
        {"2026:12:32:10:00:00", false, false},
        {"2026:12:16:10:60:00", false, false},
        {"26-12-16", false, false},
        {"", false, false},
        {"2026-1", false, false},
        {"2026-12-16T10:00:00Z ", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // 24 bytes, the width of the header's date fields, zeroed so that a shorter text ends with
        // a NUL.
        char field[24] = {};
        // strnlen caps the copy at 24. A text of exactly 24 characters, such as
        // "2026-12-16T10:00:00-0530", fills the field with no NUL and must still be judged by its
        // full length.
        memcpy(field, c.text, strnlen(c.text, 24));
        EXPECT_EQ(dpx_profile_date_valid(field, sizeof(field), DPX_DATE_ISO8601), c.iso);
        EXPECT_EQ(dpx_profile_date_valid(field, sizeof(field), DPX_DATE_SMPTE), c.smpte);
        // DPX_DATE_ANY accepts a text exactly when one of the two forms does.
        EXPECT_EQ(dpx_profile_date_valid(field, sizeof(field), DPX_DATE_ANY), c.iso || c.smpte);
    }
}

// A failure message names the value found, in the rule's own terms: time
// codes as time codes, texts quoted with their odd bytes shown.
TEST(DpxProfileTest, FailureMessagesShowTheValueFound)
{
    // A profile with one rule, an optional header edit, the file name and frame rate given to the
    // judge, and the full failure message expected.
    struct {
        const char                       *profile;
        std::function<void(fixture_t *)> edit;
        const char                       *name;
        float                             rate;
        const char                       *message;
    } cases[] = {
        {"[fields.creation_datetime]\ndate = 'iso8601'\n", none, "frame.0001.dpx", 24,
         "creation_datetime must be an ISO 8601 date, found '2026:12:16:10:00:00Z'"},
        {"[format]\nwidth = [2048, 4096]\n", none, "frame.0001.dpx", 24, "width must be one of 2048, 4096, found 4"},
        {"[format]\nbyte_order = 'little-endian'\n", none, "frame.0001.dpx", 24,
         "byte order must be 'little-endian', found big-endian"},
        {"[format]\nsizes = ['2048x1556', '4096x3112']\n", none, "frame.0001.dpx", 24,
         "the frame size must be one of 2048x1556, 4096x3112, found 4x2"},
        {"[format]\nsizes = ['4x3']\n", none, "frame.0001.dpx", 24, "the frame size must be 4x3, found 4x2"},
        {"[fields.smpte_time_code]\nmin = '02:00:00:00'\n", none, "frame.0001.dpx", 24,
         "smpte_time_code must be at least 02:00:00:00, found 01:02:03:04"},
        {"[fields.smpte_time_code]\nmax = '01:02:03;03'\n", [](fixture_t *f) { fixture_put_u32(f, 1920, 0x81020344); },
         "frame.0001.dpx", 24, "smpte_time_code must be at most 01:02:03:03, found 01:02:03:04"},
        {"[fields.smpte_time_code]\nmax = 16909059\n", none, "frame.0001.dpx", 24,
         "smpte_time_code must be at most 16909059, found 01:02:03:04"},
        {"[fields.ditto_key]\nmax = 0\n", [](fixture_t *f) { fixture_put_u32(f, 20, 1); }, "frame.0001.dpx", 24,
         "ditto_key must be at most 0, found 1"},
        {"[fields.frame_position_in_sequence]\nrequired = true\n", [](fixture_t *f) { fixture_put_u32(f, 1712, UNDEFINED); },
         "frame.0001.dpx", 24, "frame_position_in_sequence must be defined, found undefined"},
        {"[fields.creator]\nascii = true\n", [](fixture_t *f) { text_at(f, 160, 100, "a\tb'\xc3\xa9"); },
         "frame.0001.dpx", 24, "creator must hold only ASCII characters 0x20-0x7E, found 'a\\x09b\\x27\\xC3\\xA9'"},
        {"[sequence]\nname = '^R'\n", none, "frame.0001.dpx", 24, "the file name must match '^R', found 'frame.0001.dpx'"},
        {"[sequence]\nframe_rate = 24\n", none, "frame.0001.dpx", 25, "the frame rate must be 24, found 25"},
        {"[sequence]\nframe_rate = 24\n", none, "frame.0001.dpx", 0, "the frame rate must be 24, found no frame rate"},
        {"[sequence]\ndigits = 7\n", none, "frame.0001.dpx", 24,
         "the frame number in the file name must have 7 digits, found 4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        dpx_profile_t p = parse(c.profile);
        // Each profile yields exactly one rule, so rules[0] is the one that failed.
        ASSERT_EQ(p.rules.size(), 1u);
        fixture_t f = fixture_typical(false);
        c.edit(&f);
        DPX_HEADER           header;
        DPX_HEADER_READ_INFO info;
        ASSERT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &header, &info), 0);
        // The frame rate comes from the case. A rate of 0 is reported as "no frame rate" rather
        // than as a number.
        dpx_profile_frame_t frame{c.name, 4, c.rate, f.bytes.size()};
        dpx_profile_check_t check;
        dpx_profile_judge(&p, &header, &info, &frame, &check);
        EXPECT_EQ(check.failed, 1);
        // dpx_profile_found gives the value as the rule sees it, and dpx_profile_failure_text
        // turns rule and value into a message. A time code bound given as a string is echoed as a
        // time code, and one given as a number as that number. The value found is always written
        // as a time code.
        EXPECT_EQ(dpx_profile_failure_text(p.rules[0], dpx_profile_found(p.rules[0], &header, &info, &frame)), c.message);
    }
    // Within the bounds, a time code passes whatever its flag bits.
    dpx_profile_t p = parse("[fields.smpte_time_code]\nmin = '01:02:03:04'\nmax = '01:02:03;04'\n"
                            "[format]\nsizes = ['4x2']\n");
    fixture_t     f = fixture_typical(false);
    fixture_put_u32(&f, 1920, 0x81020344);
    EXPECT_EQ(judge(p, f.bytes, "frame.0001.dpx"), std::vector<std::string>{});
}

// "a.a.a. ... a." (parts times "a.") followed by end.
std::string deep_key(int parts, const std::string &end)
{
    // For example, deep_key(2, "a = 1\n") gives "a.a.a = 1\n", a key of three parts. So
    // deep_key(63, ...) makes 64 parts and deep_key(65, ...) makes 66.
    std::string key;
    for (int i = 0; i < parts; i++)
        key += "a.";
    return key + end;
}

TEST(DpxProfileTest, UnusableProfilesTellWhereAndWhy)
{
    // Each unusable profile and the start of its error: file, line, column, then the reason. Depth
    // adds up across a table header and the keys under it, and across nested inline tables. A
    // 41-part table name with a 25-part key is 66 parts and refused. A 63-part table with a 1-part
    // key is 64 and reaches the profile's own checks.
    struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"name = \"x\n", "test.toml:1:"},
        {"nme = \"x\"\n", "test.toml:1:1: unknown key \"nme\""},
        {"[checker]\nseverity = 'fatal'\n", "test.toml:2:12: checker.severity must be \"error\", \"warning\", \"info\" or \"off\", not \"fatal\""},
        {"[checker]\nignore = ['file.ditto_key', 'file.ditto']\n", "test.toml:2:29: unknown rule id \"file.ditto\" in checker.ignore"},
        {"[checker]\nignore = 'file.ditto_key'\n", "test.toml:2:10: checker.ignore must be a list of rule ids"},
        {"[format]\nwidht = 4096\n", "test.toml:2:1: unknown key \"widht\" in [format]"},
        {"[format]\nwidth = '4096'\n", "test.toml:2:9: format.width must be an integer"},
        {"[format]\nelement9 = { descriptor = 50 }\n", "test.toml:2:1: unknown key \"element9\" in [format]"},
        {"[format]\nelement1 = { descriptr = 50 }\n", "test.toml:2:14: unknown key \"descriptr\" in format.element1"},
        {"[format]\nbyte_order = 'big'\n", "test.toml:2:14: format.byte_order must be \"big-endian\" or \"little-endian\", not \"big\""},
        {"[sequence]\ndigits = 0\n", "test.toml:2:10: sequence.digits must be 1 to 18"},
        {"[sequence]\ntimecode = true\n", "test.toml:2:12: sequence.timecode must be a string"},
        {"[sequence]\nname = '^R[0-9'\n", "test.toml:2:8: sequence.name: the regular expression does not compile: missing terminating ] for character class at offset 6"},
        {"\n[fields.creater]\nrequired = true\n", "test.toml:2:9: unknown field \"creater\""},
        {"[fields.creator]\nrequird = true\n", "test.toml:2:1: unknown key \"requird\" in fields.creator"},
        {"[fields.creator]\nrequired = 'yes'\n", "test.toml:2:12: fields.creator.required must be true or false"},
        {"[fields.creator]\nmin = 1\n", "test.toml:2:1: \"min\" does not apply to creator"},
        {"[fields.ditto_key]\nmatch = '1'\n", "test.toml:2:1: \"match\" does not apply to ditto_key"},
        {"[fields.creator]\nlines_start_with = 'O='\n", "test.toml:2:1: \"lines_start_with\" does not apply to creator"},
        {"[fields.creator]\nmatch = '(('\n", "test.toml:2:9: fields.creator.match: the regular expression does not compile"},
        {"[fields.creation_datetime]\ndate = 'iso'\n", "test.toml:2:8: fields.creation_datetime.date must be \"iso8601\", \"smpte\" or \"any\", not \"iso\""},
        {"[fields.creator]\nvalues = []\n", "test.toml:2:10: fields.creator.values must be a list that is not empty"},
        {"[fields.element1]\ndescriptr = { values = [50] }\n", "test.toml:2:1: unknown field \"element1.descriptr\""},
        {"fields = 3\n", "test.toml:1:10: fields must be a table"},
        {"[format]\nsizes = '2048x1556'\n", "test.toml:2:9: format.sizes must be a list of sizes \"WIDTHxHEIGHT\""},
        {"[format]\nsizes = ['2048x1556', '2048 x 1556']\n", "test.toml:2:23: format.sizes entries must be \"WIDTHxHEIGHT\""},
        {"[format]\nsizes = ['-1x2']\n", "test.toml:2:10: format.sizes entries must be"},
        {"[sequence]\nfirst_timecode = 86400\n", "test.toml:2:18: sequence.first_timecode must be a time code \"HH:MM:SS:FF\""},
        {"[sequence]\nfirst_timecode = '25:00:00:00'\n", "test.toml:2:18: sequence.first_timecode must be a time code"},
        {"[fields.smpte_time_code]\nmin = '1:00:00:00'\n", "test.toml:2:7: fields.smpte_time_code.min must be a time code"},
        {"[fields.frame_position_in_sequence]\nmin = '01:00:00:00'\n", "test.toml:2:7: fields.frame_position_in_sequence.min must be a number"},
        // Keys deeper than 64 parts, refused before the TOML library
        // descends into them (100,000 parts overflow its stack).
        {deep_key(100000, "a = 1\n"), "test.toml:1:1: key more than 64 parts deep"},
        {"name = 'x'\n  " + deep_key(65, "a = 1\n"), "test.toml:2:3: key more than 64 parts deep"},
        {"[" + deep_key(65, "a]\n"), "test.toml:1:1: table name more than 64 parts deep"},
        {"[[" + deep_key(65, "a]]\n"), "test.toml:1:1: table name more than 64 parts deep"},
        {"[" + deep_key(40, "a]\n") + deep_key(24, "a = 1\n"), "test.toml:2:1: key more than 64 parts deep"},
        {"x = { " + deep_key(40, "a = [{ ") + deep_key(24, "a = 1 }] }\n"), "test.toml:1:94: key more than 64 parts deep"},
        {"x = { 'a.b' = 1, \"c\" = { " + deep_key(63, "a = 1 } }\n"), "test.toml:1:26: key more than 64 parts deep"},
        // Within the bound, the profile's reader says what is wrong.
        {"[" + deep_key(62, "a]\n") + "a = 1\n", "test.toml:1:2: unknown key \"a\""},
        {deep_key(63, "a = 1\n"), "test.toml:1:1: unknown key \"a\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        dpx_profile_t p;
        std::string   error;
        // Every case must be refused. Whatever the parse left in p is not looked at.
        EXPECT_FALSE(dpx_profile_parse(c.text, "test.toml", &p, &error));
        // rfind(prefix, 0) == 0 means the error starts with the expected text, so a case may give
        // only the place, or the place and the first words of the reason.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // Dots that are no part of a key do not count.
    const std::string dotted = deep_key(100, "");
    std::string       floats;
    // 100 floats, each with its own dot, in one array value.
    for (int i = 0; i < 100; i++)
        floats += "1.5, ";
    // Each profile must parse. The third ends its multi-line string after an escaped quote, and
    // the fourth puts dotted text in multi-line literals and in list entries.
    const std::string fine[] = {
        "name = \"" + dotted + "\"\n",
        "name = '" + dotted + "' # " + dotted + "\n",
        "name = \"\"\"\n" + dotted + " = 1\n[" + dotted + "]\\\"\"\"\"\n",
        "name = '''" + dotted + "\n'''\n[fields.creator]\nvalues = [\n'" + dotted + "',\n\"" + dotted + "\"]\n",
        "[fields.x_scanned_size]\nvalues = [\n" + floats + "\n4.5]\n",
    };
    for (const std::string &text : fine) {
        SCOPED_TRACE(text);
        dpx_profile_t p;
        std::string   error;
        EXPECT_TRUE(dpx_profile_parse(text, "test.toml", &p, &error)) << error;
    }
}

TEST(DpxProfileTest, CheckerSeverityAndIgnoredRules)
{
    // Without a profile, the severity depends only on the flag: warning when it is false, error
    // when it is true.
    EXPECT_EQ(dpx_profile_checker_severity(nullptr, 0, false), DPX_SEVERITY_WARNING);
    EXPECT_EQ(dpx_profile_checker_severity(nullptr, 0, true), DPX_SEVERITY_ERROR);

    // The profile's checker severity applies to every checker rule except the ignored ones.
    dpx_profile_t p = parse("name = 'delivery'\n[checker]\nseverity = 'error'\nignore = ['file.ditto_key', 'adx.matte.packing']\n");
    EXPECT_EQ(p.name, "delivery");
    // Rule ids map to indexes in the checker's rule table. A negative result means the id is
    // unknown.
    int32_t ditto = dpx_check_rule_find("file.ditto_key");
    ASSERT_GE(ditto, 0);
    // An ignored rule is off even when the flag asks for error.
    EXPECT_EQ(dpx_profile_checker_severity(&p, uint8_t(ditto), true), DPX_SEVERITY_OFF);
    // Rule 0 is not ignored, so it takes the profile's severity even with the flag false.
    EXPECT_EQ(dpx_profile_checker_severity(&p, 0, false), DPX_SEVERITY_ERROR);

    // An ignored rule leaves the results; the others stay in order.
    fixture_t f = fixture_typical(false);
    // A ditto key of 7 makes this the only failing checker rule, as the next check confirms.
    fixture_put_u32(&f, 20, 7); // ditto key
    DPX_HEADER           header;
    DPX_HEADER_READ_INFO info;
    ASSERT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &header, &info), 0);
    dpx_check_t check;
    dpx_check_run(&header, f.bytes.size(), &check);
    EXPECT_EQ(check.failed, 1);
    int32_t count = check.count;
    // Filtering removes the ignored rule's result and takes its failure out of the counts.
    dpx_profile_filter_check(&p, &check);
    EXPECT_EQ(check.count, count - 1);
    EXPECT_EQ(check.failed, 0);
    // The results after the removed one move up with no gap and keep their order.
    EXPECT_STREQ(check.results[4].id, "file.generic_section_header_length");

    // Severity 'off' drops every result, whatever the ignore list says.
    dpx_profile_t off = parse("[checker]\nseverity = 'off'\n");
    dpx_profile_filter_check(&off, &check);
    EXPECT_EQ(check.count, 0);

    // Without a [checker] table, checker_set stays false and the severity is warning.
    dpx_profile_t none = parse("name = 'x'\n");
    EXPECT_FALSE(none.checker_set);
    EXPECT_EQ(none.checker_severity, DPX_SEVERITY_WARNING);
}

TEST(DpxProfileTest, BuiltInProfiles)
{
    dpx_profile_t p;
    std::string   error;
    // The built-in "strict" has no rules of its own. It only raises the checker's severity to
    // error.
    ASSERT_TRUE(dpx_profile_load("strict", &p, &error)) << error;
    EXPECT_TRUE(p.rules.empty());
    EXPECT_EQ(p.checker_severity, DPX_SEVERITY_ERROR);
    // A name that is not built in and cannot be read as a file gives this message.
    EXPECT_FALSE(dpx_profile_load("fadgii", &p, &error));
    EXPECT_EQ(error.rfind("fadgii: no such built-in profile", 0), 0u) << error;
    EXPECT_FALSE(dpx_profile_load("missing.toml", &p, &error));
    // A file that cannot be read is reported with its name and the system's error text.
    EXPECT_EQ(error, "missing.toml: cannot read: No such file or directory");
    EXPECT_FALSE(dpx_profile_load("/", &p, &error));
    EXPECT_EQ(error, "/: cannot read: Is a directory");

    ASSERT_TRUE(dpx_profile_load("fadgi", &p, &error)) << error;
    EXPECT_EQ(p.name, "FADGI");
    EXPECT_EQ(p.checker_severity, DPX_SEVERITY_WARNING);
    std::vector<std::string> ids;
    // Each rule as "severity id", so both the order and the severities are checked in one
    // comparison.
    for (const dpx_profile_rule_t &rule : p.rules)
        ids.push_back(std::string(dpx_severity_text(rule.severity)) + " " + rule.id);
    const std::vector<std::string> expected = {
        "error fields.image_filename.ascii",
        "error fields.image_filename.equals",
        "error fields.creation_datetime.date",
        "error fields.creator.ascii",
        "error fields.creator.match",
        "error fields.project_name.required",
        "error fields.project_name.ascii",
        "warning fields.right_to_use_or_copyright.required",
        "warning fields.right_to_use_or_copyright.ascii",
        "warning fields.source_image_datetime.date",
        "warning fields.input_device_name.required",
        "warning fields.input_device_name.ascii",
        "warning fields.input_device_serial_number.required",
        "warning fields.input_device_serial_number.ascii",
        "warning fields.frame_position_in_sequence.required",
        "warning fields.sequence_length.required",
        "info fields.film_mfg_id_code.required",
        "info fields.film_type.required",
        "info fields.user_identification.equals",
        "info fields.user_defined_data.lines_start_with",
    };
    EXPECT_EQ(ids, expected);
}

// A header made to comply with every fadgi rule fails none.
TEST(DpxProfileTest, FadgiPassesACompliantHeader)
{
    dpx_profile_t p;
    std::string   error;
    ASSERT_TRUE(dpx_profile_load("fadgi", &p, &error)) << error;
    // Every user data line starts with "O=", with CR LF line ends.
    fixture_t f = with_user_data("FADGI process history", "O=scanner, 4K, 2026-12-01\r\nO=grade\r\n");
    // image_filename must equal the name given to judge below, byte for byte.
    text_at(&f, 36, 100, "R001_0086400.dpx");
    // The creation date in ISO 8601 form with an offset, filling all 24 bytes.
    text_at(&f, 136, 24, "2026-12-16T10:00:00+0100");
    // A creator written as capitals, a comma, a space and text.
    text_at(&f, 160, 100, "US, Film Archive");
    text_at(&f, 260, 200, "Reel 1 restoration");
    text_at(&f, 460, 200, "Public domain");
    // A date-only ISO form, which the date check also accepts.
    text_at(&f, 1532, 24, "1951-05-01");
    text_at(&f, 1556, 32, "Scanner 4K");
    text_at(&f, 1588, 32, "SN 12345");
    text_at(&f, 1664, 2, "KK");
    text_at(&f, 1666, 2, "50");
    // Frame position and sequence length, defined so that their required rules pass.
    fixture_put_u32(&f, 1712, 86400);
    fixture_put_u32(&f, 1716, 1440);
    // No rule is failed, unjudged or undecided.
    EXPECT_EQ(judge(p, f.bytes, "R001_0086400.dpx"), std::vector<std::string>());
}

// The samples of the independent writers fill few of the fields that the
// guideline asks for. What each writer's files fail: always, and (for the
// film header that one writer leaves out, whose bytes vary) maybe.
TEST(DpxProfileTest, FadgiOnTheSamplesOfFourWriters)
{
    dpx_profile_t p;
    std::string   error;
    ASSERT_TRUE(dpx_profile_load("fadgi", &p, &error)) << error;
    const std::vector<std::string> common = {
        "creation_datetime.date", "creator.match", "project_name.required", "right_to_use_or_copyright.required",
        "source_image_datetime.date", "input_device_name.required", "input_device_serial_number.required",
        "user_identification.equals",
    };
    const std::vector<std::string> film = {"film_mfg_id_code.required", "film_type.required"};
    const std::vector<std::string> positions = {"frame_position_in_sequence.required", "sequence_length.required"};
    struct writer_t {
        const char              *prefix;
        std::vector<std::string> always, maybe;
    };
    // Joins the lists in order, so one writer's expected failures can be built from the shared
    // groups.
    auto all = [](std::vector<std::vector<std::string>> lists) {
        std::vector<std::string> out;
        for (const auto &l : lists)
            out.insert(out.end(), l.begin(), l.end());
        return out;
    };
    // ffmpeg files may or may not fail the two film rules, so those rules are neither required nor
    // forbidden for them. Only ffmpeg and graphicsmagick files are not expected to fail
    // image_filename.equals.
    const writer_t writers[] = {
        {"ffmpeg_", all({{"image_filename.equals"}, common}), film},
        {"graphicsmagick_", all({common, film, positions}), {}},
        {"imagemagick_", all({{"image_filename.equals"}, common, film}), {}},
        {"openimageio_", all({{"image_filename.equals"}, common, film, positions}), {}},
    };
    std::map<std::string, int> seen;
    for (const auto &entry : fs::directory_iterator(DPXQ_SAMPLES_DIR)) {
        std::string name = entry.path().filename().string();
        for (const writer_t &w : writers) {
            // Only files that start with a writer's prefix and end in ".dpx" are judged.
            if (name.rfind(w.prefix, 0) != 0 || entry.path().extension() != ".dpx")
                continue;
            SCOPED_TRACE(name);
            dpx_load_t load;
            ASSERT_EQ(dpx_load_path(entry.path().c_str(), &load), 0);
            // A copy of the loaded bytes, so that the load can be released before judging.
            std::vector<uint8_t> bytes(load.buffer, load.buffer + load.length);
            dpx_load_release(&load);
            std::set<std::string> failed;
            for (const std::string &id : judge(p, bytes, name.c_str()))
                failed.insert(id.substr(strlen("fields.")));
            for (const std::string &id : w.always)
                EXPECT_EQ(failed.erase(id), 1u) << id;
            for (const std::string &id : w.maybe)
                failed.erase(id);
            // Nothing may fail beyond the expected rules. The streamed message runs only when the
            // check fails, so begin() is then read from a set that is not empty.
            EXPECT_TRUE(failed.empty()) << *failed.begin();
            seen[w.prefix]++;
        }
    }
    // Each of the four writers must have at least one sample in the directory.
    EXPECT_EQ(seen.size(), 4u);
}
