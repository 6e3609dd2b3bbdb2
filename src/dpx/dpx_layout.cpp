// dpx_layout.cpp - where the samples of an image element lie in the file.
#include "dpx_layout.h"

#include <cstdio>

// Samples per pixel of each descriptor the library knows.
struct layout_descriptor_t {
    uint8_t  descriptor;
    uint32_t components;
};

static const layout_descriptor_t descriptor_table[] = {
    {0, 1},   // user-defined single component
    {1, 1},   // red
    {2, 1},   // green
    {3, 1},   // blue
    {4, 1},   // alpha
    {6, 1},   // luma
    {8, 1},   // depth
    {50, 3},  // R, G, B
    {51, 4},  // R, G, B, A
    {52, 4},  // A, B, G, R
    {100, 2}, // Cb, Y, Cr, Y (4:2:2): two samples a pixel
    {101, 3}, // Cb, Y, A, Cr, Y, A (4:2:2:4)
    {102, 3}, // Cb, Y, Cr (4:4:4)
    {103, 4}, // Cb, Y, Cr, A (4:4:4:4)
};

// How the samples of a bit depth and packing fill 32-bit words.
struct layout_packing_t {
    uint8_t  bit_depth;
    uint16_t packing;
    uint32_t units_per_word;
    uint32_t sample_units;
    uint32_t sample_bytes;
};

static const layout_packing_t packing_table[] = {
    {1, 0, 32, 1, 0},  {1, 1, 32, 1, 0},  {1, 2, 32, 1, 0},
    {8, 0, 4, 1, 1},   {8, 1, 4, 1, 1},   {8, 2, 4, 1, 1},
    {10, 0, 32, 10, 0}, // packed: bit after bit
    {10, 1, 3, 1, 0},  {10, 2, 3, 1, 0},
    {12, 0, 32, 12, 0}, // packed: bit after bit
    {12, 1, 2, 1, 2},  {12, 2, 2, 1, 2},
    {16, 0, 2, 1, 2},  {16, 1, 2, 1, 2},  {16, 2, 2, 1, 2},
    {32, 0, 1, 1, 4},  {32, 1, 1, 1, 4},  {32, 2, 1, 1, 4},
    {64, 0, 1, 1, 8},  {64, 1, 1, 1, 8},  {64, 2, 1, 1, 8}, // a sample in two words
};

static uint64_t mul_sat(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

static uint64_t add_sat(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Bytes that units stream units take from a word boundary: whole samples
// when they are whole bytes, else whole words. A saturated count stays so.
static uint64_t units_bytes(const dpx_layout_t *layout, uint64_t units)
{
    if (units == UINT64_MAX)
        return UINT64_MAX;
    if (layout->sample_bytes)
        return mul_sat(units, layout->sample_bytes);
    uint64_t words = units / layout->units_per_word + (units % layout->units_per_word != 0);
    return mul_sat(words, 4);
}

int dpx_layout_get(const DPX_HEADER_DATA_STRUCTURE *element, uint32_t width, uint32_t height,
                   dpx_layout_t *layout)
{
    const layout_descriptor_t *d = nullptr;
    for (const layout_descriptor_t &row : descriptor_table)
        if (row.descriptor == element->descriptor) {
            d = &row;
            break;
        }
    const layout_packing_t *p = nullptr;
    for (const layout_packing_t &row : packing_table)
        if (row.bit_depth == element->bit_depth && row.packing == element->packing) {
            p = &row;
            break;
        }
    if (!d || !p)
        return 1;

    dpx_layout_t l = {};
    l.descriptor = element->descriptor;
    l.bit_depth = element->bit_depth;
    l.packing = element->packing;
    l.components = d->components;
    l.units_per_word = p->units_per_word;
    l.sample_units = p->sample_units;
    l.sample_bytes = p->sample_bytes;
    l.width = width;
    l.height = height;
    l.line_samples = uint64_t(width) * d->components; // below 2^35
    l.line_units = l.line_samples * p->sample_units;  // below 2^39
    l.line_bytes = units_bytes(&l, l.line_units);
    l.line_bytes_aligned = (l.line_bytes + 3) / 4 * 4;
    const uint32_t padding = element->end_of_line_padding;
    l.padding = padding == DPX_UNDEFINED_U32 ? 0 : padding;
    *layout = l;
    return 0;
}

uint64_t dpx_layout_bytes_back_to_back(const dpx_layout_t *layout)
{
    return units_bytes(layout, mul_sat(layout->height, layout->line_units));
}

uint64_t dpx_layout_bytes_aligned(const dpx_layout_t *layout)
{
    return mul_sat(layout->height, layout->line_bytes_aligned);
}

uint64_t dpx_layout_bytes(const dpx_layout_t *layout)
{
    if (layout->height == 0)
        return 0;
    if (layout->padding) // the last line needs no padding behind it
        return add_sat(mul_sat(layout->height - 1, layout->line_bytes + layout->padding), layout->line_bytes);
    return layout->word_aligned ? dpx_layout_bytes_aligned(layout) : dpx_layout_bytes_back_to_back(layout);
}

// Word-aligned or back to back. Writers disagree: some start every line on a
// 32-bit word boundary, some do not, and which one they do depends on the
// layout; and all of them store 0 as the end-of-line padding either way. So:
//  1. An end-of-line padding that is defined and not 0 is honoured: every
//     line takes line_bytes plus that many bytes (padding wins over the rest).
//  2. Otherwise lines are word-aligned when the file holds at least the bytes
//     that word-aligned lines need, and back to back when it holds less.
// A writer's convention that runs lines on (dpx_layout_apply_convention) has
// cleared the padding and keeps lines back to back, whatever the size.
// Where both ways give the same lines (a line of whole words) the choice
// does not matter. A truncated file thus reads back to back.
void dpx_layout_decide(dpx_layout_t *layout, uint64_t available)
{
    layout->word_aligned = !layout->run_on && layout->padding == 0 && available >= dpx_layout_bytes_aligned(layout);
}

// The convention's writers store 0 as the end-of-line padding; should one
// state another, the convention they are known for wins.
void dpx_layout_apply_convention(dpx_layout_t *layout, dpx_convention_match_t match)
{
    const dpx_convention_t *c = dpx_convention_of(match);
    if (c && c->effect == DPX_CONVENTION_LINES_RUN_ON) {
        layout->run_on = true;
        layout->padding = 0;
        layout->word_aligned = false;
    }
}

dpx_layout_pos_t dpx_layout_line_start(const dpx_layout_t *layout, uint64_t line)
{
    if (layout->padding)
        return {mul_sat(line, layout->line_bytes + layout->padding), 0};
    if (layout->word_aligned)
        return {mul_sat(line, layout->line_bytes_aligned), 0};
    const uint64_t units = mul_sat(line, layout->line_units);
    if (layout->sample_bytes)
        return {mul_sat(units, layout->sample_bytes), 0};
    return {mul_sat(units / layout->units_per_word, 4), uint32_t(units % layout->units_per_word)};
}

uint64_t dpx_layout_line_read_bytes(const dpx_layout_t *layout, dpx_layout_pos_t start)
{
    return units_bytes(layout, layout->line_units + start.skip);
}

uint64_t dpx_layout_available(const DPX_HEADER *header, uint64_t file_size)
{
    const DPX_HEADER_IMAGE_INFORMATION *image = &header->image_information;
    const uint64_t offset = image->data_structure[0].offset_to_data;
    if (offset == DPX_UNDEFINED_U32 || offset >= file_size)
        return 0;
    uint64_t end = file_size;
    const uint32_t elements = image->number_of_image_elements < 8 ? image->number_of_image_elements : 8;
    for (uint32_t i = 1; i < elements; i++) {
        const uint64_t next = image->data_structure[i].offset_to_data;
        if (next != DPX_UNDEFINED_U32 && next > offset && next < end)
            end = next;
    }
    return end - offset;
}

static int layout_of_first_element(const DPX_HEADER *header, dpx_layout_t *layout)
{
    const uint32_t width = header->image_information.pixels_per_line;
    const uint32_t height = header->image_information.lines_per_image_element;
    if (width == 0 || height == 0 || width == DPX_UNDEFINED_U32 || height == DPX_UNDEFINED_U32)
        return 1;
    if (dpx_layout_get(&header->image_information.data_structure[0], width, height, layout) != 0)
        return 1;
    dpx_layout_apply_convention(layout, dpx_convention_find(header));
    return 0;
}

int dpx_layout_of_header(const DPX_HEADER *header, uint64_t file_size, dpx_layout_t *layout)
{
    if (layout_of_first_element(header, layout) != 0)
        return 1;
    dpx_layout_decide(layout, dpx_layout_available(header, file_size));
    return 0;
}

// An undefined offset to data gives 0 as well: nothing can be said then.
uint64_t dpx_layout_needed_bytes(const DPX_HEADER *header)
{
    dpx_layout_t layout;
    const uint32_t offset = header->image_information.data_structure[0].offset_to_data;
    if (offset == DPX_UNDEFINED_U32 || layout_of_first_element(header, &layout) != 0)
        return 0;
    return add_sat(offset, dpx_layout_bytes(&layout)); // word_aligned is false: back to back
}

void dpx_layout_image_data(const DPX_HEADER *header, uint64_t file_size, dpx_image_data_t *data)
{
    const DPX_HEADER_DATA_STRUCTURE *element = &header->image_information.data_structure[0];
    *data = dpx_image_data_t{DPX_IMAGE_DATA_UNKNOWN, element->encoding != 0, 0, 0, file_size};
    const uint64_t needed = data->encoded ? 0 : dpx_layout_needed_bytes(header);
    if (needed == 0)
        return;
    data->offset = element->offset_to_data; // defined, since needed is known
    data->bytes = needed - data->offset;
    data->state = file_size < needed ? DPX_IMAGE_DATA_CUT : DPX_IMAGE_DATA_COMPLETE;
}

char *dpx_layout_image_data_text(const dpx_image_data_t *data, char *buf, size_t size)
{
    const unsigned long long bytes = data->bytes, offset = data->offset, file_size = data->file_size;
    switch (data->state) {
    case DPX_IMAGE_DATA_COMPLETE: snprintf(buf, size, "complete (%llu bytes from byte %llu)", bytes, offset); break;
    case DPX_IMAGE_DATA_CUT:
        snprintf(buf, size, "cut short: the image needs %llu bytes from byte %llu, the file has %llu", bytes, offset,
                 file_size);
        break;
    default:
        snprintf(buf, size, "%s", data->encoded ? "size unknown: the data is encoded" : "size unknown for this element");
        break;
    }
    return buf;
}
