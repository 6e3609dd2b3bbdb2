// Writers' conventions: recognition by the header's text fields and the
// first element's layout (exact-case prefixes, the right field, only the
// layouts a convention applies to), and the texts of a match.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dpx_convention.h"

namespace {

// A header of one element in the given layout whose creator and input
// device name hold the given texts (cut to the field, without a NUL when
// they fill it).
DPX_HEADER header_of(const std::string &creator, const std::string &device, uint8_t descriptor = 6,
                     uint8_t bit_depth = 10, uint16_t packing = 1)
{
    DPX_HEADER h;
    memset(&h, 0, sizeof(h));
    h.image_information.number_of_image_elements = 1;
    DPX_HEADER_DATA_STRUCTURE *e = &h.image_information.data_structure[0];
    e->descriptor = descriptor;
    e->bit_depth = bit_depth;
    e->packing = packing;
    memcpy(h.file_information.creator, creator.data(), std::min(creator.size(), sizeof(h.file_information.creator)));
    memcpy(h.image_source_information.input_device_name, device.data(),
           std::min(device.size(), sizeof(h.image_source_information.input_device_name)));
    return h;
}

std::string text_of(const DPX_HEADER &h, bool short_name = false)
{
    char buf[128];
    return dpx_convention_text(dpx_convention_find(&h), short_name, buf, sizeof(buf));
}

const char *const RUN_ON = "Samples run on across line ends";

TEST(DpxConvention, ScannersAreKnownByTheirHeaderTextsInTheirLayout)
{
    const struct {
        const char *name;
        DPX_HEADER  header;
        std::string writer; // empty: no convention
    } cases[] = {
        {"Lasergraphics", header_of("Lasergraphics Inc.", ""), "Lasergraphics"},
        {"Lasergraphics model behind", header_of("Lasergraphics Inc. Director 10K v4", "", 6, 10, 2), "Lasergraphics"},
        {"DIAMANT", header_of("DIAMANT-Film Restoration", ""), "DIAMANT"},
        {"DIAMANT method B", header_of("DIAMANT-Film", "", 6, 10, 2), "DIAMANT"},
        {"Scanity", header_of("", "Scanity"), "Scanity"},
        {"Scanity with any creator", header_of("scan station 3", "Scanity HDR"), "Scanity"},
        {"Scanity filling the field", header_of("", "Scanity" + std::string(25, 'X')), "Scanity"},
        // Not these writers: other case, text not at the start, cut short,
        // or in the other field.
        {"lower case", header_of("lasergraphics inc.", ""), ""},
        {"upper case", header_of("", "SCANITY"), ""},
        {"leading blank", header_of(" Lasergraphics Inc.", ""), ""},
        {"cut short", header_of("Lasergraphics", ""), ""},
        {"DIAMANT without -Film", header_of("DIAMANT", ""), ""},
        {"Scanity as creator", header_of("Scanity", ""), ""},
        {"DIAMANT as device", header_of("", "DIAMANT-Film"), ""},
        {"no texts", header_of("", ""), ""},
        // The scanners' other layouts keep the usual reading.
        {"RGB 10-bit", header_of("", "Scanity", 50, 10, 1), ""},
        {"luma 8-bit", header_of("Lasergraphics Inc.", "", 6, 8, 1), ""},
        {"luma 16-bit", header_of("DIAMANT-Film", "", 6, 16, 1), ""},
        {"luma 10-bit packed", header_of("", "Scanity", 6, 10, 0), ""},
        {"luma 10-bit packing 3", header_of("", "Scanity", 6, 10, 3), ""},
        {"luma 10-bit packing 257", header_of("", "Scanity", 6, 10, 257), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const dpx_convention_match_t match = dpx_convention_find(&c.header);
        if (c.writer.empty()) {
            EXPECT_EQ(match.convention, 0);
            EXPECT_EQ(dpx_convention_of(match), nullptr);
            EXPECT_EQ(text_of(c.header), "");
            continue;
        }
        ASSERT_NE(dpx_convention_of(match), nullptr);
        EXPECT_EQ(dpx_convention_of(match)->effect, DPX_CONVENTION_LINES_RUN_ON);
        EXPECT_EQ(text_of(c.header), std::string(RUN_ON) + " (" + c.writer + ")");
        EXPECT_EQ(text_of(c.header, true), "lines run on (" + c.writer + ")");
    }
}

// Matches kept in records come back as the same convention; those that name
// nothing give no row and no text, however they came about.
TEST(DpxConvention, MatchesNameARowOrNothing)
{
    const DPX_HEADER scanity = header_of("", "Scanity");
    const dpx_convention_match_t match = dpx_convention_find(&scanity);
    const dpx_convention_match_t again = dpx_convention_find(&scanity);
    EXPECT_EQ(match.convention, again.convention);
    EXPECT_EQ(match.writer, again.writer);
    const DPX_HEADER diamant = header_of("DIAMANT-Film", "");
    EXPECT_NE(match.writer, dpx_convention_find(&diamant).writer);

    for (dpx_convention_match_t none : {dpx_convention_match_t{0, 0}, dpx_convention_match_t{uint8_t(dpx_convention_count + 1), 0},
                                        dpx_convention_match_t{1, DPX_CONVENTION_WRITERS_MAX - 1},
                                        dpx_convention_match_t{1, 255}}) {
        char buf[8] = "x";
        EXPECT_EQ(dpx_convention_of(none), nullptr) << int(none.convention) << "/" << int(none.writer);
        EXPECT_STREQ(dpx_convention_text(none, false, buf, sizeof(buf)), "");
    }
    // A short buffer gets what fits.
    char small[6];
    EXPECT_STREQ(dpx_convention_text(match, true, small, sizeof(small)), "lines");
}

} // namespace
