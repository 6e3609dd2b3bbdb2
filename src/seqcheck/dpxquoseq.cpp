// dpxquoseq.cpp - checks whole sequences of DPX frames: completeness,
// consistency of the frame format, damage, time codes and the quality
// rules, with a text or a JSON report on standard output, and on request
// an HTML report and a CSV table of the frames in files.
//
// With --checksum it reads every frame whole for its checksum, writes or
// verifies a checksum manifest and finds repeated frames in the same pass.
// With --against it compares every frame with an earlier report of its own.
//
// With --db it keeps every check in a SQLite store and takes the frames
// that did not change from it, unread.
//
// Exit status: 0 nothing wrong, 1 problems found (or paths that could not
// be read), 2 a usage error, a list of paths that could not be read, a
// manifest or a store that cannot be used, or a report, manifest or store
// that could not be written.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "dpx_path.h"
#include "seq_diag.h"
#include "dpx_profile.h"
#include "seq_against.h"
#include "seq_analyse.h"
#include "seq_check.h"
#include "seq_csv.h"
#include "seq_html.h"
#include "seq_json.h"
#include "seq_output.h"
#include "seq_store.h"
#include "seq_text.h"
#include "seq_watch.h"

namespace {

#define STR2(x) #x
#define STR(x)  STR2(x)
const char VERSION[] = "dpxquoseq (DPX Quorvelix) " STR(DPXQ_VERSION_MAJOR) "." STR(DPXQ_VERSION_MINOR) "." STR(
    DPXQ_VERSION_PATCH);

const int JOBS_DEFAULT = SEQ_SCAN_JOBS_DEFAULT;

struct options_t {
    std::vector<std::string> paths;
    std::string              files_from;
    bool                     json = false;
    bool                     frames = false;
    bool                     strict = false;
    bool                     list_rules = false;
    std::string              profile;
    int                      jobs = JOBS_DEFAULT;
    std::string              checksum;       // algorithm name
    std::string              write_manifest; // path
    std::string              manifest;       // path
    bool                     allow_repeats = false;
    std::string              html; // path
    std::string              csv;  // path
    bool                     fixity_only = false;
    bool                     windows_paths = false; // --manifest-windows-paths
    bool                     all_files = false;     // --all-files
    bool                     image_hash = false;    // --image-hash
    std::string              against;               // --against: an earlier report
    bool                     watch = false;         // --watch
    double                   settle = 5;            // --settle, seconds
    std::string              quiet_for = "10m";     // --quiet-for
    std::string              db;                    // --db: the store of earlier checks
    std::string              recheck_after;         // --recheck-after DURATION
    bool                     full = false;          // --full: read every frame, store or not
};

// What the engine could not use, named as this program's own: every line
// of the stream diag (seq_diag_lines) and every note of the check.
FILE *diag = stderr;

void diag_line(const std::string &text, void *)
{
    fprintf(stderr, "dpxquoseq: %s\n", text.c_str());
}

void print_note(const seq_check_note_t &note, void *)
{
    diag_line(seq_check_note_text(note), nullptr);
}

// The progress line on a terminal, updated in place while the frames are
// read: files, or bytes when they are read whole.
void progress_files(FILE *stream, size_t done, size_t total, double seconds)
{
    double rate = seconds > 0 ? double(done) / seconds : 0;
    long   left = rate > 0 ? long(double(total - done) / rate + 0.5) : 0;
    fprintf(stream, "\r%zu/%zu files, %.0f files/s, %ld:%02ld left \033[K", done, total, rate, left / 60, left % 60);
    fflush(stream);
}

// Bytes as the progress line shows them: "812 MB", "2.4 TB".
char *progress_size(double bytes, char *buf, size_t size)
{
    static const char *const units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    size_t unit = 0;
    while (bytes >= 1000 && unit + 1 < sizeof(units) / sizeof(units[0])) {
        bytes /= 1000;
        unit++;
    }
    snprintf(buf, size, bytes < 10 && unit > 0 ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
    return buf;
}

// The total of the bytes is not known before every file has been opened:
// it is taken as the files done so far on average, for all of them.
void progress_bytes(FILE *stream, const seq_scan_control_t *control, size_t total, double seconds)
{
    uint64_t done_bytes = control->bytes_done.load();
    size_t   done = control->files_done.load();
    uint64_t read = control->bytes_read.load();
    double   whole = done > 0 ? double(done_bytes) / double(done) * double(total) : 0;
    double   rate = seconds > 0 ? double(read) / seconds : 0;
    long     left = rate > 0 && whole > double(read) ? long((whole - double(read)) / rate + 0.5) : 0;
    char     a[32], b[32] = "?", c[32], d[32] = "?:?? left";
    if (done > 0) {
        b[0] = '~';
        progress_size(whole, b + 1, sizeof(b) - 1);
        snprintf(d, sizeof(d), "%ld:%02ld left", left / 60, left % 60);
    }
    fprintf(stream, "\r%zu/%zu files, %s of %s, %s/s, %s \033[K", done, total,
            progress_size(double(read), a, sizeof(a)), b, progress_size(rate, c, sizeof(c)), d);
    fflush(stream);
}

void progress_draw(const seq_scan_control_t *control, double seconds, bool end, void *context)
{
    FILE *stream = static_cast<FILE *>(context);
    if (end) {
        fputs("\r\033[K", stream); // the line goes once the scan is done
        fflush(stream);
    } else if (control->whole) {
        progress_bytes(stream, control, control->total.load(), seconds);
    } else {
        progress_files(stream, control->done.load(), control->total.load(), seconds);
    }
}

// The report files of --html and --csv, opened before the check so that a
// destination that cannot be written is known at once. Returns 0, or 2
// after naming the fault.
int reports_open(const options_t &options, seq_output_t *html, seq_output_t *csv)
{
    const std::string *paths[2] = {&options.html, &options.csv};
    seq_output_t      *outputs[2] = {html, csv};
    char               shown[4096];
    std::string        error;
    if (!options.html.empty() && (options.html == options.csv || options.html == options.write_manifest)) {
        fprintf(stderr, "dpxquoseq: %s: named for two outputs\n",
                dpx_path_printable(options.html.c_str(), shown, sizeof(shown)));
        return 2;
    }
    if (!options.csv.empty() && options.csv == options.write_manifest) {
        fprintf(stderr, "dpxquoseq: %s: named for two outputs\n",
                dpx_path_printable(options.csv.c_str(), shown, sizeof(shown)));
        return 2;
    }
    for (int i = 0; i < 2; i++) {
        if (paths[i]->empty() || seq_output_open(*paths[i], outputs[i], &error))
            continue;
        fprintf(stderr, "dpxquoseq: %s: cannot write the %s report: %s\n",
                dpx_path_printable(paths[i]->c_str(), shown, sizeof(shown)), i == 0 ? "HTML" : "CSV", error.c_str());
        seq_output_abandon(html);
        return 2;
    }
    return 0;
}

// Writes the report files opened by reports_open. Returns 0, or 2 after
// naming the fault.
int reports_write(const seq_run_t *run, const std::vector<seq_result_t> &results, const seq_html_head_t *head,
                  seq_output_t *html, seq_output_t *csv)
{
    int         status = 0;
    char        shown[4096];
    std::string error;
    seq_output_t *outputs[2] = {html, csv};
    for (int i = 0; i < 2; i++) {
        if (outputs[i]->file == nullptr)
            continue;
        if (i == 0)
            seq_html_write(outputs[i]->file, run, results, head);
        else
            seq_csv_write(outputs[i]->file, run, results);
        std::string path = outputs[i]->path;
        if (!seq_output_commit(outputs[i], &error)) {
            fprintf(stderr, "dpxquoseq: %s: cannot write the %s report: %s\n",
                    dpx_path_printable(path.c_str(), shown, sizeof(shown)), i == 0 ? "HTML" : "CSV", error.c_str());
            status = 2;
        }
    }
    return status;
}

// Loads --profile into *profile; false after naming the fault.
bool load_profile(const options_t &options, dpx_profile_t *profile)
{
    std::string error;
    if (!dpx_profile_load(options.profile.c_str(), profile, &error)) {
        fprintf(stderr, "dpxquoseq: %s\n", error.c_str());
        return false;
    }
    // --strict is a profile whose checker rules are errors.
    if (options.strict)
        profile->checker_severity = DPX_SEVERITY_ERROR;
    return true;
}

// The temporary file of --write-manifest, removed when a signal ends the
// run: its path is kept where the handler can reach it without allocating.
char                  temporary_path[4096];
volatile sig_atomic_t temporary_kept = 0;

void remove_temporary(int signal_number)
{
    if (temporary_kept)
        unlink(temporary_path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void keep_temporary(const seq_manifest_out_t &out)
{
    temporary_kept = 0;
    if (out.temporary.empty() || out.temporary.size() >= sizeof(temporary_path))
        return;
    memcpy(temporary_path, out.temporary.c_str(), out.temporary.size() + 1);
    temporary_kept = 1;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        signal(s, remove_temporary);
}

// As the check takes its steps: the temporary file of --write-manifest is
// kept for the signals once made, until the manifest is written.
void check_step(seq_check_step_t step, const seq_run_t *, void *context)
{
    if (step == SEQ_CHECK_PROFILE)
        keep_temporary(*static_cast<seq_manifest_out_t *>(context));
    else if (step == SEQ_CHECK_ANALYSE)
        temporary_kept = 0;
}

// --watch: watches the folders until the delivery is quiet or a signal
// (Ctrl-C, SIGTERM) ends the watch; then the check of the final folders
// runs as usual. Returns 0, or 2 after naming the fault.
std::atomic<bool> watch_stop{false};

void watch_signal(int)
{
    watch_stop = true;
}

// The arguments as the store records them, each ended by a NUL.
std::string store_arguments(int argc, char **argv)
{
    std::string arguments;
    for (int i = 1; i < argc; i++)
        arguments += std::string(argv[i]) + '\0';
    return arguments;
}

int watch_folders(const options_t &options, const dpx_profile_t *profile, seq_watch_result_t *watched,
                  seq_store_t *store, const std::string &arguments, const std::vector<std::string> &paths)
{
    seq_watch_options_t settings;
    // With --db the frames are recorded as they are taken, with the
    // checksum the check computes (a manifest's second one is left to it).
    settings.store = store;
    settings.store_options = arguments;
    settings.store_paths = paths;
    if (options.manifest.empty())
        settings.algorithm = seq_algorithm_by_name(options.checksum.data(), options.checksum.size());
    settings.folders = options.paths;
    settings.settle = options.settle;
    settings.jobs = options.jobs;
    settings.strict = options.strict;
    settings.profile = profile;
    settings.stop = &watch_stop;
    if (!seq_watch_duration(options.quiet_for, &settings.quiet_for)) {
        fprintf(stderr, "dpxquoseq: --quiet-for %s: not a duration (90s, 10m, 1h)\n", options.quiet_for.c_str());
        return 2;
    }
    if (!options.files_from.empty()) {
        fprintf(stderr, "dpxquoseq: --watch watches folders given as PATH, not --files-from\n");
        return 2;
    }
    // The manifest's destination is known to be fit before the watch, not
    // only when it ends; the final check examines it again in full.
    if (!options.write_manifest.empty()) {
        seq_files_t        none;
        seq_manifest_out_t probe;
        if (seq_manifest_create(options.write_manifest, &none, options.paths, &probe, seq_diag_printer(diag)) != 0)
            return 2;
        seq_manifest_discard(&probe);
    }
    struct sigaction action = {}, before[2];
    action.sa_handler = watch_signal; // no SA_RESTART: the wait ends at once
    sigaction(SIGINT, &action, &before[0]);
    sigaction(SIGTERM, &action, &before[1]);
    int status = seq_watch_run(&settings, stdout, diag, watched);
    sigaction(SIGINT, &before[0], nullptr);
    sigaction(SIGTERM, &before[1], nullptr);
    return status;
}

int check(int argc, char **argv, seq_manifest_out_t *manifest_out);

} // namespace

int main(int argc, char **argv)
{
    // No exception leaves the program: whatever is thrown (memory that
    // cannot be had, say) is named as any other fault.
    diag = seq_diag_lines(diag_line, nullptr);
    if (diag == nullptr) {
        seq_diag_program = "dpxquoseq";
        diag = stderr;
    }
    seq_manifest_out_t manifest_out;
    int                status = 2;
    try {
        status = check(argc, argv, &manifest_out);
    } catch (const std::exception &e) {
        fprintf(stderr, "dpxquoseq: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "dpxquoseq: an unexpected error\n");
    }
    temporary_kept = 0;
    seq_manifest_discard(&manifest_out);
    if (diag != stderr)
        fclose(diag);
    return status;
}

namespace {

int check(int argc, char **argv, seq_manifest_out_t *manifest_out)
{
    // A closed pipe is a write error to report, not a reason to die silently.
    signal(SIGPIPE, SIG_IGN);

    options_t options;
    CLI::App  app("Checks sequences of DPX frames for completeness, consistency and damage.", "dpxquoseq");
    app.add_option("PATH", options.paths, "DPX files, or directories searched recursively for *.dpx");
    app.add_option("--files-from", options.files_from, "read paths from FILE, one per line (- for standard input)")
        ->type_name("FILE");
    CLI::Option *json = app.add_flag("--json", options.json, "write the report as JSON");
    app.add_flag("--frames", options.frames, "add one record per frame to the JSON report")->needs(json);
    app.add_option("--jobs", options.jobs, "read N files at once (default " + std::to_string(JOBS_DEFAULT) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    app.add_flag("--strict", options.strict,
                 "count failed quality rules, constant time codes and frames not fully checked as problems");
    CLI::Option *checksum =
        app.add_option("--checksum", options.checksum, "read every frame whole and compute its checksum")
            ->type_name("ALGO")
            ->check(CLI::IsMember({"md5", "sha1", "sha256", "xxh128"}));
    app.add_option("--write-manifest", options.write_manifest, "write the checksums to FILE, as md5sum does")
        ->type_name("FILE")
        ->needs(checksum);
    app.add_option("--manifest", options.manifest, "verify the frames against the checksums of FILE")
        ->type_name("FILE");
    app.add_flag("--allow-repeats", options.allow_repeats, "report repeated frames without counting them");
    app.add_flag("--fixity-only", options.fixity_only,
                 "only checksums and manifests: judge nothing of headers or sequences (needs --checksum or --manifest)");
    app.add_flag("--all-files", options.all_files,
                 "with --write-manifest, list the other files under the searched folders too");
    app.add_flag("--manifest-windows-paths", options.windows_paths,
                 "read '\\' in the paths of --manifest as '/', for manifests written on Windows");
    app.add_flag("--image-hash", options.image_hash,
                 "read every frame whole and add to each frame record the hashes of its image data and of the "
                 "bytes before it, and its header fields")
        ->needs("--frames");
    app.add_option("--against", options.against,
                   "compare every frame with an earlier delivery: a report of --json --frames --image-hash, or a "
                   "folder recorded with them in the store of --db")
        ->type_name("OTHER");
    app.add_option("--profile", options.profile,
                   "judge every frame against a delivery profile: a built-in NAME (strict, fadgi) or a TOML FILE")
        ->type_name("NAME|FILE");
    app.add_option("--html", options.html, "also write a self-contained HTML report to FILE")->type_name("FILE");
    app.add_option("--csv", options.csv, "also write one CSV row per frame number to FILE")->type_name("FILE");
    CLI::Option *watch = app.add_flag("--watch", options.watch,
                                      "keep watching the folders while frames arrive; report when they are quiet");
    app.add_option("--settle", options.settle,
                   "with --watch, take a frame once its size and time stayed the same this long (default 5)")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber)
        ->needs(watch);
    app.add_option("--quiet-for", options.quiet_for,
                   "with --watch, end once nothing changed this long: 90s, 10m, 1h (default 10m)")
        ->type_name("DURATION")
        ->needs(watch);
    CLI::Option *db = app.add_option("--db", options.db, "remember every check in the SQLite database FILE and "
                                     "read only the frames that changed since")->type_name("FILE");
    app.add_option("--recheck-after", options.recheck_after,
                   "with --db, read again the frames last read DURATION ago or more (90d, 12h, 30m, 45s)")
        ->type_name("DURATION")
        ->needs(db);
    app.add_flag("--full", options.full, "with --db, read every frame (and still record it)")->needs(db);
    app.add_flag("--list-rules", options.list_rules, "print every rule (ID, SEVERITY, NAME, EXPLANATION) and exit");
    app.set_version_flag("--version", VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    dpx_profile_t        profile;
    const dpx_profile_t *used = options.profile.empty() ? nullptr : &profile;
    if (options.list_rules) {
        if (used != nullptr && !load_profile(options, &profile))
            return 2;
        dpx_profile_list(stdout, used, options.strict);
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 2;
    }
    if (options.fixity_only && options.checksum.empty() && options.manifest.empty()) {
        fprintf(stderr, "dpxquoseq: --fixity-only needs --checksum or --manifest\n");
        return 2;
    }
    if (options.all_files && options.write_manifest.empty()) {
        fprintf(stderr, "dpxquoseq: --all-files needs --write-manifest\n");
        return 2;
    }
    if (options.paths.empty() && options.files_from.empty()) {
        fprintf(stderr, "dpxquoseq: no PATH given\nRun with --help for more information.\n");
        return 2;
    }

    // The earlier delivery is read before anything else: a report that
    // cannot be compared is refused at once, not after the frames.
    seq_against_t against;
    std::string   against_error;
    if (!options.against.empty() && (options.against == options.html || options.against == options.csv ||
                                     options.against == options.write_manifest)) {
        char shown[4096];
        fprintf(stderr, "dpxquoseq: %s: named as the earlier report and as an output\n",
                dpx_path_printable(options.against.c_str(), shown, sizeof(shown)));
        return 2;
    }
    // A folder is an earlier delivery recorded in the store: read once the
    // store is open.
    struct stat against_stat;
    bool        against_folder = !options.against.empty() && stat(options.against.c_str(), &against_stat) == 0 &&
                          S_ISDIR(against_stat.st_mode);
    if (against_folder && options.db.empty()) {
        char shown[4096];
        fprintf(stderr, "dpxquoseq: %s: a folder as the earlier delivery needs --db, the store that recorded it\n",
                dpx_path_printable(options.against.c_str(), shown, sizeof(shown)));
        return 2;
    }
    if (!options.against.empty() && !against_folder &&
        !seq_against_load(options.against, &against.other, &against_error)) {
        fprintf(stderr, "dpxquoseq: %s\n", against_error.c_str());
        return 2;
    }

    seq_html_head_t head;
    head.paths = options.paths;
    if (!options.files_from.empty())
        head.paths.push_back("--files-from " + options.files_from);
    head.program = VERSION;
    head.options = seq_html_options(options.strict, options.profile, options.checksum, options.manifest,
                                    options.allow_repeats);
    seq_html_head_now(&head);
    // Whatever ends the check, the report files not written leave no
    // temporary file behind (removing one already renamed is nothing).
    struct outputs_t {
        seq_output_t html, csv;
        ~outputs_t()
        {
            seq_output_abandon(&html);
            seq_output_abandon(&csv);
        }
    } outputs;
    seq_output_t &html = outputs.html, &csv = outputs.csv;
    if (reports_open(options, &html, &csv) != 0)
        return 2;
    // The store is opened, and shown writable, before anything is read.
    struct store_holder_t {
        seq_store_t store;
        ~store_holder_t() { seq_store_close(&store); }
    } held;
    seq_store_t *store = options.db.empty() ? nullptr : &held.store;
    if (store != nullptr) {
        // The hashes --image-hash and --against need are not in the store:
        // every frame is read, and still recorded.
        store->full = options.full || options.image_hash || !options.against.empty();
        if (!options.recheck_after.empty() && !seq_store_duration(options.recheck_after, &store->recheck_after)) {
            fprintf(stderr, "dpxquoseq: --recheck-after %s: not a duration (a number and d, h, m or s: 90d)\n",
                    options.recheck_after.c_str());
            return 2;
        }
        if (!seq_store_open(store, options.db, seq_diag_printer(diag)))
            return 2;
        if (against_folder && !seq_store_against(store, options.against, &against.other, &against_error)) {
            fprintf(stderr, "dpxquoseq: %s\n", against_error.c_str());
            return 2;
        }
    }

    seq_watch_result_t watched;
    if (options.watch) {
        if (used != nullptr && !load_profile(options, &profile))
            return 2;
        if (store != nullptr)
            seq_store_rules(store, used, VERSION);
        if (watch_folders(options, used, &watched, store, store_arguments(argc, argv), head.paths) != 0)
            return 2;
    }

    seq_check_t check;
    check.paths = options.paths;
    check.files_from = options.files_from;
    check.strict = options.strict;
    check.profile_name = options.profile;
    check.profile = options.watch ? used : nullptr; // loaded for the watch
    check.checksum = options.checksum;
    check.manifest = options.manifest;
    check.manifest_windows_paths = options.windows_paths;
    check.write_manifest = options.write_manifest;
    check.manifest_out = manifest_out;
    check.allow_repeats = options.allow_repeats;
    check.fixity_only = options.fixity_only;
    check.all_files = options.all_files;
    check.keep_headers = options.image_hash || !options.against.empty();
    check.jobs = options.jobs;
    check.store = store;
    check.store_version = VERSION;
    check.store_arguments = store_arguments(argc, argv);
    check.store_paths = head.paths;
    check.watched = options.watch ? &watched : nullptr;
    check.note = print_note;
    check.step = check_step;
    check.context = manifest_out;
    seq_scan_control_t control;
    if (isatty(STDERR_FILENO)) {
        control.watch = progress_draw;
        control.watch_context = stderr;
    }
    seq_run_t          run;
    seq_check_result_t checked;
    seq_check_end_t    end = seq_check_run(check, &control, &run, &checked);
    temporary_kept = 0;
    if (end != SEQ_CHECK_ENDED)
        return 2;
    const std::vector<seq_result_t> &results = checked.results;
    int                              write_error = checked.write_failed ? 2 : 0;
    uint64_t                         problems = checked.problems;
    if (!options.against.empty()) {
        seq_against_compare(&run, results, &against);
        run.against = &against;
    }
    if (reports_write(&run, results, &head, &html, &csv) != 0)
        write_error = 2;

    static char buffer[1 << 20];
    setvbuf(stdout, buffer, _IOFBF, sizeof(buffer));
    if (options.json) {
        seq_json_write(stdout, &run, results, options.frames);
    } else {
        for (const seq_result_t &r : results)
            seq_text_sequence(stdout, &run, &r);
        if (run.against != nullptr)
            seq_text_against_unmatched(stdout, &run);
        seq_text_summary(stdout, &run, results);
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "dpxquoseq: cannot write the report: %s\n", strerror(errno));
        return 2;
    }
    if (write_error != 0)
        return 2;
    return problems > 0 || checked.input_errors ? 1 : 0;
}

} // namespace
