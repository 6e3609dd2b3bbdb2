// seq_scan.cpp - reading every frame, several at once.
#include "seq_scan.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_load.h"
#include "seq_frame_profile.h"
#include "seq_store.h"

namespace {

// What the header reader and the rules look at: the header and the user
// identification. The user data behind them plays no part in any check.
const size_t LOAD_SIZE = 2080;

// Files a thread takes at once: few enough to keep every thread busy to the
// end, enough to keep the shared counter cold. Files read whole take one at
// a time, so that the last large frames do not wait behind one thread.
const size_t CHUNK = 16;

struct scan_shared_t {
    const seq_files_t           *files;
    const std::vector<uint32_t> *order;
    seq_facts_t                 *facts;
    std::vector<seq_frame_t>    *frames;
    seq_sums_t                  *sums;           // null: headers only
    seq_store_t                 *store;          // null: every file is read
    std::atomic<size_t>          next{0};
    seq_scan_control_t          *control;
};

// Files are opened relative to their directory, which each thread keeps
// open while its files follow one another, so that the kernel does not walk
// the whole path for every frame.
void scan_worker(scan_shared_t *s)
{
    seq_facts_cache_t cache;
    std::string       path;
    size_t            total = s->order->size();
    uint32_t          dir = SEQ_NONE;
    int               dir_fd = -1;
    seq_sum_job_t     job{{}, &s->control->bytes_read};
    size_t            chunk = s->sums != nullptr ? 1 : CHUNK;
    for (;;) {
        if (s->control->stop.load(std::memory_order_relaxed))
            break;
        size_t begin = s->next.fetch_add(chunk);
        if (begin >= total)
            break;
        size_t end = begin + chunk < total ? begin + chunk : total;
        for (size_t i = begin; i < end; i++) {
            uint32_t           file = (*s->order)[i];
            const seq_file_t &f = s->files->files[file];
            if (f.dir != dir) {
                if (dir_fd >= 0)
                    close(dir_fd);
                const std::string &name = s->files->dirs[f.dir];
                dir_fd = name.empty() ? AT_FDCWD : open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                dir = f.dir;
            }
            // When the directory does not open, the full path tells why.
            if (dir_fd == -1)
                seq_files_path(s->files, file, &path);
            int         at = dir_fd == -1 ? AT_FDCWD : dir_fd;
            const char *name = dir_fd == -1 ? path.c_str() : seq_files_name(s->files, file);
            // A header read anyway gives the store the stat taken when
            // it was opened: a frame the store does not know costs no
            // stat more than without it.
            if (s->store != nullptr && (s->sums != nullptr || seq_store_known(s->store, file)) &&
                seq_store_take(s->store, at, name, file, s->sums)) {
                if (s->sums != nullptr)
                    s->control->files_done.fetch_add(1);
            } else if (s->sums != nullptr) {
                seq_sum_file(at, name, file, &job, s->sums, s->facts, &cache, &(*s->frames)[file]);
                s->control->bytes_done.fetch_add((*s->frames)[file].size);
                s->control->files_done.fetch_add(1);
            } else if (s->store != nullptr && !seq_store_known(s->store, file)) {
                struct stat st;
                seq_scan_file(at, name, s->facts, &cache, &(*s->frames)[file], &st);
                seq_store_seen(s->store, file, &st);
            } else {
                seq_scan_file(at, name, s->facts, &cache, &(*s->frames)[file]);
            }
        }
        s->control->done.fetch_add(end - begin);
    }
    if (dir_fd >= 0)
        close(dir_fd);
}

} // namespace

void seq_scan_file(int dir_fd, const char *name, seq_facts_t *facts, seq_facts_cache_t *cache, seq_frame_t *frame,
                   struct stat *examined)
{
    struct stat st{};
    int         fd = seq_frame_open(dir_fd, name, frame, &st);
    if (examined != nullptr)
        *examined = st;
    if (fd < 0)
        return;
    uint8_t              bytes[LOAD_SIZE];
    int                  error = 0;
    size_t               got = dpx_load_read_at(fd, 0, bytes, LOAD_SIZE, &error);
    std::vector<uint8_t> more;
    const uint8_t       *loaded = seq_profile_load(fd, facts, bytes, &got, &more, &error);
    close(fd);
    if (error != 0)
        seq_frame_fail(frame, SEQ_FRAME_READ_FAILED, error, uint64_t(st.st_size));
    else
        seq_frame_judge(loaded, got, uint64_t(st.st_size), name, facts, cache, frame);
}

int seq_scan_run(const seq_files_t *files, const std::vector<uint32_t> &order, int jobs, seq_facts_t *facts,
                 std::vector<seq_frame_t> *frames, seq_sums_t *sums, seq_store_t *store)
{
    seq_scan_control_t control;
    return seq_scan_run_controlled(files, order, jobs, &control, facts, frames, sums, store);
}

int seq_scan_run_controlled(const seq_files_t *files, const std::vector<uint32_t> &order, int jobs,
                            seq_scan_control_t *control, seq_facts_t *facts, std::vector<seq_frame_t> *frames,
                            seq_sums_t *sums, seq_store_t *store)
{
    frames->resize(files->files.size());
    scan_shared_t shared;
    shared.files = files;
    shared.order = &order;
    shared.facts = facts;
    shared.frames = frames;
    shared.sums = sums;
    shared.store = store;
    shared.control = control;
    control->total.store(order.size());
    control->whole = sums != nullptr;
    control->bytes_read.store(0);
    control->bytes_done.store(0);
    control->files_done.store(0);

    // A thread that cannot start (no memory for its stack, a limit on
    // processes) leaves the work to the others; without any, this thread
    // reads everything itself.
    std::vector<std::thread> threads;
    try {
        threads.reserve(size_t(jobs));
        for (int i = 0; i < jobs; i++)
            threads.emplace_back(scan_worker, &shared);
    } catch (const std::exception &) {
    }
    if (threads.empty()) {
        scan_worker(&shared);
        return 1;
    }
    if (control->watch != nullptr) {
        auto start = std::chrono::steady_clock::now();
        size_t total = order.size();
        while (control->done.load() < total && !control->stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            control->watch(control, spent.count(), false, control->watch_context);
        }
        control->watch(control, 0, true, control->watch_context);
    }
    for (std::thread &t : threads)
        t.join();
    return int(threads.size());
}
