// pixconv.h - the first image element of a DPX file as 8-bit RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_header.h"

typedef void (*pixconv_converter_t)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);

// One supported combination of the first element's layout and byte order.
struct pixconv_format_t {
    uint8_t             descriptor;
    uint8_t             bit_depth;
    uint16_t            packing;
    uint32_t            magic_number; // 0x58504453 little-endian, 0x53445058 big-endian
    pixconv_converter_t converter;
    uint8_t             pixel_bytes;  // file bytes per pixel; a line is width x pixel_bytes
};

// Fills rgba, pixels_per_line x lines_per_image_element pixels of 4 bytes,
// from the header's first image element. length is the number of file bytes
// loaded into the buffer the header was read from: nothing past it is read.
// Returns true when the format is supported; otherwise, and for lines the
// file does not hold completely, the pixels get the fallback colour R 0, G 0,
// B 240. Width or height zero or negative (as signed 32-bit) writes nothing.
bool pixconv_execute(const DPX_HEADER *header, uint8_t *rgba, size_t length);
