// filmstrip.cpp - the pictures of a folder window's filmstrip.
#include "filmstrip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixconv.h"

namespace {

void filmstrip_worker(filmstrip_t *strip)
{
    std::unique_lock<std::mutex> hold(strip->lock);
    for (;;) {
        strip->work_ready.wait(hold, [strip] { return strip->stop || !strip->jobs.empty(); });
        if (strip->stop)
            return;
        filmstrip_job_t job = std::move(strip->jobs.front());
        strip->jobs.pop_front();
        hold.unlock();
        filmstrip_picture_t picture{job.id, thumbnail_t{}};
        filmstrip_make(job.path.c_str(), &picture.thumbnail);
        hold.lock();
        strip->finished.push_back(picture);
        if (strip->wake != nullptr)
            strip->wake();
    }
}

} // namespace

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

filmstrip_t *filmstrip_start(void (*wake)())
{
    filmstrip_t *strip = new filmstrip_t();
    strip->wake = wake;
    strip->worker = std::thread(filmstrip_worker, strip);
    return strip;
}

void filmstrip_request(filmstrip_t *strip, uint64_t id, const std::string &path, bool latest)
{
    std::lock_guard<std::mutex> hold(strip->lock);
    if (latest)
        for (auto job = strip->jobs.begin(); job != strip->jobs.end(); job++)
            if (job->latest) {
                strip->jobs.erase(job);
                break;
            }
    strip->jobs.push_back({id, path, latest});
    strip->work_ready.notify_one();
}

void filmstrip_drop(filmstrip_t *strip, uint64_t low, uint64_t high)
{
    std::lock_guard<std::mutex> hold(strip->lock);
    for (auto job = strip->jobs.begin(); job != strip->jobs.end();)
        job = job->id >= low && job->id <= high ? strip->jobs.erase(job) : job + 1;
}

void filmstrip_collect(filmstrip_t *strip, std::vector<filmstrip_picture_t> *out)
{
    std::lock_guard<std::mutex> hold(strip->lock);
    out->insert(out->end(), strip->finished.begin(), strip->finished.end());
    strip->finished.clear();
}

void filmstrip_stop(filmstrip_t *strip)
{
    {
        std::lock_guard<std::mutex> hold(strip->lock);
        strip->stop = true;
        strip->work_ready.notify_one();
    }
    strip->worker.join();
    for (filmstrip_picture_t &picture : strip->finished)
        thumbnail_release(&picture.thumbnail);
    delete strip;
}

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
        while (keep < entries.size() && entries[keep].used == cache->frame)
            keep++;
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
        uint64_t n = count == 1 ? first : first + uint64_t((unsigned __int128)span * unsigned(i) / unsigned(count - 1));
        if (numbers->empty() || numbers->back() != n)
            numbers->push_back(n);
    }
}
