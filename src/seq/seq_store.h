// seq_store.h - what earlier checks found, kept in a SQLite database
// (--db), so that a check reads only the frames that changed since, and
// can say what changed.
//
// The database holds one row per check (time, options, the profile's
// SHA-256, the program's version, the paths given) and one row per frame
// last seen: its path (directory and name, as bytes), device, inode, size,
// modification and change time, and its facts as the engine keeps them
// (seq_frame_t, its format, failed rules and failed profile rules, each of
// those shared by content in a table of their own), with the checksum
// and the hash of the image data when they were computed (with
// --image-hash also the hash of the bytes before the image and the first
// SEQ_SUM_HEADER bytes, for --against FOLDER). A frame row names the check
// that last saw it and the check that last read it.
//
// Everything a check writes goes in one transaction at its end: a check
// cut short (a crash, a power cut, kill -9) leaves the database as the
// check before left it. A watch writes each batch of frames it takes in a
// transaction of its own, all to its one check row. The database is in WAL mode: readers go on while
// one process writes, and a second writer waits for the first.
//
// A frame is taken from the store, unread, when its path, device, inode,
// size and modification time are what the store holds, it was read by a
// check with the same profile and program version, no longer ago than
// --recheck-after, and the store holds every checksum the check needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "dpx_profile.h"
#include "seq_checksum.h"
#include "seq_diag.h"
#include "seq_find.h"
#include "seq_frame.h"

struct sqlite3;
struct stat;
struct seq_run_t;
struct seq_result_t;
struct seq_against_other_t;

// The version of the schema this program writes. A database of a higher
// version is refused; one of a lower version is brought up to it.
#define SEQ_STORE_SCHEMA 1

// What the stat of a file says, as the store compares it.
struct seq_stat_t {
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    int64_t  mtime_ns; // modification time, nanoseconds since 1970
    int64_t  ctime_ns; // change time, nanoseconds since 1970
};

// A frame as the store holds it.
struct seq_stored_t {
    uint32_t     run_dir = SEQ_NONE; // the run's directory it was found under (seq_files_t::dirs), SEQ_NONE for a moved file
    std::string  name;               // the name in it; empty for the row of a file of the run
    seq_stat_t   stat;
    int64_t      seen;      // time of the last check that looked into its directory, seconds since 1970
    int64_t      read;      // time of the last check that read it
    int64_t      read_check; // that check's row id
    int64_t      dir_id;    // the directory's row id
    bool         same_rules; // that check judged with this check's profile and version
    seq_frame_t  frame;     // format, rules and profile: rows of the store's tables below
    uint8_t      algorithm; // seq_algorithm_t of checksum, SEQ_SUM_NONE for none
    std::string  checksum;  // the digest's bytes
    std::string  image;     // XXH3-128 of the image data, 16 bytes, or empty
};

// How a frame of this check stands against the store (seq_since_kind_t,
// in seq_analyse.h): SEQ_SINCE_SAME when it is as stored or has no stored
// row to compare with.

// The wait of one store for another process that writes to it.
struct seq_store_busy_t {
    seq_diag_sink_t                       sink; // where the wait is handed, once (none when its said is null)
    bool                                  said = false;
    std::chrono::steady_clock::time_point since;
};

// The store of one check: opened, its rows for the files of the run
// loaded, then used by the scan, then written. It must stay where it was
// opened (its wait is handed to SQLite by address); a program may hold
// several at once, each used by one thread at a time.
struct seq_store_t {
    sqlite3         *db = nullptr;
    std::string      path;
    seq_store_busy_t busy;
    int64_t     now = 0; // this check's time, seconds since 1970
    // What the facts depend on: the profile's SHA-256 (empty without one),
    // --strict and the program's version.
    std::string rules_key;
    std::string version;
    // The store's shared tables, by their row ids: decoded on loading.
    std::vector<seq_format_t>             formats;     // by store id - 1
    std::vector<std::vector<seq_rule_t>>  rule_sets;   // by store id - 1
    std::vector<std::string>              profile_sets; // by store id - 1: seq_profile_set_key() bytes
    // Per file of the run (indexed like seq_files_t::files).
    std::vector<uint32_t>     stored;  // row of rows for its path, or moved from elsewhere; SEQ_NONE
    std::vector<seq_stat_t>   stats;   // its stat, taken before it was read
    std::vector<uint8_t>      taken;   // 1 when its facts came from the store
    std::vector<uint8_t>      change;  // seq_since_kind_t
    std::vector<seq_stored_t> rows;    // the rows loaded
    std::vector<uint32_t>     removed; // rows of frames stored under a searched directory, gone now
    std::vector<std::string>  dirs;    // absolute path of each directory of the run ("" unknown)
    // Options of the re-check.
    bool    full = false;        // --full: read every frame
    int64_t recheck_after = -1;  // seconds, -1 never
    // Filled by the scan: files taken from the store.
    size_t  hits = 0;
    // This check's row once its first record is written: the later records
    // of a watch (its frames in batches as they settle) add to the same row.
    int64_t check_id = 0;
};

// Opens (creating when absent) the database at path and makes sure it can
// be written before any frame is read: not SQLite, of a newer schema,
// read-only, locked beyond the wait, on a full file system or cut short,
// each handed to sink as (FILE, reason) with nothing written to it.
// Waits for another writer, saying so to sink once (then and later: sink
// is kept, its context must outlive the store). Returns false on failure.
bool seq_store_open(seq_store_t *store, const std::string &path, const seq_diag_sink_t &sink);

// Closes the database (a check not written is rolled back).
void seq_store_close(seq_store_t *store);

// Sets what the facts of this check depend on: the profile (its text's
// SHA-256; none without one) and the program's version.
void seq_store_rules(seq_store_t *store, const dpx_profile_t *profile, const char *version);

// Loads the stored rows of every file of files and of the frames stored
// under the directories searched, and sizes the tables of store. rules_key
// and version must be set. Returns false after handing a fault to sink.
bool seq_store_load(seq_store_t *store, const seq_files_t *files, const seq_diag_sink_t &sink);

// Called by a reader thread for file (name in the directory open as
// dir_fd) before it is opened: takes its stat, and returns true when its
// facts can be taken from the store (the frame then is not read). sums is
// the check's, or null without checksums.
bool seq_store_take(seq_store_t *store, int dir_fd, const char *name, uint32_t file, const seq_sums_t *sums);

// True when the store holds a row that the scan may take file from
// (seq_store_take); false for a file it does not know, or with --full.
bool seq_store_known(const seq_store_t *store, uint32_t file);

// For a file read without asking the store (seq_store_known false): keeps
// st, its stat taken when it was opened, before it was read. A stat of
// anything but a regular file is not kept.
void seq_store_seen(seq_store_t *store, uint32_t file, const struct stat *st);

// After the scan: fills the frames taken from the store (facts into
// facts, checksums into sums), and compares every file with its stored
// row (store->change); the rows of moved frames are found here.
void seq_store_apply(seq_store_t *store, const seq_files_t *files, const std::vector<uint32_t> &order,
                     seq_facts_t *facts, std::vector<seq_frame_t> *frames, seq_sums_t *sums);

// The changes of the frames of one sequence since the last check that saw
// any of them: its time, and the frame ranges of each kind, which become
// findings of the result (seq_analyse_since()). Empty when no frame of the
// sequence was stored.
void seq_store_since(const seq_store_t *store, const seq_run_t *run, seq_result_t *result);

// Writes the check: its row, and every file of order with its facts,
// in one transaction; the rows of frames removed or moved go. Returns
// false after handing the fault to sink (the database is then as it was).
bool seq_store_record(seq_store_t *store, const seq_run_t *run, const std::vector<uint32_t> &order,
                      const std::string &options, const std::vector<std::string> &paths,
                      const seq_diag_sink_t &sink);

// For the frames a watch takes a few at a time: loads the stored row of
// each file of files, found by its directory and name alone (not every row
// of its directory, as seq_store_load does), and sizes the tables of store.
// The shared tables must be loaded (seq_store_load of no file). Returns
// false after handing a fault to sink.
bool seq_store_load_paths(seq_store_t *store, const seq_files_t *files, const seq_diag_sink_t &sink);

// The time of the last check that looked into the directory (its absolute
// path), 0 when the store never saw it.
int64_t seq_store_dir_seen(const seq_store_t *store, const std::string &absolute);

// After seq_store_apply in the check that ends a watch recorded as it went
// (--watch --db): what changed is told against the store as it was before
// the watch, not against the watch's own record. changes holds, by path as
// seq_files_path spells it, the change the watch found when it recorded a
// frame; seen, by absolute directory, the time of the last check before
// the watch that looked into it (0 none).
void seq_store_watched(seq_store_t *store, const seq_files_t *files, const std::vector<uint32_t> &order,
                       const std::unordered_map<std::string, uint8_t> &changes,
                       const std::unordered_map<std::string, int64_t> &seen);

// --against FOLDER: the frames the store holds under folder (and the
// folders below it) as an earlier delivery, into *other: each frame's
// image and header hashes and its header fields, which a check with
// --image-hash records (sequences by folder and name, as a check groups
// them; patterns spelled from folder as given). False with the reason in
// *error, a line without the program's name, when the store holds no frame
// under folder, or none with those hashes.
bool seq_store_against(const seq_store_t *store, const std::string &folder, seq_against_other_t *other,
                       std::string *error);

// Reads a duration: a number followed by d, h, m or s ("90d", "12h",
// "30m", "45s"). Returns false for anything else.
bool seq_store_duration(const std::string &text, int64_t *seconds);

// A time of the store as the reports give it: "2026-05-04 13:02:11 UTC",
// or with iso "2026-05-04T13:02:11Z". Writes into buf and returns it.
char *seq_store_time_text(int64_t seconds, bool iso, char *buf, size_t size);
