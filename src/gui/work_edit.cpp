// work_edit.cpp - the inspector's edits of one file: staged, saved, undone.
#include "work_edit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "dpx_extent.h"
#include "dpx_journal.h"
#include "dpx_load.h"
#include "seq_edit.h"

// A save (values given) or an undo (journal given) of one file, and the
// file's header bytes read after it.
struct work_edit_job_t {
    // work_edit_job_run and work_edit_job_discard cast the worker's job pointer back to this
    // record, which rests on job being first.
    worker_job_t                  job; // first: the worker sees this record as its job
    std::string                   path;
    std::vector<dpx_edit_value_t> values;  // to save; empty for an undo
    std::string                   journal; // the save's, made on the worker; or the one to undo
    std::string                   report;  // what the engine printed, out and err
    // 2 is what work_edit_step treats as a run that wrote nothing; it stays 2 when the engine
    // never ran, with no memory stream or no journal path.
    int                           status = 2;
    std::vector<uint8_t>          bytes;   // the first WORK_HEADER_BYTES of the file after
    uint64_t                      file_size = 0;
};

// Takes the first catalogue row that matches the offset. Element fields repeat every
// DPX_FIELD_ELEMENT_SIZE bytes from DPX_FIELD_ELEMENT_BASE for eight elements: an offset of BASE +
// 2 * SIZE + the row's offset gives element 3. A matching row that is refused or out of bounds
// returns none without trying later rows.
dpx_field_ref_t work_edit_field_at(const work_t *work, uint32_t offset)
{
    dpx_field_ref_t    none{nullptr, 0};
    size_t             count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    for (size_t i = 0; i < count; i++) {
        dpx_field_ref_t ref{&rows[i], 0};
        if (rows[i].element) {
            if (offset < DPX_FIELD_ELEMENT_BASE)
                continue;
            const uint32_t in = offset - DPX_FIELD_ELEMENT_BASE;
            if (in % DPX_FIELD_ELEMENT_SIZE != rows[i].offset || in / DPX_FIELD_ELEMENT_SIZE >= 8)
                continue;
            ref.element = int(in / DPX_FIELD_ELEMENT_SIZE) + 1;
        } else if (rows[i].offset != offset) {
            continue;
        }
        if (dpx_field_refusal(ref.field) != nullptr)
            return none;
        // The field must end both within the header's declared end and within the bytes the work
        // holds.
        const uint32_t end = dpx_extent_header_end(&work->header);
        if (offset + ref.field->width > end || offset + ref.field->width > work->length)
            return none;
        return ref;
    }
    return none;
}

static const uint8_t *work_edit_bytes(const work_t *work)
{
    // Once revert clears the values, reads fall back to the work's own buffer.
    return work->edit && !work->edit->values.empty() ? work->edit->bytes.data() : work->buffer;
}

std::string work_edit_value_text(const work_t *work, const dpx_field_ref_t &ref)
{
    std::string text;
    dpx_field_text(ref.field, work_edit_bytes(work) + dpx_field_offset(ref), work->read_info.byte_order, &text);
    return text;
}

bool work_edit_stage(work_t *work, const dpx_field_ref_t &ref, const std::string &value, std::string *reason)
{
    uint8_t encoded[256];
    if (!work->header_valid || ref.field == nullptr) {
        *reason = "this field may not be edited";
        return false;
    }
    if (work_edit_busy(work)) {
        *reason = "the last save or undo is still being written";
        return false;
    }
    // The value is encoded into a local buffer first, so a refused value leaves the staged bytes
    // untouched; a field wider than 256 bytes is never staged.
    if (ref.field->width > sizeof(encoded) || !dpx_field_encode(ref.field, value, work->read_info.byte_order, encoded, reason))
        return false;
    if (!work->edit) {
        work->edit = new (std::nothrow) work_edit_t;
        if (!work->edit) {
            *reason = "out of memory";
            return false;
        }
    }
    work_edit_t *edit = work->edit;
    // On the first value the work's bytes are copied and padded with 0xFF up to WORK_HEADER_BYTES,
    // so a work of 1000 bytes stages WORK_HEADER_BYTES bytes.
    if (edit->values.empty()) {
        // A buffer of at least 2048 bytes: the decoder fills a short header's rest.
        edit->bytes.assign(work->buffer, work->buffer + work->length);
        edit->bytes.resize(WORK_HEADER_BYTES > work->length ? WORK_HEADER_BYTES : work->length, 0xFF);
    }
    memcpy(edit->bytes.data() + dpx_field_offset(ref), encoded, ref.field->width);
    // A value for a field and element already staged replaces its text and keeps its place in the
    // order; the bytes were overwritten above, so the last value wins.
    bool found = false;
    for (dpx_edit_value_t &v : edit->values)
        if (v.ref.field == ref.field && v.ref.element == ref.element) {
            v.text = value;
            found  = true;
        }
    if (!found)
        edit->values.push_back({ref, value});
    // The fields staged are never layout fields: the staged bytes decode as
    // the work's own did.
    if (dpx_extent_header_read(edit->bytes.data(), work->length, work->file_size, &edit->header, &edit->read_info) != 0) {
        edit->header    = work->header;
        edit->read_info = work->read_info;
    }
    return true;
}

bool work_edit_staged(const work_t *work, uint32_t offset)
{
    if (!work->edit)
        return false;
    for (const dpx_edit_value_t &v : work->edit->values)
        if (dpx_field_offset(v.ref) == offset)
            return true;
    return false;
}

const DPX_HEADER *work_edit_header(const work_t *work)
{
    return work->edit && !work->edit->values.empty() ? &work->edit->header : &work->header;
}

void work_edit_revert(work_t *work)
{
    if (!work->edit)
        return;
    // The journal and any job under way are kept, so an undo stays possible and a running save
    // goes on.
    work->edit->values.clear();
    work->edit->bytes.clear();
    work->edit->input_offset = 0;
    work->edit->reason.clear();
}

bool work_edit_busy(const work_t *work)
{
    return work->edit && work->edit->job;
}

// Runs the engine with its report into a text.
static void work_edit_job_run(worker_job_t *job)
{
    work_edit_job_t *j = reinterpret_cast<work_edit_job_t *>(job);
    char            *text = nullptr;
    size_t           size = 0;
    // Both the engine's output and its errors go into one growing memory text.
    FILE            *out  = open_memstream(&text, &size);
    if (!out) {
        j->report = "the edit could not be started: out of memory\n";
        return;
    }
    if (!j->values.empty()) {
        seq_edit_request_t request;
        request.sets = j->values;
        std::string error;
        // The journal path is chosen before the run and kept in the job, so work_edit_step can
        // store it for a later undo.
        if (dpx_journal_default_path(&request.journal, &error)) {
            j->journal = request.journal;
            j->status  = seq_edit_run(request, {j->path}, out, out);
        } else {
            fprintf(out, "no journal can be written: %s\n", error.c_str());
        }
    } else {
        // An undo runs the stored journal backwards over the file.
        j->status = seq_edit_journal(j->journal, DPX_EDIT_BACK, out, out);
    }
    fclose(out);
    j->report.assign(text, size);
    free(text);

    struct stat st;
    int         error;
    // The header bytes are read again whatever the engine's status; when the file cannot be
    // opened, bytes stays empty and work_edit_take leaves the work as it was.
    const int   fd = dpx_load_open_regular(j->path.c_str(), &st, &error);
    if (fd < 0)
        return;
    j->bytes.resize(WORK_HEADER_BYTES);
    // The buffer is shrunk to the count actually read.
    j->bytes.resize(dpx_load_read_at(fd, 0, j->bytes.data(), WORK_HEADER_BYTES, nullptr));
    // Without a positive size from stat, the file size is the count read.
    j->file_size = st.st_size > 0 ? uint64_t(st.st_size) : j->bytes.size();
    close(fd);
}

static void work_edit_job_discard(worker_job_t *job)
{
    delete reinterpret_cast<work_edit_job_t *>(job);
}

// The work takes the header bytes read after the edit, and decodes them.
static void work_edit_take(work_t *work, work_edit_job_t *job)
{
    // The bytes must fit the work's buffer, which holds WORK_HEADER_BYTES; a header that no longer
    // decodes is zeroed and marked invalid.
    if (job->bytes.empty() || job->bytes.size() > WORK_HEADER_BYTES || !work->buffer)
        return;
    memcpy(work->buffer, job->bytes.data(), job->bytes.size());
    work->length    = job->bytes.size();
    work->file_size = job->file_size;
    if (dpx_extent_header_read(work->buffer, work->length, work->file_size, &work->header, &work->read_info) == 0) {
        work->header_valid = true;
    } else {
        work->header_valid = false;
        memset(&work->header, 0, sizeof(work->header));
        memset(&work->read_info, 0, sizeof(work->read_info));
    }
}

bool work_edit_step(worker_t *worker, work_t *work)
{
    work_edit_t *edit = work->edit;
    if (!edit)
        return false;
    // A finished job is taken before any new one is submitted, so at most one save or undo runs
    // per work at a time.
    if (edit->job && worker_done(worker, &edit->job->job)) {
        work_edit_job_t *job = edit->job;
        edit->job            = nullptr;
        fputs(job->report.c_str(), stdout);
        const bool saving = !job->values.empty();
        // A save that wrote keeps its journal for the undo; an undo that
        // left a frame alone keeps it too, to be tried again.
        if (saving && job->status != 2)
            edit->journal = job->journal;
        else if (!saving && job->status == 0)
            edit->journal.clear();
        fflush(stdout);
        work_edit_take(work, job);
        // The staged values survive a save that wrote nothing (status 2), so it can be tried
        // again.
        if (job->status != 2)
            work_edit_revert(work);
        // Called last, because the job's fields are read up to here.
        worker_release(worker, &job->job);
        return true;
    }
    if (edit->job || !(edit->save_wanted || edit->undo_wanted))
        return false;
    // A save comes before an undo when both are wanted, and an undo needs a journal; both wishes
    // are cleared even when neither can run, so none is kept for later.
    const bool saving = edit->save_wanted && !edit->values.empty();
    const bool undoing = !saving && edit->undo_wanted && !edit->journal.empty();
    edit->save_wanted = edit->undo_wanted = false;
    if (!saving && !undoing)
        return false;
    // Without memory the wishes are already cleared and nothing is submitted.
    work_edit_job_t *job = new (std::nothrow) work_edit_job_t;
    if (!job)
        return false;
    job->job.run     = work_edit_job_run;
    job->job.discard = work_edit_job_discard;
    // The job gets its own copies of the path, values and journal.
    job->path        = work->path;
    if (saving)
        job->values = edit->values;
    else
        job->journal = edit->journal;
    edit->job = job;
    worker_submit(worker, &job->job);
    return true;
}

void work_edit_release(worker_t *worker, work_t *work)
{
    if (!work->edit)
        return;
    // A job still under way is handed back to the worker before the staging is deleted.
    if (work->edit->job)
        worker_release(worker, &work->edit->job->job);
    delete work->edit;
    work->edit = nullptr;
}
