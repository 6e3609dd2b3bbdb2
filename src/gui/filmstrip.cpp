// filmstrip.cpp - the pictures of a folder window's filmstrip.
#include "filmstrip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pixconv.h"

namespace {

void filmstrip_job_run(worker_job_t *job)
{
    filmstrip_job_t *f = reinterpret_cast<filmstrip_job_t *>(job);
    if (!worker_cancelled(job))
        filmstrip_make(f->path.c_str(), &f->thumbnail);
}

void filmstrip_job_discard(worker_job_t *job)
{
    filmstrip_job_t *f = reinterpret_cast<filmstrip_job_t *>(job);
    thumbnail_release(&f->thumbnail);
    delete f;
}

} // namespace

// When the thumbnail cannot be made, a 192 by 144 picture (three quarters of FILMSTRIP_SIDE high,
// 110592 bytes of four-byte pixels) gets the blue fill instead; if even that allocation fails, out
// is left empty with no pixels.
void filmstrip_make(const char *path, thumbnail_t *out)
{
    if (thumbnail_make_from_path(path, FILMSTRIP_SIDE, out))
        return;
    *out = thumbnail_t{};
    out->width = FILMSTRIP_SIDE;
    out->height = FILMSTRIP_SIDE * 3 / 4;
    out->pixels = static_cast<uint8_t *>(malloc(size_t(out->width) * size_t(out->height) * 4));
    if (out->pixels == nullptr) {
        *out = thumbnail_t{};
        return;
    }
    pixconv_fill(out->pixels, size_t(out->width) * size_t(out->height));
}

filmstrip_t *filmstrip_start(worker_t *worker)
{
    filmstrip_t *strip = new filmstrip_t();
    strip->worker = worker;
    return strip;
}

void filmstrip_request(filmstrip_t *strip, uint64_t id, const std::string &path, bool latest)
{
    if (latest)
        for (auto job = strip->jobs.begin(); job != strip->jobs.end(); job++)
            if ((*job)->latest) {
                (*job)->latest = false; // under way or made: it is collected as any other
                // When the job has not started, withdrawing it lets it be erased here; the erase
                // invalidates the iterator, so the loop breaks at once. A job already under way
                // stays in jobs with latest cleared and is collected like any other, so only one
                // job at a time carries latest.
                if (worker_withdraw(strip->worker, &(*job)->job))
                    strip->jobs.erase(job);
                break;
            }
    filmstrip_job_t *job = new (std::nothrow) filmstrip_job_t();
    if (job == nullptr)
        return;
    job->job.run = filmstrip_job_run;
    job->job.discard = filmstrip_job_discard;
    job->id = id;
    job->path = path;
    job->latest = latest;
    strip->jobs.push_back(job);
    worker_submit(strip->worker, &job->job);
}

void filmstrip_drop(filmstrip_t *strip, uint64_t low, uint64_t high)
{
    // The kept jobs are compacted to the front in place, so the order asked is preserved.
    size_t kept = 0;
    for (filmstrip_job_t *job : strip->jobs)
        if (job->id < low || job->id > high || !worker_withdraw(strip->worker, &job->job))
            strip->jobs[kept++] = job;
    strip->jobs.resize(kept);
}

void filmstrip_collect(filmstrip_t *strip, std::vector<filmstrip_picture_t> *out)
{
    size_t kept = 0;
    for (filmstrip_job_t *job : strip->jobs) {
        if (!worker_done(strip->worker, &job->job)) {
            strip->jobs[kept++] = job;
            continue;
        }
        out->push_back({job->id, job->thumbnail});
        // Emptying the job's thumbnail means the release below does not free the pixels the caller
        // now owns.
        job->thumbnail = thumbnail_t{}; // the caller's now
        worker_release(strip->worker, &job->job);
    }
    strip->jobs.resize(kept);
}

void filmstrip_stop(filmstrip_t *strip)
{
    for (filmstrip_job_t *job : strip->jobs)
        worker_release(strip->worker, &job->job);
    delete strip;
}

// A linear search; a sequence not yet present is added as used in the current frame.
void filmstrip_cache_use(filmstrip_cache_t *cache, size_t sequence)
{
    for (filmstrip_cache_entry_t &entry : cache->entries)
        if (entry.sequence == sequence) {
            entry.used = cache->frame;
            return;
        }
    cache->entries.push_back({sequence, cache->frame});
}

void filmstrip_cache_end_frame(filmstrip_cache_t *cache, size_t kept, std::vector<size_t> *released)
{
    std::vector<filmstrip_cache_entry_t> &entries = cache->entries;
    if (entries.size() > kept) {
        // The most recently used first; the ones past kept go, unless they
        // were used in this frame.
        std::sort(entries.begin(), entries.end(),
                  [](const filmstrip_cache_entry_t &a, const filmstrip_cache_entry_t &b) { return a.used > b.used; });
        size_t keep = kept;
        // Entries used in this frame sort first, so keep grows past kept while they last. For
        // example, with kept 2, frame 5 and entries used in frames 5, 5, 5 and 3, keep becomes 3
        // and only the frame-3 entry is released.
        while (keep < entries.size() && entries[keep].used == cache->frame)
            keep++;
        // Released from the end, so the least recently used come first in released.
        for (size_t i = entries.size(); i > keep; i--)
            released->push_back(entries[i - 1].sequence);
        entries.resize(keep);
    }
    cache->frame++;
}

void filmstrip_spread(uint64_t first, uint64_t last, int count, std::vector<uint64_t> *numbers)
{
    numbers->clear();
    uint64_t span = last - first;
    for (int i = 0; i < count; i++) {
        // The 128-bit product keeps span times i from overflowing. Because the values never
        // decrease, comparing with the last one drops repeats: first 10, last 13 and count 8 give
        // 10, 11, 12, 13.
        uint64_t n = count == 1 ? first : first + uint64_t((unsigned __int128)span * unsigned(i) / unsigned(count - 1));
        if (numbers->empty() || numbers->back() != n)
            numbers->push_back(n);
    }
}
