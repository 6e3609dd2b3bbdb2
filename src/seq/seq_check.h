// seq_check.h - one check of frames from start to end: the one way a
// program drives the sequence engine.
//
// A check finds the files of its paths (or of a list), makes the manifest's
// destination, loads the profile, groups the files into sequences, reads
// the manifest to verify, takes from a store the frames unchanged since an
// earlier check, reads every other frame (whole, for checksums), writes the
// manifest, analyses each sequence and records itself in the store, in that
// order: each step is a step of seq_check_step_t.
//
// It prints nothing and knows no program's name. What it could not use
// comes as notes (the step, the path, the reason), in the order said; its
// progress is the counters of the scan's control, which a caller polls from
// another thread or follows through the control's watch. A progress line, a
// program's name before each note and an exit status are the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dpx_profile.h"
#include "seq_analyse.h"
#include "seq_manifest.h"
#include "seq_scan.h"
#include "seq_store.h"
#include "seq_watch.h"

// The steps of a check, in the order it takes them.
enum seq_check_step_t {
    SEQ_CHECK_FIND,           // searching the paths and the list
    SEQ_CHECK_FOUND,          // counting the files found (none is a note)
    SEQ_CHECK_MANIFEST_OUT,   // making the temporary file of the manifest to write
    SEQ_CHECK_PROFILE,        // loading the profile by its name
    SEQ_CHECK_MANIFEST,       // grouping; reading the manifest to verify and finding its files
    SEQ_CHECK_STORE,          // loading the store's rows for the files found
    SEQ_CHECK_READ,           // reading the frames; naming those that could not be read
    SEQ_CHECK_WRITE_MANIFEST, // writing the manifest
    SEQ_CHECK_ANALYSE,        // analysing each sequence
    SEQ_CHECK_RECORD,         // recording the check in the store
};

// One thing the check could not use.
struct seq_check_note_t {
    seq_check_step_t step;
    std::string      path;     // printable; empty when the note concerns no one path
    unsigned         line = 0; // the line of path it concerns (a manifest's), 0 for none
    std::string      reason;   // what is wrong
};

// The whole line of a note: "PATH: REASON", "PATH:LINE: REASON", or the
// reason alone (seq_diag_text).
std::string seq_check_note_text(const seq_check_note_t &note);

// What to check and how; the caller's options, as dpxquoseq takes them.
struct seq_check_t {
    std::vector<std::string> paths;           // files, or folders searched recursively for *.dpx
    std::string              files_from;      // a list of paths, one a line ("-": standard input); empty for none
    bool                     strict = false;  // count what only --strict counts
    std::string              profile_name;    // a built-in name or a TOML file; empty for none
    const dpx_profile_t     *profile = nullptr; // profile_name loaded by the caller (it outlives the run); null: the check loads it
    std::string              checksum;        // the algorithm as --checksum names it; empty for none
    std::string              manifest;        // the manifest to verify; empty for none
    bool                     manifest_windows_paths = false; // read '\' in its paths as '/'
    std::string              write_manifest;  // the manifest to write (needs checksum); empty for none
    seq_manifest_out_t      *manifest_out = nullptr; // with write_manifest: the caller's, discarded by it whatever happens
    bool                     allow_repeats = false; // repeated frames are reported, not counted
    bool                     fixity_only = false;   // judge nothing of headers or sequences
    bool                     all_files = false;     // the manifest written lists the other files found too
    bool                     keep_headers = false;  // keep every frame's header and image hash (--image-hash, --against)
    int                      jobs = SEQ_SCAN_JOBS_DEFAULT; // files read at once
    seq_store_t             *store = nullptr;       // opened by the caller (seq_store_open); null for none
    bool                     store_optional = false; // a store whose rows cannot be loaded is left out, not refused
    std::string              store_version;   // the engine's name and version, recorded with the rules
    std::string              store_arguments; // the options recorded, each ended by a NUL
    std::vector<std::string> store_paths;     // the paths recorded
    const seq_watch_result_t *watched = nullptr; // frames a watch saw settle: the others are not read
    bool                     analyse = true;  // false: the check ends once the frames are read (and recorded)
    // Called on the thread that runs the check, when each note is said and
    // as each step begins; either may be null.
    void (*note)(const seq_check_note_t &note, void *context) = nullptr;
    void (*step)(seq_check_step_t step, const seq_run_t *run, void *context) = nullptr;
    void *context = nullptr;
};

// How a check ended.
enum seq_check_end_t {
    SEQ_CHECK_ENDED,   // every step was taken
    SEQ_CHECK_STOPPED, // the control's stop was set: the results are incomplete
    SEQ_CHECK_REFUSED, // a list, a manifest, a profile, a destination or a store cannot be used (a note says why)
};

// What a check yields beside its run.
struct seq_check_result_t {
    seq_check_end_t               end = SEQ_CHECK_ENDED;
    std::vector<seq_result_t>     results;  // one per sequence, in the order of the run's groups (with analyse)
    std::vector<uint32_t>         order;    // the files read, in the order they were handed to the readers
    uint64_t                      problems = 0; // every problem of the run, counted once (with analyse)
    bool                          input_errors = false; // a path could not be searched, or no DPX file was found
    bool                          write_failed = false; // the manifest or the store's record could not be written
    int                           readers = 0;  // reading threads that ran
    std::vector<seq_check_note_t> notes;    // every note, in the order said
    dpx_profile_t                 profile;  // profile_name as the check loaded it
};

// Runs check into run (which holds the file inventory, the facts of every
// frame, the paths not checked, the checksums and the manifest: what the
// reports take) and result. control gives the progress and stops the check
// between files; a stop during the search takes effect once the search
// ends. Returns result->end.
seq_check_end_t seq_check_run(const seq_check_t &check, seq_scan_control_t *control, seq_run_t *run,
                              seq_check_result_t *result);
