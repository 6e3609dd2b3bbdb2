// Thumbnail conversion: every supported layout in both byte orders, the blue
// fill of everything else, the bounds of the read and of the write, and real
// files from independent writers against ImageMagick's own decode.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "pixconv.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

struct layout_t {
    uint8_t  descriptor;
    uint8_t  bit_depth;
    uint16_t packing;
    bool     little_endian;
};

const bool LE = true, BE = false;
const uint8_t BLUE[4] = {0, 0, 240, 255};

// A DPX file of one image element of width x height whose data follows the
// 2048-byte header. The vector is exactly as long as the file, so a read past
// its end is a heap overflow under AddressSanitizer.
bytes_t image_file(layout_t layout, uint32_t width, uint32_t height, const bytes_t &data)
{
    fixture_t f = fixture_empty(2048 + data.size(), layout.little_endian);
    fixture_put_u32(&f, 4, 2048);
    fixture_put_u16(&f, 770, 1);
    fixture_put_u32(&f, 772, width);
    fixture_put_u32(&f, 776, height);
    fixture_put_u8(&f, 780 + 20, layout.descriptor);
    fixture_put_u8(&f, 780 + 23, layout.bit_depth);
    fixture_put_u16(&f, 780 + 24, layout.packing);
    fixture_put_u32(&f, 780 + 28, 2048);
    std::copy(data.begin(), data.end(), f.bytes.begin() + 2048);
    return f.bytes;
}

struct converted_t {
    bool    supported;
    bytes_t rgba;
};

// Converts the whole of file into an output of exactly pixels x 4 bytes,
// first filled with 0xAA so that unwritten bytes show.
converted_t convert(const bytes_t &file, size_t pixels)
{
    DPX_HEADER header = {};
    DPX_HEADER_READ_INFO info;
    EXPECT_EQ(0, dpx_io_header_read(file.data(), file.size(), &header, &info));
    converted_t out{false, bytes_t(pixels * 4, 0xAA)};
    out.supported = pixconv_execute(&header, out.rgba.data(), file.size());
    return out;
}

bytes_t blue(size_t pixels)
{
    bytes_t out;
    for (size_t i = 0; i < pixels; i++)
        out.insert(out.end(), BLUE, BLUE + 4);
    return out;
}

struct case_t {
    const char *name;
    layout_t    layout;
    int32_t     width, height;
    bytes_t     data;
    bytes_t     rgba; // expected; empty for the blue fill of an unsupported layout
};

const case_t cases[] = {
    // 8-bit: R, G, B in file order, whatever the byte order and packing.
    {"rgb8 p0 le", {50, 8, 0, LE}, 2, 1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}},
    {"rgb8 p0 be", {50, 8, 0, BE}, 2, 1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}},
    {"rgb8 p1 le", {50, 8, 1, LE}, 2, 1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}},
    {"rgb8 p1 be", {50, 8, 1, BE}, 2, 1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}},
    // 10-bit: word R 0x2A5, G 0x15A, B 0x0F3 with both low bits set, then the
    // word with only its top ten bits set.
    {"rgb10 p1 le", {50, 10, 1, LE}, 2, 1, {0xCF, 0xA3, 0x55, 0xA9, 0x00, 0x00, 0xC0, 0xFF}, {0xA9, 0x56, 0x3C, 255, 255, 0, 0, 255}},
    {"rgb10 p1 be", {50, 10, 1, BE}, 2, 1, {0xA9, 0x55, 0xA3, 0xCF, 0xFF, 0xC0, 0x00, 0x00}, {0xA9, 0x56, 0x3C, 255, 255, 0, 0, 255}},
    // 12 and 16-bit: the high byte of each 16-bit word.
    {"rgb12 p1 le", {50, 12, 1, LE}, 2, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF0, 0xFF, 0x00, 0x00, 0x0F, 0x80}, {0x34, 0x78, 0xBC, 255, 0xFF, 0x00, 0x80, 255}},
    {"rgb12 p1 be", {50, 12, 1, BE}, 2, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF0, 0xFF, 0x00, 0x00, 0x0F, 0x80}, {0x12, 0x56, 0x9A, 255, 0xF0, 0x00, 0x0F, 255}},
    {"rgb16 p0 le", {50, 16, 0, LE}, 2, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF0, 0xFF, 0x00, 0x00, 0x0F, 0x80}, {0x34, 0x78, 0xBC, 255, 0xFF, 0x00, 0x80, 255}},
    {"rgb16 p0 be", {50, 16, 0, BE}, 2, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF0, 0xFF, 0x00, 0x00, 0x0F, 0x80}, {0x12, 0x56, 0x9A, 255, 0xF0, 0x00, 0x0F, 255}},
    {"rgb16 p1 le", {50, 16, 1, LE}, 2, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF0, 0xFF, 0x00, 0x00, 0x0F, 0x80}, {0x34, 0x78, 0xBC, 255, 0xFF, 0x00, 0x80, 255}},
    {"rgb16 p1 be", {50, 16, 1, BE}, 2, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF0, 0xFF, 0x00, 0x00, 0x0F, 0x80}, {0x12, 0x56, 0x9A, 255, 0xF0, 0x00, 0x0F, 255}},
    // 4:2:2 Cb, Y, Cr, Y: left pixel from the Y at offset 1; results are
    // truncated (157.51 -> 157, 28.7 -> 28) and clamped (407 -> 255, -175 -> 0).
    {"cbycry422 le", {100, 8, 1, LE}, 6, 1,
     {128, 200, 128, 100, 128, 0, 228, 250, 28, 255, 128, 10},
     {200, 200, 200, 255, 100, 100, 100, 255, 157, 0, 0, 255, 255, 203, 250, 255, 255, 255, 69, 255, 10, 28, 0, 255}},
    // Odd widths: lines of 3 pixels back to back; the lone last 4:2:2 pixel
    // has only Cb and Y in its line and shows as grey Y.
    {"rgb10 p1 le odd width", {50, 10, 1, LE}, 3, 2,
     {0x00, 0x00, 0x00, 0xFC, 0x00, 0xF0, 0x3F, 0x00, 0xC0, 0xFF, 0x3F, 0x00, 0xF0, 0xF3, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x30, 0x40},
     {0xFC, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0xFC, 255, 255, 255, 0x3F, 255, 0, 0, 0, 255, 0x40, 0xC0, 0x01, 255}},
    {"cbycry422 le odd width", {100, 8, 1, LE}, 3, 2,
     {128, 200, 128, 100, 0x10, 144, 128, 100, 128, 200, 0xF0, 50},
     {200, 200, 200, 255, 100, 100, 100, 255, 144, 144, 144, 255, 100, 100, 100, 255, 200, 200, 200, 255, 50, 50, 50, 255}},
    // No row for these: the blue fill.
    {"cbycry422 be", {100, 8, 1, BE}, 2, 1, {128, 200, 128, 100}, {}},
    {"rgb10 p0 le", {50, 10, 0, LE}, 2, 1, bytes_t(8, 0), {}},
    {"rgb12 p0 be", {50, 12, 0, BE}, 2, 1, bytes_t(12, 0), {}},
    {"rgb10 p2 be", {50, 10, 2, BE}, 2, 1, bytes_t(8, 0), {}},
    {"luma8 be", {6, 8, 0, BE}, 2, 1, bytes_t(2, 0), {}},
    {"rgba8 le", {51, 8, 0, LE}, 2, 1, bytes_t(8, 0), {}},
};

TEST(PixconvExecute, ConvertsEachLayoutOrFillsBlue)
{
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t pixels = size_t(c.width) * size_t(c.height);
        converted_t out = convert(image_file(c.layout, c.width, c.height, c.data), pixels);
        EXPECT_EQ(!c.rgba.empty(), out.supported);
        EXPECT_EQ(c.rgba.empty() ? blue(pixels) : c.rgba, out.rgba);
    }
}

// The thirteen supported layouts with their bytes per pixel as files store them.
struct row_t {
    layout_t layout;
    size_t   pixel_bytes;
};

const row_t rows[] = {
    {{50, 8, 0, LE}, 3},  {{50, 8, 0, BE}, 3},  {{50, 8, 1, LE}, 3},  {{50, 8, 1, BE}, 3},
    {{50, 10, 1, LE}, 4}, {{50, 10, 1, BE}, 4}, {{50, 12, 1, LE}, 6}, {{50, 12, 1, BE}, 6},
    {{50, 16, 0, LE}, 6}, {{50, 16, 0, BE}, 6}, {{50, 16, 1, LE}, 6}, {{50, 16, 1, BE}, 6},
    {{100, 8, 1, LE}, 2},
};

// A file cut short keeps its complete lines; every other line is blue, and
// nothing past the last loaded byte is read.
TEST(PixconvExecute, ShortFileConvertsOnlyCompleteLines)
{
    const int32_t width = 3, height = 4;
    const size_t pixels = width * height;
    for (const row_t &row : rows) {
        const size_t line = width * row.pixel_bytes;
        bytes_t data(line * height);
        for (size_t i = 0; i < data.size(); i++)
            data[i] = uint8_t(i * 37 + 11);
        const bytes_t file = image_file(row.layout, width, height, data);
        const bytes_t whole = convert(file, pixels).rgba;

        for (size_t cut : {size_t(0), line / 2, line * 2 + line / 2, line * height - 1}) {
            SCOPED_TRACE(testing::Message() << "layout " << int(row.layout.descriptor) << "/" << int(row.layout.bit_depth)
                                            << "/" << row.layout.packing << (row.layout.little_endian ? " le" : " be")
                                            << ", image bytes " << cut);
            converted_t out = convert(bytes_t(file.begin(), file.begin() + 2048 + cut), pixels);
            const size_t kept = cut / line * width * 4;
            bytes_t expected(whole.begin(), whole.begin() + kept);
            bytes_t fill = blue(pixels - kept / 4);
            expected.insert(expected.end(), fill.begin(), fill.end());
            EXPECT_TRUE(out.supported);
            EXPECT_EQ(expected, out.rgba);
        }
    }
}

TEST(PixconvExecute, DataOffsetPastTheLoadedBytesFillsBlue)
{
    bytes_t file = image_file({50, 8, 0, BE}, 2, 1, bytes_t(6, 0));
    fixture_t f{file, false};
    fixture_put_u32(&f, 780 + 28, uint32_t(file.size() + 1));
    converted_t out = convert(f.bytes, 2);
    EXPECT_FALSE(out.supported);
    EXPECT_EQ(blue(2), out.rgba);
}

TEST(PixconvExecute, UnknownMagicNumberFillsBlue)
{
    bytes_t file = image_file({50, 8, 0, BE}, 2, 1, bytes_t(6, 0));
    DPX_HEADER header;
    DPX_HEADER_READ_INFO info;
    ASSERT_EQ(0, dpx_io_header_read(file.data(), file.size(), &header, &info));
    header.file_information.magic_number = 0x12345678;
    bytes_t rgba(8, 0xAA);
    EXPECT_FALSE(pixconv_execute(&header, rgba.data(), file.size()));
    EXPECT_EQ(blue(2), rgba);
}

// Zero or negative (as signed 32-bit) dimensions write nothing at all.
TEST(PixconvExecute, EmptyOrNegativeSizeWritesNothing)
{
    const uint32_t sizes[][2] = {{0, 4}, {4, 0}, {0x80000000u, 1}, {1, 0xFFFFFFFFu}};
    for (const layout_t layout : {layout_t{50, 8, 0, LE}, layout_t{6, 8, 0, LE}}) {
        for (const auto &size : sizes) {
            SCOPED_TRACE(testing::Message() << "descriptor " << int(layout.descriptor) << ", " << size[0] << " x "
                                            << size[1]);
            converted_t out = convert(image_file(layout, size[0], size[1], bytes_t(48, 0x55)), 4);
            EXPECT_EQ(layout.descriptor == 50, out.supported);
            EXPECT_EQ(bytes_t(16, 0xAA), out.rgba);
        }
    }
}

// Real files, each written by an independent writer, against ImageMagick's
// decode of the same file to 8-bit RGB.
bool decode_with_imagemagick(const std::string &path, size_t size, bytes_t *rgb)
{
    std::string command = "'" DPXQ_CONVERT "' '" + path + "' -depth 8 rgb:-";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    rgb->assign(size + 1, 0);
    size_t got = fread(rgb->data(), 1, rgb->size(), pipe);
    rgb->resize(got);
    return pclose(pipe) == 0 && got == size;
}

bytes_t read_file(const std::string &path)
{
    bytes_t bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    return bytes;
}

TEST(PixconvSamples, MatchImageMagickDecode)
{
    const char *supported[] = {
        "imagemagick_rgb8_be.dpx",   "imagemagick_rgb10_be.dpx",     "imagemagick_rgb16_be.dpx",
        "imagemagick_red_rgb10_be.dpx", "graphicsmagick_rgb10_be.dpx", "graphicsmagick_rgb12_be.dpx",
        "graphicsmagick_rgb12_le.dpx", "ffmpeg_rgb8_le.dpx",          "ffmpeg_rgb10_le.dpx",
        "ffmpeg_rgb16_le.dpx",       "ffmpeg_rgb16_be.dpx",          "openimageio_rgb8_le.dpx",
        "openimageio_rgb16_le.dpx",
    };
    if (std::string(DPXQ_CONVERT).empty())
        GTEST_SKIP() << "ImageMagick's convert was not found";
    for (const char *name : supported) {
        SCOPED_TRACE(name);
        const std::string path = std::string(DPXQ_SAMPLES) + "/" + name;
        const bytes_t file = read_file(path);
        ASSERT_GT(file.size(), 2048u);
        const size_t pixels = 32 * 16;
        converted_t out = convert(file, pixels);
        EXPECT_TRUE(out.supported);

        bytes_t rgb;
        ASSERT_TRUE(decode_with_imagemagick(path, pixels * 3, &rgb));
        int worst = 0;
        for (size_t i = 0; i < pixels; i++) {
            for (size_t c = 0; c < 3; c++)
                worst = std::max(worst, std::abs(int(out.rgba[i * 4 + c]) - int(rgb[i * 3 + c])));
            EXPECT_EQ(255, out.rgba[i * 4 + 3]);
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(PixconvSamples, UnsupportedLayoutsFillBlue)
{
    for (const char *name : {"imagemagick_gray8_be.dpx", "openimageio_rgb12_be.dpx"}) {
        SCOPED_TRACE(name);
        const bytes_t file = read_file(std::string(DPXQ_SAMPLES) + "/" + name);
        ASSERT_GT(file.size(), 2048u);
        converted_t out = convert(file, 32 * 16);
        EXPECT_FALSE(out.supported);
        EXPECT_EQ(blue(32 * 16), out.rgba);
    }
}

} // namespace
