// work_jobs.cpp - what the worker reads for the works: thumbnails and user data.
#include "work_jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "dpx_frame.h"
#include "dpx_load.h"
#include "dpx_print.h"
#include "dpx_profile.h"

// Reads of the user data start at this file offset, and the identification at the front of the
// declared user-data length (WORK_JOBS_USER_ID_BYTES of it) is taken off before reading, so these
// two values are used together.
#define WORK_JOBS_USER_DATA_OFFSET 2080 // the user data follows the 32-byte identification
#define WORK_JOBS_USER_ID_BYTES    32

// A thumbnail job owns copies of the path and header, so the worker never reads the work itself,
// which the drawing thread may change or free while the job runs.
struct thumbnail_job_t {
    worker_job_t job; // first: the worker sees this record as its job
    char         path[sizeof(work_t::path)];
    DPX_HEADER   header;
    thumbnail_t  thumbnail;
};

struct user_data_job_t {
    worker_job_t     job;
    char             path[sizeof(work_t::path)];
    // The header's user-data length less the identification, used to cap what the file size alone
    // would allow.
    uint64_t         declared; // bytes of user data the header declares
    work_user_data_t result;
};

struct profile_data_job_t {
    worker_job_t job;
    char         path[sizeof(work_t::path)];
    dpx_frame_t  frame;
};

// Passing the job's cancel flag lets a released thumbnail job stop partway instead of reading the
// whole file.
static void thumbnail_job_run(worker_job_t *job)
{
    thumbnail_job_t *t = reinterpret_cast<thumbnail_job_t *>(job);
    thumbnail_make_from_file(t->path, &t->header, &job->cancel, &t->thumbnail);
}

// Discard runs whether or not the job ran; the record was value-initialised at creation, so the
// thumbnail is empty rather than undefined when release comes first.
static void thumbnail_job_discard(worker_job_t *job)
{
    thumbnail_job_t *t = reinterpret_cast<thumbnail_job_t *>(job);
    thumbnail_release(&t->thumbnail);
    delete t;
}

// Reads the first bytes of the user data and dumps them, 16 to a row, as the
// report dumps a text field, without a prefix.
static void user_data_job_run(worker_job_t *job)
{
    user_data_job_t *u = reinterpret_cast<user_data_job_t *>(job);
    work_user_data_t *r = &u->result;
    struct stat st;
    const int fd = dpx_load_open_regular(u->path, &st, &r->error);
    if (fd < 0) {
        if (r->error == 0)
            r->error = EINVAL; // no longer a regular file
        return;
    }
    const uint64_t size = uint64_t(st.st_size);
    // The bytes available are the file size past the offset, capped by the declared length: a
    // 2580-byte file gives 500, a declared 300 lowers that to 300, and a file of 2080 bytes or
    // fewer gives 0.
    r->in_file = size > WORK_JOBS_USER_DATA_OFFSET ? size - WORK_JOBS_USER_DATA_OFFSET : 0;
    if (r->in_file > u->declared)
        r->in_file = u->declared;
    // Only the first WORK_USER_DATA_SHOWN bytes at most are read; in_file keeps the full count so
    // the window can say how much was left out.
    const size_t want = size_t(r->in_file < WORK_USER_DATA_SHOWN ? r->in_file : WORK_USER_DATA_SHOWN);
    // Asking for at least one byte means a null result can only mean out of memory, even when
    // there is nothing to read.
    uint8_t *bytes = static_cast<uint8_t *>(malloc(want ? want : 1));
    if (!bytes) {
        r->error = ENOMEM;
        close(fd);
        return;
    }
    // shown is the count actually read, which may be short of want; a read fault is left in
    // r->error and the bytes read so far are still dumped.
    r->shown = dpx_load_read_at(fd, WORK_JOBS_USER_DATA_OFFSET, bytes, want, &r->error);
    close(fd);

    size_t length = 0;
    // The dump text belongs to the result from here on: the job's discard frees it unless the work
    // has taken it.
    FILE *dump = open_memstream(&r->dump, &length);
    if (dump) {
        dumptxt(dump, "", bytes, size_t(r->shown), 16);
        fclose(dump);
    }
    // A null dump also covers open_memstream failing, which leaves r->dump unset.
    if (!r->dump)
        r->error = ENOMEM;
    free(bytes);
}

static void user_data_job_discard(worker_job_t *job)
{
    user_data_job_t *u = reinterpret_cast<user_data_job_t *>(job);
    free(u->result.dump);
    delete u;
}

// Loads the file again with as much of its user data as a profile judges,
// as dpxquoseq loads a frame for a profile that reads it.
static void profile_data_job_run(worker_job_t *job)
{
    profile_data_job_t *p = reinterpret_cast<profile_data_job_t *>(job);
    // The loaded frame stays in the record until the drawing thread moves it out; if it never
    // does, discard releases it.
    dpx_frame_load(p->path, DPX_FRAME_USER_DATA, DPX_PROFILE_USER_DATA_MAX, &p->frame);
}

static void profile_data_job_discard(worker_job_t *job)
{
    profile_data_job_t *p = reinterpret_cast<profile_data_job_t *>(job);
    dpx_frame_release(&p->frame);
    delete p;
}

// Releasing a running thumbnail job cancels it, and setting thumbnail_update makes the next step
// with the window open submit a fresh job.
static void work_jobs_release_thumbnail(worker_t *worker, work_t *work)
{
    if (!work->thumbnail_job)
        return;
    worker_release(worker, work->thumbnail_job);
    work->thumbnail_job = nullptr;
    work->thumbnail_making = false;
    work->thumbnail_update = true; // asked for again when the window opens again
}

// The reset runs even with no job so that a dump already taken by the work is freed and
// user_data_ready is cleared, making the data read again when the section reopens; repeated calls
// are harmless.
static void work_jobs_release_user_data(worker_t *worker, work_t *work)
{
    if (work->user_data_job)
        worker_release(worker, work->user_data_job);
    work->user_data_job = nullptr;
    work->user_data_reading = false;
    free(work->user_data.dump);
    work->user_data = work_user_data_t{};
    work->user_data_ready = false;
}

static void work_jobs_release_profile_data(worker_t *worker, work_t *work)
{
    if (work->profile_data_job)
        worker_release(worker, work->profile_data_job);
    work->profile_data_job = nullptr;
    dpx_frame_release(&work->profile_data);
    work->profile_data_ready = false;
}

// Each call may both submit and poll: a job starts only when a thumbnail is asked for and the
// header is valid, and true comes back only in the frame the finished thumbnail is taken.
static bool work_jobs_thumbnail(worker_t *worker, work_t *work, work_jobs_upload_t upload)
{
    if (work->thumbnail_update && work->header_valid) {
        thumbnail_job_t *t = new (std::nothrow) thumbnail_job_t();
        if (!t)
            return false;
        t->job.run = thumbnail_job_run;
        t->job.discard = thumbnail_job_discard;
        snprintf(t->path, sizeof(t->path), "%s", work->path);
        t->header = work->header;
        // The copy must not point into the work's bytes, which may go first.
        t->header.user_defined_data.data = nullptr;
        t->header.image_data = DPX_HEADER_IMAGE_DATA{};
        work->thumbnail_update = false;
        work->thumbnail_making = true;
        work->thumbnail_job = &t->job;
        worker_submit(worker, &t->job);
    }
    // An unfinished job returns at once; the drawing thread never waits for the worker.
    if (!work->thumbnail_job || !worker_done(worker, work->thumbnail_job))
        return false;
    thumbnail_job_t *t = reinterpret_cast<thumbnail_job_t *>(work->thumbnail_job);
    // After the upload, releasing the done job discards it at once, which frees the thumbnail's
    // pixels; only the texture remains.
    work->thumbnail_texture = upload(&t->thumbnail);
    worker_release(worker, work->thumbnail_job);
    work->thumbnail_job = nullptr;
    work->thumbnail_making = false;
    return true;
}

static bool work_jobs_user_data(worker_t *worker, work_t *work)
{
    // While the section is closed this runs every frame, releasing any job or result; it costs
    // nothing once they are gone.
    if (!work->user_data_wanted) {
        work_jobs_release_user_data(worker, work);
        return false;
    }
    const uint32_t length = work->header.file_information.user_defined_header_length;
    // 0 and the undefined value mean no user data; a length of 32 or less holds only the
    // identification, while a length of 100 gives a declared 68.
    if (!work->header_valid || length == 0 || length == DPX_UNDEFINED_U32 || length <= WORK_JOBS_USER_ID_BYTES)
        return false; // nothing beyond the identification, which the work has
    // At most one job per work: a result already taken stays until the section closes.
    if (!work->user_data_ready && !work->user_data_job) {
        user_data_job_t *u = new (std::nothrow) user_data_job_t();
        if (!u)
            return false;
        u->job.run = user_data_job_run;
        u->job.discard = user_data_job_discard;
        snprintf(u->path, sizeof(u->path), "%s", work->path);
        u->declared = length - WORK_JOBS_USER_ID_BYTES;
        work->user_data_reading = true;
        work->user_data_job = &u->job;
        worker_submit(worker, &u->job);
    }
    if (!work->user_data_job || !worker_done(worker, work->user_data_job))
        return false;
    user_data_job_t *u = reinterpret_cast<user_data_job_t *>(work->user_data_job);
    work->user_data = u->result;
    // Clearing the job's pointer after the struct copy keeps the discard below from freeing the
    // text the work now holds.
    u->result.dump = nullptr; // the work's now
    worker_release(worker, work->user_data_job);
    work->user_data_job = nullptr;
    work->user_data_reading = false;
    work->user_data_ready = true;
    return true;
}

static bool work_jobs_profile_data(worker_t *worker, work_t *work)
{
    if (!work->profile_data_wanted) {
        work_jobs_release_profile_data(worker, work);
        return false;
    }
    // Like the user data, the frame is loaded once and kept while it is wanted.
    if (!work->profile_data_ready && !work->profile_data_job) {
        profile_data_job_t *p = new (std::nothrow) profile_data_job_t();
        if (!p)
            return false;
        p->job.run = profile_data_job_run;
        p->job.discard = profile_data_job_discard;
        snprintf(p->path, sizeof(p->path), "%s", work->path);
        work->profile_data_job = &p->job;
        worker_submit(worker, &p->job);
    }
    if (!work->profile_data_job || !worker_done(worker, work->profile_data_job))
        return false;
    profile_data_job_t *p = reinterpret_cast<profile_data_job_t *>(work->profile_data_job);
    work->profile_data = p->frame;
    // Emptying the job's frame after moving it out keeps the discard from releasing what the work
    // now holds.
    p->frame = dpx_frame_t{}; // the work's now
    worker_release(worker, work->profile_data_job);
    work->profile_data_job = nullptr;
    work->profile_data_ready = true;
    return true;
}

bool work_jobs_step(worker_t *worker, work_t *work, work_jobs_upload_t upload)
{
    // A closed window gives up all three, so that its jobs stop and their memory is freed while it
    // stays closed.
    if (!work->open) {
        work_jobs_release_thumbnail(worker, work);
        work_jobs_release_user_data(worker, work);
        work_jobs_release_profile_data(worker, work);
        return false;
    }
    // Each result is stored before they are combined, so all three jobs advance every frame; an ||
    // chain would skip the later ones whenever an earlier one returned true.
    const bool thumbnail = work_jobs_thumbnail(worker, work, upload);
    const bool user_data = work_jobs_user_data(worker, work);
    const bool profile_data = work_jobs_profile_data(worker, work);
    return thumbnail || user_data || profile_data;
}

// Unlike a closed window, this also works for a work that is still open, for use before the worker
// and the work set are closed.
void work_jobs_release(worker_t *worker, work_t *work)
{
    work_jobs_release_thumbnail(worker, work);
    work_jobs_release_user_data(worker, work);
    work_jobs_release_profile_data(worker, work);
}
