// thumbnail.h - a small RGBA picture of a DPX file's first image element,
// made straight from the file.
//
// A picture at most THUMBNAIL_SIDE pixels on its longer side keeps every
// pixel; a larger one is reduced with a box filter: each thumbnail pixel is
// the average of the source pixels that fall into it. The file is read in
// chunks of whole lines, only the element's lines and only once; each line
// is added into one row of sums and the row is turned into pixels as soon as
// its last line is in. So no copy of the full-size picture exists at any
// time, and the memory used is bounded by the thumbnail, one chunk and one
// line, whatever the header claims. The time is bounded too: a picture whose
// lines take more than THUMBNAIL_READ_LIMIT bytes is made from as many
// evenly spaced lines as fit in that many bytes, each read alone.
//
// A thumbnail is only as large as the picture it shows: one that would be
// all blue fill (no line of the picture is in the file, or no converter knows
// its layout) is a single texel, drawn at the picture's size like any other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dpx_header.h"

#define THUMBNAIL_SIDE      1024          // the longest side of a thumbnail
#define THUMBNAIL_MAX_WIDTH (1u << 20)    // wider lines get the blue fill
#define THUMBNAIL_CHUNK     (1u << 20)    // bytes read at once (kept in cache), unless a line is longer
#define THUMBNAIL_READ_LIMIT (256u << 20)  // the most one thumbnail reads, give or take 4 bytes a line

struct thumbnail_t {
    int32_t  width;     // 1 to THUMBNAIL_SIDE; 1 x 1 when all is blue fill
    int32_t  height;
    uint8_t *pixels;    // width x height RGBA, rows top to bottom; owned
    bool     converted; // false: the blue fill of a layout no converter knows
};

// Where the file's bytes come from: read() copies up to size bytes at
// offset into dst and returns how many it copied (fewer at the end or on an
// error); size is the number of bytes the source holds; limit is the most
// bytes one thumbnail reads of it, give or take 4 bytes a line (0 stands for
// THUMBNAIL_READ_LIMIT).
struct thumbnail_source_t {
    size_t (*read)(void *user, uint64_t offset, uint8_t *dst, size_t size);
    void    *user;
    uint64_t size;
    uint64_t limit;
};

// The thumbnail size of a picture of width x height pixels (both above 0).
void thumbnail_size(uint32_t width, uint32_t height, int32_t *thumbnail_width, int32_t *thumbnail_height);

// Makes the thumbnail of header's first image element. Lines that the
// source does not hold whole, and the whole picture of a layout that no
// converter knows, get the blue fill; a picture without a single line in the
// source is one blue texel. Returns false, with out empty, when the header's
// width or height is 0 or negative (as signed 32-bit) or no memory can be
// had.
bool thumbnail_make(const DPX_HEADER *header, const thumbnail_source_t *source, thumbnail_t *out);

// The same from size bytes in memory, the whole file.
bool thumbnail_make_from_memory(const DPX_HEADER *header, const uint8_t *bytes, size_t size, thumbnail_t *out);

// The same from the file at path, opened only when it is a regular file
// (dpx_load_open_regular); false as well when it is not one or cannot be
// opened. When stop (may be null) turns true, reading ends at the next
// chunk or line and the result is false, with out empty: a thumbnail no
// longer wanted costs at most one more read.
bool thumbnail_make_from_file(const char *path, const DPX_HEADER *header, const std::atomic<bool> *stop, thumbnail_t *out);

// Releases the pixels and empties the record.
void thumbnail_release(thumbnail_t *thumbnail);

// Reduces thumbnail to at most side pixels on its longer side, each pixel
// the average of those that fall into it; a smaller one stays as it is.
void thumbnail_reduce(thumbnail_t *thumbnail, int32_t side);

// Makes the thumbnail of the regular file at path (a FIFO or device is never
// read), at most side pixels on its longer side; the header is loaded with
// dpx_frame_load, so a short frame without film and television headers
// gets its picture. Returns false, with out empty, when the file cannot be
// opened or its header not decoded.
bool thumbnail_make_from_path(const char *path, int32_t side, thumbnail_t *out);
