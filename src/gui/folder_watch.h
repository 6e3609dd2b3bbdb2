// folder_watch.h - the folder window's Watch: a folder watched while a
// delivery arrives, its results growing as frames settle.
//
// One thread runs the sequence engine's watch (seq_watch.h) on the folder:
// its lines ("watch: PATH: STATE: REASON") go to the console as dpxquoseq
// --watch prints them. Each time frames settle (or go), that thread checks
// the folder again (folder_scan.h) reading only the settled frames, with
// the store when there is one (so a frame is read once); the others are
// shown still changing, never truncated. The newest finished check waits
// to be taken by the window; older ones not taken are dropped.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "folder_scan.h"

struct folder_watch_t {
    std::string          path;    // searched as given
    const dpx_profile_t *profile; // or null; outlives the watch
    std::string          db;      // the store, or empty
    void (*wake)();               // called from the thread when a check is ready; may be null
    double               settle;  // seconds a frame's size and time must stay the same

    std::thread       thread;
    std::atomic<bool> stop{false};
    std::mutex        lock;              // guards the two below
    folder_scan_t    *checking = nullptr; // the check under way on the thread
    folder_scan_t    *ready = nullptr;    // the newest check done, not yet taken
};

// Starts watching the folder at path; the watch's lines go to out, its
// faults (the folder is gone, inotify cannot be had) to err. Returns null,
// after a line on err, when no thread can be started for it.
folder_watch_t *folder_watch_start(const char *path, void (*wake)(), const dpx_profile_t *profile,
                                   const std::string &db, double settle, FILE *out, FILE *err);

// The newest check done since the last call, handed over (the caller stops
// it with folder_scan_stop), or null.
folder_scan_t *folder_watch_take(folder_watch_t *watch);

// Ends the watch: the watch notices within a tenth of a second, a check
// under way stops at its next frame; waits for the thread and frees
// everything (a check not taken too).
void folder_watch_stop(folder_watch_t *watch);

// Ends the watch as folder_watch_stop does without waiting for it: the
// watch and a check under way are told to stop now, and worker waits for
// the thread and frees everything in its turn. For the drawing thread.
void folder_watch_abandon(worker_t *worker, folder_watch_t *watch);
