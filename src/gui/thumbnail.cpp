// thumbnail.cpp - a small RGBA picture of a DPX file's first image element.
#include "thumbnail.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_layout.h"
#include "dpx_load.h"
#include "pixconv.h"

void thumbnail_size(uint32_t width, uint32_t height, int32_t *thumbnail_width, int32_t *thumbnail_height)
{
    const uint64_t longer = width > height ? width : height;
    uint64_t w = width, h = height;
    if (longer > THUMBNAIL_SIDE) { // rounded to the nearest, never below 1 nor above the source
        w = (w * THUMBNAIL_SIDE + longer / 2) / longer;
        h = (h * THUMBNAIL_SIDE + longer / 2) / longer;
    }
    *thumbnail_width = int32_t(w ? w : 1);
    *thumbnail_height = int32_t(h ? h : 1);
}

// The buffers of one conversion, all bounded by the thumbnail's width, the
// image width (at most THUMBNAIL_MAX_WIDTH) and one chunk.
struct thumbnail_work_t {
    uint32_t *column_start; // first source pixel of each thumbnail column, then the width
    uint64_t *pixels_in;    // source pixels in each thumbnail column
    uint16_t *samples;   // one unpacked line
    uint64_t *sums;      // three channel sums per thumbnail column
    uint8_t  *chunk;     // bytes read from the source
    uint64_t  chunk_size;
};

static void thumbnail_work_free(thumbnail_work_t *w)
{
    free(w->column_start);
    free(w->pixels_in);
    free(w->samples);
    free(w->sums);
    free(w->chunk);
}

static bool thumbnail_work_alloc(thumbnail_work_t *w, const dpx_layout_t *layout, int32_t columns)
{
    const uint64_t width = layout->width; // at most THUMBNAIL_MAX_WIDTH
    // A line starting inside a word reads at most one word more.
    const uint64_t line_read = layout->line_bytes + 4;
    w->chunk_size = line_read > THUMBNAIL_CHUNK ? line_read : THUMBNAIL_CHUNK;
    w->column_start = static_cast<uint32_t *>(malloc((size_t(columns) + 1) * sizeof(uint32_t)));
    w->pixels_in = static_cast<uint64_t *>(calloc(size_t(columns), sizeof(uint64_t)));
    w->samples = static_cast<uint16_t *>(malloc(layout->line_samples * sizeof(uint16_t)));
    w->sums = static_cast<uint64_t *>(calloc(size_t(columns) * 3, sizeof(uint64_t)));
    w->chunk = static_cast<uint8_t *>(malloc(w->chunk_size));
    if (!w->column_start || !w->pixels_in || !w->samples || !w->sums || !w->chunk)
        return false;
    // Pixel x falls into column x * columns / width: column c starts at the
    // smallest x with x * columns >= c * width.
    for (uint64_t c = 0; c <= uint64_t(columns); c++)
        w->column_start[c] = uint32_t((c * width + uint64_t(columns) - 1) / uint64_t(columns));
    for (int32_t c = 0; c < columns; c++)
        w->pixels_in[c] = w->column_start[c + 1] - w->column_start[c];
    return true;
}

// Converts the lines of the element into rows of out, top to bottom, until
// the source holds no further whole line. Returns the number of thumbnail
// rows made.
static int32_t thumbnail_rows(const DPX_HEADER *header, const thumbnail_source_t *source, const dpx_layout_t *layout,
                              const pixconv_format_t *format, thumbnail_t *out)
{
    thumbnail_work_t w = {};
    if (!thumbnail_work_alloc(&w, layout, out->width)) {
        thumbnail_work_free(&w);
        return 0;
    }
    const uint64_t offset = header->image_information.data_structure[0].offset_to_data;
    const uint64_t available = dpx_layout_available(header, source->size);
    const uint64_t rows = uint64_t(out->height), columns = uint64_t(out->width);
    uint64_t chunk_start = 0, chunk_length = 0; // relative to the element's data
    uint64_t row = 0, lines_in_row = 0;

    for (uint64_t y = 0; y < layout->height; y++) {
        const dpx_layout_pos_t pos = dpx_layout_line_start(layout, y);
        const uint64_t need = dpx_layout_line_read_bytes(layout, pos);
        if (pos.byte >= available || need > available - pos.byte)
            break; // the source ends before this line does
        if (pos.byte < chunk_start || pos.byte + need > chunk_start + chunk_length) {
            const uint64_t left = available - pos.byte;
            const size_t want = size_t(left < w.chunk_size ? left : w.chunk_size);
            chunk_length = source->read(source->user, offset + pos.byte, w.chunk, want);
            chunk_start = pos.byte;
            if (chunk_length < need)
                break;
        }
        pixconv_unpack(format, w.chunk + (pos.byte - chunk_start), pos.skip, layout->line_samples, w.samples);
        pixconv_line_add(format, w.samples, layout->width, w.column_start, uint32_t(columns), w.sums);
        lines_in_row++;

        // The row is complete when the next line belongs to the next row.
        if (y + 1 == layout->height || (y + 1) * rows / layout->height != row) {
            uint8_t *dst = out->pixels + row * columns * 4;
            for (uint64_t x = 0; x < columns; x++)
                pixconv_pixel(format->descriptor->colour, w.sums + x * 3, w.pixels_in[x] * lines_in_row, dst + x * 4);
            row++;
            lines_in_row = 0;
        }
    }
    thumbnail_work_free(&w);
    return int32_t(row);
}

bool thumbnail_make(const DPX_HEADER *header, const thumbnail_source_t *source, thumbnail_t *out)
{
    *out = thumbnail_t{};
    const int32_t width = int32_t(header->image_information.pixels_per_line);
    const int32_t height = int32_t(header->image_information.lines_per_image_element);
    if (width <= 0 || height <= 0)
        return false;
    thumbnail_size(uint32_t(width), uint32_t(height), &out->width, &out->height);
    out->pixels = static_cast<uint8_t *>(malloc(size_t(out->width) * size_t(out->height) * 4));
    if (!out->pixels) {
        *out = thumbnail_t{};
        return false;
    }

    dpx_layout_t layout;
    pixconv_format_t format;
    out->converted = dpx_layout_of_header(header, source->size, &layout) == 0 && layout.width <= THUMBNAIL_MAX_WIDTH &&
                     pixconv_find(header, &layout, &format);
    const int32_t rows = out->converted ? thumbnail_rows(header, source, &layout, &format, out) : 0;
    pixconv_fill(out->pixels + size_t(rows) * size_t(out->width) * 4, size_t(out->height - rows) * size_t(out->width));
    return true;
}

struct memory_source_t {
    const uint8_t *bytes;
    size_t         size;
};

static size_t memory_read(void *user, uint64_t offset, uint8_t *dst, size_t size)
{
    const memory_source_t *m = static_cast<const memory_source_t *>(user);
    if (offset >= m->size)
        return 0;
    const size_t n = size < m->size - offset ? size : size_t(m->size - offset);
    memcpy(dst, m->bytes + offset, n);
    return n;
}

bool thumbnail_make_from_memory(const DPX_HEADER *header, const uint8_t *bytes, size_t size, thumbnail_t *out)
{
    memory_source_t memory = {bytes, size};
    const thumbnail_source_t source = {memory_read, &memory, size};
    return thumbnail_make(header, &source, out);
}

static size_t file_read(void *user, uint64_t offset, uint8_t *dst, size_t size)
{
    return dpx_load_read_at(*static_cast<const int *>(user), offset, dst, size, nullptr);
}

// Opened without blocking, as the work set does, so that a path that has
// become a FIFO since it was dropped cannot stop the program.
bool thumbnail_make_from_file(const char *path, const DPX_HEADER *header, thumbnail_t *out)
{
    *out = thumbnail_t{};
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool made = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const thumbnail_source_t source = {file_read, &fd, uint64_t(st.st_size)};
        made = thumbnail_make(header, &source, out);
    }
    close(fd);
    return made;
}

void thumbnail_release(thumbnail_t *thumbnail)
{
    free(thumbnail->pixels);
    *thumbnail = thumbnail_t{};
}
