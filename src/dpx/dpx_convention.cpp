// dpx_convention.cpp - writers' conventions.
#include "dpx_convention.h"

#include <cstdio>
#include <cstring>

// Where each convention was observed:
//  - Samples run on across line ends: black-and-white film scans, 10-bit
//    luma filled three samples to a word (method A or B), from the film
//    scanners of Lasergraphics, DIAMANT and Scanity in archives' holdings.
//    Their samples do not start a new word at each line: the element is
//    width x height samples, three to a word, padded to a word only at its
//    end. Scanity files often carry more bytes behind the image, which made
//    the size rule of the usual reading take their lines for word-aligned
//    and shear the picture. For other layouts of these scanners the
//    convention is not established, so it is not applied there.
const dpx_convention_t dpx_conventions[] = {
    {"Samples run on across line ends", "lines run on", 6, 10, 1u << 1 | 1u << 2, DPX_CONVENTION_LINES_RUN_ON,
     {{DPX_CONVENTION_CREATOR, "Lasergraphics Inc.", "Lasergraphics"},
      {DPX_CONVENTION_CREATOR, "DIAMANT-Film", "DIAMANT"},
      {DPX_CONVENTION_INPUT_DEVICE, "Scanity", "Scanity"}}},
};
const size_t dpx_convention_count = sizeof(dpx_conventions) / sizeof(dpx_conventions[0]);

// Where each header text field lies in the header record.
struct convention_field_t {
    dpx_convention_field_t field;
    size_t                 offset;
    size_t                 size;
};

static const convention_field_t field_table[] = {
    {DPX_CONVENTION_CREATOR, offsetof(DPX_HEADER, file_information) + offsetof(DPX_HEADER_FILE_INFORMATION, creator),
     sizeof(DPX_HEADER_FILE_INFORMATION::creator)},
    {DPX_CONVENTION_INPUT_DEVICE,
     offsetof(DPX_HEADER, image_source_information) + offsetof(DPX_HEADER_IMAGE_SOURCE_INFORMATION, input_device_name),
     sizeof(DPX_HEADER_IMAGE_SOURCE_INFORMATION::input_device_name)},
};

// True when the header's field starts with prefix; the field need not end
// in a NUL, and a prefix longer than the field never matches.
static bool field_starts_with(const DPX_HEADER *header, dpx_convention_field_t field, const char *prefix)
{
    const size_t length = strlen(prefix);
    for (const convention_field_t &row : field_table)
        if (row.field == field)
            return length <= row.size &&
                   memcmp(reinterpret_cast<const char *>(header) + row.offset, prefix, length) == 0;
    return false;
}

dpx_convention_match_t dpx_convention_find(const DPX_HEADER *header)
{
    const DPX_HEADER_DATA_STRUCTURE *element = &header->image_information.data_structure[0];
    for (size_t i = 0; i < dpx_convention_count; i++) {
        const dpx_convention_t *c = &dpx_conventions[i];
        if (element->descriptor != c->descriptor || element->bit_depth != c->bit_depth || element->packing > 7 ||
            !(c->packings >> element->packing & 1))
            continue;
        for (size_t w = 0; w < DPX_CONVENTION_WRITERS_MAX && c->writers[w].prefix; w++)
            if (field_starts_with(header, c->writers[w].field, c->writers[w].prefix))
                return {uint8_t(i + 1), uint8_t(w)};
    }
    return {0, 0};
}

const dpx_convention_t *dpx_convention_of(dpx_convention_match_t match)
{
    if (match.convention == 0 || match.convention > dpx_convention_count ||
        match.writer >= DPX_CONVENTION_WRITERS_MAX)
        return nullptr;
    const dpx_convention_t *c = &dpx_conventions[match.convention - 1];
    return c->writers[match.writer].prefix ? c : nullptr;
}

char *dpx_convention_text(dpx_convention_match_t match, bool short_name, char *buf, size_t size)
{
    const dpx_convention_t *c = dpx_convention_of(match);
    if (size == 0)
        return buf;
    if (!c)
        buf[0] = '\0';
    else
        snprintf(buf, size, "%s (%s)", short_name ? c->short_name : c->name, c->writers[match.writer].name);
    return buf;
}
