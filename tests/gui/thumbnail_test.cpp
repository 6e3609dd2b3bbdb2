// Thumbnails: the size bound, the box filter, lines word-aligned or back to
// back, short files, hostile dimensions, what is read of the source, and
// the file entry.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "temp_dir_test.h"
#include "thumbnail.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

struct element_t {
    uint8_t  descriptor, bit_depth;
    uint16_t packing;
    uint32_t padding; // end-of-line padding field
};

// A big-endian file of one element whose data follows the header.
bytes_t image_file(element_t e, uint32_t width, uint32_t height, const bytes_t &data)
{
    fixture_t f = fixture_image(2048 + data.size(), false, width, height, e.descriptor, e.bit_depth, e.packing);
    fixture_put_u32(&f, 780 + 32, e.padding);
    memcpy(f.bytes.data() + 2048, data.data(), data.size());
    return f.bytes;
}

DPX_HEADER header_of(const bytes_t &file)
{
    DPX_HEADER header = {};
    DPX_HEADER_READ_INFO info;
    EXPECT_EQ(0, dpx_io_header_read(file.data(), 2048, &header, &info));
    return header;
}

struct picture_t {
    bool    made, converted;
    int32_t width, height;
    bytes_t rgba;
};

picture_t picture(const thumbnail_t &t, bool made)
{
    picture_t p{made, t.converted, t.width, t.height, {}};
    if (t.pixels)
        p.rgba.assign(t.pixels, t.pixels + size_t(t.width) * size_t(t.height) * 4);
    return p;
}

picture_t make(const bytes_t &file)
{
    DPX_HEADER header = header_of(file);
    thumbnail_t t;
    bool made = thumbnail_make_from_memory(&header, file.data(), file.size(), &t);
    picture_t p = picture(t, made);
    thumbnail_release(&t);
    return p;
}

bytes_t pixels_of(size_t count, uint8_t r, uint8_t g, uint8_t b)
{
    bytes_t out;
    for (size_t i = 0; i < count; i++)
        out.insert(out.end(), {r, g, b, 255});
    return out;
}

TEST(Thumbnail, SizeIsBoundedOnTheLongerSide)
{
    const struct {
        uint32_t width, height;
        int32_t  tw, th;
    } cases[] = {
        {1, 1, 1, 1},           {1024, 1024, 1024, 1024}, {1025, 1, 1024, 1},   {4096, 3112, 1024, 778},
        {2048, 1556, 1024, 778}, {3112, 4096, 778, 1024},  {65535, 65535, 1024, 1024},
        {0x7FFFFFFF, 1, 1024, 1}, {1, 0x7FFFFFFF, 1, 1024}, {3000, 2, 1024, 1},
    };
    for (const auto &c : cases) {
        int32_t tw, th;
        thumbnail_size(c.width, c.height, &tw, &th);
        EXPECT_EQ(tw, c.tw) << c.width << " x " << c.height;
        EXPECT_EQ(th, c.th) << c.width << " x " << c.height;
    }
}

// 2048 x 2048 luma, each 2 x 2 box holding 0, 100, 50 and 150: every
// thumbnail pixel is their average, 75.
TEST(Thumbnail, BoxFilterAveragesEachBox)
{
    const uint32_t side = 2048;
    bytes_t data(size_t(side) * side);
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++)
            data[size_t(y) * side + x] = uint8_t((x % 2) * 100 + (y % 2) * 50);
    picture_t p = make(image_file({6, 8, 1, 0}, side, side, data));
    ASSERT_TRUE(p.made);
    EXPECT_EQ(p.width, 1024);
    EXPECT_EQ(p.height, 1024);
    EXPECT_EQ(p.rgba, pixels_of(1024 * 1024, 75, 75, 75));

    // 10-bit RGB: R and G alternate 0x3FF and 0, whose average 511.5 shows
    // as 127; B is 0x200 everywhere, 128.
    bytes_t rgb10;
    for (uint32_t x = 0; x < 2050; x++) {
        const uint32_t v = x % 2 ? 0 : 0x3FF;
        const uint32_t word = v << 22 | (1023 - v) << 12 | 0x200 << 2;
        rgb10.insert(rgb10.end(), {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
    }
    p = make(image_file({50, 10, 1, 0}, 2050, 1, rgb10));
    ASSERT_EQ(p.width, 1024);
    // Columns of 2 pixels average to 511.5; the 2 columns of 3 do not.
    size_t twos = 0;
    for (int32_t x = 0; x < p.width; x++)
        twos += p.rgba[x * 4] == 127 && p.rgba[x * 4 + 1] == 127 && p.rgba[x * 4 + 2] == 128;
    EXPECT_EQ(twos, 1022u);

    // 4:2:2: luma 100 and 200 in every pair, neutral chroma: grey 150.
    bytes_t cbycry;
    for (int i = 0; i < 2048 / 2 * 2; i++)
        cbycry.insert(cbycry.end(), {128, 100, 128, 200});
    p = make(image_file({100, 8, 1, 0}, 2048, 2, cbycry));
    EXPECT_EQ(p.rgba, pixels_of(1024, 150, 150, 150));
}

// Within the bound every pixel stays as it is.
TEST(Thumbnail, SmallPicturesKeepEveryPixel)
{
    const uint32_t width = 1024, height = 3;
    bytes_t data(size_t(width) * height);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 7);
    picture_t p = make(image_file({6, 8, 1, 0}, width, height, data));
    ASSERT_EQ(p.width, 1024);
    ASSERT_EQ(p.height, 3);
    for (size_t i = 0; i < data.size(); i++)
        ASSERT_EQ(p.rgba[i * 4], data[i]) << "pixel " << i;
}

// The same lines stored word-aligned (as ImageMagick, GraphicsMagick and
// FFmpeg write odd widths), back to back (as OpenImageIO writes filled
// layouts), and with an end-of-line padding that the header states.
TEST(Thumbnail, OddWidthsPaddedOrNotGiveTheSamePicture)
{
    const struct {
        const char *name;
        element_t   element;
        uint32_t    width;
        bytes_t     line0, line1; // back to back
        size_t      aligned;      // bytes of a word-aligned line
    } cases[] = {
        {"rgb8", {50, 8, 1, 0}, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, 12},
        {"rgb16", {50, 16, 1, 0}, 1, {0x10, 0, 0x20, 0, 0x30, 0}, {0x40, 0, 0x50, 0, 0x60, 0}, 8},
        {"luma8", {6, 8, 0, 0}, 5, {10, 20, 30, 40, 50}, {60, 70, 80, 90, 100}, 8},
        {"cbycry8", {100, 8, 1, 0}, 3, {128, 10, 128, 20, 128, 30}, {128, 40, 128, 50, 128, 60}, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes_t back_to_back = c.line0, aligned = c.line0, stated = c.line0;
        back_to_back.insert(back_to_back.end(), c.line1.begin(), c.line1.end());
        aligned.resize(c.aligned, 0xEE);
        aligned.insert(aligned.end(), c.line1.begin(), c.line1.end());
        aligned.resize(2 * c.aligned, 0xEE);
        stated.resize(c.line0.size() + 5, 0xEE);
        stated.insert(stated.end(), c.line1.begin(), c.line1.end());

        const picture_t reference = make(image_file(c.element, c.width, 2, back_to_back));
        ASSERT_TRUE(reference.converted);
        element_t padded = c.element;
        padded.padding = 5;
        EXPECT_EQ(make(image_file(c.element, c.width, 2, aligned)).rgba, reference.rgba);
        EXPECT_EQ(make(image_file(padded, c.width, 2, stated)).rgba, reference.rgba);
        // The second line is not the first read on: the picture would shear.
        EXPECT_NE(bytes_t(reference.rgba.begin(), reference.rgba.begin() + c.width * 4),
                  bytes_t(reference.rgba.begin() + c.width * 4, reference.rgba.end()));
    }
}

// 10-bit luma of width 4 back to back: the second line starts in the
// second sample of the second word, the third in the third of the third.
TEST(Thumbnail, BackToBackLinesStartInsideWords)
{
    uint32_t samples[12];
    for (uint32_t i = 0; i < 12; i++)
        samples[i] = (i + 1) * 80;
    bytes_t data;
    for (int w = 0; w < 4; w++) {
        uint32_t word = 0;
        for (int s = 0; s < 3; s++)
            word |= samples[w * 3 + s] << (2 + 10 * s);
        data.insert(data.end(), {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
    }
    picture_t p = make(image_file({6, 10, 1, 0}, 4, 3, data));
    ASSERT_EQ(p.rgba.size(), 48u);
    for (uint32_t i = 0; i < 12; i++)
        EXPECT_EQ(p.rgba[i * 4], samples[i] >> 2) << "pixel " << i;
}

// A black-and-white film scan as three scanners write it: 10-bit luma,
// three samples a word, the samples of 7 x 4 pixels running on across line
// ends, only the last word filled up; the scanner named in the header, and
// the image's end padded or not.
struct scan_t {
    const char *name;
    size_t      field, width; // the header field that names the scanner
    const char *text;
};

const scan_t scanners[] = {
    {"Lasergraphics", 160, 100, "Lasergraphics Inc. Director"},
    {"DIAMANT", 160, 100, "DIAMANT-Film Restoration"},
    {"Scanity", 1556, 32, "Scanity HDR"},
    {"no scanner", 160, 100, "fixture"},
};

const uint32_t SCAN_WIDTH = 7, SCAN_HEIGHT = 4;

// The vertical bars: column x holds x * 144.
uint32_t bar(uint32_t x)
{
    return x * 144;
}

bytes_t scan_file(const scan_t &scan, uint16_t packing, bool little_endian, size_t end_padding)
{
    const uint32_t samples = SCAN_WIDTH * SCAN_HEIGHT, words = (samples + 2) / 3;
    fixture_t f = fixture_image(2048 + words * 4 + end_padding, little_endian, SCAN_WIDTH, SCAN_HEIGHT, 6, 10, packing);
    fixture_put_text(&f, scan.field, scan.text, scan.width);
    for (uint32_t w = 0; w < words; w++) {
        uint32_t word = 0;
        for (uint32_t s = 0; s < 3 && w * 3 + s < samples; s++) // method A leaves the low 2 bits, B the high
            word |= bar((w * 3 + s) % SCAN_WIDTH) << ((packing == 1 ? 2 : 0) + 10 * s);
        fixture_put_u32(&f, 2048 + w * 4, word);
    }
    memset(&f.bytes[2048 + words * 4], 0xEE, end_padding);
    return f.bytes;
}

// The picture of the stream read with lines of stride samples each (the
// samples past its end taken as if the bars went on).
bytes_t scan_picture(uint32_t stride)
{
    bytes_t out;
    for (uint32_t y = 0; y < SCAN_HEIGHT; y++)
        for (uint32_t x = 0; x < SCAN_WIDTH; x++) {
            const uint8_t v = uint8_t(bar((y * stride + x) % SCAN_WIDTH) >> 2);
            out.insert(out.end(), {v, v, v, 255});
        }
    return out;
}

// The scanners' files show the bars, padded or not, filled either way, in
// either byte order. Without a scanner's name a file whose end is padded is
// read as word-aligned lines, as for any writer: the bars shear.
TEST(Thumbnail, ScannersRunLinesOnAcrossLineEnds)
{
    const bytes_t bars = scan_picture(SCAN_WIDTH), aligned = scan_picture(9);
    ASSERT_NE(bars, aligned);
    for (const scan_t &scan : scanners)
        for (uint16_t packing : {1, 2})
            for (bool little_endian : {false, true})
                for (size_t end_padding : {0, 4, 4096}) {
                    SCOPED_TRACE(testing::Message() << scan.name << ", packing " << packing
                                                    << (little_endian ? ", little-endian" : ", big-endian")
                                                    << ", " << end_padding << " bytes behind the image");
                    const bool scanner = strcmp(scan.name, "no scanner") != 0;
                    const picture_t p = make(scan_file(scan, packing, little_endian, end_padding));
                    ASSERT_TRUE(p.converted);
                    if (scanner || end_padding < 8) { // fewer bytes than aligned lines need
                        EXPECT_EQ(p.rgba, bars);
                        continue;
                    }
                    // Aligned, the last line reads the padding: compare the others.
                    const size_t rows = size_t(SCAN_HEIGHT - 1) * SCAN_WIDTH * 4;
                    ASSERT_EQ(p.rgba.size(), aligned.size());
                    EXPECT_EQ(bytes_t(p.rgba.begin(), p.rgba.begin() + rows), bytes_t(aligned.begin(), aligned.begin() + rows));
                }
}

// A file cut short keeps its complete rows; the rest is blue. Without a
// single complete line the thumbnail is one blue texel.
TEST(Thumbnail, ShortFilesKeepTheirCompleteRows)
{
    bytes_t data(3 * 3 * 4);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 37 + 11);
    const bytes_t whole = image_file({50, 8, 0, 0}, 3, 4, data);
    const picture_t full = make(whole);
    for (size_t lines : {1, 3}) {
        SCOPED_TRACE(testing::Message() << lines << " whole lines");
        // Back to back 8-bit lines of 9 bytes, and half of the next.
        bytes_t cut(whole.begin(), whole.begin() + 2048 + lines * 9 + 4);
        picture_t p = make(cut);
        EXPECT_TRUE(p.converted);
        bytes_t expected(full.rgba.begin(), full.rgba.begin() + lines * 3 * 4);
        bytes_t fill = pixels_of((4 - lines) * 3, 0, 0, 240);
        expected.insert(expected.end(), fill.begin(), fill.end());
        EXPECT_EQ(p.rgba, expected);
    }
    for (size_t bytes : {size_t(4), size_t(0)}) { // half a line, and a bare header
        picture_t p = make(bytes_t(whole.begin(), whole.begin() + 2048 + bytes));
        EXPECT_EQ(p.width * p.height, 1);
        EXPECT_EQ(p.rgba, pixels_of(1, 0, 0, 240));
    }

    // Reduced: 2048 x 4 luma gives 2 rows of 2 lines; 3 lines fill one.
    const bytes_t big = image_file({6, 8, 1, 0}, 2048, 4, bytes_t(2048 * 4, 80));
    picture_t p = make(bytes_t(big.begin(), big.end() - 2048));
    bytes_t expected = pixels_of(1024, 80, 80, 80), fill = pixels_of(1024, 0, 0, 240);
    expected.insert(expected.end(), fill.begin(), fill.end());
    EXPECT_EQ(p.rgba, expected);
}

// Whatever the header claims, the thumbnail is small and comes at once.
TEST(Thumbnail, HostileDimensionsGiveABoundedSoundResult)
{
    for (auto size : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 0}, {0x80000000u, 1}, {1, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
        picture_t p = make(image_file({50, 8, 0, 0}, size.first, size.second, bytes_t(48, 0x55)));
        EXPECT_FALSE(p.made);
        EXPECT_TRUE(p.rgba.empty());
    }
    const struct {
        uint32_t width, height;
        element_t element;
        int32_t  tw, th;
        bool     converted;
    } cases[] = {
        // Not one line, or not one row of lines, in the 10 KB: one blue texel.
        {65535, 65535, {50, 10, 1, 0}, 1, 1, true},
        {16384, 16384, {50, 10, 1, 0}, 1, 1, true},
        {16384, 16384, {6, 1, 0, 0}, 1, 1, true},           // 1-bit: 4 of the 16 lines of a row
        {1024, 16384, {6, 1, 0, 0}, 64, 1024, true},        // 1-bit: 64 lines in, 4 whole rows of 16
        {0x7FFFFFFF, 2, {6, 8, 1, 0}, 1, 1, false},         // lines too wide to hold: one blue texel
        {4, 4, {50, 10, 1, 0xFFFFFFF0u}, 4, 4, true},       // padding past the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " descriptor " << int(c.element.descriptor));
        picture_t p = make(image_file(c.element, c.width, c.height, bytes_t(10 * 1024 - 2048, 0xFF)));
        ASSERT_TRUE(p.made);
        EXPECT_EQ(p.width, c.tw);
        EXPECT_EQ(p.height, c.th);
        EXPECT_EQ(p.converted, c.converted);
        // The last row is beyond the 10 KB: blue.
        const size_t last = (size_t(p.height) - 1) * size_t(p.width) * 4;
        EXPECT_EQ(bytes_t(p.rgba.begin() + last, p.rgba.end()), pixels_of(size_t(p.width), 0, 0, 240));
    }
}

// A source that counts what is read of it.
struct counting_t {
    const bytes_t *file;
    uint64_t       bytes_read, end;
};

size_t counting_read(void *user, uint64_t offset, uint8_t *dst, size_t size)
{
    counting_t *c = static_cast<counting_t *>(user);
    if (offset >= c->file->size())
        return 0;
    size_t n = std::min(size, size_t(c->file->size() - offset));
    memcpy(dst, c->file->data() + offset, n);
    c->bytes_read += n;
    c->end = std::max(c->end, offset + n);
    return n;
}

// Only the first element's lines are read, each byte once, even when a
// second element follows and the lines run over several chunks.
TEST(Thumbnail, ReadsTheFirstElementOnceAndNothingElse)
{
    const uint32_t width = 4096, height = 1200; // 19 MB of 10-bit RGB: five chunks
    const size_t element = size_t(width) * height * 4;
    bytes_t file = image_file({50, 10, 1, 0}, width, height, bytes_t(element + 4096, 0x77));
    fixture_t f{file, false};
    fixture_put_u16(&f, 770, 2);
    fixture_put_u32(&f, 780 + 72 + 28, uint32_t(2048 + element));
    DPX_HEADER header = header_of(f.bytes);
    counting_t counting{&f.bytes, 0, 0};
    const thumbnail_source_t source = {counting_read, &counting, f.bytes.size(), 0};
    thumbnail_t t;
    ASSERT_TRUE(thumbnail_make(&header, &source, &t));
    EXPECT_TRUE(t.converted);
    EXPECT_EQ(counting.bytes_read, element);
    EXPECT_EQ(counting.end, 2048 + element);
    thumbnail_release(&t);
}

// A source of any size whose 8-bit luma lines, back to back from byte 2048,
// hold one value each: line y of height holds y * 256 / height. It counts
// the bytes read of it.
struct ramp_t {
    uint64_t line_bytes, height, bytes_read;
};

size_t ramp_read(void *user, uint64_t offset, uint8_t *dst, size_t size)
{
    ramp_t *r = static_cast<ramp_t *>(user);
    for (size_t i = 0; i < size; i++)
        dst[i] = uint8_t((offset + i - 2048) / r->line_bytes * 256 / r->height);
    r->bytes_read += size;
    return size;
}

// The values of a thumbnail one pixel wide, top to bottom (the red channel).
std::vector<int> column_of(const thumbnail_t &t)
{
    std::vector<int> values;
    for (int32_t y = 0; y < t.height; y++)
        values.push_back(t.pixels[size_t(y) * size_t(t.width) * 4]);
    return values;
}

// A picture whose lines take more than the read limit is made from evenly
// spaced lines that fit in it, each read alone: 1024 x 2^31-1 luma (2 TB of
// lines) costs 4 MiB, and every row shows the lines of its own band. With
// fewer lines than rows, a row without a line of its own shows the next.
TEST(Thumbnail, LargePicturesAreSampledWithinTheReadLimit)
{
    const struct {
        uint32_t width, height;
        uint64_t limit;
        int      slack; // how far a row may be from the value of its band
    } cases[] = {
        {1024, 0x7FFFFFFF, 4 << 20, 1}, // about 4 lines a row
        {4, 4096, 100 * 8, 3},          // 100 lines for 1024 rows
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const fixture_t f = fixture_image(2048, false, c.width, c.height, 6, 8, 1);
        const DPX_HEADER header = header_of(f.bytes);
        ramp_t ramp{c.width, c.height, 0};
        const thumbnail_source_t source = {ramp_read, &ramp, 2048 + uint64_t(c.width) * c.height, c.limit};
        thumbnail_t t;
        ASSERT_TRUE(thumbnail_make(&header, &source, &t));
        EXPECT_TRUE(t.converted);
        ASSERT_EQ(t.width, 1);
        ASSERT_EQ(t.height, 1024);
        // As many lines as fit with 4 bytes to spare each, each read once.
        EXPECT_EQ(ramp.bytes_read, c.limit / (c.width + 4) * c.width);
        const std::vector<int> column = column_of(t);
        for (int y = 0; y < 1024; y++)
            ASSERT_NEAR(column[y], y / 4, c.slack) << "row " << y;
        EXPECT_EQ(t.pixels[2], t.pixels[0]) << "grey, not the blue fill";
        thumbnail_release(&t);
    }
}

TEST(Thumbnail, FromAFile)
{
    const bytes_t file = image_file({50, 8, 0, 0}, 3, 2, bytes_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    temp_dir_t temp;
    ASSERT_FALSE(temp.path.empty());
    const std::string dir = temp.path;
    const std::string path = dir + "/frame.dpx";
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);

    DPX_HEADER header = header_of(file);
    thumbnail_t t;
    ASSERT_TRUE(thumbnail_make_from_file(path.c_str(), &header, nullptr, &t));
    EXPECT_EQ(picture(t, true).rgba, make(file).rgba);
    thumbnail_release(&t);
    EXPECT_EQ(nullptr, t.pixels);

    EXPECT_FALSE(thumbnail_make_from_file((dir + "/missing.dpx").c_str(), &header, nullptr, &t));
    EXPECT_EQ(nullptr, t.pixels);
    EXPECT_FALSE(thumbnail_make_from_file(dir.c_str(), &header, nullptr, &t)); // a directory
    // A thumbnail no longer wanted is not made.
    const std::atomic<bool> stop(true);
    EXPECT_FALSE(thumbnail_make_from_file(path.c_str(), &header, &stop, &t));
    EXPECT_EQ(nullptr, t.pixels);
}

} // namespace
