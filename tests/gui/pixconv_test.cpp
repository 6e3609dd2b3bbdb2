// Thumbnail conversion: every layout in both byte orders from hand-made
// bytes, the blue fill of everything else, and real files from independent
// writers against an independent decoder's picture of the same file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "mtxcoe.h"
#include "thumbnail.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

struct layout_t {
    uint8_t  descriptor;
    uint8_t  bit_depth;
    uint16_t packing;
    bool     little_endian;
};

const bool LE = true, BE = false;

// A DPX file of one image element of width x height whose data follows the
// 2048-byte header. The vector is exactly as long as the file, so a read past
// its end is a heap overflow under AddressSanitizer.
bytes_t image_file(layout_t layout, uint32_t width, uint32_t height, const bytes_t &data)
{
    fixture_t f = fixture_image(2048 + data.size(), layout.little_endian, width, height, layout.descriptor,
                                layout.bit_depth, layout.packing);
    std::copy(data.begin(), data.end(), f.bytes.begin() + 2048);
    return f.bytes;
}

struct converted_t {
    bool    made, converted;
    int32_t width, height;
    bytes_t rgba;
};

converted_t convert(const bytes_t &file)
{
    DPX_HEADER header = {};
    DPX_HEADER_READ_INFO info;
    EXPECT_EQ(0, dpx_io_header_read(file.data(), file.size(), &header, &info));
    thumbnail_t t;
    converted_t out{thumbnail_make_from_memory(&header, file.data(), file.size(), &t), t.converted, t.width,
                    t.height, {}};
    if (t.pixels)
        out.rgba.assign(t.pixels, t.pixels + size_t(t.width) * size_t(t.height) * 4);
    thumbnail_release(&t);
    return out;
}

bytes_t blue(size_t pixels)
{
    bytes_t out;
    for (size_t i = 0; i < pixels; i++)
        out.insert(out.end(), {0, 0, 240, 255});
    return out;
}

// Writer-side helpers: 32-bit or 16-bit words in a byte order, and floats.
bytes_t words32(bool le, std::initializer_list<uint32_t> words)
{
    fixture_t f{bytes_t(words.size() * 4), le};
    size_t at = 0;
    for (uint32_t w : words)
        fixture_put_u32(&f, (at++) * 4, w);
    return f.bytes;
}

bytes_t words16(bool le, std::initializer_list<uint16_t> words)
{
    fixture_t f{bytes_t(words.size() * 2), le};
    size_t at = 0;
    for (uint16_t w : words)
        fixture_put_u16(&f, (at++) * 2, w);
    return f.bytes;
}

bytes_t floats(bool le, std::initializer_list<float> values)
{
    fixture_t f{bytes_t(values.size() * 4), le};
    size_t at = 0;
    for (float v : values)
        fixture_put_r32(&f, (at++) * 4, v);
    return f.bytes;
}

// Samples of bits bits packed into 32-bit words, the first in the low bits.
bytes_t packed(bool le, uint32_t bits, std::initializer_list<uint32_t> samples)
{
    std::vector<uint32_t> words((samples.size() * bits + 31) / 32, 0);
    uint64_t at = 0;
    for (uint32_t s : samples) {
        for (uint32_t b = 0; b < bits; b++, at++)
            words[at / 32] |= ((s >> b) & 1u) << (at % 32);
    }
    fixture_t f{bytes_t(words.size() * 4), le};
    for (size_t i = 0; i < words.size(); i++)
        fixture_put_u32(&f, i * 4, words[i]);
    return f.bytes;
}

bytes_t grey(std::initializer_list<uint8_t> values)
{
    bytes_t out;
    for (uint8_t v : values)
        out.insert(out.end(), {v, v, v, 255});
    return out;
}

struct case_t {
    const char *name;
    layout_t    layout;
    int32_t     width, height;
    bytes_t     data;
    bytes_t     rgba; // expected; empty for the blue fill of an unknown layout
};

const float NOT_A_NUMBER = std::nanf("");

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
    {"cbycry422 be", {100, 8, 1, BE}, 2, 1, {128, 200, 128, 100}, grey({200, 100})},
    // Odd widths: lines of 3 pixels back to back; the lone last 4:2:2 pixel
    // has only Cb and Y in its line and shows as grey Y.
    {"rgb10 p1 le odd width", {50, 10, 1, LE}, 3, 2,
     {0x00, 0x00, 0x00, 0xFC, 0x00, 0xF0, 0x3F, 0x00, 0xC0, 0xFF, 0x3F, 0x00, 0xF0, 0xF3, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x30, 0x40},
     {0xFC, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0xFC, 255, 255, 255, 0x3F, 255, 0, 0, 0, 255, 0x40, 0xC0, 0x01, 255}},
    {"cbycry422 le odd width", {100, 8, 1, LE}, 3, 2,
     {128, 200, 128, 100, 0x10, 144, 128, 100, 128, 200, 0xF0, 50}, grey({200, 100, 144, 100, 200, 50})},

    // Packed 10 and 12 bits (packing 0): samples cross word boundaries.
    {"rgb10 p0 le", {50, 10, 0, LE}, 2, 1, packed(LE, 10, {0x3FF, 0, 0x200, 0x001, 0x155, 0x3FC}), {255, 0, 128, 255, 0, 0x55, 255, 255}},
    {"rgb10 p0 be", {50, 10, 0, BE}, 2, 1, packed(BE, 10, {0x3FF, 0, 0x200, 0x001, 0x155, 0x3FC}), {255, 0, 128, 255, 0, 0x55, 255, 255}},
    {"rgb12 p0 be", {50, 12, 0, BE}, 2, 1, packed(BE, 12, {0xFFF, 0x123, 0x800, 0x0F0, 0xABC, 0x001}), {0xFF, 0x12, 0x80, 255, 0x0F, 0xAB, 0x00, 255}},
    {"luma12 p0 le", {6, 12, 0, LE}, 3, 1, packed(LE, 12, {0xFFF, 0x7F0, 0x010}), grey({0xFF, 0x7F, 0x01})},
    // Filled, method B: 10-bit in bits 29..0, 12-bit in bits 11..0.
    {"rgb10 p2 be", {50, 10, 2, BE}, 1, 1, words32(BE, {0x3FFu << 20 | 0x155u << 10 | 0x0FF}), {255, 0x55, 0x3F, 255}},
    {"rgb10 p2 le", {50, 10, 2, LE}, 1, 1, words32(LE, {0x3FFu << 20 | 0x155u << 10 | 0x0FF}), {255, 0x55, 0x3F, 255}},
    {"rgb12 p2 le", {50, 12, 2, LE}, 1, 1, words16(LE, {0x0FFF, 0x0555, 0x00F0}), {255, 0x55, 0x0F, 255}},
    // Luma and single components show grey; 10-bit filled single samples
    // start in the low bits of the word.
    {"luma8 be", {6, 8, 0, BE}, 2, 1, {0x10, 0xF0}, grey({0x10, 0xF0})},
    {"luma10 p1 le", {6, 10, 1, LE}, 3, 1, words32(LE, {0x3FFu << 2 | 0x200u << 12 | 0x004u << 22}), grey({255, 128, 1})},
    {"luma10 p2 be", {6, 10, 2, BE}, 3, 1, words32(BE, {0x3FFu | 0x200u << 10 | 0x004u << 20}), grey({255, 128, 1})},
    {"luma16 le", {6, 16, 1, LE}, 2, 1, words16(LE, {0x1234, 0xFEDC}), grey({0x12, 0xFE})},
    {"luma1 le", {6, 1, 0, LE}, 3, 1, words32(LE, {0x5}), grey({255, 0, 255})},
    {"luma1 be", {6, 1, 1, BE}, 3, 1, words32(BE, {0x2}), grey({0, 255, 0})},
    {"red8", {1, 8, 1, LE}, 2, 1, {0x33, 0x44}, grey({0x33, 0x44})},
    {"alpha8", {4, 8, 1, BE}, 2, 1, {0x55, 0x66}, grey({0x55, 0x66})},
    {"depth16", {8, 16, 0, BE}, 1, 1, words16(BE, {0xABCD}), grey({0xAB})},
    {"user single 10", {0, 10, 1, BE}, 1, 1, words32(BE, {0x100u << 2}), grey({0x40})},
    // Alpha is neither shown nor blended.
    {"rgba8 le", {51, 8, 0, LE}, 2, 1, {1, 2, 3, 0, 4, 5, 6, 128}, {1, 2, 3, 255, 4, 5, 6, 255}},
    {"rgba10 p1 be", {51, 10, 1, BE}, 1, 1, words32(BE, {0x3FFu << 22 | 0x200u << 12 | 0x004u << 2, 0x000u << 22}), {255, 128, 1, 255}},
    {"abgr8", {52, 8, 1, BE}, 1, 1, {0x00, 0x30, 0x20, 0x10}, {0x10, 0x20, 0x30, 255}},
    {"abgr16 le", {52, 16, 0, LE}, 1, 1, words16(LE, {0xFFFF, 0x3000, 0x2000, 0x1000}), {0x10, 0x20, 0x30, 255}},
    // 32-bit float: 0.0 to 1.0 over the code values, clamped; NaN is 0.
    {"rgbf le", {50, 32, 1, LE}, 2, 1, floats(LE, {0.0f, 0.5f, 1.0f, 2.0f, -1.0f, NOT_A_NUMBER}), {0, 128, 255, 255, 255, 0, 0, 255}},
    {"rgbaf be", {51, 32, 0, BE}, 1, 1, floats(BE, {0.25f, 0.75f, 1.0f, 0.0f}), {64, 191, 255, 255}},
    // Colour difference: the video matrix on Cb, Y, Cr, as for 4:2:2.
    {"cbycr8", {102, 8, 1, LE}, 2, 1, {128, 100, 128, 28, 10, 128}, {100, 100, 100, 255, 10, 28, 0, 255}},
    {"cbycra8 be", {103, 8, 1, BE}, 1, 1, {28, 10, 128, 0}, {10, 28, 0, 255}},
    {"cbycra10 le", {103, 10, 1, LE}, 1, 1, words32(LE, {512u << 22 | 400u << 12 | 512u << 2, 0}), grey({100})},
    {"cbycry10 be", {100, 10, 1, BE}, 2, 1, words32(BE, {512u << 22 | 800u << 12 | 512u << 2, 400u << 22}), grey({200, 100})},
    {"cbyacrya8", {101, 8, 1, LE}, 2, 1, {128, 200, 7, 128, 100, 9}, grey({200, 100})},

    // No row for these: the blue fill, one texel of it.
    {"cbycr float", {102, 32, 1, LE}, 1, 1, floats(LE, {0.5f, 0.5f, 0.5f}), {}},
    {"rgb float method b", {50, 32, 2, LE}, 1, 1, floats(LE, {0.5f, 0.5f, 0.5f}), {}},
    {"chroma 7", {7, 8, 1, LE}, 2, 1, bytes_t(4, 0), {}},
    {"rgb64", {50, 64, 1, LE}, 1, 1, bytes_t(24, 0), {}},
    {"packing 3", {50, 10, 3, BE}, 1, 1, bytes_t(4, 0), {}},
};

TEST(PixconvExecute, ConvertsEachLayoutOrFillsBlue)
{
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const bool fill = c.rgba.empty();
        converted_t out = convert(image_file(c.layout, c.width, c.height, c.data));
        ASSERT_TRUE(out.made);
        EXPECT_EQ(out.width, fill ? 1 : c.width);
        EXPECT_EQ(out.height, fill ? 1 : c.height);
        EXPECT_EQ(!fill, out.converted);
        EXPECT_EQ(fill ? blue(1) : c.rgba, out.rgba);
    }
}

TEST(PixconvExecute, UnknownMagicNumberFillsBlue)
{
    bytes_t file = image_file({50, 8, 0, BE}, 2, 1, bytes_t(6, 0));
    DPX_HEADER header;
    DPX_HEADER_READ_INFO info;
    ASSERT_EQ(0, dpx_io_header_read(file.data(), file.size(), &header, &info));
    header.file_information.magic_number = 0x12345678;
    thumbnail_t t;
    ASSERT_TRUE(thumbnail_make_from_memory(&header, file.data(), file.size(), &t));
    EXPECT_FALSE(t.converted);
    ASSERT_EQ(t.width * t.height, 1);
    EXPECT_EQ(blue(1), bytes_t(t.pixels, t.pixels + 4));
    thumbnail_release(&t);
}

// ---- real files -------------------------------------------------------------

// What a decoder prints: its picture as 8-bit R, G, B, or the stored colour
// difference samples, which the test puts through the video matrix itself.
enum reference_t {
    RGB,          // R, G, B a pixel
    YCBCR,        // Y, Cb, Cr a pixel
    YCBCR_PLANES, // a plane of Y, one of Cb, one of Cr
    CHROMA_Y,     // Cb or Cr (alternating from pixel to pixel), Y, Y a pixel
};

// Each command prints the decoded picture on standard output; %s is the
// path. ImageMagick's "-set colorspace sRGB" and OpenImageIO's "dpx:RawData"
// keep colour difference samples as they are stored.
struct decoder_t {
    const char *name;
    const char *program;    // to find out whether it is installed
    const char *command;
    reference_t reference;
    int         bytes;      // per value: 1, or 2 (big-endian)
    bool        header;     // the picture follows a header (a PPM file)
};

#define OIIO_PPM(options) "t=$(mktemp --suffix=.ppm) && oiiotool " options " -o $t && cat $t; rm -f $t"

const decoder_t IM = {"ImageMagick", "convert", "convert '%s' -depth 8 rgb:-", RGB, 1, false};
const decoder_t IM_YCC8 = {"ImageMagick", "convert", "convert '%s' -set colorspace sRGB -depth 8 rgb:-", YCBCR, 1, false};
const decoder_t IM_YCC16 = {"ImageMagick", "convert", "convert '%s' -set colorspace sRGB -endian MSB -depth 16 rgb:-",
                            YCBCR, 2, false};
const decoder_t GM = {"GraphicsMagick", "gm", "gm convert '%s' -depth 8 rgb:-", RGB, 1, false};
const decoder_t FF = {"FFmpeg", "ffmpeg", "ffmpeg -loglevel error -i '%s' -f rawvideo -pix_fmt rgb24 -", RGB, 1, false};
const decoder_t FF_YCC = {"FFmpeg", "ffmpeg", "ffmpeg -loglevel error -i '%s' -f rawvideo -pix_fmt yuv444p -",
                          YCBCR_PLANES, 1, false};
const decoder_t OIIO = {"OpenImageIO", "oiiotool", OIIO_PPM("'%s' --ch R,G,B -d uint8"), RGB, 1, true};
const decoder_t OIIO_GREY = {"OpenImageIO", "oiiotool", OIIO_PPM("'%s' --ch R,R,R -d uint8"), RGB, 1, true};
const decoder_t OIIO_CY8 = {"OpenImageIO", "oiiotool", OIIO_PPM("--iconfig dpx:RawData 1 '%s' --ch 0,1,1 -d uint8"),
                            CHROMA_Y, 1, true};
// 10-bit samples go through a 10-bit TIFF file, which ImageMagick prints.
const decoder_t OIIO_CY16 = {"OpenImageIO", "oiiotool",
                             "t=$(mktemp --suffix=.tif) && oiiotool --iconfig dpx:RawData 1 '%s' --ch 0,1,1 -o $t && "
                             "convert $t -endian MSB -depth 16 rgb:-; rm -f $t",
                             CHROMA_Y, 2, false};

struct sample_t {
    const char      *file;
    const decoder_t *decoder;
    int              tolerance; // 0 for 8-bit files, 1 above
};

// Each writer's files are compared with a decoder that reads them the way
// their writer does (ImageMagick, for one, reads 1-bit data, alpha and 4:2:2
// otherwise).
const sample_t samples[] = {
    {"imagemagick_rgb8_be.dpx", &IM, 0},
    {"imagemagick_rgb10_be.dpx", &IM, 1},
    {"imagemagick_rgb16_be.dpx", &IM, 1},
    {"imagemagick_red_rgb10_be.dpx", &IM, 1},
    {"imagemagick_gray8_be.dpx", &IM, 0},
    {"imagemagick_lime_rgb8_be.dpx", &IM, 0},
    {"imagemagick_luma10_be.dpx", &IM, 1},
    {"imagemagick_luma12_be.dpx", &IM, 1},
    {"imagemagick_luma16_be.dpx", &IM, 1},
    {"imagemagick_rgba16_be.dpx", &GM, 1},
    {"imagemagick_cbycr10_be.dpx", &IM_YCC16, 1},
    {"graphicsmagick_rgb10_be.dpx", &IM, 1},
    {"graphicsmagick_rgb12_be.dpx", &IM, 1},
    {"graphicsmagick_rgb12_le.dpx", &IM, 1},
    {"graphicsmagick_luma10_le.dpx", &GM, 1},
    {"graphicsmagick_luma10_methodb_be.dpx", &FF, 1},
    {"graphicsmagick_luma10_packed_be.dpx", &GM, 1},
    {"graphicsmagick_luma1_be.dpx", &GM, 0},
    {"graphicsmagick_luma1_le.dpx", &GM, 0},
    {"graphicsmagick_rgb10_packed_le.dpx", &OIIO, 1},
    {"graphicsmagick_rgb10_methodb_be.dpx", &OIIO, 1},
    {"graphicsmagick_rgb12_methodb_be.dpx", &OIIO, 1},
    {"graphicsmagick_rgb12_packed_le.dpx", &OIIO, 1},
    {"graphicsmagick_rgba10_le.dpx", &GM, 1},
    {"graphicsmagick_cbycry8_le.dpx", &OIIO_CY8, 0},
    {"graphicsmagick_cbycry10_be.dpx", &OIIO_CY16, 1},
    {"graphicsmagick_cbycr8_be.dpx", &IM_YCC8, 0},
    {"graphicsmagick_cbycra8_be.dpx", &FF_YCC, 0},
    {"ffmpeg_rgb8_le.dpx", &IM, 0},
    {"ffmpeg_rgb10_le.dpx", &IM, 1},
    {"ffmpeg_rgb16_le.dpx", &IM, 1},
    {"ffmpeg_rgb16_be.dpx", &IM, 1},
    {"ffmpeg_rgb12_le.dpx", &FF, 1},
    {"ffmpeg_luma8_le.dpx", &IM, 0},
    {"ffmpeg_luma16_le.dpx", &FF, 1},
    {"ffmpeg_rgba8_le.dpx", &GM, 0},
    {"openimageio_rgb8_le.dpx", &IM, 0},
    {"openimageio_rgb12_be.dpx", &IM, 1},
    {"openimageio_rgb16_le.dpx", &IM, 1},
    {"openimageio_rgb8_odd_le.dpx", &FF, 0},
    {"openimageio_rgbf_le.dpx", &OIIO, 1},
    {"openimageio_rgbaf_be.dpx", &OIIO, 1},
    {"openimageio_rgb10_methodb_le.dpx", &OIIO, 1},
    {"openimageio_rgba16_be.dpx", &GM, 1},
    {"openimageio_luma10_packed_le.dpx", &GM, 1},
    {"openimageio_luma12_packed_le.dpx", &GM, 1},
    {"openimageio_red10_packed_le.dpx", &OIIO_GREY, 1},
};

bool installed(const char *program)
{
    return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool decode(const decoder_t *decoder, const std::string &path, size_t size, bytes_t *out)
{
    char command[4096];
    snprintf(command, sizeof(command), decoder->command, path.c_str());
    FILE *pipe = popen(command, "r");
    if (!pipe)
        return false;
    out->assign(size + 64, 0);
    size_t got = fread(out->data(), 1, out->size(), pipe);
    out->resize(got);
    if (decoder->header && got >= size)
        out->erase(out->begin(), out->end() - long(size));
    return pclose(pipe) == 0 && out->size() == size;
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

// The decoder's Y, Cb, Cr of pixel i, on the 8-bit scale.
void reference_ycbcr(const decoder_t *d, const bytes_t &ref, size_t i, size_t pixels, double ycc[3])
{
    auto value = [&](size_t at) {
        return d->bytes == 1 ? double(ref[at]) : (ref[at * 2] << 8 | ref[at * 2 + 1]) / 256.0;
    };
    if (d->reference == YCBCR) {
        for (int c = 0; c < 3; c++)
            ycc[c] = value(i * 3 + c);
    } else if (d->reference == YCBCR_PLANES) {
        for (int c = 0; c < 3; c++)
            ycc[c] = value(c * pixels + i);
    } else { // CHROMA_Y: Cb with the even pixel, Cr with the odd one
        const size_t even = i & ~size_t(1);
        ycc[0] = value(i * 3 + 1);
        ycc[1] = value(even * 3);
        ycc[2] = value((even + 1) * 3);
    }
}

// The colour the thumbnail gives Y, Cb, Cr: the SMPTE 274M matrix, luma as
// it stands, truncated and clamped.
void ycbcr_to_rgb(const double ycc[3], int rgb[3])
{
    mtxcoe_t coe;
    ASSERT_EQ(0, mtxcoe_read("SMPTE 274M", &coe));
    const double *m = coe.matrix + 9, cb = ycc[1] - 128, cr = ycc[2] - 128;
    const double g = m[0] * ycc[0] + m[1] * cb + m[2] * cr, b = m[3] * ycc[0] + m[4] * cb + m[5] * cr,
                 r = m[6] * ycc[0] + m[7] * cb + m[8] * cr;
    const double v[3] = {r, g, b};
    for (int c = 0; c < 3; c++)
        rgb[c] = std::min(255, std::max(0, int(v[c])));
}

TEST(PixconvSamples, MatchAnIndependentDecoder)
{
    for (const sample_t &s : samples) {
        SCOPED_TRACE(std::string(s.file) + " against " + s.decoder->name);
        if (!installed(s.decoder->program)) {
            ADD_FAILURE() << s.decoder->program << " is not installed (scripts/install-deps.sh test)";
            continue;
        }
        const std::string path = std::string(DPXQ_SAMPLES) + "/" + s.file;
        const bytes_t file = read_file(path);
        ASSERT_GT(file.size(), 2048u);
        converted_t out = convert(file);
        ASSERT_TRUE(out.made);
        EXPECT_TRUE(out.converted);
        const size_t pixels = size_t(out.width) * size_t(out.height);

        const size_t size = pixels * 3 * size_t(s.decoder->bytes);
        bytes_t ref;
        ASSERT_TRUE(decode(s.decoder, path, size, &ref));
        int worst = 0;
        for (size_t i = 0; i < pixels; i++) {
            int expected[3] = {0, 0, 0};
            if (s.decoder->reference == RGB) {
                for (int c = 0; c < 3; c++)
                    expected[c] = ref[i * 3 + c];
            } else {
                double ycc[3];
                reference_ycbcr(s.decoder, ref, i, pixels, ycc);
                ycbcr_to_rgb(ycc, expected);
            }
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, std::abs(int(out.rgba[i * 4 + c]) - expected[c]));
            EXPECT_EQ(255, out.rgba[i * 4 + 3]);
        }
        EXPECT_LE(worst, s.tolerance);
    }
}

} // namespace
