// worker.h - one background thread that reads files for the drawing thread.
//
// The drawing thread of dpxquogui never reads a file and never waits for
// one: it hands each read (a thumbnail, a block of user data) to the worker
// as a job and picks up the result in a later frame, once the job is done.
// Jobs run one at a time, in the order they were submitted.
//
// A job is the caller's record with a worker_job_t as its first member: run()
// does the work on the worker thread, discard() frees the whole record. A
// job the caller no longer wants is released: a queued one is discarded at
// once, a running one is asked to stop (worker_cancelled() turns true; a run
// checks it between reads) and discarded by the worker when it returns, a
// done one is discarded at once. Every job submitted is released exactly
// once, done or not.
//
// Work that nobody waits for (a folder check to stop and free after its
// window closed) is handed over as a call, run in its turn. The program
// hands those to a second worker of their own, the reaper (app.h), so that
// a check slow to stop holds up no read.
//
// When the thread cannot be started, each job runs inside worker_submit()
// instead: the program stays usable, only slower to draw.
#pragma once

#include <atomic>

struct worker_t;

enum worker_state_t {
    WORKER_QUEUED,
    WORKER_RUNNING,
    WORKER_DONE,
};

struct worker_job_t {
    void (*run)(worker_job_t *job);     // on the worker thread
    void (*discard)(worker_job_t *job); // frees the record; on whichever thread lets go of it last
    // Kept by the worker.
    std::atomic<bool> cancel;
    worker_state_t    state;
    bool              released;
    worker_job_t     *next;
};

// Starts the worker. wake (may be null) is called on the worker thread each
// time a job that is still wanted is done, so that the drawing thread can
// stop sleeping (glfwPostEmptyEvent). Returns null when out of memory.
worker_t *worker_open(void (*wake)());

// Queues job, whose run and discard are set; the worker takes its other
// fields.
void worker_submit(worker_t *worker, worker_job_t *job);

// True once job has run to its end (its result is there to take).
bool worker_done(worker_t *worker, const worker_job_t *job);

// For run(): true once the job has been released or the worker is closing.
bool worker_cancelled(const worker_job_t *job);

// The caller lets go of job; see above.
void worker_release(worker_t *worker, worker_job_t *job);

// Releases job only while it is still queued (a newer request supersedes
// it): returns true when it was, and is now discarded; false when it has
// started or is done (the caller still holds it).
bool worker_withdraw(worker_t *worker, worker_job_t *job);

// Hands call(what) to the worker and returns at once: the worker runs it in
// its turn, and nobody waits for it. worker_close runs a call still queued
// on the closing thread, so that every call handed over runs once. Out of
// memory, call runs here.
void worker_hand_over(worker_t *worker, void (*call)(void *what), void *what);

// Ends the thread, once the caller has released every job it submitted:
// returns as soon as the running job (asked to stop by its release) has
// returned. Jobs still queued are discarded, and the calls handed over run.
// Accepts null.
void worker_close(worker_t *worker);
