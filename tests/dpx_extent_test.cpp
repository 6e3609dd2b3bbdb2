// How much of the header a file has: where it ends, the text that stands for
// a field the file lacks, and frames shorter than 2048 bytes without an
// industry header (as FFmpeg writes small pictures).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_extent.h"
#include "dpx_fixture.h"

namespace {

// An FFmpeg frame of 8 x 8 8-bit RGB: generic header length 1664, industry
// header length 0, image data from byte 1664, 1856 bytes in all.
fixture_t fixture_ffmpeg(bool little_endian, size_t size = 1856)
{
    fixture_t f = fixture_image(size, little_endian, 8, 8, 50, 8, 0);
    fixture_put_u32(&f, 4, 1664);
    fixture_put_text(&f, 8, "V1.0", 8);
    fixture_put_u32(&f, 16, uint32_t(size));
    fixture_put_u32(&f, 24, 1664);
    fixture_put_u32(&f, 28, 0);
    fixture_put_u32(&f, 780 + 28, 1664);
    if (size > 1664)
        memset(&f.bytes[1664], 0xA5, size - 1664); // pixels where the industry header would be
    return f;
}

TEST(DpxExtent, HeaderEndsWhereTheFileSaysItDoes)
{
    const struct {
        uint32_t industry_length, offset_to_image_data, end;
        const char *missing;
    } rows[] = {
        {384, 2048, 2048, nullptr},
        {384, 8192, 2048, nullptr},
        {384, 0xFFFFFFFF, 2048, nullptr},
        {0, 1664, 1664, "Not in this file (image data starts at byte 1664)"},
        {0, 2048, 1664, "Not in this file (industry header length 0)"},
        {384, 1664, 1664, "Not in this file (image data starts at byte 1664)"},
        {384, 1800, 1800, "Not in this file (image data starts at byte 1800)"},
        {0, 1800, 1664, "Not in this file (image data starts at byte 1800)"},
        {384, 100, 2048, nullptr},  // an offset inside the generic header is wrong, not an end
        {0, 100, 1664, "Not in this file (image data starts at byte 100)"},
        {0xFFFFFFFF, 2048, 2048, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.industry_length << ", " << row.offset_to_image_data);
        DPX_HEADER header = {};
        header.file_information.industry_specific_header_length = row.industry_length;
        header.file_information.offset_to_image_data = row.offset_to_image_data;
        EXPECT_EQ(dpx_extent_header_end(&header), row.end);
        char text[80];
        if (row.missing) {
            EXPECT_STREQ(dpx_extent_missing_text(&header, text, sizeof(text)), row.missing);
        }
    }
}

TEST(DpxExtent, ShortFramesWithoutIndustryHeaderAreRead)
{
    for (bool little_endian : {true, false}) {
        SCOPED_TRACE(little_endian ? "little-endian" : "big-endian");
        fixture_t f = fixture_ffmpeg(little_endian);
        std::vector<uint8_t> buffer(f.bytes);
        buffer.resize(2048, 0xEE);
        DPX_HEADER header;
        DPX_HEADER_READ_INFO info;
        ASSERT_EQ(dpx_extent_header_read(buffer.data(), 1856, 1856, &header, &info), 0);
        EXPECT_EQ(info.byte_order, little_endian ? 2 : 1);
        EXPECT_EQ(header.image_information.pixels_per_line, 8u);
        EXPECT_EQ(dpx_extent_header_end(&header), 1664u);
        EXPECT_EQ(header.image_data.data, buffer.data() + 1664);
        // The reader sees undefined fields behind the file, not what the
        // buffer held.
        EXPECT_EQ(dpx_float_bits(header.television_information.reference_white_level_code_value), DPX_UNDEFINED_U32);
        EXPECT_EQ(header.television_information.smpte_time_code, DPX_UNDEFINED_U32);
        EXPECT_EQ(buffer[2047], 0xFF);
    }

    // What is not such a frame stays unread.
    const struct {
        const char *name;
        size_t      size, length, file_size;
        uint32_t    industry_length, offset_to_image_data, user_length;
    } rows[] = {
        {"industry header declared", 1856, 1856, 1856, 384, 1664, 0},
        {"image data beyond the file", 1856, 1856, 1856, 0, 1857, 0},
        {"image data inside the generic header", 1856, 1856, 1856, 0, 1663, 0},
        {"fewer than 1664 bytes", 1663, 1663, 1663, 0, 1663, 0},
        {"not all of it loaded", 1856, 1700, 1856, 0, 1664, 0},
        {"user data announced", 1856, 1856, 1856, 0, 1664, 100},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fixture_t f = fixture_ffmpeg(true, row.size);
        fixture_put_u32(&f, 28, row.industry_length);
        fixture_put_u32(&f, 4, row.offset_to_image_data);
        fixture_put_u32(&f, 32, row.user_length);
        f.bytes.resize(2080);
        DPX_HEADER header;
        DPX_HEADER_READ_INFO info;
        EXPECT_EQ(dpx_extent_header_read(f.bytes.data(), row.length, row.file_size, &header, &info), 1);
        EXPECT_EQ(info.byte_order, 0);
    }

    // A complete header is read as always, whatever its industry length.
    fixture_t whole = fixture_ffmpeg(true, 2048 + 192);
    DPX_HEADER header;
    DPX_HEADER_READ_INFO info;
    EXPECT_EQ(dpx_extent_header_read(whole.bytes.data(), whole.bytes.size(), whole.bytes.size(), &header, &info), 0);
    EXPECT_EQ(dpx_extent_header_end(&header), 1664u);
}

} // namespace
