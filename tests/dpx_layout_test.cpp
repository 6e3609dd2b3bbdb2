// Element layout: samples per pixel and line, line sizes in every way of
// filling words, where lines start, the word-aligned or back-to-back rule,
// and the size the first element needs, saturating on hostile dimensions.
#include <cstring>

#include <gtest/gtest.h>

#include "dpx_layout.h"

namespace {

DPX_HEADER_DATA_STRUCTURE element_of(uint8_t descriptor, uint8_t bit_depth, uint16_t packing, uint32_t padding = 0)
{
    DPX_HEADER_DATA_STRUCTURE e;
    memset(&e, 0, sizeof(e));
    e.descriptor = descriptor;
    e.bit_depth = bit_depth;
    e.packing = packing;
    e.end_of_line_padding = padding;
    e.offset_to_data = 2048;
    return e;
}

// One layout of width x 2 lines; sizes worked out by hand from the way the
// samples fill 32-bit words.
struct layout_case_t {
    const char *name;
    uint8_t     descriptor, bit_depth;
    uint16_t    packing;
    uint32_t    width;
    uint32_t    components;
    uint64_t    line_bytes, line_bytes_aligned, bytes_back_to_back; // of 2 lines
    uint64_t    line1_byte;                                         // back to back
    uint32_t    line1_skip;
};

const layout_case_t layout_cases[] = {
    {"rgb10_filled", 50, 10, 1, 3, 3, 12, 12, 24, 12, 0},
    {"luma10_filled_odd", 6, 10, 1, 5, 1, 8, 8, 16, 4, 2},   // 5 samples: 2 words, line 1 in the 2nd word's 3rd slot
    {"luma10_method_b", 6, 10, 2, 5, 1, 8, 8, 16, 4, 2},
    {"rgb8", 50, 8, 0, 3, 3, 9, 12, 18, 9, 0},
    {"rgb8_filled", 50, 8, 1, 3, 3, 9, 12, 18, 9, 0},
    {"rgb16", 50, 16, 1, 3, 3, 18, 20, 36, 18, 0},
    {"rgb12_filled", 50, 12, 1, 3, 3, 18, 20, 36, 18, 0},
    {"rgb12_packed", 50, 12, 0, 3, 3, 16, 16, 28, 12, 12}, // 108 bits a line
    {"rgb10_packed", 50, 10, 0, 1, 3, 4, 4, 8, 0, 30},     // 30 bits a line
    {"cbycry8_odd", 100, 8, 1, 3, 2, 6, 8, 12, 6, 0},
    {"cbyacrya10", 101, 10, 2, 2, 3, 8, 8, 16, 8, 0},
    {"cbycr16", 102, 16, 1, 1, 3, 6, 8, 12, 6, 0},
    {"cbycra8", 103, 8, 1, 1, 4, 4, 4, 8, 4, 0},
    {"luma1", 6, 1, 0, 33, 1, 8, 8, 12, 4, 1},             // 32 pixels a word
    {"rgba_float", 51, 32, 1, 3, 4, 48, 48, 96, 48, 0},
    {"rgb_double", 50, 64, 0, 3, 3, 72, 72, 144, 72, 0},
    {"luma_double_filled_b", 6, 64, 2, 1, 1, 8, 8, 16, 8, 0},
    {"abgr16", 52, 16, 0, 1, 4, 8, 8, 16, 8, 0},
    {"alpha8", 4, 8, 1, 3, 1, 3, 4, 6, 3, 0},
    {"depth16", 8, 16, 1, 1, 1, 2, 4, 4, 2, 0},
};

TEST(DpxLayout, SizesAndLineStartsOfEveryWayOfFillingWords)
{
    for (const layout_case_t &c : layout_cases) {
        SCOPED_TRACE(c.name);
        DPX_HEADER_DATA_STRUCTURE e = element_of(c.descriptor, c.bit_depth, c.packing);
        dpx_layout_t l;
        ASSERT_EQ(dpx_layout_get(&e, c.width, 2, &l), 0);
        EXPECT_EQ(l.components, c.components);
        EXPECT_EQ(l.line_samples, uint64_t(c.width) * c.components);
        EXPECT_EQ(l.line_bytes, c.line_bytes);
        EXPECT_EQ(l.line_bytes_aligned, c.line_bytes_aligned);
        EXPECT_EQ(dpx_layout_bytes_back_to_back(&l), c.bytes_back_to_back);
        EXPECT_EQ(dpx_layout_bytes_aligned(&l), 2 * c.line_bytes_aligned);

        dpx_layout_pos_t p = dpx_layout_line_start(&l, 1);
        EXPECT_EQ(p.byte, c.line1_byte);
        EXPECT_EQ(p.skip, c.line1_skip);
        // The last line read from its start ends with the element's data.
        EXPECT_EQ(p.byte + dpx_layout_line_read_bytes(&l, p), c.bytes_back_to_back);

        dpx_layout_decide(&l, dpx_layout_bytes_aligned(&l));
        p = dpx_layout_line_start(&l, 1);
        EXPECT_EQ(p.byte, c.line_bytes_aligned);
        EXPECT_EQ(p.skip, 0u);
    }
}

TEST(DpxLayout, UnknownLayoutsAreRefused)
{
    const DPX_HEADER_DATA_STRUCTURE unknown[] = {
        element_of(7, 8, 1),    // descriptor without a layout here
        element_of(150, 8, 1),  // user-defined two-component element
        element_of(50, 48, 1),  // no such bit depth
        element_of(50, 10, 3),  // no such packing
        element_of(50, 0, 1),
    };
    for (const DPX_HEADER_DATA_STRUCTURE &e : unknown) {
        dpx_layout_t l;
        EXPECT_EQ(dpx_layout_get(&e, 4, 4, &l), 1) << int(e.descriptor) << "/" << int(e.bit_depth);
    }
}

// 8-bit RGB, 3 x 2: 18 bytes back to back, 24 word-aligned.
TEST(DpxLayout, WordAlignedWhenTheFileHoldsAlignedLinesElseBackToBack)
{
    const struct {
        uint32_t padding;
        uint64_t available;
        bool     word_aligned;
        uint64_t line1_byte, bytes;
    } cases[] = {
        {0, 24, true, 12, 24},
        {0, 1000, true, 12, 24}, // more data behind the element
        {0, 23, false, 9, 18},
        {0, 18, false, 9, 18},
        {0, 10, false, 9, 18},   // truncated
        {0xFFFFFFFF, 24, true, 12, 24},
        {3, 24, false, 12, 21},   // padding honoured whatever the size
        {5, 10, false, 14, 23},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "padding " << c.padding << ", available " << c.available);
        DPX_HEADER_DATA_STRUCTURE e = element_of(50, 8, 0, c.padding);
        dpx_layout_t l;
        ASSERT_EQ(dpx_layout_get(&e, 3, 2, &l), 0);
        dpx_layout_decide(&l, c.available);
        EXPECT_EQ(l.word_aligned, c.word_aligned);
        EXPECT_EQ(dpx_layout_line_start(&l, 1).byte, c.line1_byte);
        EXPECT_EQ(dpx_layout_bytes(&l), c.bytes);
    }
}

DPX_HEADER header_of(uint8_t descriptor, uint8_t bit_depth, uint16_t packing, uint32_t width, uint32_t height)
{
    DPX_HEADER h;
    memset(&h, 0, sizeof(h));
    h.image_information.number_of_image_elements = 1;
    h.image_information.pixels_per_line = width;
    h.image_information.lines_per_image_element = height;
    h.image_information.data_structure[0] = element_of(descriptor, bit_depth, packing);
    return h;
}

TEST(DpxLayout, NeededBytesOfTheFirstElement)
{
    const struct {
        const char *name;
        DPX_HEADER  header;
        uint64_t    needed;
    } cases[] = {
        {"rgb10 4x2", header_of(50, 10, 1, 4, 2), 2048 + 32},
        {"rgb8 odd width, back to back", header_of(50, 8, 0, 3, 2), 2048 + 18},
        {"4k rgb10", header_of(50, 10, 1, 4096, 3112), 2048 + 4096ull * 3112 * 4},
        {"width 0", header_of(50, 10, 1, 0, 2), 0},
        {"height 0", header_of(50, 10, 1, 4, 0), 0},
        {"width undefined", header_of(50, 10, 1, 0xFFFFFFFF, 2), 0},
        {"height undefined", header_of(50, 10, 1, 4, 0xFFFFFFFF), 0},
        {"unknown descriptor", header_of(7, 10, 1, 4, 2), 0},
        {"rgb double 3x2", header_of(50, 64, 1, 3, 2), 2048 + 3 * 2 * 3 * 8},
        {"widest line", header_of(51, 32, 1, 0xFFFFFFFE, 1), 2048 + 0xFFFFFFFEull * 16},
        {"widest double line", header_of(51, 64, 1, 0xFFFFFFFE, 1), 2048 + 0xFFFFFFFEull * 32},
        {"largest double image saturates", header_of(50, 64, 1, 0xFFFFFFFE, 0xFFFFFFFE), UINT64_MAX},
        {"widest 1-bit line", header_of(6, 1, 0, 0xFFFFFFFE, 1), 2048 + 0x8000000ull * 4},
        {"largest image saturates", header_of(51, 32, 1, 0xFFFFFFFE, 0xFFFFFFFE), UINT64_MAX},
        {"largest packed image", header_of(50, 12, 0, 0xFFFFFFFE, 0xFFFFFFFE), UINT64_MAX},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dpx_layout_needed_bytes(&c.header), c.needed) << c.name;

    DPX_HEADER padded = header_of(50, 8, 0, 3, 2);
    padded.image_information.data_structure[0].end_of_line_padding = 3;
    EXPECT_EQ(dpx_layout_needed_bytes(&padded), 2048u + 12 + 9);
    DPX_HEADER no_offset = header_of(50, 8, 0, 3, 2);
    no_offset.image_information.data_structure[0].offset_to_data = 0xFFFFFFFF;
    EXPECT_EQ(dpx_layout_needed_bytes(&no_offset), 0u);
}

TEST(DpxLayout, AvailableBytesEndAtTheNextElementsData)
{
    DPX_HEADER h = header_of(50, 8, 0, 3, 2);
    EXPECT_EQ(dpx_layout_available(&h, 2048 + 100), 100u);
    EXPECT_EQ(dpx_layout_available(&h, 2048), 0u);
    EXPECT_EQ(dpx_layout_available(&h, 100), 0u);

    h.image_information.number_of_image_elements = 3;
    h.image_information.data_structure[1].offset_to_data = 2048 + 40;
    h.image_information.data_structure[2].offset_to_data = 2048 + 20;
    EXPECT_EQ(dpx_layout_available(&h, 2048 + 100), 20u);
    h.image_information.data_structure[2].offset_to_data = 0xFFFFFFFF;
    EXPECT_EQ(dpx_layout_available(&h, 2048 + 100), 40u);
    h.image_information.number_of_image_elements = 0xFFFF; // only eight slots exist
    EXPECT_EQ(dpx_layout_available(&h, 2048 + 100), 40u);

    // The padded 8-bit frame of 3 x 2 pixels decides for aligned lines.
    dpx_layout_t l;
    ASSERT_EQ(dpx_layout_of_header(&h, 2048 + 100, &l), 0);
    EXPECT_TRUE(l.word_aligned);
    ASSERT_EQ(dpx_layout_of_header(&h, 2048 + 18, &l), 0);
    EXPECT_FALSE(l.word_aligned);
}

// 10-bit luma of a scanner whose samples run on across line ends: lines back
// to back and width x height samples needed, however many bytes the file
// holds and whatever end-of-line padding it states; the same header without
// the scanner's name keeps the usual reading.
TEST(DpxLayout, ScannerConventionRunsLinesOn)
{
    const struct {
        const char *name;
        uint32_t    width, height, padding;
        uint64_t    line, line_byte; // a line and where it starts, back to back
        uint32_t    line_skip;
        uint64_t    bytes, aligned;
    } cases[] = {
        {"5 x 3", 5, 3, 0, 2, 12, 1, 20, 24},
        {"4 x 3", 4, 3, 0, 1, 4, 1, 16, 24},
        {"6 x 2: lines of whole words", 6, 2, 0, 1, 8, 0, 16, 16},
        {"padding stated", 5, 3, 4, 1, 4, 2, 20, 24},
        // A 2K black-and-white scan: the last line starts 2 samples into a word.
        {"2048 x 1556", 2048, 1556, 0, 1555, 4246184, 2, 4248920, 4250992},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DPX_HEADER h = header_of(6, 10, 1, c.width, c.height);
        h.image_information.data_structure[0].end_of_line_padding = c.padding;
        memcpy(h.image_source_information.input_device_name, "Scanity", 7);
        for (uint64_t file_size : {2048 + c.bytes, 2048 + c.aligned, 2048 + c.aligned + 65536}) {
            dpx_layout_t l;
            ASSERT_EQ(dpx_layout_of_header(&h, file_size, &l), 0);
            EXPECT_TRUE(l.run_on);
            EXPECT_FALSE(l.word_aligned) << file_size;
            const dpx_layout_pos_t p = dpx_layout_line_start(&l, c.line);
            EXPECT_EQ(p.byte, c.line_byte);
            EXPECT_EQ(p.skip, c.line_skip);
            EXPECT_EQ(dpx_layout_bytes(&l), c.bytes);
        }
        EXPECT_EQ(dpx_layout_needed_bytes(&h), 2048 + c.bytes);

        // Without the name: word-aligned lines when the file holds them, and
        // a stated padding honoured.
        memset(h.image_source_information.input_device_name, 0, 7);
        dpx_layout_t l;
        ASSERT_EQ(dpx_layout_of_header(&h, 2048 + c.aligned, &l), 0);
        EXPECT_FALSE(l.run_on);
        EXPECT_EQ(l.word_aligned, c.padding == 0);
        if (c.padding) {
            EXPECT_EQ(dpx_layout_needed_bytes(&h), 2048 + (c.height - 1) * (8 + c.padding) + 8);
        }
    }
}

} // namespace
