// thumbnail.cpp - a small RGBA picture of a DPX file's first image element.
#include "thumbnail.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "dpx_frame.h"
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

// Which lines are read: all of them while they fit in limit bytes; else as
// many as fit, evenly spaced, each the middle line of its share of the
// picture. The product of a line number and the height stays below 2^63, as
// both are below 2^31.
struct thumbnail_lines_t {
    uint64_t height; // of the picture
    uint64_t count;  // lines read
    bool     sampled; // count < height
};

static thumbnail_lines_t thumbnail_lines(const dpx_layout_t *layout, uint64_t limit)
{
    const uint64_t line_read = layout->line_bytes + 4; // the most one line reads
    const uint64_t fit = limit / line_read;
    thumbnail_lines_t lines = {layout->height, layout->height, false};
    if (lines.height > fit) {
        lines.count = fit ? fit : 1;
        lines.sampled = true;
    }
    return lines;
}

// The picture line of the k-th line read.
static uint64_t thumbnail_line(const thumbnail_lines_t *lines, uint64_t k)
{
    return lines->sampled ? (2 * k + 1) * lines->height / (2 * lines->count) : k;
}

// Converts the lines of the element into rows of out, top to bottom, until
// the source holds no further whole line. A row that no line read falls into
// (only when lines are sampled, and fewer than the rows) takes the pixels of
// the next row made, or of the last one at the bottom. Returns the number of
// thumbnail rows made.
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
    const uint64_t rows = uint64_t(out->height), columns = uint64_t(out->width), row_bytes = columns * 4;
    const thumbnail_lines_t lines = thumbnail_lines(layout, source->limit ? source->limit : THUMBNAIL_READ_LIMIT);
    uint64_t chunk_start = 0, chunk_length = 0; // relative to the element's data
    uint64_t made = 0, lines_in_row = 0;        // rows [0, made) are done
    bool whole = true;

    for (uint64_t k = 0; k < lines.count; k++) {
        const uint64_t y = thumbnail_line(&lines, k);
        const dpx_layout_pos_t pos = dpx_layout_line_start(layout, y);
        const uint64_t need = dpx_layout_line_read_bytes(layout, pos);
        if (pos.byte >= available || need > available - pos.byte) {
            whole = false; // the source ends before this line does
            break;
        }
        if (pos.byte < chunk_start || pos.byte + need > chunk_start + chunk_length) {
            // Sampled lines lie far apart: each is read alone.
            const uint64_t left = available - pos.byte, most = lines.sampled ? need : w.chunk_size;
            const size_t want = size_t(left < most ? left : most);
            chunk_length = source->read(source->user, offset + pos.byte, w.chunk, want);
            chunk_start = pos.byte;
            if (chunk_length < need) {
                whole = false;
                break;
            }
        }
        pixconv_unpack(format, w.chunk + (pos.byte - chunk_start), pos.skip, layout->line_samples, w.samples);
        pixconv_line_add(format, w.samples, layout->width, w.column_start, uint32_t(columns), w.sums);
        lines_in_row++;

        // The row is complete when the next line read belongs to another row.
        const uint64_t row = y * rows / layout->height;
        if (k + 1 == lines.count || thumbnail_line(&lines, k + 1) * rows / layout->height != row) {
            uint8_t *dst = out->pixels + row * row_bytes;
            for (uint64_t x = 0; x < columns; x++)
                pixconv_pixel(format->descriptor->colour, w.sums + x * 3, w.pixels_in[x] * lines_in_row, dst + x * 4);
            for (; made < row; made++)
                memcpy(out->pixels + made * row_bytes, dst, row_bytes);
            made = row + 1;
            lines_in_row = 0;
        }
    }
    if (whole && made > 0)
        for (; made < rows; made++)
            memcpy(out->pixels + made * row_bytes, out->pixels + (made - 1) * row_bytes, row_bytes);
    thumbnail_work_free(&w);
    return int32_t(made);
}

bool thumbnail_make(const DPX_HEADER *header, const thumbnail_source_t *source, thumbnail_t *out)
{
    *out = thumbnail_t{};
    const int32_t width = int32_t(header->image_information.pixels_per_line);
    const int32_t height = int32_t(header->image_information.lines_per_image_element);
    if (width <= 0 || height <= 0)
        return false;
    dpx_layout_t layout;
    pixconv_format_t format;
    out->converted = dpx_layout_of_header(header, source->size, &layout) == 0 && layout.width <= THUMBNAIL_MAX_WIDTH &&
                     pixconv_find(header, &layout, &format);

    int32_t rows = 0;
    if (out->converted) {
        thumbnail_size(uint32_t(width), uint32_t(height), &out->width, &out->height);
        out->pixels = static_cast<uint8_t *>(malloc(size_t(out->width) * size_t(out->height) * 4));
        if (!out->pixels) {
            *out = thumbnail_t{};
            return false;
        }
        rows = thumbnail_rows(header, source, &layout, &format, out);
    }
    if (rows == 0) { // nothing but the blue fill: one texel of it
        free(out->pixels);
        out->width = out->height = 1;
        out->pixels = static_cast<uint8_t *>(malloc(4));
        if (!out->pixels) {
            *out = thumbnail_t{};
            return false;
        }
    }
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
    const thumbnail_source_t source = {memory_read, &memory, size, 0};
    return thumbnail_make(header, &source, out);
}

struct file_source_t {
    int                      fd;
    const std::atomic<bool> *stop;
};

static size_t file_read(void *user, uint64_t offset, uint8_t *dst, size_t size)
{
    const file_source_t *file = static_cast<const file_source_t *>(user);
    if (file->stop && file->stop->load(std::memory_order_relaxed))
        return 0;
    return dpx_load_read_at(file->fd, offset, dst, size, nullptr);
}

bool thumbnail_make_from_file(const char *path, const DPX_HEADER *header, const std::atomic<bool> *stop, thumbnail_t *out)
{
    *out = thumbnail_t{};
    struct stat st;
    int error;
    const int fd = dpx_load_open_regular(path, &st, &error);
    if (fd < 0)
        return false;
    file_source_t file = {fd, stop};
    const thumbnail_source_t source = {file_read, &file, uint64_t(st.st_size), 0};
    bool made = thumbnail_make(header, &source, out);
    close(fd);
    if (made && stop && stop->load()) {
        thumbnail_release(out);
        made = false;
    }
    return made;
}

void thumbnail_release(thumbnail_t *thumbnail)
{
    free(thumbnail->pixels);
    *thumbnail = thumbnail_t{};
}

void thumbnail_reduce(thumbnail_t *picture, int32_t side)
{
    int32_t w = picture->width, h = picture->height;
    if (w <= side && h <= side)
        return;
    int32_t w2 = w >= h ? side : int32_t(int64_t(w) * side / h);
    int32_t h2 = h > w ? side : int32_t(int64_t(h) * side / w);
    w2 = w2 < 1 ? 1 : w2;
    h2 = h2 < 1 ? 1 : h2;
    uint8_t *pixels = static_cast<uint8_t *>(malloc(size_t(w2) * size_t(h2) * 4));
    if (pixels == nullptr)
        return;
    for (int32_t y = 0; y < h2; y++) {
        int32_t y0 = int32_t(int64_t(y) * h / h2), y1 = int32_t(int64_t(y + 1) * h / h2);
        for (int32_t x = 0; x < w2; x++) {
            int32_t  x0 = int32_t(int64_t(x) * w / w2), x1 = int32_t(int64_t(x + 1) * w / w2);
            uint32_t sums[4] = {0, 0, 0, 0};
            for (int32_t sy = y0; sy < y1; sy++)
                for (int32_t sx = x0; sx < x1; sx++)
                    for (int c = 0; c < 4; c++)
                        sums[c] += picture->pixels[(size_t(sy) * size_t(w) + size_t(sx)) * 4 + size_t(c)];
            uint32_t count = uint32_t((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 4; c++)
                pixels[(size_t(y) * size_t(w2) + size_t(x)) * 4 + size_t(c)] = uint8_t(sums[c] / count);
        }
    }
    free(picture->pixels);
    picture->pixels = pixels;
    picture->width = w2;
    picture->height = h2;
}

bool thumbnail_make_from_path(const char *path, int32_t side, thumbnail_t *out)
{
    // The header points into the loaded bytes: they live until the
    // thumbnail is made.
    *out = thumbnail_t{};
    dpx_frame_t frame;
    bool        made = dpx_frame_load(path, DPX_FRAME_HEADER, 0, &frame) &&
                thumbnail_make_from_file(path, &frame.header, nullptr, out);
    dpx_frame_release(&frame);
    if (made)
        thumbnail_reduce(out, side);
    return made;
}
