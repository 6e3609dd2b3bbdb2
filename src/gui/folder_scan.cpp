// folder_scan.cpp - a folder of frames checked in the background by the
// sequence engine.
#include "folder_scan.h"

#include <cstdlib>
#include <cstring>

#include "dpx_path.h"
#include "seq_csv.h"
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

void folder_finish(folder_scan_t *s)
{
    s->phase.store(FOLDER_DONE, std::memory_order_release);
    if (s->wake != nullptr)
        s->wake();
}

// The engine's lines about the store, as the program's own: in this
// program the engine's lines begin with the path (seq_diag.h).
std::string folder_store_lines(const std::string &text)
{
    std::string lines;
    size_t      start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines += "dpxquogui: " + text.substr(start, end - start);
        start = end;
    }
    if (!lines.empty() && lines.back() != '\n')
        lines.push_back('\n');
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

// Opens the store of s and loads its rows for the files found; false, with
// the reason in store_error, when it cannot be used.
bool folder_store_open(folder_scan_t *s, seq_store_t *store)
{
    std::string error = folder_capture([&](FILE *err) {
        if (seq_store_open(store, s->setup.db, err)) {
            seq_store_rules(store, s->profile, folder_scan_engine);
            seq_store_load(store, &s->run.files, err);
        }
    });
    // A wait for another writer later on is said on the console.
    store->busy.err = stderr;
    s->store_error = folder_store_lines(error);
    return error.empty();
}

// Records the check in the store as dpxquoseq does: the options that
// decide its facts, the folder, every frame read.
void folder_store_record(folder_scan_t *s, seq_store_t *store, const std::vector<uint32_t> &order)
{
    std::string options = std::string("--db") + '\0' + s->setup.db + '\0';
    if (s->profile != nullptr)
        options += std::string("--profile") + '\0' + s->profile->source + '\0';
    if (s->setup.watched)
        options += std::string("--watch") + '\0';
    s->store_error += folder_store_lines(folder_capture([&](FILE *err) {
        seq_store_record(store, &s->run, order, options, {s->path}, err);
    }));
}

void folder_worker(folder_scan_t *s)
{
    seq_run_t *run = &s->run;
    s->find_errors = folder_capture([&](FILE *err) {
        seq_find_path_stoppable(&run->files, s->path, err, &s->control.stop);
    });
    if (s->control.stop.load())
        return;
    seq_group_run(&run->files, &run->groups);
    seq_facts_init(&run->facts);
    run->facts.profile = s->profile;
    run->stop = &s->control.stop;
    std::vector<uint32_t> order = run->groups.order;
    if (s->setup.watched)
        seq_watch_mark_changing(&s->setup.settled, &run->files, &run->frames, &order);
    struct store_holder_t {
        seq_store_t store;
        ~store_holder_t() { seq_store_close(&store); }
    } held;
    seq_store_t *store = nullptr;
    if (!s->setup.db.empty() && folder_store_open(s, &held.store))
        store = &held.store;
    if (store != nullptr && s->setup.stored_view)
        folder_stored_view(s, store);
    s->found.store(order.size());
    s->phase.store(FOLDER_SCANNING);
    if (s->wake != nullptr)
        s->wake();
    seq_scan_run_controlled(&run->files, order, SEQ_SCAN_JOBS_DEFAULT, nullptr, &s->control, &run->facts,
                            &run->frames, nullptr, store);
    if (s->control.stop.load())
        return;
    if (store != nullptr) {
        seq_store_apply(store, &run->files, order, &run->facts, &run->frames, &run->sums);
        folder_store_record(s, store, order);
    }
    s->phase.store(FOLDER_ANALYSING);
    run->strict = false;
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
    scan->worker = std::thread(folder_worker, scan);
    return scan;
}

folder_scan_t *folder_scan_take_stored(folder_scan_t *scan)
{
    return scan->stored.exchange(nullptr);
}

bool folder_scan_store_usable(const std::string &db, FILE *err)
{
    seq_store_t store;
    std::string error = folder_capture([&](FILE *out) { seq_store_open(&store, db, out); });
    seq_store_close(&store);
    fputs(folder_store_lines(error).c_str(), err);
    return error.empty();
}

void folder_scan_wait(folder_scan_t *scan)
{
    folder_join(scan);
}

bool folder_scan_done(const folder_scan_t *scan)
{
    return scan->phase.load(std::memory_order_acquire) == FOLDER_DONE;
}

void folder_scan_set_strict(folder_scan_t *scan, bool strict)
{
    if (!folder_scan_done(scan) || scan->run.strict == strict || scan->saving.load())
        return;
    folder_join(scan);
    scan->phase.store(FOLDER_ANALYSING);
    scan->run.strict = strict;
    scan->worker = std::thread([scan] {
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
                      FILE *err)
{
    if (!folder_scan_done(scan) || scan->saving.exchange(true))
        return false;
    folder_join(scan);
    seq_html_head_t head;
    head.paths = {scan->path};
    head.program = program;
    head.options = seq_html_options(scan->run.strict, scan->profile != nullptr ? scan->profile->source : "",
                                    scan->checksum, scan->manifest, false);
    seq_html_head_now(&head);
    scan->worker = std::thread([scan, html, path, head, out, err] {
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
        scan->saving.store(false);
        if (scan->wake != nullptr)
            scan->wake();
    });
    return true;
}

bool folder_scan_checksums(folder_scan_t *scan, seq_algorithm_t algorithm, const std::string &manifest_path)
{
    if (!folder_scan_done(scan) || scan->saving.load() || algorithm == SEQ_SUM_NONE)
        return false;
    folder_join(scan);
    scan->phase.store(FOLDER_SCANNING);
    scan->control.done.store(0);
    scan->start = std::chrono::steady_clock::now();
    scan->worker = std::thread([scan, algorithm, manifest_path] {
        seq_run_t     *run = &scan->run;
        seq_manifest_t manifest;
        if (!manifest_path.empty()) {
            std::string error = folder_capture([&](FILE *err) { seq_manifest_read(manifest_path, algorithm, &manifest, err); });
            if (!error.empty()) {
                while (!error.empty() && error.back() == '\n')
                    error.pop_back();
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
        seq_scan_run_controlled(&run->files, run->groups.order, SEQ_SCAN_JOBS_DEFAULT, nullptr, &scan->control,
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
