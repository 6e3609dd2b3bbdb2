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
#include <algorithm>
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
#include "seq_csv.h"
#include "seq_html.h"
#include "seq_json.h"
#include "seq_output.h"
#include "seq_scan.h"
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

// Names on err every file that could not be opened or read.
void name_unreadable_files(const seq_run_t *run, FILE *err)
{
    std::string path;
    char        printable[4096], reason[512];
    for (uint32_t file : run->groups.order) {
        const seq_frame_t *f = &run->frames[file];
        if (!seq_frame_not_read(f))
            continue;
        seq_files_path(&run->files, file, &path);
        fprintf(err, "dpxquoseq: %s: %s\n", dpx_path_printable(path.c_str(), printable, sizeof(printable)),
                seq_frame_reason_text(f, reason, sizeof(reason)));
    }
}

// Appends to order the files of list not yet in it (queued: by file, in it).
void order_append(std::vector<uint32_t> *order, std::vector<bool> *queued, const std::vector<uint32_t> &list)
{
    for (uint32_t file : list)
        if (!(*queued)[file]) {
            (*queued)[file] = true;
            order->push_back(file);
        }
}

// With --all-files, the other files under the searched folders that the
// manifest cannot list, as not a regular file or not read: named on err and
// kept as not checked, a problem each.
void name_other_files_left_out(seq_run_t *run, const std::vector<uint32_t> &taken, FILE *err)
{
    std::string path;
    char        printable[4096], reason[512];
    auto        left_out = [&](const char *why) {
        fprintf(err, "dpxquoseq: %s: %s\n", dpx_path_printable(path.c_str(), printable, sizeof(printable)), why);
        run->files.not_checked.push_back({path, why});
    };
    for (size_t i = 0; i < run->files.others.size(); i++) {
        if (run->files.others[i].size != SEQ_OTHER_NO_SIZE)
            continue;
        seq_files_other_path(&run->files, i, &path);
        left_out("not a regular file");
    }
    for (uint32_t file : taken) {
        if (!seq_frame_not_read(&run->frames[file]))
            continue;
        seq_files_path(&run->files, file, &path);
        left_out(seq_frame_reason_text(&run->frames[file], reason, sizeof(reason)));
    }
}

// Reads the manifest of --manifest and finds what its entries name: the
// frames, and the other files it lists, which are read with them. Then the
// algorithms: --checksum's, and the manifest's when it is another (both are
// computed in the one read); SEQ_SUM_NONE without either. Returns 0, or 2
// for a manifest that cannot be used.
int fixity_prepare(const options_t &options, seq_run_t *run, std::vector<uint32_t> *all_files)
{
    seq_algorithm_t algorithm = seq_algorithm_by_name(options.checksum.data(), options.checksum.size());
    run->allow_repeats = options.allow_repeats;
    seq_manifest_t *manifest = &run->manifest;
    if (!options.manifest.empty()) {
        if (seq_manifest_read(options.manifest, algorithm, manifest, stderr) != 0)
            return 2;
        if (options.windows_paths)
            for (seq_entry_t &entry : manifest->entries)
                std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
        seq_manifest_match(manifest, &run->files, &run->groups);
        run->others = seq_manifest_add_others(manifest, &run->files, &run->groups, stderr);
        // Paths written on Windows: said once, when such a path is not found.
        for (const seq_entry_t &entry : manifest->entries) {
            if (!options.windows_paths && entry.file == SEQ_NONE && entry.path.find('\\') != std::string::npos) {
                char shown[4096];
                fprintf(stderr, "dpxquoseq: %s: paths use '\\' as a separator; read them as '/' with "
                        "--manifest-windows-paths\n", dpx_path_printable(options.manifest.c_str(), shown, sizeof(shown)));
                break;
            }
        }
        if (algorithm == SEQ_SUM_NONE)
            algorithm = manifest->algorithm;
    }
    // After the manifest's own files, so that a file it names is one file.
    if (options.all_files)
        *all_files = seq_find_take_others(&run->files);
    seq_sums_init(&run->sums, algorithm, algorithm == SEQ_SUM_NONE ? 0 : run->files.files.size());
    if (!options.manifest.empty())
        seq_sums_add_second(&run->sums, manifest->algorithm);
    return 0;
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
        if (seq_manifest_create(options.write_manifest, &none, options.paths, &probe, stderr) != 0)
            return 2;
        seq_manifest_discard(&probe);
    }
    struct sigaction action = {}, before[2];
    action.sa_handler = watch_signal; // no SA_RESTART: the wait ends at once
    sigaction(SIGINT, &action, &before[0]);
    sigaction(SIGTERM, &action, &before[1]);
    int status = seq_watch_run(&settings, stdout, stderr, watched);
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
    seq_diag_program = "dpxquoseq";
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
        if (!seq_store_open(store, options.db, stderr))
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

    seq_run_t run;
    run.strict = options.strict;
    int input_errors = 0;
    for (const std::string &path : options.paths)
        input_errors |= seq_find_path(&run.files, path, stderr);
    if (!options.files_from.empty()) {
        int listed = seq_find_list(&run.files, options.files_from, stderr);
        if (listed == 2)
            return 2;
        input_errors |= listed;
    }
    if (run.files.files.empty()) {
        fprintf(stderr, "dpxquoseq: no DPX file to check\n");
        input_errors = 1;
    }

    // The destination of the manifest is checked, and made, before anything
    // is read: never one of the files read, never after hours of reading.
    if (!options.write_manifest.empty()) {
        std::vector<std::string> inputs = options.paths;
        inputs.push_back(options.manifest);
        if (!options.profile.empty() && dpx_profile_builtin_text(options.profile.c_str()) == nullptr)
            inputs.push_back(options.profile);
        if (options.files_from != "-")
            inputs.push_back(options.files_from);
        if (seq_manifest_create(options.write_manifest, &run.files, inputs, manifest_out, stderr) != 0)
            return 2;
        keep_temporary(*manifest_out);
    }
    if (used != nullptr && !load_profile(options, &profile))
        return 2;

    seq_group_run(&run.files, &run.groups);
    seq_facts_init(&run.facts);
    std::vector<uint32_t> all_files; // --all-files: the other files under the searched folders
    if (fixity_prepare(options, &run, &all_files) != 0)
        return 2;
    run.facts.profile = used;
    if (options.image_hash || !options.against.empty())
        seq_sums_keep_headers(&run.sums, run.files.files.size());
    // The other files of the manifest, and those of --all-files, are read
    // with the frames; the manifest written lists the frames, then those.
    std::vector<bool> queued(run.files.files.size(), false), listed;
    std::vector<uint32_t> order, written;
    order_append(&order, &queued, run.groups.order);
    listed = queued;
    written = order;
    order_append(&order, &queued, run.others);
    order_append(&order, &queued, all_files);
    order_append(&written, &listed, all_files);
    if (options.watch)
        seq_watch_mark_changing(&watched, &run.files, &run.frames, &order);
    if (store != nullptr) {
        seq_store_rules(store, used, VERSION);
        if (!seq_store_load(store, &run.files, stderr))
            return 2;
    }
    int jobs = seq_scan_run(&run.files, order, options.jobs, isatty(STDERR_FILENO) ? stderr : nullptr,
                            &run.facts, &run.frames,
                            run.sums.algorithm != SEQ_SUM_NONE || !run.sums.heads.empty() ? &run.sums : nullptr, store);
    if (store != nullptr)
        seq_store_apply(store, &run.files, order, &run.facts, &run.frames, &run.sums);
    if (store != nullptr && options.watch)
        seq_store_watched(store, &run.files, order, watched.changes, watched.seen);
    if (jobs < options.jobs)
        fprintf(stderr, "dpxquoseq: only %d of %d reading threads could be started; the scan used %s\n", jobs,
                options.jobs, jobs == 1 ? "one" : "those");
    name_unreadable_files(&run, stderr);
    if (options.all_files)
        name_other_files_left_out(&run, all_files, stderr);
    int write_error = 0;
    if (!options.write_manifest.empty())
        write_error = seq_manifest_write(manifest_out, &run.files, written, &run.sums, stderr);
    temporary_kept = 0;

    std::vector<seq_result_t> results(run.groups.groups.size());
    for (size_t i = 0; i < results.size(); i++) {
        seq_analyse(&run, run.groups.groups[i], &results[i]);
        if (options.fixity_only)
            seq_result_fixity_only(&run, &results[i]);
        if (store != nullptr)
            seq_store_since(store, &run, &results[i]);
    }
    if (store != nullptr) {
        if (!seq_store_record(store, &run, order, store_arguments(argc, argv), head.paths, stderr))
            write_error = 2;
    }
    uint64_t problems = seq_analyse_run_problems(&run, results);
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
    return problems > 0 || input_errors ? 1 : 0;
}

} // namespace
