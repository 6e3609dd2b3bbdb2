// folder_scan.h - a folder of frames checked in the background by the
// sequence engine, for the folder window.
//
// One worker thread runs what dpxquoseq runs on the folder, through the
// engine's entry point (seq_check.h): the search, the
// grouping, the scan on SEQ_SCAN_JOBS_DEFAULT reader threads, the analysis
// and the text of each sequence's report block. The drawing thread only
// reads counters while it runs, and the results once phase says done: the
// worker writes nothing after that. Switching Strict analyses the frames
// already read again on a new worker; no file is read twice. The drawing
// thread never waits for a worker: the one a new one follows has said it is
// done, and the reaper handed in (app.h) waits for its return.
//
// With a store (dpxquoseq --db), the check takes the frames unchanged since
// an earlier check from it and records itself there as dpxquoseq does; as
// soon as the store's rows are loaded, it hands the results of the stored
// check as a scan of their own, to be shown while it reads. A check made
// for a watched folder reads only the frames that settled; the others are
// still changing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dpx_profile.h"
#include "seq_analyse.h"
#include "seq_scan.h"
#include "seq_watch.h"
#include "timeline.h"
#include "worker.h"

// The engine as reports and the store name it: dpxquoseq's own words.
extern const char folder_scan_engine[];

// What a check of the folder uses beyond its path and profile.
struct folder_scan_setup_t {
    std::string db;                // the store of earlier checks, as dpxquoseq --db FILE takes it; empty for none
    bool        stored_view = false; // hand the stored results first (folder_scan_take_stored)
    bool        watched = false;     // read only the frames of settled; the others are still changing
    seq_watch_result_t settled;      // with watched: the frames that settled, at their size and time
};

enum folder_phase_t {
    FOLDER_FINDING,   // searching the folder
    FOLDER_SCANNING,  // reading the frames
    FOLDER_ANALYSING, // finding what is wrong, making the texts
    FOLDER_DONE,      // the results below are complete and stay as they are
};

// What the window shows of one sequence.
struct folder_sequence_t {
    std::string              pattern;  // printable
    std::vector<std::string> lines;    // the report lines between the pattern and the verdict
    std::string              verdict;  // "Verdict: OK", "Verdict: 3 problems"
    seq_state_table_t         timeline;
};

struct folder_scan_t {
    std::string          path;    // searched as given, as dpxquoseq PATH would
    const dpx_profile_t *profile; // judged as dpxquoseq --profile would, or null
    void (*wake)();   // called from the worker when there is something new to draw

    std::thread             worker;
    std::atomic<int>        phase{FOLDER_FINDING};
    std::atomic<size_t>     found{0}; // frames found, known once the search ends
    seq_scan_control_t      control;  // frames checked; stop
    std::chrono::steady_clock::time_point start;

    // Complete once phase is FOLDER_DONE.
    seq_run_t                      run;
    std::vector<seq_result_t>      results;
    std::vector<folder_sequence_t> sequences;
    std::string                    find_errors;    // what the search had to say, one line each
    uint64_t                       problems_plain; // without Strict, as the summary line counts them
    bool                           reported;       // the console line has been written
    std::atomic<bool>              saving{false};  // a report file is being written on the worker
    std::string                    checksum;       // the algorithm of the last Checksums run, as --checksum takes it
    std::string                    manifest;       // its manifest, as --manifest takes it; empty without
    std::string                    checksum_error; // why the last Checksums run could not be made

    folder_scan_setup_t          setup;
    std::string                  store_error;  // why the store could not be used (its lines), empty when it was
    int64_t                      stored_at = 0; // results of the stored check of this time (seconds since 1970); 0 for a check
    std::atomic<folder_scan_t *> stored{nullptr}; // those results, done, until taken
};

// Starts the check of the folder at path, against profile when it is not
// null (it must outlive the scan). wake may be null.
folder_scan_t *folder_scan_start(const char *path, void (*wake)(), const dpx_profile_t *profile = nullptr);

// The same, with the store and the settled frames of setup.
folder_scan_t *folder_scan_start_with(const char *path, void (*wake)(), const dpx_profile_t *profile,
                                      const folder_scan_setup_t &setup);

// With setup.stored_view: once the store's rows are loaded, the results of
// the stored check of the frames it knows (phase done, stored_at its time,
// each verdict marked "(from the stored check of DATE)"), handed over once;
// null before, when the store knows none of the frames, and once taken.
// The caller stops it with folder_scan_stop.
folder_scan_t *folder_scan_take_stored(folder_scan_t *scan);

// Opens the store at db (creating it when absent) to see that checks can
// use it; names it on err as dpxquoseq --db would refuse it, otherwise.
bool folder_scan_store_usable(const std::string &db, FILE *err);

// Waits for the worker of a scan to end: for the thread that made the scan
// and shows nothing (a check made for a watched folder is waited for on the
// watching thread), never for the drawing thread.
void folder_scan_wait(folder_scan_t *scan);

// True once the results are complete.
bool folder_scan_done(const folder_scan_t *scan);

// Analyses the frames read again with or without Strict, on a worker;
// only when the scan is done and strict differs from the last analysis.
// The worker before it is waited for on reaper (here when it is null), as
// for folder_scan_save and folder_scan_checksums.
void folder_scan_set_strict(folder_scan_t *scan, bool strict, worker_t *reaper);

// Once the scan is done, writes the console line
// "opened folder PATH: N sequences, M frames, P problems" to out, once,
// after the lines that name a store that could not be used.
void folder_scan_report_line(folder_scan_t *scan, FILE *out);

// What dpxquoseq [--strict] PATH writes to standard output: the text report,
// or with json the JSON one. Only when done.
std::string folder_scan_report(const folder_scan_t *scan, bool json);

// Writes the HTML report (html true) or the CSV table of the frames to path
// on the worker, as dpxquoseq --html or --csv would for this folder with the
// same options; program names the engine in the page's head. The path
// written, or why it could not be, goes to out or err. Only when done and
// not saving; returns false otherwise.
bool folder_scan_save(folder_scan_t *scan, bool html, const std::string &path, const std::string &program, FILE *out,
                      FILE *err, worker_t *reaper);

// Checksums: reads every frame whole again on the worker (with progress, as
// the first scan), with the checksums of algorithm, verifies them against
// the manifest at manifest_path when it is not empty, and analyses again,
// as dpxquoseq --checksum ALGO [--manifest FILE] would. A manifest that
// cannot be used leaves the results as they were, with the reason in
// checksum_error. Only when done and not saving; returns false otherwise.
bool folder_scan_checksums(folder_scan_t *scan, seq_algorithm_t algorithm, const std::string &manifest_path,
                           worker_t *reaper);

// The default path of a report file of the folder: beside it, named after
// it with suffix ("/reels/day1" and "-report.html" give
// "/reels/day1-report.html").
std::string folder_scan_save_path(const folder_scan_t *scan, const char *suffix);

// Stops the worker (the readers take no further file; a search under way
// ends first, as the search cannot be interrupted), waits for it and frees
// everything.
void folder_scan_stop(folder_scan_t *scan);

// Stops the scan as folder_scan_stop does without waiting for it: the
// readers are told to stop now, and worker waits for the thread and frees
// everything in its turn. For the drawing thread, whose window closed or
// no longer shows the scan. Accepts null.
void folder_scan_abandon(worker_t *worker, folder_scan_t *scan);
