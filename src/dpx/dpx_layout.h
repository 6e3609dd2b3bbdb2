// dpx_layout.h - where the samples of an image element lie in the file.
//
// An image element is a stream of samples: line after line, pixel after
// pixel, each pixel's components in the order of its descriptor. The stream
// fills 32-bit words in one of two ways:
//  - whole samples per word (packing 1 and 2, and packing 0 whenever the bit
//    depth divides 32): 32 samples of 1 bit, 4 of 8 bits, 3 of 10 bits (two
//    bits left over), 2 of 12 bits (each in 16 bits) or of 16 bits, 1 of 32,
//    and one of 64 bits (floating point) in two words;
//  - packed (packing 0 at 10 and 12 bits): the samples run bit after bit and
//    cross word boundaries.
// A position in the stream counts units: samples in the first case, bits in
// the second. Samples of 8, 16, 32 and 64 bits, and 12-bit samples in 16 bits,
// are whole bytes and sit where their byte offset says; the other layouts
// are read as whole 32-bit words.
//
// Lines either follow one another back to back or each starts on a 32-bit
// word boundary; see dpx_layout_decide() for how the library tells which.
// A writer's convention (dpx_convention.h) that the header names can settle
// it beforehand: the layouts of a whole header honour it.
// All sizes are 64-bit and saturate at UINT64_MAX, so that no header, however
// large its width and height, makes them wrap.
#pragma once

#include <cstdint>

#include "dpx_convention.h"
#include "dpx_header.h"

struct dpx_layout_t {
    uint8_t  descriptor;
    uint8_t  bit_depth;
    uint16_t packing;
    uint32_t components;      // samples per pixel: 2 for 4:2:2 (Cb Y, Cr Y), 3 for 4:2:2:4
    uint32_t units_per_word;  // stream units in one 32-bit word (1 at 64 bits: unused, whole bytes)
    uint32_t sample_units;    // units one sample takes: 1, or the bit depth when packed
    uint32_t sample_bytes;    // bytes of one sample when samples are whole bytes, else 0
    uint64_t width;
    uint64_t height;
    uint64_t line_samples;    // width x components
    uint64_t line_units;      // line_samples x sample_units
    uint64_t line_bytes;      // bytes one line takes from a word boundary, without padding
    uint64_t line_bytes_aligned; // line_bytes rounded up to whole 32-bit words
    uint64_t padding;         // end-of-line padding honoured: defined and not 0, else 0
    bool     word_aligned;    // lines start on word boundaries (set by dpx_layout_decide)
    bool     run_on;          // lines back to back whatever the file holds: a writer's convention
};

// Where a line starts, relative to the start of the element's data: the
// byte offset, and the units of the word there that belong to the previous
// line (never 0 unless lines are back to back and not whole bytes).
struct dpx_layout_pos_t {
    uint64_t byte;
    uint32_t skip;
};

// Fills layout for an element of width x height pixels and returns 0, or
// returns 1 when the descriptor, bit depth or packing is not one the library
// knows. Lines are taken back to back until dpx_layout_decide() says otherwise.
int      dpx_layout_get(const DPX_HEADER_DATA_STRUCTURE *element, uint32_t width, uint32_t height,
                        dpx_layout_t *layout);

// Bytes of the whole element: lines back to back, word-aligned, or as the
// layout stands now (padding honoured, else word_aligned).
uint64_t dpx_layout_bytes_back_to_back(const dpx_layout_t *layout);
uint64_t dpx_layout_bytes_aligned(const dpx_layout_t *layout);
uint64_t dpx_layout_bytes(const dpx_layout_t *layout);

// Applies what the convention of match changes in the layout; nothing when
// match names none.
void     dpx_layout_apply_convention(dpx_layout_t *layout, dpx_convention_match_t match);

// Decides whether lines start on word boundaries, given available, the number
// of bytes the file holds for the element from its offset to data on.
void     dpx_layout_decide(dpx_layout_t *layout, uint64_t available);

// The start of line (0 is the first) and the bytes to read from there to
// have the whole line.
dpx_layout_pos_t dpx_layout_line_start(const dpx_layout_t *layout, uint64_t line);
uint64_t dpx_layout_line_read_bytes(const dpx_layout_t *layout, dpx_layout_pos_t start);

// The bytes a file of file_size bytes holds for the first image element:
// from its offset to data to the end of the file, or to the next element's
// data when another element's data starts behind it. 0 when the offset is
// undefined or past the end.
uint64_t dpx_layout_available(const DPX_HEADER *header, uint64_t file_size);

// The layout of the first image element of header, with the writer's
// convention that header names applied, decided for a file of file_size
// bytes. Returns 1 when the layout is not one the library knows or
// the width or height is 0 or undefined, else 0.
int      dpx_layout_of_header(const DPX_HEADER *header, uint64_t file_size, dpx_layout_t *layout);

// The file size that the first image element needs at least: its offset to
// data plus its lines (back to back unless the element's end-of-line padding
// is defined and not 0 and no writer's convention says otherwise). 0 when the layout is not one the library knows or
// the width or height is 0 or undefined.
uint64_t dpx_layout_needed_bytes(const DPX_HEADER *header);

// Whether a file holds the whole image of its first element: the one
// judgement behind the sequence engine's truncated frames and the
// inspector's "Image data" row. Encoded data takes what it takes, so its
// size is unknown, as is that of a layout dpx_layout_needed_bytes() does not
// know.
enum dpx_image_data_state_t {
    DPX_IMAGE_DATA_UNKNOWN = 0, // the image's size is not known
    DPX_IMAGE_DATA_COMPLETE,    // the file holds it whole
    DPX_IMAGE_DATA_CUT,         // the file ends before the image does
};
struct dpx_image_data_t {
    int      state;     // dpx_image_data_state_t
    int      encoded;   // the first element is encoded (then state is unknown)
    uint64_t offset;    // where the image starts: the first element's offset to data
    uint64_t bytes;     // what it needs from there
    uint64_t file_size; // what the file has
};
void dpx_layout_image_data(const DPX_HEADER *header, uint64_t file_size, dpx_image_data_t *data);

// "complete (N bytes from byte O)", "cut short: the image needs N bytes from
// byte O, the file has M", or why it is unknown. Writes into buf and
// returns it.
char *dpx_layout_image_data_text(const dpx_image_data_t *data, char *buf, size_t size);
