// pixconv.cpp - the pixels of a DPX image element as 8-bit RGB.
//
// Which descriptor, bit depth and packing the conversion knows is in the two
// tables below, searched from the first row. Components keep their most
// significant 8 bits: nothing is dithered or mapped through the header's
// reference levels.
#include "pixconv.h"

#include <cstring>

#include "mtxcoe.h"

// A 16-bit or 32-bit word stored in the file's byte order.
static inline uint32_t word16(const uint8_t *p, bool little_endian)
{
    return little_endian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | uint32_t(p[1]);
}

static inline uint32_t word32(const uint8_t *p, bool little_endian)
{
    if (little_endian)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// 8-bit samples, one a byte in either byte order and packing.
static void unpack_8(const pixconv_line_t *l, uint16_t *dst)
{
    for (uint64_t i = 0; i < l->count; i++)
        dst[i] = uint16_t(l->src[i] << 8);
}

// 16-bit samples, one a 16-bit word.
static void unpack_16(const pixconv_line_t *l, uint16_t *dst)
{
    const uint8_t *p = l->src;
    for (uint64_t i = 0; i < l->count; i++, p += 2)
        dst[i] = uint16_t(word16(p, l->little_endian));
}

// 12-bit samples filled into 16-bit words: method A in bits 15..4 (so the
// word is the value with its bits at the top), method B in bits 11..0.
static void unpack_12a(const pixconv_line_t *l, uint16_t *dst)
{
    const uint8_t *p = l->src;
    for (uint64_t i = 0; i < l->count; i++, p += 2)
        dst[i] = uint16_t(word16(p, l->little_endian) & 0xFFF0);
}

static void unpack_12b(const pixconv_line_t *l, uint16_t *dst)
{
    const uint8_t *p = l->src;
    for (uint64_t i = 0; i < l->count; i++, p += 2)
        dst[i] = uint16_t((word16(p, l->little_endian) & 0x0FFF) << 4);
}

// 10-bit samples, three a word: method A leaves bits 1..0 unused, method B
// bits 31..30. The first component of a pixel is in the high bits (R of R,
// G, B in bits 31..22 under method A); writers put the first of three
// single-component samples (luma) in the low bits instead. S0, S1, S2 are
// the shifts of the first, second and third sample of a word.
template <int S0, int S1, int S2>
static void unpack_10(const pixconv_line_t *l, uint16_t *dst)
{
    static const int shift[3] = {S0, S1, S2};
    const uint8_t *p = l->src;
    uint64_t i = 0;
    uint32_t slot = l->skip;
    if (slot) { // the line starts inside a word
        const uint32_t w = word32(p, l->little_endian);
        for (; slot < 3 && i < l->count; slot++, i++)
            dst[i] = uint16_t(((w >> shift[slot]) & 0x3FF) << 6);
        p += 4;
    }
    for (; i + 3 <= l->count; i += 3, p += 4) {
        const uint32_t w = word32(p, l->little_endian);
        dst[i] = uint16_t(((w >> S0) & 0x3FF) << 6);
        dst[i + 1] = uint16_t(((w >> S1) & 0x3FF) << 6);
        dst[i + 2] = uint16_t(((w >> S2) & 0x3FF) << 6);
    }
    if (i < l->count) { // the line ends inside a word
        const uint32_t w = word32(p, l->little_endian);
        for (slot = 0; i < l->count; slot++, i++)
            dst[i] = uint16_t(((w >> shift[slot]) & 0x3FF) << 6);
    }
}

static void unpack_10a(const pixconv_line_t *l, uint16_t *dst)
{
    l->low_first ? unpack_10<2, 12, 22>(l, dst) : unpack_10<22, 12, 2>(l, dst);
}

static void unpack_10b(const pixconv_line_t *l, uint16_t *dst)
{
    l->low_first ? unpack_10<0, 10, 20>(l, dst) : unpack_10<20, 10, 0>(l, dst);
}

// Packed samples of bits bits run across 32-bit words, the first sample in
// the low bits of the first word, each next one above it and on into the
// low bits of the next word.
static void unpack_packed(const pixconv_line_t *l, uint16_t *dst, uint32_t bits)
{
    const uint32_t mask = (1u << bits) - 1;
    uint64_t bit = l->skip;
    for (uint64_t i = 0; i < l->count; i++, bit += bits) {
        const uint8_t *p = l->src + bit / 32 * 4;
        const uint32_t shift = uint32_t(bit % 32);
        uint64_t v = word32(p, l->little_endian) >> shift;
        if (shift + bits > 32) // the sample goes on in the next word
            v |= uint64_t(word32(p + 4, l->little_endian)) << (32 - shift);
        dst[i] = uint16_t((v & mask) << (16 - bits));
    }
}

static void unpack_10p(const pixconv_line_t *l, uint16_t *dst) { unpack_packed(l, dst, 10); }
static void unpack_12p(const pixconv_line_t *l, uint16_t *dst) { unpack_packed(l, dst, 12); }

// 1-bit samples, 32 a word, the first in the least significant bit.
static void unpack_1(const pixconv_line_t *l, uint16_t *dst)
{
    uint64_t bit = l->skip;
    for (uint64_t i = 0; i < l->count; i++, bit++)
        dst[i] = (word32(l->src + bit / 32 * 4, l->little_endian) >> (bit % 32)) & 1 ? 0xFFFF : 0;
}

// 32-bit floats: 0.0 to 1.0 spans the code values, clamped (NaN gives 0).
static void unpack_float(const pixconv_line_t *l, uint16_t *dst)
{
    const uint8_t *p = l->src;
    for (uint64_t i = 0; i < l->count; i++, p += 4) {
        const uint32_t bits = word32(p, l->little_endian);
        float f;
        memcpy(&f, &bits, sizeof(f));
        dst[i] = f > 0.0f ? (f < 1.0f ? uint16_t(f * 65535.0f + 0.5f) : 0xFFFF) : 0;
    }
}

static const pixconv_packing_t packing_table[] = {
    {8, 0, unpack_8},      {8, 1, unpack_8},      {8, 2, unpack_8},
    {16, 0, unpack_16},    {16, 1, unpack_16},    {16, 2, unpack_16},
    {10, 1, unpack_10a},   {10, 2, unpack_10b},   {10, 0, unpack_10p},
    {12, 1, unpack_12a},   {12, 2, unpack_12b},   {12, 0, unpack_12p},
    {1, 0, unpack_1},      {1, 1, unpack_1},      {1, 2, unpack_1},
    {32, 0, unpack_float}, {32, 1, unpack_float},
};

// Channels 0, 1, 2 are R, G, B, or Y, Cb, Cr, or grey three times.
static const pixconv_descriptor_t descriptor_table[] = {
    {50, PIXCONV_RGB, 1, 3, {{0, 1, 2}, {0, 0, 0}}, true},    // R, G, B
    {51, PIXCONV_RGB, 1, 4, {{0, 1, 2}, {0, 0, 0}}, true},    // R, G, B, A
    {52, PIXCONV_RGB, 1, 4, {{3, 2, 1}, {0, 0, 0}}, true},    // A, B, G, R
    {6, PIXCONV_GREY, 1, 1, {{0, 0, 0}, {0, 0, 0}}, true},    // luma
    {0, PIXCONV_GREY, 1, 1, {{0, 0, 0}, {0, 0, 0}}, true},    // single components, shown grey
    {1, PIXCONV_GREY, 1, 1, {{0, 0, 0}, {0, 0, 0}}, true},
    {2, PIXCONV_GREY, 1, 1, {{0, 0, 0}, {0, 0, 0}}, true},
    {3, PIXCONV_GREY, 1, 1, {{0, 0, 0}, {0, 0, 0}}, true},
    {4, PIXCONV_GREY, 1, 1, {{0, 0, 0}, {0, 0, 0}}, true},
    {8, PIXCONV_GREY, 1, 1, {{0, 0, 0}, {0, 0, 0}}, true},
    {100, PIXCONV_YCBCR, 2, 4, {{1, 0, 2}, {3, 0, 2}}, false}, // Cb, Y, Cr, Y
    {101, PIXCONV_YCBCR, 2, 6, {{1, 0, 3}, {4, 0, 3}}, false}, // Cb, Y, A, Cr, Y, A
    {102, PIXCONV_YCBCR, 1, 3, {{1, 0, 2}, {0, 0, 0}}, false}, // Cb, Y, Cr
    {103, PIXCONV_YCBCR, 1, 4, {{1, 0, 2}, {0, 0, 0}}, false}, // Cb, Y, Cr, A
};

bool pixconv_find(const DPX_HEADER *header, const dpx_layout_t *layout, pixconv_format_t *format)
{
    const uint32_t magic = header->file_information.magic_number;
    if (magic != DPX_MAGIC_LITTLE_ENDIAN && magic != DPX_MAGIC_BIG_ENDIAN)
        return false;
    const pixconv_descriptor_t *d = nullptr;
    for (const pixconv_descriptor_t &row : descriptor_table)
        if (row.descriptor == layout->descriptor) {
            d = &row;
            break;
        }
    const pixconv_packing_t *p = nullptr;
    for (const pixconv_packing_t &row : packing_table)
        if (row.bit_depth == layout->bit_depth && row.packing == layout->packing) {
            p = &row;
            break;
        }
    if (!d || !p || (layout->bit_depth == 32 && !d->float_samples))
        return false;
    *format = pixconv_format_t{d, p, magic == DPX_MAGIC_LITTLE_ENDIAN, d->group_samples == 1};
    return true;
}

void pixconv_unpack(const pixconv_format_t *format, const uint8_t *src, uint32_t skip, uint64_t line_samples,
                    uint16_t *dst)
{
    const pixconv_line_t line = {src, skip, line_samples, format->little_endian, format->low_first};
    format->packing->unpack(&line, dst);
}

// The pixels of a thumbnail column are summed in registers first, then
// added once into the column's sums. STEP, the samples of a pixel, is a
// constant so that the compiler can make the loop tight.
template <uint32_t STEP>
static void line_add_pixels(const pixconv_descriptor_t *d, const uint16_t *samples, const uint32_t *column_start,
                            uint32_t columns, uint64_t *sums)
{
    const uint32_t c0 = d->channel[0][0], c1 = d->channel[0][1], c2 = d->channel[0][2];
    for (uint32_t column = 0; column < columns; column++, sums += 3) {
        uint64_t s0 = 0, s1 = 0, s2 = 0;
        const uint16_t *s = samples + uint64_t(column_start[column]) * STEP;
        const uint16_t *end = samples + uint64_t(column_start[column + 1]) * STEP;
        for (; s < end; s += STEP) {
            s0 += s[c0];
            s1 += s[c1];
            s2 += s[c2];
        }
        sums[0] += s0;
        sums[1] += s1;
        sums[2] += s2;
    }
}

// Pixels in pairs sharing Cb and Cr (4:2:2). A line of odd width ends in
// half a group, Cb and Y: lacking its Cr, that last pixel shows as the grey
// of its Y (neutral chroma).
static void line_add_pairs(const pixconv_descriptor_t *d, const uint16_t *samples, uint64_t width,
                           const uint32_t *column_start, uint32_t columns, uint64_t *sums)
{
    for (uint32_t column = 0; column < columns; column++, sums += 3) {
        uint64_t s0 = 0, s1 = 0, s2 = 0;
        for (uint64_t x = column_start[column], end = column_start[column + 1]; x < end; x++) {
            const uint16_t *s = samples + x / 2 * d->group_samples;
            const uint8_t *c = d->channel[x % 2];
            const bool lone = x % 2 == 0 && x + 1 == width;
            s0 += s[c[0]];
            s1 += lone ? 0x8000 : s[c[1]];
            s2 += lone ? 0x8000 : s[c[2]];
        }
        sums[0] += s0;
        sums[1] += s1;
        sums[2] += s2;
    }
}

void pixconv_line_add(const pixconv_format_t *format, const uint16_t *samples, uint64_t width,
                      const uint32_t *column_start, uint32_t columns, uint64_t *sums)
{
    const pixconv_descriptor_t *d = format->descriptor;
    if (d->group_pixels == 2)
        line_add_pairs(d, samples, width, column_start, columns, sums);
    else if (d->group_samples == 1)
        line_add_pixels<1>(d, samples, column_start, columns, sums);
    else if (d->group_samples == 3)
        line_add_pixels<3>(d, samples, column_start, columns, sums);
    else
        line_add_pixels<4>(d, samples, column_start, columns, sums);
}

static inline uint8_t clamp8(double v)
{
    int32_t i = int32_t(v); // toward zero
    return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// The (Y, Cb, Cr) -> (G, B, R) matrix of the colour difference layouts.
static mtxcoe_t pixconv_matrix()
{
    mtxcoe_t coe = {};
    mtxcoe_read("SMPTE 274M", &coe);
    return coe;
}

// Averages are rounded to the nearest code value; 8-bit output keeps the
// top 8 bits, so a pixel alone in its box keeps its value exactly. Colour
// difference averages go through the matrix unrounded, on the 8-bit scale
// with Cb and Cr centred on 0; results are truncated and clamped.
void pixconv_pixel(pixconv_colour_t colour, uint64_t *sums, uint64_t count, uint8_t *rgba)
{
    rgba[3] = 255;
    if (colour == PIXCONV_YCBCR) {
        static const mtxcoe_t coe = pixconv_matrix();
        const double *m = coe.matrix + 9;
        const double scale = 256.0 * double(count);
        const double y = double(sums[0]) / scale, cb = double(sums[1]) / scale - 128.0,
                     cr = double(sums[2]) / scale - 128.0;
        rgba[1] = clamp8(m[0] * y + m[1] * cb + m[2] * cr);
        rgba[2] = clamp8(m[3] * y + m[4] * cb + m[5] * cr);
        rgba[0] = clamp8(m[6] * y + m[7] * cb + m[8] * cr);
    } else {
        // A shift for a count that is a power of two (the boxes of most
        // reductions), else a 32-bit division where it does; all give the
        // same result as a 64-bit division, only sooner.
        const bool power_of_two = (count & (count - 1)) == 0;
        const int shift = __builtin_ctzll(count);
        for (int c = 0; c < 3; c++) {
            const uint64_t sum = sums[colour == PIXCONV_GREY ? 0 : c] + count / 2;
            const uint64_t average = power_of_two        ? sum >> shift
                                     : (sum | count) >> 32 ? sum / count
                                                           : uint32_t(sum) / uint32_t(count);
            rgba[c] = uint8_t(average >> 8);
        }
    }
    sums[0] = sums[1] = sums[2] = 0;
}

void pixconv_fill(uint8_t *rgba, size_t count)
{
    for (size_t i = 0; i < count; i++, rgba += 4) {
        rgba[0] = 0;
        rgba[1] = 0;
        rgba[2] = 240;
        rgba[3] = 255;
    }
}
