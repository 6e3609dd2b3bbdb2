// frame_compare.cpp - two frames of a sequence side by side.
#include "frame_compare.h"

#include <cstring>
#include <new>

#include "window_dpx_file.h"

namespace {

// The fields that step or change with every frame of a sequence, by their
// catalogue names.
const char *const counting_fields[] = {
    "smpte_time_code",       "frame_position_in_sequence", "image_filename",
    "source_image_filename", "creation_datetime",          "source_image_datetime",
};

bool counts_frames(const dpx_field_t *field)
{
    // A field is matched by its exact name against the list above; any field not listed counts as
    // a real difference.
    for (const char *counting : counting_fields)
        if (strcmp(field->name, counting) == 0)
            return true;
    return false;
}

// The read of one pair, as the worker runs it.
struct compare_job_t {
    worker_job_t         job; // first: the worker sees this record as its job
    // side[0] is frame A and side[1] is frame B.
    frame_compare_side_t side[2];
};

// The header and the user identification of a regular file only; a FIFO or
// a device is never read.
void compare_read(frame_compare_side_t *side)
{
    side->valid = dpx_frame_load(side->path.c_str(), DPX_FRAME_HEADER, 0, &side->frame);
    // The header is copied whatever the load returned; valid tells whether it means anything.
    side->header = side->frame.header;
}

void compare_job_run(worker_job_t *job)
{
    compare_job_t *c = reinterpret_cast<compare_job_t *>(job);
    compare_read(&c->side[0]);
    if (!worker_cancelled(job)) // superseded: B is not worth reading
        compare_read(&c->side[1]);
}

void compare_job_discard(worker_job_t *job)
{
    // By the time discard runs after frame_compare_step, the frames were moved out and emptied, so
    // only frames never handed over are still held here.
    compare_job_t *c = reinterpret_cast<compare_job_t *>(job);
    for (frame_compare_side_t &side : c->side)
        dpx_frame_release(&side.frame);
    delete c;
}

} // namespace

bool frame_compare_request(worker_t *worker, frame_compare_t *compare, const std::string &path_a,
                           const std::string &path_b)
{
    // The earlier request is superseded first, so its result is gone even when the allocation
    // below fails.
    frame_compare_clear(worker, compare);
    compare_job_t *c = new (std::nothrow) compare_job_t();
    if (c == nullptr)
        return false;
    c->job.run = compare_job_run;
    c->job.discard = compare_job_discard;
    c->side[0].path = path_a;
    c->side[1].path = path_b;
    // The job is recorded before it is submitted, so that step and clear can find it.
    compare->job = &c->job;
    worker_submit(worker, &c->job);
    return true;
}

bool frame_compare_step(worker_t *worker, frame_compare_t *compare)
{
    // When nothing was asked for or the worker is still busy, this returns at once without
    // waiting.
    if (compare->job == nullptr || !worker_done(worker, compare->job))
        return false;
    compare_job_t *c = reinterpret_cast<compare_job_t *>(compare->job);
    for (int i = 0; i < 2; i++) {
        compare->side[i] = c->side[i];
        // Emptying the job's copy moves the loaded bytes to compare, where the header points into
        // them; otherwise the job's discard would free them.
        c->side[i].frame = dpx_frame_t{}; // the section's now
    }
    worker_release(worker, compare->job);
    compare->job = nullptr;
    compare->ready = true;
    // Rows are made only when both headers were decoded; otherwise rows stays empty, as clear left
    // it.
    if (compare->side[0].valid && compare->side[1].valid)
        compare->only_counting = frame_compare_rows(&compare->side[0].header, &compare->side[1].header, &compare->rows);
    return true;
}

bool frame_compare_rows(const DPX_HEADER *a, const DPX_HEADER *b, std::vector<frame_compare_row_t> *rows)
{
    int                                  count = window_dpx_file_field_count();
    // Both headers become the window's shown fields in the same order, so fa[i] and fb[i] are the
    // same field.
    std::vector<window_dpx_file_field_t> fa(static_cast<size_t>(count)), fb(static_cast<size_t>(count));
    window_dpx_file_fields(a, fa.data());
    window_dpx_file_fields(b, fb.data());
    rows->clear();
    bool only_counting = true;
    for (size_t i = 0; i < size_t(count); i++) {
        if (strcmp(fa[i].value, fb[i].value) == 0)
            continue;
        frame_compare_row_t row;
        // Element fields repeat for each element, so they are prefixed with their section: "Image
        // element 1" and "Bit depth" give "Image element 1: Bit depth". The 13 is the length of
        // "Image element".
        row.label = strncmp(fa[i].section, "Image element", 13) == 0 ? std::string(fa[i].section) + ": " + fa[i].label
                                                                      : std::string(fa[i].label);
        row.a = fa[i].value;
        row.b = fb[i].value;
        row.counts_frames = counts_frames(fa[i].field);
        // With no differing row this stays true; for example, two identical headers give no rows
        // and return true.
        only_counting = only_counting && row.counts_frames;
        rows->push_back(row);
    }
    return only_counting;
}

void frame_compare_clear(worker_t *worker, frame_compare_t *compare)
{
    if (compare->job != nullptr)
        worker_release(worker, compare->job);
    compare->job = nullptr;
    for (frame_compare_side_t &side : compare->side) {
        // This frees the frames taken over by frame_compare_step before the sides are reset.
        dpx_frame_release(&side.frame);
        side = frame_compare_side_t{};
    }
    compare->rows.clear();
    compare->only_counting = false;
    compare->ready = false;
}
