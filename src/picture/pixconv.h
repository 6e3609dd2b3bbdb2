// pixconv.h - the pixels of a DPX image element as 8-bit RGB, in two steps.
//
// 1. A line of the file becomes code values: pixconv_unpack() turns its
//    samples into 16-bit values, each sample's bits at the top (a 10-bit
//    value v gives v << 6), and pixconv_line_add() adds each pixel's three
//    colour channels (R, G, B; or Y, Cb, Cr; or the one grey value three
//    times) into the sums of the thumbnail column the pixel falls into.
// 2. pixconv_pixel() turns the sums of a thumbnail pixel into its colour:
//    the average code value of each channel, shown by its top 8 bits, or for
//    colour difference layouts put through the video matrix.
// Alpha is neither blended nor shown: every pixel comes out opaque with the
// stored colour values. Layouts that no row knows get the blue fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_header.h"
#include "dpx_layout.h"

// How a pixel's three channels become colour.
enum pixconv_colour_t {
    PIXCONV_RGB,   // R, G, B
    PIXCONV_GREY,  // one value shown as grey
    PIXCONV_YCBCR, // Y, Cb, Cr through the video matrix
};

// Where a pixel's channels lie among the samples of its group: a group is
// one pixel, or the two pixels of 4:2:2 that share Cb and Cr.
struct pixconv_descriptor_t {
    uint8_t          descriptor;
    pixconv_colour_t colour;
    uint8_t          group_pixels;
    uint8_t          group_samples;
    uint8_t          channel[2][3]; // per pixel of the group: the sample of channel 0, 1, 2
    bool             float_samples; // also shown from 32-bit float samples
};

// One line handed to an unpacker: count samples from src, where the first
// skip units of the first word belong to the line before.
struct pixconv_line_t {
    const uint8_t *src;
    uint32_t       skip;
    uint64_t       count;
    bool           little_endian;
    bool           low_first; // the first sample of a filled word is in its low bits
};

typedef void (*pixconv_unpack_t)(const pixconv_line_t *line, uint16_t *dst);

// A bit depth and packing the conversion reads.
struct pixconv_packing_t {
    uint8_t          bit_depth;
    uint16_t         packing;
    pixconv_unpack_t unpack;
};

// Everything needed to convert the first image element of a file.
struct pixconv_format_t {
    const pixconv_descriptor_t *descriptor;
    const pixconv_packing_t    *packing;
    bool                        little_endian;
    bool                        low_first;
};

// Finds the rows for the layout of header's first image element. Returns
// false when the byte order, the descriptor or the bit depth and packing has
// no row: such an image gets the blue fill.
bool pixconv_find(const DPX_HEADER *header, const dpx_layout_t *layout, pixconv_format_t *format);

// Unpacks line_samples samples of one line into dst.
void pixconv_unpack(const pixconv_format_t *format, const uint8_t *src, uint32_t skip, uint64_t line_samples,
                    uint16_t *dst);

// Adds the width pixels of one unpacked line into sums, three a thumbnail
// column: the pixels column_start[c] to column_start[c + 1] - 1 go to
// column c; column_start has columns + 1 entries, the last one width.
void pixconv_line_add(const pixconv_format_t *format, const uint16_t *samples, uint64_t width,
                      const uint32_t *column_start, uint32_t columns, uint64_t *sums);

// Writes the RGBA pixel of the three channel sums of count source pixels
// and sets the sums back to 0.
void pixconv_pixel(pixconv_colour_t colour, uint64_t *sums, uint64_t count, uint8_t *rgba);

// Writes count pixels of the blue fill, R 0, G 0, B 240, A 255.
void pixconv_fill(uint8_t *rgba, size_t count);
