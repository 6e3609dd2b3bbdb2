// frame_compare.cpp - two frames of a sequence side by side.
#include "frame_compare.h"

#include <cstring>

#include "window_dpx_file.h"

namespace {

// The fields that step or change with every frame of a sequence.
const char *const counting_labels[] = {
    "SMPTE time code",  "Frame position in sequence", "Image filename",
    "Source image filename", "Creation date/time", "Source image date/time",
};

bool counts_frames(const char *label)
{
    for (const char *counting : counting_labels)
        if (strcmp(label, counting) == 0)
            return true;
    return false;
}

// The header and the user identification of a regular file only; a FIFO or
// a device is never read.
void compare_read(frame_compare_side_t *side)
{
    side->valid = dpx_frame_load(side->path.c_str(), DPX_FRAME_HEADER, 0, &side->frame);
    side->header = side->frame.header;
}

} // namespace

frame_compare_t *frame_compare_start(const std::string &path_a, const std::string &path_b, void (*wake)())
{
    frame_compare_t *compare = new frame_compare_t();
    compare->side[0].path = path_a;
    compare->side[1].path = path_b;
    compare->worker = std::thread([compare, wake] {
        compare_read(&compare->side[0]);
        compare_read(&compare->side[1]);
        compare->ready.store(true, std::memory_order_release);
        if (wake != nullptr)
            wake();
    });
    return compare;
}

bool frame_compare_ready(const frame_compare_t *compare)
{
    return compare->ready.load(std::memory_order_acquire);
}

bool frame_compare_rows(const DPX_HEADER *a, const DPX_HEADER *b, std::vector<frame_compare_row_t> *rows)
{
    int                                  count = window_dpx_file_field_count();
    std::vector<window_dpx_file_field_t> fa(static_cast<size_t>(count)), fb(static_cast<size_t>(count));
    window_dpx_file_fields(a, fa.data());
    window_dpx_file_fields(b, fb.data());
    rows->clear();
    bool only_counting = true;
    for (size_t i = 0; i < size_t(count); i++) {
        if (strcmp(fa[i].value, fb[i].value) == 0)
            continue;
        frame_compare_row_t row;
        row.label = strncmp(fa[i].section, "Image element", 13) == 0 ? std::string(fa[i].section) + ": " + fa[i].label
                                                                      : std::string(fa[i].label);
        row.a = fa[i].value;
        row.b = fb[i].value;
        row.counts_frames = counts_frames(fa[i].label);
        only_counting = only_counting && row.counts_frames;
        rows->push_back(row);
    }
    return only_counting;
}

void frame_compare_free(frame_compare_t *compare)
{
    if (compare == nullptr)
        return;
    compare->worker.join();
    for (frame_compare_side_t &side : compare->side)
        dpx_frame_release(&side.frame);
    delete compare;
}
