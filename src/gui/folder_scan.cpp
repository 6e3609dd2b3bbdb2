// folder_scan.cpp - a folder of frames checked in the background by the
// sequence engine.
#include "folder_scan.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include "dpx_path.h"
#include "seq_check.h"
#include "seq_csv.h"
#include "seq_diag.h"
#include "seq_html.h"
#include "seq_json.h"
#include "seq_output.h"
#include "seq_store.h"
#include "seq_text.h"

#define STR2(x) #x
#define STR(x)  STR2(x)
const char folder_scan_engine[] = "dpxquoseq (DPX Quorvelix) " STR(DPXQ_VERSION_MAJOR) "." STR(
    DPXQ_VERSION_MINOR) "." STR(DPXQ_VERSION_PATCH);

namespace {

// Runs write with a stream into memory and returns what it wrote.
template <typename F> std::string folder_capture(F write)
{
    char  *bytes = nullptr;
    size_t length = 0;
    FILE  *stream = open_memstream(&bytes, &length);
    if (stream == nullptr)
        return std::string();
    write(stream);
    fclose(stream);
    std::string text(bytes, length);
    free(bytes);
    return text;
}

void folder_analyse(folder_scan_t *s)
{
    const seq_run_t *run = &s->run;
    s->results.assign(run->groups.groups.size(), seq_result_t());
    s->sequences.assign(s->results.size(), folder_sequence_t());
    for (size_t i = 0; i < s->results.size() && !s->control.stop.load(); i++) {
        seq_analyse(run, run->groups.groups[i], &s->results[i]);
        if (s->control.stop.load())
            return; // the result is incomplete; the window is closing
        seq_text_block_t block; // the lines of the findings, as the text report gives them
        seq_text_block(run, &s->results[i], &block);
        s->sequences[i].pattern = std::move(block.pattern);
        s->sequences[i].lines = std::move(block.lines);
        s->sequences[i].verdict = std::move(block.verdict);
        seq_state_build(run, &s->results[i], &s->sequences[i].timeline);
    }
    // Counted as dpxquoseq's summary line counts them.
    if (!run->strict)
        s->problems_plain = seq_analyse_run_problems(run, s->results);
}

// The last step of a worker: once phase says done, the drawing thread may
// start the next worker on s, so nothing of s is touched after it.
void folder_finish(folder_scan_t *s)
{
    void (*wake)() = s->wake;
    s->phase.store(FOLDER_DONE, std::memory_order_release);
    if (wake != nullptr)
        wake();
}

// The engine's line about the store (seq_diag_text), as the program's own.
std::string folder_store_line(const std::string &text)
{
    return "dpxquogui: " + text + "\n";
}

// The lines of what the engine said about the store.
std::string folder_store_lines(const std::vector<seq_diag_t> &said)
{
    std::string lines;
    for (const seq_diag_t &diag : said)
        lines += folder_store_line(seq_diag_text(diag));
    return lines;
}

// Copies the files keep of from into to, in that order, in the same
// directories.
void folder_files_subset(const seq_files_t *from, const std::vector<uint32_t> &keep, seq_files_t *to)
{
    to->dirs = from->dirs;
    to->dir_index = from->dir_index;
    for (uint32_t file : keep) {
        const char *name = seq_files_name(from, file);
        to->files.push_back({uint64_t(to->names.size()), from->files[file].dir});
        to->names.insert(to->names.end(), name, name + strlen(name) + 1);
    }
}

// The results of the stored check of the frames of s the store knows
// (judged with the same profile and version), handed over as a scan of
// their own; none when it knows none.
void folder_stored_view(folder_scan_t *s, seq_store_t *store)
{
    const seq_run_t      *run = &s->run;
    std::vector<uint32_t> known;
    int64_t               when = 0;
    for (uint32_t file : run->groups.order) {
        uint32_t at = store->stored[file];
        if (at == SEQ_NONE || !store->rows[at].same_rules)
            continue;
        known.push_back(file);
        when = std::max(when, store->rows[at].seen);
    }
    if (known.empty())
        return;
    folder_scan_t *view = new folder_scan_t();
    view->path = s->path;
    view->profile = s->profile;
    view->problems_plain = 0;
    view->reported = true; // the console names the check, not what was stored
    view->stored_at = when;
    seq_facts_init(&view->run.facts);
    view->run.facts.profile = s->profile;
    // The store fills the frames it is told were taken; nothing is stat()ed
    // yet, so nothing is compared. The check itself then starts afresh.
    std::vector<seq_frame_t> frames(run->files.files.size());
    seq_sums_t               none;
    for (uint32_t file : known)
        store->taken[file] = 1;
    seq_store_apply(store, &run->files, known, &view->run.facts, &frames, &none);
    for (uint32_t file : known)
        store->taken[file] = 0;
    store->hits = 0;
    folder_files_subset(&run->files, known, &view->run.files);
    for (uint32_t file : known)
        view->run.frames.push_back(frames[file]);
    seq_group_run(&view->run.files, &view->run.groups);
    view->found.store(known.size());
    view->control.done.store(known.size());
    folder_analyse(view);
    char date[64];
    seq_store_time_text(when, false, date, sizeof(date));
    for (folder_sequence_t &sequence : view->sequences)
        sequence.verdict += std::string(" (from the stored check of ") + date + ")";
    view->phase.store(FOLDER_DONE, std::memory_order_release);
    s->stored.store(view);
    if (s->wake != nullptr)
        s->wake();
}

// Opens the store of s; false, with the reason in store_error, when it
// cannot be used.
bool folder_store_open(folder_scan_t *s, seq_store_t *store)
{
    std::vector<seq_diag_t> said;
    seq_store_open(store, s->setup.db, seq_diag_keeper(&said));
    // A wait for another writer later on is said on the console.
    store->busy.sink = seq_diag_printer(stderr);
    s->store_error = folder_store_lines(said);
    return said.empty();
}

// The options a check of s records in the store, as dpxquoseq's: those
// that decide its facts.
std::string folder_store_options(const folder_scan_t *s)
{
    std::string options = std::string("--db") + '\0' + s->setup.db + '\0';
    if (s->profile != nullptr)
        options += std::string("--profile") + '\0' + s->profile->source + '\0';
    if (s->setup.watched)
        options += std::string("--watch") + '\0';
    return options;
}

struct folder_check_t {
    folder_scan_t *scan;
    seq_store_t   *store;
};

// What the check says: the search's lines as they are, those of the store
// (its rows not loaded, its record not written) as the program's own; the
// window names no frame that could not be read, its report does.
void folder_note(const seq_check_note_t &note, void *context)
{
    folder_scan_t *s = static_cast<folder_check_t *>(context)->scan;
    std::string    line = seq_check_note_text(note);
    if (note.step == SEQ_CHECK_FIND)
        s->find_errors += line + "\n";
    else if (note.step == SEQ_CHECK_STORE || note.step == SEQ_CHECK_RECORD)
        s->store_error += folder_store_line(line);
}

// Before the frames are read: the stored results first, then the count.
void folder_step(seq_check_step_t step, const seq_run_t *, void *context)
{
    folder_check_t *c = static_cast<folder_check_t *>(context);
    folder_scan_t  *s = c->scan;
    if (step != SEQ_CHECK_READ)
        return;
    if (c->store != nullptr && s->store_error.empty() && s->setup.stored_view)
        folder_stored_view(s, c->store);
    s->found.store(s->control.total.load());
    s->phase.store(FOLDER_SCANNING);
    if (s->wake != nullptr)
        s->wake();
}

void folder_worker(folder_scan_t *s)
{
    struct store_holder_t {
        seq_store_t store;
        ~store_holder_t() { seq_store_close(&store); }
    } held;
    seq_store_t *store = nullptr;
    if (!s->setup.db.empty() && folder_store_open(s, &held.store))
        store = &held.store;
    folder_check_t context{s, store};
    seq_check_t    check;
    check.paths = {s->path};
    check.profile = s->profile;
    check.store = store;
    check.store_optional = true;
    check.store_version = folder_scan_engine;
    check.store_arguments = folder_store_options(s);
    check.store_paths = {s->path};
    check.watched = s->setup.watched ? &s->setup.settled : nullptr;
    // The window analyses on its own, as it does again when Strict changes.
    check.analyse = false;
    check.note = folder_note;
    check.step = folder_step;
    check.context = &context;
    seq_check_result_t checked;
    if (seq_check_run(check, &s->control, &s->run, &checked) != SEQ_CHECK_ENDED)
        return;
    s->phase.store(FOLDER_ANALYSING);
    s->run.strict = false;
    folder_analyse(s);
    if (!s->control.stop.load())
        folder_finish(s);
}

// Waits for the worker of scan, when it has one.
void folder_join(folder_scan_t *scan)
{
    if (scan->worker.joinable())
        scan->worker.join();
}

// Lets go of the worker of scan that has said it is done (its last step,
// a wake, touches nothing of scan) but may not have returned yet: reaper
// waits for it, so that the caller never does; without a reaper (a caller
// that is not the drawing thread), the caller does.
void folder_let_go(folder_scan_t *scan, worker_t *reaper)
{
    if (!scan->worker.joinable())
        return;
    if (reaper == nullptr) {
        scan->worker.join();
        return;
    }
    std::thread *ended = new std::thread(std::move(scan->worker));
    worker_hand_over(
        reaper,
        [](void *what) {
            std::thread *thread = static_cast<std::thread *>(what);
            thread->join();
            delete thread;
        },
        ended);
}

// Runs work on a new worker of scan, once the one before is let go of;
// when no thread can be started, here and now: the caller waits, but the
// work is done.
void folder_start(folder_scan_t *scan, worker_t *reaper, const std::function<void()> &work)
{
    folder_let_go(scan, reaper);
    try {
        scan->worker = std::thread(work);
    } catch (const std::system_error &) {
        work();
    }
}

} // namespace

folder_scan_t *folder_scan_start(const char *path, void (*wake)(), const dpx_profile_t *profile)
{
    return folder_scan_start_with(path, wake, profile, folder_scan_setup_t());
}

folder_scan_t *folder_scan_start_with(const char *path, void (*wake)(), const dpx_profile_t *profile,
                                      const folder_scan_setup_t &setup)
{
    folder_scan_t *scan = new folder_scan_t();
    scan->setup = setup;
    scan->path = path;
    scan->profile = profile;
    scan->wake = wake;
    scan->problems_plain = 0;
    scan->reported = false;
    scan->start = std::chrono::steady_clock::now();
    folder_start(scan, nullptr, [scan] { folder_worker(scan); });
    return scan;
}

folder_scan_t *folder_scan_take_stored(folder_scan_t *scan)
{
    return scan->stored.exchange(nullptr);
}

bool folder_scan_store_usable(const std::string &db, FILE *err)
{
    seq_store_t             store;
    std::vector<seq_diag_t> said;
    seq_store_open(&store, db, seq_diag_keeper(&said));
    seq_store_close(&store);
    fputs(folder_store_lines(said).c_str(), err);
    return said.empty();
}

void folder_scan_wait(folder_scan_t *scan)
{
    folder_join(scan);
}

bool folder_scan_done(const folder_scan_t *scan)
{
    return scan->phase.load(std::memory_order_acquire) == FOLDER_DONE;
}

void folder_scan_set_strict(folder_scan_t *scan, bool strict, worker_t *reaper)
{
    if (!folder_scan_done(scan) || scan->run.strict == strict || scan->saving.load())
        return;
    scan->phase.store(FOLDER_ANALYSING);
    scan->run.strict = strict;
    folder_start(scan, reaper, [scan] {
        folder_analyse(scan);
        folder_finish(scan);
    });
}

void folder_scan_report_line(folder_scan_t *scan, FILE *out)
{
    if (scan->reported || !folder_scan_done(scan))
        return;
    scan->reported = true;
    fputs(scan->store_error.c_str(), out);
    char printable[4096];
    fprintf(out, "opened folder %s: %zu sequences, %zu frames, %llu problems\n",
            dpx_path_printable(scan->path.c_str(), printable, sizeof(printable)), scan->results.size(),
            scan->run.groups.order.size(), (unsigned long long)scan->problems_plain);
}

std::string folder_scan_report(const folder_scan_t *scan, bool json)
{
    return folder_capture([&](FILE *out) {
        if (json) {
            seq_json_write(out, &scan->run, scan->results, false);
            return;
        }
        for (const seq_result_t &r : scan->results)
            seq_text_sequence(out, &scan->run, &r);
        seq_text_summary(out, &scan->run, scan->results);
    });
}

bool folder_scan_save(folder_scan_t *scan, bool html, const std::string &path, const std::string &program, FILE *out,
                      FILE *err, worker_t *reaper)
{
    if (!folder_scan_done(scan) || scan->saving.exchange(true))
        return false;
    seq_html_head_t head;
    head.paths = {scan->path};
    head.program = program;
    head.options = seq_html_options(scan->run.strict, scan->profile != nullptr ? scan->profile->source : "",
                                    scan->checksum, scan->manifest, false);
    seq_html_head_now(&head);
    folder_start(scan, reaper, [scan, html, path, head, out, err] {
        const char  *what = html ? "HTML report" : "CSV table";
        char         shown[4096];
        std::string  error;
        seq_output_t file;
        dpx_path_printable(path.c_str(), shown, sizeof(shown));
        if (seq_output_open(path, &file, &error)) {
            if (html)
                seq_html_write(file.file, &scan->run, scan->results, &head);
            else
                seq_csv_write(file.file, &scan->run, scan->results);
            if (seq_output_commit(&file, &error)) {
                fprintf(out, "saved %s %s\n", what, shown);
                fflush(out);
                error.clear();
            }
        }
        if (!error.empty())
            fprintf(err, "dpxquogui: %s: cannot write the %s: %s\n", shown, what, error.c_str());
        // The last step, as folder_finish's.
        void (*wake)() = scan->wake;
        scan->saving.store(false);
        if (wake != nullptr)
            wake();
    });
    return true;
}

bool folder_scan_checksums(folder_scan_t *scan, seq_algorithm_t algorithm, const std::string &manifest_path,
                           worker_t *reaper)
{
    if (!folder_scan_done(scan) || scan->saving.load() || algorithm == SEQ_SUM_NONE)
        return false;
    scan->phase.store(FOLDER_SCANNING);
    scan->control.done.store(0);
    scan->start = std::chrono::steady_clock::now();
    folder_start(scan, reaper, [scan, algorithm, manifest_path] {
        seq_run_t     *run = &scan->run;
        seq_manifest_t manifest;
        if (!manifest_path.empty()) {
            std::vector<seq_diag_t> said;
            seq_manifest_read(manifest_path, algorithm, &manifest, seq_diag_keeper(&said));
            if (!said.empty()) {
                std::string error;
                for (const seq_diag_t &diag : said)
                    error += (error.empty() ? "" : "\n") + seq_diag_text(diag);
                scan->checksum_error = error;
                folder_finish(scan);
                return;
            }
        }
        scan->checksum_error.clear();
        scan->checksum = seq_algorithms[algorithm].name;
        scan->manifest = manifest_path;
        run->manifest = std::move(manifest);
        seq_sums_init(&run->sums, algorithm, run->files.files.size());
        seq_scan_run_controlled(&run->files, run->groups.order, SEQ_SCAN_JOBS_DEFAULT, &scan->control,
                                &run->facts, &run->frames, &run->sums);
        if (scan->control.stop.load())
            return;
        if (!manifest_path.empty())
            seq_manifest_match(&run->manifest, &run->files, &run->groups);
        scan->phase.store(FOLDER_ANALYSING);
        folder_analyse(scan);
        if (!scan->control.stop.load())
            folder_finish(scan);
    });
    return true;
}

std::string folder_scan_save_path(const folder_scan_t *scan, const char *suffix)
{
    std::string path = scan->path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path + suffix;
}

void folder_scan_stop(folder_scan_t *scan)
{
    scan->control.stop.store(true);
    folder_join(scan);
    if (folder_scan_t *stored = scan->stored.exchange(nullptr))
        folder_scan_stop(stored);
    delete scan;
}

void folder_scan_abandon(worker_t *worker, folder_scan_t *scan)
{
    if (scan == nullptr)
        return;
    scan->control.stop.store(true);
    worker_hand_over(worker, [](void *what) { folder_scan_stop(static_cast<folder_scan_t *>(what)); }, scan);
}
