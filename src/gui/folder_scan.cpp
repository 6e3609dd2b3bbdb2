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
#include "seq_text.h"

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

// Splits the report block of one sequence: its first line is the pattern,
// its last the verdict, an empty line follows.
void folder_split(const std::string &block, folder_sequence_t *sequence)
{
    std::vector<std::string> lines;
    size_t                   start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos)
            end = block.size();
        lines.push_back(block.substr(start, end - start));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.size() < 2)
        return;
    sequence->pattern = lines.front();
    sequence->verdict = lines.back();
    sequence->lines.assign(lines.begin() + 1, lines.end() - 1);
}

void folder_analyse(folder_scan_t *s)
{
    const seq_run_t *run = &s->run;
    s->results.assign(run->groups.groups.size(), seq_result_t());
    s->sequences.assign(s->results.size(), folder_sequence_t());
    uint64_t problems = 0;
    for (size_t i = 0; i < s->results.size() && !s->control.stop.load(); i++) {
        seq_analyse(run, run->groups.groups[i], &s->results[i]);
        if (s->control.stop.load())
            return; // the result is incomplete; the window is closing
        problems += s->results[i].problems;
        folder_split(folder_capture([&](FILE *out) { seq_text_sequence(out, run, &s->results[i]); }),
                     &s->sequences[i]);
        seq_state_build(run, &s->results[i], &s->sequences[i].timeline);
    }
    // Paths not checked count as dpxquoseq's summary line counts them.
    if (!run->strict)
        s->problems_plain = problems + run->files.not_checked.size();
}

void folder_finish(folder_scan_t *s)
{
    s->phase.store(FOLDER_DONE, std::memory_order_release);
    if (s->wake != nullptr)
        s->wake();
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
    s->found.store(run->groups.order.size());
    s->phase.store(FOLDER_SCANNING);
    if (s->wake != nullptr)
        s->wake();
    seq_scan_run_controlled(&run->files, run->groups.order, SEQ_SCAN_JOBS_DEFAULT, nullptr, &s->control,
                            &run->facts, &run->frames);
    if (s->control.stop.load())
        return;
    s->phase.store(FOLDER_ANALYSING);
    run->strict = false;
    folder_analyse(s);
    if (!s->control.stop.load())
        folder_finish(s);
}

} // namespace

folder_scan_t *folder_scan_start(const char *path, void (*wake)(), const dpx_profile_t *profile)
{
    folder_scan_t *scan = new folder_scan_t();
    scan->path = path;
    scan->profile = profile;
    scan->wake = wake;
    scan->problems_plain = 0;
    scan->reported = false;
    scan->start = std::chrono::steady_clock::now();
    scan->worker = std::thread(folder_worker, scan);
    return scan;
}

bool folder_scan_done(const folder_scan_t *scan)
{
    return scan->phase.load(std::memory_order_acquire) == FOLDER_DONE;
}

void folder_scan_set_strict(folder_scan_t *scan, bool strict)
{
    if (!folder_scan_done(scan) || scan->run.strict == strict || scan->saving.load())
        return;
    scan->worker.join();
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
    scan->worker.join();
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
    scan->worker.join();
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
    if (scan->worker.joinable())
        scan->worker.join();
    delete scan;
}
