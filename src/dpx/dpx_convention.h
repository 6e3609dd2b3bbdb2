// dpx_convention.h - writers' conventions: layouts that some writers store
// differently from the format's usual reading, known by their headers.
//
// The element layout (dpx_layout.h) reads an element as most writers write
// it. A few writers, film scanners above all, follow a convention of their
// own for some layouts; a file of theirs read the usual way comes out wrong
// (a sheared picture, a wrong size). Each convention is one row of a table:
// its name, the layouts it applies to, the header texts its writers are
// known by, and what it changes in the layout. Recognition is by the header
// alone, so that every program reading the same header reads the same
// layout, whatever the file holds behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_header.h"

// The header text fields that tell a writer.
enum dpx_convention_field_t : uint8_t {
    DPX_CONVENTION_CREATOR,      // file information: creator
    DPX_CONVENTION_INPUT_DEVICE, // image source: input device name
};

// What a convention changes in the element layout.
enum dpx_convention_effect_t : uint8_t {
    // Lines follow one another back to back, whatever the file holds and
    // whatever the end-of-line padding says: the whole element is one run
    // of samples, only its end filled up to a whole word.
    DPX_CONVENTION_LINES_RUN_ON,
};

// One writer that follows a convention: the header field that names it must
// start with prefix (exact case, at most the field's width).
struct dpx_convention_writer_t {
    dpx_convention_field_t field;
    const char            *prefix;
    const char            *name;   // the writer in texts: "Scanity"
};

#define DPX_CONVENTION_WRITERS_MAX 4

// One row of the table.
struct dpx_convention_t {
    const char             *name;       // "Samples run on across line ends"
    const char             *short_name; // "lines run on", in dpxquoseq's reports
    uint8_t                 descriptor; // the first element's layout it applies to
    uint8_t                 bit_depth;
    uint8_t                 packings;   // bit p set: packing p
    dpx_convention_effect_t effect;
    dpx_convention_writer_t writers[DPX_CONVENTION_WRITERS_MAX]; // unused rows have no prefix
};

// The table, and its number of rows.
extern const dpx_convention_t dpx_conventions[];
extern const size_t           dpx_convention_count;

// The convention of a file, small enough to keep in per-frame records: two
// files follow the same convention of the same writer when these are equal.
struct dpx_convention_match_t {
    uint8_t convention; // 1 + row of dpx_conventions; 0 when the file follows none
    uint8_t writer;     // row of that convention's writers
};

// The convention that header's first image element follows: the first row
// whose layout is the element's and one of whose writers the header names.
// {0, 0} when there is none. The first element is taken as the element
// layout takes it, whatever the number of elements says.
dpx_convention_match_t dpx_convention_find(const DPX_HEADER *header);

// The row of match, or nullptr when it names none.
const dpx_convention_t *dpx_convention_of(dpx_convention_match_t match);

// "Samples run on across line ends (Scanity)", or with short_name
// "lines run on (Scanity)"; empty when match names none. Writes into buf
// and returns it.
char *dpx_convention_text(dpx_convention_match_t match, bool short_name, char *buf, size_t size);
