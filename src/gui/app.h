// app.h - the state of dpxquogui as a whole, in one record handed to its
// windows.
//
// main.cpp makes one at start-up from the command line and owns it; the
// windows read what they need of it (the worker, the profile, the store)
// and keep nothing of it beyond its life. Everything here belongs to the
// drawing thread, apart from the workers, which have their own locks.
//
// A check of a folder can take long to stop (a search cannot be
// interrupted; a store that another process holds locked is waited for up
// to 10 minutes): the drawing thread never waits for one, and neither do
// the windows' reads, as the reaper, not the worker, waits for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct dpx_profile_t;
struct window_folder_t;
struct worker_t;
struct workset_t;

struct app_t {
    workset_t                     *workset = nullptr; // the files of the inspector windows
    worker_t                      *worker = nullptr;  // the background thread of the windows: every read, Compare, the filmstrips, the edits
    worker_t                      *reaper = nullptr;  // a second worker that stops and frees the checks the folder windows let go of
    void                         (*wake)() = nullptr; // wakes the drawing thread from another thread
    const dpx_profile_t           *profile = nullptr; // of --profile: every window judges against it; null for none
    std::string                    db;                // of --db: the store of earlier checks, or empty
    std::vector<window_folder_t *> folders;           // the folder windows open
    int32_t                        folders_made = 0;  // folder windows opened so far: places the next one
    int                            frames_due = 0;    // frames still to draw before sleeping again
};
