// seq_watch.h - watching folders while a delivery is still arriving.
//
// A check started while frames are still being copied would report those
// as truncated and the rest as missing. The watch instead takes a frame
// only once it has settled: its size and modification time stayed the same
// for a while. It learns of changes from inotify (the folders given and
// every folder below them, including folders made later) and confirms each
// one with stat(); when inotify cannot be had (the limits on instances or
// watches are reached), it says so once and finds changes by walking the
// folders and stat()ing every frame once a second instead.
//
// While watching, the frames taken so far are judged with the sequence
// engine as a check would judge them, and every frame whose state (as the
// folder window's timeline shows it) is something other than fine or
// missing is named in one line. Missing frames are not named: while a
// delivery arrives, most frames are missing. The watch ends once nothing
// has changed for a while, or when told to stop; what it hands back says
// which frames settled, so that the final check (the plain check of the
// final folders) can report the others as still changing instead of
// reading them half written.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "dpx_profile.h"
#include "seq_checksum.h"
#include "seq_find.h"
#include "seq_frame.h"

struct seq_store_t;
struct seq_watch_result_t;

struct seq_watch_options_t {
    std::vector<std::string> folders;       // the folders given, watched with every folder below them
    double                   settle = 5;    // seconds a frame's size and modification time must stay the same
    double                   quiet_for = 600; // seconds without any change that end the watch
    int                      jobs = 1;      // frames read at once when many settle together
    bool                     strict = false;
    const dpx_profile_t     *profile = nullptr;  // every frame is judged against it too, or null
    const std::atomic<bool> *stop = nullptr;     // once set (a signal handler, a window), the watch ends at once
    double                   poll_every = 1;     // seconds between walks of the folders when polling
    bool                     polling = false;    // poll from the start, without inotify
    // With --db: the check's open store (its rules set). A frame whose stat
    // is what the store holds is taken from it unread; the frames read are
    // recorded in it as they are taken, each batch committed, as one check
    // (its row made by the first batch) with store_options and store_paths.
    seq_store_t             *store = nullptr;
    std::string              store_options; // the arguments, each ended by a NUL
    std::vector<std::string> store_paths;
    seq_algorithm_t          algorithm = SEQ_SUM_NONE; // the checksum computed with each frame read, to record it
    // Called on the watching thread each time the frames taken changed
    // (after their lines), with the frames settled so far; null for none.
    void (*taken)(void *user, const seq_watch_result_t *settled) = nullptr;
    void *user = nullptr; // handed to taken
};

// A frame as it was when it settled and was taken.
struct seq_watch_frame_t {
    uint64_t size;
    int64_t  mtime; // modification time, nanoseconds since the epoch
};

// Why a watch ended.
enum seq_watch_end_t : uint8_t {
    SEQ_WATCH_QUIET,   // nothing changed for quiet_for seconds
    SEQ_WATCH_STOPPED, // *stop was set
};

struct seq_watch_result_t {
    std::unordered_map<std::string, seq_watch_frame_t> settled; // by path, spelled as seq_find_path spells it
    seq_watch_end_t                                     end = SEQ_WATCH_QUIET;
    bool                                                polled = false; // inotify could not be used
    // With a store, for seq_store_watched(): how each frame recorded stood
    // against the store before the watch (seq_since_kind_t, by path), and
    // the time of the last check before the watch of each folder recorded
    // into (by absolute path, 0 none).
    std::unordered_map<std::string, uint8_t> changes;
    std::unordered_map<std::string, int64_t> seen;
};

// Watches options->folders until nothing changed for options->quiet_for
// seconds or *options->stop is set. Prints to out, one line each, as they
// come: first the lines of the frames already there, then "watch: started:
// N frames taken, M settling"; then "watch: PATH: STATE: REASON" for a frame taken (or taken again) whose
// state is not fine (STATE and REASON as the timeline's tooltip gives them:
// "truncated: 2064 bytes, the image needs 2080"), "watch: PATH: fine" for a
// frame named before that is fine now, "watch: PATH: removed" for a frame
// taken that is gone; and at the end "watch: ended: ..." with the reason.
// Says on err when it falls back to polling. Returns 0, or 2 after naming on
// err a folder given that is not a folder.
int seq_watch_run(const seq_watch_options_t *options, FILE *out, FILE *err, seq_watch_result_t *result);

// For the final check over the folders the watch ended with: each DPX file
// of order (indexes into files, frames indexed like them) that the watch did
// not see settle at the size and modification time it has now is marked
// SEQ_FRAME_CHANGING,
// and taken out of order so that it is not read.
void seq_watch_mark_changing(const seq_watch_result_t *result, const seq_files_t *files,
                             std::vector<seq_frame_t> *frames, std::vector<uint32_t> *order);

// Reads a duration: a number of seconds with an optional unit, "90s",
// "10m", "1h", "2d", "0.5"; fractions are allowed. False when text is not
// one or is not above zero.
bool seq_watch_duration(const std::string &text, double *seconds);
