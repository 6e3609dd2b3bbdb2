// work_jobs.h - what the worker reads for the works: thumbnails and user data.
//
// Called on the drawing thread once a frame for each work, before its window
// is drawn, work_jobs_step() keeps the work's jobs in line with what its
// window needs, never waiting for the worker:
//  - a work whose thumbnail is wanted (thumbnail_update) gets a thumbnail
//    job, and thumbnail_making is true until the worker has made it; then the
//    thumbnail is uploaded as the work's texture and its pixels released;
//  - a work whose user data section is open (user_data_wanted) gets a job
//    that reads the first WORK_USER_DATA_SHOWN bytes of its user data and
//    dumps them; user_data_reading is true meanwhile, user_data_ready after;
//    when the section closes the dump is released;
//  - a work whose profile check judges the user data (profile_data_wanted)
//    gets a job that loads the file again with as much of it as dpxquoseq
//    loads for a profile (DPX_PROFILE_USER_DATA_MAX); profile_data_ready is
//    true once it is in, and it is released when no longer wanted;
//  - a work whose window is closed gives up all of them: a thumbnail under way is
//    cancelled (the worker stops within one read) and asked for again when
//    the window opens again.
#pragma once

#include "thumbnail.h"
#include "worker.h"
#include "workset.h"

// Makes a texture of a thumbnail and returns its name, 0 for none (the
// binding's ImGui_ImplGlfwGL3_UploadThumbnail).
typedef unsigned int (*work_jobs_upload_t)(const thumbnail_t *thumbnail);

// Returns true when something the window shows has changed (a thumbnail or
// user data arrived), so that the caller draws a few more frames.
bool work_jobs_step(worker_t *worker, work_t *work, work_jobs_upload_t upload);

// Releases the work's jobs, done or not (before workset_close and
// worker_close).
void work_jobs_release(worker_t *worker, work_t *work);
