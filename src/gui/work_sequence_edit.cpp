// work_sequence_edit.cpp - the folder window's "Edit sequence...": the
// form checked, its preview and its edit run on the worker.
#include "work_sequence_edit.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "dpx_field.h"
#include "dpx_journal.h"
#include "seq_timecode.h"

// A preview (dry run) or an edit of one sequence, with what it printed.
struct work_sequence_edit_job_t {
    // A job record must begin with its worker_job_t so the worker's pointer can be cast back to
    // this record.
    worker_job_t             job; // first: the worker sees this record as its job
    std::vector<std::string> paths;
    seq_edit_request_t       request;
    // Set by the Stop button on the drawing thread or by the progress callback once the job is
    // released; the engine reads it through its control.
    std::atomic<bool>        stop{false};
    // The engine's counts, for the drawing thread.
    std::atomic<uint64_t>    total{0}, validated{0}, changing{0}, written{0};
    std::string              out, err; // what the engine printed
    // Stays 2 when the engine never ran, as when the streams could not be opened or no journal
    // path could be had.
    int                      status = 2;
    bool                     journal_kept = false; // the edit's journal is there: it was sealed
};

const std::vector<std::string> &work_sequence_edit_fields()
{
    // The list is built once, on first call, and every form set indexes into it, so its order must
    // not change while any form exists.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        size_t                   count;
        const dpx_field_t       *rows = dpx_field_rows(&count);
        std::string              name;
        for (size_t i = 0; i < count; i++) {
            if (dpx_field_refusal(&rows[i]) != nullptr)
                continue;
            // A row with an element gives eight names, for elements 1 to 8; a row without gives
            // one, for element 0.
            for (int element = rows[i].element ? 1 : 0; element <= (rows[i].element ? 8 : 0); element++) {
                dpx_field_name({&rows[i], element}, &name);
                list.push_back(name);
            }
        }
        return list;
    }();
    return names;
}

work_sequence_edit_t *work_sequence_edit_new(const seq_run_t *run, size_t i, const std::string &pattern)
{
    work_sequence_edit_t *edit = new (std::nothrow) work_sequence_edit_t;
    if (!edit)
        return nullptr;
    edit->pattern = pattern;
    const seq_group_t &group = run->groups.groups[i];
    // Frames come from the run's order for the group's range: for begin 10 and end 13 there are
    // three paths, the first from order[10].
    edit->paths.resize(group.end - group.begin);
    for (size_t k = group.begin; k < group.end; k++)
        seq_files_path(&run->files, run->groups.order[k], &edit->paths[k - group.begin]);
    return edit;
}

static bool work_sequence_edit_same(const work_sequence_edit_form_t &a, const work_sequence_edit_form_t &b)
{
    if (a.timecode != b.timecode || a.frame_position != b.frame_position || a.sequence_length != b.sequence_length
        || a.image_filename != b.image_filename || a.sets.size() != b.sets.size())
        return false;
    // The time-code texts count only while the time code is ticked, so editing them while it is
    // off keeps a preview valid.
    if (a.timecode && (strcmp(a.timecode_from, b.timecode_from) != 0 || strcmp(a.rate, b.rate) != 0))
        return false;
    // Sets are compared in order: the same sets in another order count as a different form and
    // need a fresh preview.
    for (size_t i = 0; i < a.sets.size(); i++)
        if (a.sets[i].field != b.sets[i].field || strcmp(a.sets[i].value, b.sets[i].value) != 0)
            return false;
    return true;
}

bool work_sequence_edit_ready(const work_sequence_edit_t *edit)
{
    // Editing needs a finished preview that found frames to change, no job under way, and a form
    // unchanged since that preview.
    return edit->can_edit && !edit->job && work_sequence_edit_same(edit->form, edit->previewed);
}

// The request of the form, or the reasons it is refused in *errors.
static bool work_sequence_edit_request(const work_sequence_edit_form_t &form, seq_edit_request_t *request,
                                       std::vector<std::string> *errors)
{
    errors->clear();
    if (form.timecode) {
        uint32_t code;
        request->timecode_from = form.timecode_from;
        if (!dpx_field_timecode_parse(form.timecode_from, &code))
            errors->push_back(std::string("time code '") + form.timecode_from
                              + "': HH:MM:SS:FF (HH:MM:SS;FF for drop-frame) is expected");
        if (form.rate[0] != '\0') {
            char *end = nullptr;
            // An empty rate leaves the request's rate as it was built.
            request->rate = strtof(form.rate, &end);
            // The end pointer rejects trailing text such as "24fps", and !(rate > 0) rejects zero,
            // negatives and NaN before the rate is looked up.
            if (*end != '\0' || !(request->rate > 0) || seq_rate_find(request->rate) == 0)
                errors->push_back(std::string("rate '") + form.rate + "': not a frame rate the time code knows");
        }
    }
    request->frame_position  = form.frame_position;
    request->sequence_length = form.sequence_length;
    request->image_filename  = form.image_filename;
    const std::vector<std::string> &fields = work_sequence_edit_fields();
    std::string                     error;
    for (const work_sequence_edit_set_t &set : form.sets) {
        // A set whose field index lies outside the catalogue list is skipped, not refused.
        if (set.field < 0 || size_t(set.field) >= fields.size())
            continue;
        if (!seq_edit_add_set(fields[size_t(set.field)], set.value, &request->sets, &error))
            errors->push_back(error);
    }
    if (!seq_edit_check_placed(*request, &error))
        errors->push_back(error);
    // The "nothing to edit" reason appears only when no other reason has been found, so it is
    // never listed beside real errors.
    if (request->sets.empty() && !form.timecode && !form.frame_position && !form.sequence_length
        && !form.image_filename && errors->empty())
        errors->push_back("nothing to edit: tick a sequence edit or add a field");
    return errors->empty();
}

// The engine's counts go to the job's record; a job released (the window
// closed) stops as the Stop button stops it.
static void work_sequence_edit_progress_in(void *context, const seq_edit_progress_t &progress)
{
    // Runs on the worker; a released job has its cancel flag set, which is passed on to the engine
    // as a stop.
    work_sequence_edit_job_t *j = static_cast<work_sequence_edit_job_t *>(context);
    j->total.store(progress.total);
    j->validated.store(progress.validated);
    j->changing.store(progress.changing);
    j->written.store(progress.written);
    if (worker_cancelled(&j->job))
        j->stop.store(true);
}

// Runs the engine with out and err into texts.
static void work_sequence_edit_job_run(worker_job_t *job)
{
    work_sequence_edit_job_t *j = reinterpret_cast<work_sequence_edit_job_t *>(job);
    char                     *texts[2] = {nullptr, nullptr};
    size_t                    sizes[2] = {0, 0};
    FILE                     *out = open_memstream(&texts[0], &sizes[0]);
    FILE                     *err = open_memstream(&texts[1], &sizes[1]);
    std::string               error;
    // With no stream there is nowhere for the engine to print, so the reason goes straight into
    // err and the engine does not run.
    if (!out || !err) {
        j->err = "the edit could not be started: out of memory\n";
    } else if (!j->request.dry_run && !dpx_journal_default_path(&j->request.journal, &error)) {
        fprintf(err, "no journal can be written: %s\n", error.c_str());
    } else {
        seq_edit_control_t control;
        control.progress = work_sequence_edit_progress_in;
        control.context  = j;
        control.stop     = &j->stop;
        j->status        = seq_edit_run(j->request, j->paths, out, err, &control);
        // The journal counts as kept only when the edit ran for real and the file exists once the
        // engine returns.
        j->journal_kept  = !j->request.dry_run && access(j->request.journal.c_str(), F_OK) == 0;
    }
    for (int k = 0; k < 2; k++) {
        FILE *stream = k == 0 ? out : err;
        if (!stream)
            continue;
        // fclose finishes the buffer and its size; the text can only be read after it, and is
        // appended by size rather than read up to a terminator.
        fclose(stream);
        (k == 0 ? j->out : j->err).append(texts[k], sizes[k]);
        free(texts[k]);
    }
}

static void work_sequence_edit_job_discard(worker_job_t *job)
{
    delete reinterpret_cast<work_sequence_edit_job_t *>(job);
}

bool work_sequence_edit_submit(worker_t *worker, work_sequence_edit_t *edit, bool preview)
{
    // No second job while one runs, and an edit only from a form that is ready.
    if (edit->job || (!preview && !work_sequence_edit_ready(edit)))
        return false;
    seq_edit_request_t request;
    // Old output is cleared first, so a form refused now shows its reasons without the lines of an
    // earlier run.
    edit->lines.clear();
    if (!work_sequence_edit_request(edit->form, &request, &edit->errors))
        return false;
    request.dry_run = preview;
    work_sequence_edit_job_t *job = new (std::nothrow) work_sequence_edit_job_t;
    if (!job) {
        edit->errors.push_back("out of memory");
        return false;
    }
    job->job.run     = work_sequence_edit_job_run;
    job->job.discard = work_sequence_edit_job_discard;
    job->paths       = edit->paths;
    job->request     = request;
    // The form is recorded as previewed when it is submitted; can_edit, cleared below, says only
    // later whether that preview allows an edit.
    if (preview)
        edit->previewed = edit->form;
    edit->can_edit = false;
    edit->editing  = !preview;
    edit->job      = job;
    worker_submit(worker, &job->job);
    return true;
}

bool work_sequence_edit_busy(const work_sequence_edit_t *edit)
{
    return edit->job != nullptr;
}

seq_edit_progress_t work_sequence_edit_progress(const work_sequence_edit_t *edit)
{
    seq_edit_progress_t progress;
    if (const work_sequence_edit_job_t *j = edit->job) {
        progress.total     = j->total.load();
        progress.validated = j->validated.load();
        progress.changing  = j->changing.load();
        progress.written   = j->written.load();
    }
    return progress;
}

void work_sequence_edit_stop(work_sequence_edit_t *edit)
{
    if (edit->job)
        edit->job->stop.store(true);
}

// The lines of text.
static void work_sequence_edit_lines(const std::string &text, std::vector<std::string> *lines)
{
    // A trailing newline makes no empty last line: "a\nb\n" gives "a" and "b", while "a\n\nb"
    // gives "a", "", "b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines->push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool work_sequence_edit_step(worker_t *worker, work_sequence_edit_t *edit, FILE *console)
{
    work_sequence_edit_job_t *job = edit->job;
    if (!job || !worker_done(worker, &job->job))
        return false;
    // The job is taken off the edit before it is read, so busy is false from this frame on.
    edit->job = nullptr;
    edit->lines.clear();
    edit->errors.clear();
    work_sequence_edit_lines(job->out, &edit->lines);
    work_sequence_edit_lines(job->err, &edit->errors);
    bool wrote = false;
    if (job->request.dry_run) {
        // A preview allows an edit only if it ended with status 0 and found at least one frame to
        // change.
        edit->can_edit = job->status == 0 && job->changing.load() > 0;
    } else {
        // An edit's report goes to the console as well as into lines and errors; a preview's stays
        // in the window.
        fputs(job->out.c_str(), console);
        fputs(job->err.c_str(), console);
        fflush(console);
        if (job->journal_kept)
            edit->journal = job->request.journal;
        // can_edit stays false after an edit, so another preview is needed before the next edit.
        wrote = job->journal_kept;
    }
    worker_release(worker, &job->job);
    return wrote;
}

void work_sequence_edit_free(worker_t *worker, work_sequence_edit_t *edit)
{
    if (!edit)
        return;
    // Releasing a running job sets its cancel flag, which the progress callback turns into a stop
    // for the engine; the worker then discards the record when the run returns.
    if (edit->job)
        worker_release(worker, &edit->job->job);
    delete edit;
}
