// folder_watch.cpp - the folder window's Watch.
#include "folder_watch.h"

#include <system_error>

#include "dpx_path.h"

namespace {

// Frames settled or gone: the folder is checked again with those settled.
void folder_watch_taken(void *user, const seq_watch_result_t *settled)
{
    folder_watch_t *watch = static_cast<folder_watch_t *>(user);
    // Once the watch is told to stop, no new check is started for frames that settle afterwards.
    if (watch->stop.load())
        return;
    folder_scan_setup_t setup;
    setup.db = watch->db;
    setup.watched = true;
    setup.settled = *settled;
    folder_scan_t *scan = folder_scan_start_with(watch->path.c_str(), nullptr, watch->profile, setup);
    scan->reported = true; // the watch's own lines name what changed
    {
        // The check is published and stop is tested again under the same lock that
        // folder_watch_ask_stop takes. A stop asked after the first test either sees checking set
        // here or is seen by this test, so a check never runs on unnoticed.
        std::lock_guard<std::mutex> hold(watch->lock);
        watch->checking = scan;
        if (watch->stop.load())
            scan->control.stop.store(true);
    }
    // The wait happens on the watch thread, never on the drawing thread.
    folder_scan_wait(scan);
    folder_scan_t *dropped = nullptr;
    {
        std::lock_guard<std::mutex> hold(watch->lock);
        watch->checking = nullptr;
        // Only a finished check becomes ready, and the check it replaces was never taken, so it is
        // dropped and at most one waits. A stopped check is dropped instead, and ready stays as it
        // was.
        if (folder_scan_done(scan)) {
            dropped = watch->ready;
            watch->ready = scan;
        } else {
            dropped = scan; // stopped
        }
    }
    // The scan is stopped outside the lock, so folder_watch_take is held up only for the pointer
    // swaps and not while a scan is freed.
    if (dropped != nullptr)
        folder_scan_stop(dropped);
    if (watch->wake != nullptr)
        watch->wake();
}

void folder_watch_run(folder_watch_t *watch, FILE *out, FILE *err)
{
    seq_watch_options_t options;
    options.folders = {watch->path};
    options.settle = watch->settle;
    options.quiet_for = 1e12; // the window's watch ends when it is told to
    options.jobs = SEQ_SCAN_JOBS_DEFAULT;
    options.profile = watch->profile;
    // seq_watch_run watches this flag, so folder_watch_ask_stop ends the watch.
    options.stop = &watch->stop;
    options.taken = folder_watch_taken;
    options.user = watch;
    seq_watch_result_t result;
    seq_watch_run(&options, out, err, &result);
}

} // namespace

folder_watch_t *folder_watch_start(const char *path, void (*wake)(), const dpx_profile_t *profile,
                                   const std::string &db, double settle, FILE *out, FILE *err)
{
    folder_watch_t *watch = new folder_watch_t();
    watch->path = path;
    watch->profile = profile;
    watch->db = db;
    watch->wake = wake;
    watch->settle = settle;
    try {
        watch->thread = std::thread(folder_watch_run, watch, out, err);
    } catch (const std::system_error &e) {
        // A watch runs until it is stopped: it cannot run here instead.
        char shown[4096];
        fprintf(err, "dpxquogui: %s: cannot watch the folder: %s\n", dpx_path_printable(path, shown, sizeof(shown)),
                e.what());
        // The thread never started, so nothing else holds watch.
        delete watch;
        return nullptr;
    }
    return watch;
}

folder_scan_t *folder_watch_take(folder_watch_t *watch)
{
    // This swap pairs with the one in folder_watch_taken: each check is handed out once, and from
    // here the caller owns it.
    std::lock_guard<std::mutex> hold(watch->lock);
    folder_scan_t              *scan = watch->ready;
    watch->ready = nullptr;
    return scan;
}

// Tells the watch and a check under way to stop.
static void folder_watch_ask_stop(folder_watch_t *watch)
{
    watch->stop.store(true);
    std::lock_guard<std::mutex> hold(watch->lock);
    if (watch->checking != nullptr)
        watch->checking->control.stop.store(true);
}

void folder_watch_stop(folder_watch_t *watch)
{
    folder_watch_ask_stop(watch);
    // After the join no check can be added or dropped, so ready is read without the lock.
    watch->thread.join();
    if (watch->ready != nullptr)
        folder_scan_stop(watch->ready);
    delete watch;
}

void folder_watch_abandon(worker_t *worker, folder_watch_t *watch)
{
    folder_watch_ask_stop(watch);
    // The flags are set at once so the thread winds down now. The join and the freeing in
    // folder_watch_stop run later on worker, which owns watch from here.
    worker_hand_over(worker, [](void *what) { folder_watch_stop(static_cast<folder_watch_t *>(what)); }, watch);
}
