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
    std::atomic<uint64_t>        bytes_read{0};  // with sums
    std::atomic<uint64_t>        bytes_done{0};  // sizes of the files done, with sums
    std::atomic<size_t>          files_done{0};  // files done, one by one, with sums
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
    seq_sum_job_t     job{{}, &s->bytes_read};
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
                    s->files_done.fetch_add(1);
            } else if (s->sums != nullptr) {
                seq_sum_file(at, name, file, &job, s->sums, s->facts, &cache, &(*s->frames)[file]);
                s->bytes_done.fetch_add((*s->frames)[file].size);
                s->files_done.fetch_add(1);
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

void scan_progress(FILE *stream, size_t done, size_t total, double seconds)
{
    double rate = seconds > 0 ? double(done) / seconds : 0;
    long   left = rate > 0 ? long(double(total - done) / rate + 0.5) : 0;
    fprintf(stream, "\r%zu/%zu files, %.0f files/s, %ld:%02ld left \033[K", done, total, rate, left / 60, left % 60);
    fflush(stream);
}

// Bytes as the progress line shows them: "812 MB", "2.4 TB".
char *scan_bytes(double bytes, char *buf, size_t size)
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
void scan_progress_bytes(FILE *stream, const scan_shared_t *s, size_t total, double seconds)
{
    uint64_t done_bytes = s->bytes_done.load();
    size_t   done = s->files_done.load();
    uint64_t read = s->bytes_read.load();
    double   whole = done > 0 ? double(done_bytes) / double(done) * double(total) : 0;
    double   rate = seconds > 0 ? double(read) / seconds : 0;
    long     left = rate > 0 && whole > double(read) ? long((whole - double(read)) / rate + 0.5) : 0;
    char     a[32], b[32] = "?", c[32], d[32] = "?:?? left";
    if (done > 0) {
        b[0] = '~';
        scan_bytes(whole, b + 1, sizeof(b) - 1);
        snprintf(d, sizeof(d), "%ld:%02ld left", left / 60, left % 60);
    }
    fprintf(stream, "\r%zu/%zu files, %s of %s, %s/s, %s \033[K", done, total, scan_bytes(double(read), a, sizeof(a)),
            b, scan_bytes(rate, c, sizeof(c)), d);
    fflush(stream);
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

int seq_scan_run(const seq_files_t *files, const std::vector<uint32_t> &order, int jobs, FILE *progress,
                 seq_facts_t *facts, std::vector<seq_frame_t> *frames, seq_sums_t *sums, seq_store_t *store)
{
    seq_scan_control_t control;
    return seq_scan_run_controlled(files, order, jobs, progress, &control, facts, frames, sums, store);
}

int seq_scan_run_controlled(const seq_files_t *files, const std::vector<uint32_t> &order, int jobs, FILE *progress,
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
    if (progress != nullptr) {
        auto start = std::chrono::steady_clock::now();
        size_t total = order.size();
        while (control->done.load() < total && !control->stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (sums != nullptr)
                scan_progress_bytes(progress, &shared, total, spent.count());
            else
                scan_progress(progress, control->done.load(), total, spent.count());
        }
        fputs("\r\033[K", progress); // the line goes once the scan is done
        fflush(progress);
    }
    for (std::thread &t : threads)
        t.join();
    return int(threads.size());
}
