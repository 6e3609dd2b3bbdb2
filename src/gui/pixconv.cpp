// pixconv.cpp - the first image element of a DPX file as 8-bit RGBA pixels.
//
// Lines follow one another without padding, so a converter of a layout with
// a fixed size per pixel walks width x height pixels in one run. Components
// keep their most significant 8 bits: nothing is rounded, dithered or mapped
// through the header's reference levels.
#include "pixconv.h"

#include "mtxcoe.h"

#define MAGIC_LE DPX_MAGIC_LITTLE_ENDIAN
#define MAGIC_BE DPX_MAGIC_BIG_ENDIAN

static size_t pixel_count(int32_t width, int32_t height)
{
    return size_t(width) * size_t(height);
}

static inline void put_pixel(uint8_t *dst, uint32_t r, uint32_t g, uint32_t b)
{
    dst[0] = uint8_t(r);
    dst[1] = uint8_t(g);
    dst[2] = uint8_t(b);
    dst[3] = 255;
}

// A 32-bit word stored in the file's byte order.
static inline uint32_t file_word32(const uint8_t *p, bool little_endian)
{
    if (little_endian)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// 8-bit R, G, B, one byte each, in this order in either byte order.
static void rgb8(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    for (size_t i = 0, n = pixel_count(width, height); i < n; i++, src += 3, dst += 4)
        put_pixel(dst, src[0], src[1], src[2]);
}

// 10-bit R, G, B filled to one 32-bit word (method A): R in bits 31..22,
// G in 21..12, B in 11..2.
static inline void rgb10(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, bool little_endian)
{
    for (size_t i = 0, n = pixel_count(width, height); i < n; i++, src += 4, dst += 4) {
        uint32_t v = file_word32(src, little_endian);
        put_pixel(dst, v >> 24, v >> 14, v >> 4);
    }
}

// R, G, B in three 16-bit words: 16-bit samples, or 12-bit samples in bits
// 15..4 (method A). Either way the top 8 bits are the word's high byte.
static inline void rgb16(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, bool little_endian)
{
    const int high = little_endian ? 1 : 0;
    for (size_t i = 0, n = pixel_count(width, height); i < n; i++, src += 6, dst += 4)
        put_pixel(dst, src[high], src[2 + high], src[4 + high]);
}

static inline uint8_t clamp8(double v)
{
    int32_t i = int32_t(v); // toward zero
    return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// m is a (Y, Cb, Cr) -> (G, B, R) matrix, row by row.
static inline void put_ycbcr(uint8_t *dst, const double *m, double y, double cb, double cr)
{
    double g = m[0] * y + m[1] * cb + m[2] * cr;
    double b = m[3] * y + m[4] * cb + m[5] * cr;
    double r = m[6] * y + m[7] * cb + m[8] * cr;
    put_pixel(dst, clamp8(r), clamp8(g), clamp8(b));
}

static void pixconv_d050_b08_p0_le(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb8(s, d, w, h); }
static void pixconv_d050_b08_p0_be(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb8(s, d, w, h); }
static void pixconv_d050_b08_p1_le(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb8(s, d, w, h); }
static void pixconv_d050_b08_p1_be(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb8(s, d, w, h); }
static void pixconv_d050_b10_p1_le(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb10(s, d, w, h, true); }
static void pixconv_d050_b10_p1_be(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb10(s, d, w, h, false); }
static void pixconv_d050_b12_p1_le(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb16(s, d, w, h, true); }
static void pixconv_d050_b12_p1_be(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb16(s, d, w, h, false); }
static void pixconv_d050_b16_p0_le(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb16(s, d, w, h, true); }
static void pixconv_d050_b16_p0_be(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb16(s, d, w, h, false); }
static void pixconv_d050_b16_p1_le(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb16(s, d, w, h, true); }
static void pixconv_d050_b16_p1_be(const uint8_t *s, uint8_t *d, int32_t w, int32_t h) { rgb16(s, d, w, h, false); }

// 8-bit Cb, Y, Cr, Y: each group of 4 bytes gives two pixels sharing Cb and
// Cr, the left one with the Y at offset 1, the right one with the Y at
// offset 3. Luma is taken as it stands (no black offset, no range expansion).
// A line of odd width ends in half a group, Cb and Y: lacking its Cr, that
// last pixel is shown as the grey of its Y.
static void pixconv_d100_b08_p1_le(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    mtxcoe_t coe;
    if (mtxcoe_read("SMPTE 274M", &coe) != 0)
        return;
    const double *m = coe.matrix + 9;
    for (int32_t line = 0; line < height; line++) {
        int32_t x = 0;
        for (; x + 1 < width; x += 2, src += 4, dst += 8) {
            double cb = src[0] - 128, cr = src[2] - 128;
            put_ycbcr(dst, m, src[1], cb, cr);
            put_ycbcr(dst + 4, m, src[3], cb, cr);
        }
        if (x < width) {
            put_ycbcr(dst, m, src[1], 0, 0);
            src += 2;
            dst += 4;
        }
    }
}

// Searched from the first row; the first row whose four keys match wins.
static const pixconv_format_t format_table[] = {
    {50, 8, 0, MAGIC_LE, pixconv_d050_b08_p0_le, 3},
    {50, 8, 0, MAGIC_BE, pixconv_d050_b08_p0_be, 3},
    {50, 8, 1, MAGIC_LE, pixconv_d050_b08_p1_le, 3},
    {50, 8, 1, MAGIC_BE, pixconv_d050_b08_p1_be, 3},
    {50, 10, 1, MAGIC_LE, pixconv_d050_b10_p1_le, 4},
    {50, 10, 1, MAGIC_BE, pixconv_d050_b10_p1_be, 4},
    {50, 12, 1, MAGIC_LE, pixconv_d050_b12_p1_le, 6},
    {50, 12, 1, MAGIC_BE, pixconv_d050_b12_p1_be, 6},
    {50, 16, 0, MAGIC_LE, pixconv_d050_b16_p0_le, 6},
    {50, 16, 0, MAGIC_BE, pixconv_d050_b16_p0_be, 6},
    {50, 16, 1, MAGIC_LE, pixconv_d050_b16_p1_le, 6},
    {50, 16, 1, MAGIC_BE, pixconv_d050_b16_p1_be, 6},
    {100, 8, 1, MAGIC_LE, pixconv_d100_b08_p1_le, 2},
};

static const pixconv_format_t *pixconv_find(const DPX_HEADER *header)
{
    const DPX_HEADER_DATA_STRUCTURE *element = &header->image_information.data_structure[0];
    for (const pixconv_format_t &row : format_table) {
        if (row.descriptor == element->descriptor && row.bit_depth == element->bit_depth &&
            row.packing == element->packing && row.magic_number == header->file_information.magic_number)
            return &row;
    }
    return nullptr;
}

// The number of lines, at most height, that the loaded bytes hold completely.
static int32_t pixconv_complete_lines(const pixconv_format_t *format, const DPX_HEADER *header, size_t length,
                                      int32_t width, int32_t height)
{
    size_t offset = header->image_information.data_structure[0].offset_to_data;
    size_t available = offset <= length ? length - offset : 0;
    size_t lines = available / (size_t(width) * format->pixel_bytes);
    return lines < size_t(height) ? int32_t(lines) : height;
}

static void pixconv_fill(uint8_t *dst, size_t count)
{
    for (size_t i = 0; i < count; i++, dst += 4)
        put_pixel(dst, 0, 0, 240);
}

bool pixconv_execute(const DPX_HEADER *header, uint8_t *rgba, size_t length)
{
    const int32_t width = int32_t(header->image_information.pixels_per_line);
    const int32_t height = int32_t(header->image_information.lines_per_image_element);
    const pixconv_format_t *format = header->image_data.data ? pixconv_find(header) : nullptr;
    if (!rgba)
        return false;
    if (width <= 0 || height <= 0)
        return format != nullptr;

    int32_t lines = 0;
    if (format) {
        lines = pixconv_complete_lines(format, header, length, width, height);
        format->converter(header->image_data.data, rgba, width, lines);
    }
    pixconv_fill(rgba + pixel_count(width, lines) * 4, pixel_count(width, height - lines));
    return format != nullptr;
}
