// seq_scan.h - reading every frame, several at once.
//
// Each frame costs a few system calls and a header's worth of bytes, so on
// a network file system the time goes into waiting: with many reads in
// flight, that waiting overlaps instead of adding up frame by frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

#include "seq_checksum.h"
#include "seq_find.h"
#include "seq_frame.h"

// Files read at once unless the caller asks otherwise: enough to keep a
// network file system busy; on a local disk the extra threads mostly wait.
#define SEQ_SCAN_JOBS_DEFAULT 32

struct seq_store_t;

// What a driver sees of a scan and how it stops one: done counts the files
// judged so far; once stop is set, the threads take no further file and the
// scan returns with the rest of frames left as they were. The engine draws
// nothing: a driver that shows progress reads these counters, from another
// thread or from watch.
struct seq_scan_control_t {
    std::atomic<size_t>   done{0};
    std::atomic<bool>     stop{false};
    std::atomic<size_t>   total{0};      // files the scan reads, set as it starts
    bool                  whole = false; // files are read whole (checksums): the byte counters move
    std::atomic<uint64_t> bytes_read{0}; // with whole: bytes read so far
    std::atomic<uint64_t> bytes_done{0}; // with whole: the sizes of the files done
    std::atomic<size_t>   files_done{0}; // with whole: files done, one by one (done counts by chunks)
    // When set, called on the thread that runs the scan about every 100 ms
    // while reader threads read (seconds since the scan started), then once
    // with end true when they are done (not when that thread read alone).
    void (*watch)(const seq_scan_control_t *control, double seconds, bool end, void *context) = nullptr;
    void *watch_context = nullptr;
};

// Reads and judges the files of order (indexes into files) with jobs
// threads, filling frames (indexed like files). With sums (whose algorithm
// is set), every file is read whole and its checksums go there; the
// progress then counts bytes. Threads that cannot be started are done
// without; when none starts, the calling thread reads every file. Returns
// the number of threads that read (at least 1). With store (loaded), each
// file it knows (seq_store_known) is first asked of it (seq_store_take),
// and not opened when it can be taken from it; seq_store_apply() then fills
// those frames. Without sums, a file it does not know is read at once, and
// the stat of its opening handed to it (seq_store_seen).
int seq_scan_run(const seq_files_t *files, const std::vector<uint32_t> &order, int jobs, seq_facts_t *facts, std::vector<seq_frame_t> *frames, seq_sums_t *sums = nullptr,
                 seq_store_t *store = nullptr);

// The same, for a driver that follows the progress in control and may stop
// the scan.
int seq_scan_run_controlled(const seq_files_t *files, const std::vector<uint32_t> &order, int jobs,
                            seq_scan_control_t *control, seq_facts_t *facts, std::vector<seq_frame_t> *frames,
                            seq_sums_t *sums = nullptr, seq_store_t *store = nullptr);

// Reads and judges one file, name in the directory open as dir_fd (or
// AT_FDCWD): of a regular file the header and the user identification.
// Anything else is never opened: the name is examined first, and the file
// opened must be the one examined. With examined, the stat of the file
// opened goes there (st_mode 0 when no regular file was found).
void seq_scan_file(int dir_fd, const char *name, seq_facts_t *facts, seq_facts_cache_t *cache, seq_frame_t *frame,
                   struct stat *examined = nullptr);
