// seq_scan.cpp - reading every frame, several at once.
#include "seq_scan.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_load.h"

namespace {

// What the header reader and the rules look at: the header and the user
// identification. The user data behind them plays no part in any check.
const size_t LOAD_SIZE = 2080;

// Files a thread takes at once: few enough to keep every thread busy to the
// end, enough to keep the shared counter cold.
const size_t CHUNK = 16;

struct scan_shared_t {
    const seq_files_t           *files;
    const std::vector<uint32_t> *order;
    seq_facts_t                 *facts;
    std::vector<seq_frame_t>    *frames;
    std::atomic<size_t>          next{0};
    std::atomic<size_t>          done{0};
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
    for (;;) {
        size_t begin = s->next.fetch_add(CHUNK);
        if (begin >= total)
            break;
        size_t end = begin + CHUNK < total ? begin + CHUNK : total;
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
            if (dir_fd == -1) {
                // The directory does not open: the full path tells why.
                seq_files_path(s->files, file, &path);
                seq_scan_file(AT_FDCWD, path.c_str(), s->facts, &cache, &(*s->frames)[file]);
            } else {
                seq_scan_file(dir_fd, seq_files_name(s->files, file), s->facts, &cache, &(*s->frames)[file]);
            }
        }
        s->done.fetch_add(end - begin);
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

} // namespace

void seq_scan_file(int dir_fd, const char *name, seq_facts_t *facts, seq_facts_cache_t *cache, seq_frame_t *frame)
{
    // Only a regular file is opened: a device, a FIFO or a socket that
    // carries a frame's name is never touched. The name is examined first
    // (following links), and what was opened is confirmed to be that same
    // file, so a name swapped for a device in between is not read either;
    // O_NONBLOCK keeps such a FIFO from waiting for a writer.
    struct stat named;
    if (fstatat(dir_fd, name, &named, 0) != 0) {
        seq_frame_fail(frame, SEQ_FRAME_OPEN_FAILED, errno, 0);
        return;
    }
    if (!S_ISREG(named.st_mode)) {
        seq_frame_fail(frame, SEQ_FRAME_NOT_REGULAR, 0, 0);
        return;
    }
    int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        seq_frame_fail(frame, SEQ_FRAME_OPEN_FAILED, errno, 0);
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
        seq_frame_fail(frame, SEQ_FRAME_REPLACED, 0, 0);
        close(fd);
        return;
    }
    uint8_t bytes[LOAD_SIZE];
    int     error = 0;
    size_t  got = dpx_load_read_at(fd, 0, bytes, LOAD_SIZE, &error);
    close(fd);
    if (error != 0)
        seq_frame_fail(frame, SEQ_FRAME_READ_FAILED, error, uint64_t(st.st_size));
    else
        seq_frame_judge(bytes, got, uint64_t(st.st_size), facts, cache, frame);
}

int seq_scan_run(const seq_files_t *files, const std::vector<uint32_t> &order, int jobs, FILE *progress,
                 seq_facts_t *facts, std::vector<seq_frame_t> *frames)
{
    frames->resize(files->files.size());
    scan_shared_t shared;
    shared.files = files;
    shared.order = &order;
    shared.facts = facts;
    shared.frames = frames;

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
        while (shared.done.load() < total) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            scan_progress(progress, shared.done.load(), total, spent.count());
        }
        fputs("\r\033[K", progress); // the line goes once the scan is done
        fflush(progress);
    }
    for (std::thread &t : threads)
        t.join();
    return int(threads.size());
}
