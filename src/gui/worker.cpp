// worker.cpp - one background thread that reads files for the drawing thread.
#include "worker.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

// Every field is guarded by lock; first and last hold a singly linked FIFO through each job's
// next.
struct worker_t {
    std::mutex              lock;
    std::condition_variable queued; // a job was queued, or closing
    worker_job_t           *first;  // the queue
    worker_job_t           *last;
    // The job being run, if any, so worker_close can ask it to stop.
    worker_job_t           *running;
    bool                    closing;
    void                  (*wake)();
    std::thread             thread; // not joinable when it could not be started
};

static void worker_loop(worker_t *worker)
{
    std::unique_lock<std::mutex> hold(worker->lock);
    for (;;) {
        // Closing is checked before the queue, so once worker_close has begun no further job is
        // taken.
        worker->queued.wait(hold, [worker] { return worker->first || worker->closing; });
        if (worker->closing)
            return;
        worker_job_t *job = worker->first;
        worker->first = job->next;
        if (!worker->first)
            worker->last = nullptr;
        job->next = nullptr;
        job->state = WORKER_RUNNING;
        worker->running = job;

        // The lock is let go while a job runs, so the drawing thread can submit, poll and release
        // meanwhile.
        hold.unlock();
        job->run(job);
        hold.lock();

        worker->running = nullptr;
        job->state = WORKER_DONE;
        // A job released while it ran has no owner left to take it, so it is discarded here.
        if (job->released) {
            job->discard(job);
        } else if (worker->wake) {
            // wake is called without the lock held, so the lock is never kept while wake runs.
            hold.unlock();
            worker->wake();
            hold.lock();
        }
    }
}

worker_t *worker_open(void (*wake)())
{
    worker_t *worker = new (std::nothrow) worker_t();
    if (!worker)
        return nullptr;
    worker->wake = wake;
    try {
        worker->thread = std::thread(worker_loop, worker);
    } catch (const std::system_error &) {
        // No thread: worker_submit runs each job itself.
    }
    return worker;
}

void worker_submit(worker_t *worker, worker_job_t *job)
{
    // Every field the worker keeps is reset here, so a record is ready to use without initialising
    // them.
    job->cancel = false;
    job->released = false;
    job->next = nullptr;
    // With no thread the job runs inline and is done when this returns; the next worker_done says
    // so.
    if (!worker->thread.joinable()) {
        job->state = WORKER_RUNNING;
        job->run(job);
        job->state = WORKER_DONE;
        return;
    }
    std::lock_guard<std::mutex> hold(worker->lock);
    job->state = WORKER_QUEUED;
    if (worker->last)
        worker->last->next = job;
    else
        worker->first = job;
    worker->last = job;
    worker->queued.notify_one();
}

bool worker_done(worker_t *worker, const worker_job_t *job)
{
    std::lock_guard<std::mutex> hold(worker->lock);
    return job->state == WORKER_DONE;
}

bool worker_cancelled(const worker_job_t *job)
{
    // Relaxed order is enough: the flag only asks a run to stop early and carries no data with it.
    return job->cancel.load(std::memory_order_relaxed);
}

// worker_release with the lock held.
static void worker_let_go(worker_t *worker, worker_job_t *job)
{
    job->cancel = true;
    if (job->state == WORKER_RUNNING) {
        job->released = true; // the worker discards it when it returns
        return;
    }
    if (job->state == WORKER_QUEUED) {
        // The walk remembers the job before the released one so that last can be repaired:
        // releasing C from A, B, C leaves last at B.
        worker_job_t **link = &worker->first, *previous = nullptr;
        while (*link != job) {
            previous = *link;
            link = &(*link)->next;
        }
        *link = job->next;
        if (worker->last == job)
            worker->last = previous;
    }
    // A queued or done job has no run in progress, so it is freed now.
    job->discard(job);
}

void worker_release(worker_t *worker, worker_job_t *job)
{
    std::lock_guard<std::mutex> hold(worker->lock);
    worker_let_go(worker, job);
}

bool worker_withdraw(worker_t *worker, worker_job_t *job)
{
    std::lock_guard<std::mutex> hold(worker->lock);
    // Only a queued job is let go; a running or done job stays with the caller, who must still
    // release it.
    if (job->state != WORKER_QUEUED)
        return false;
    worker_let_go(worker, job);
    return true;
}

namespace {

// A call handed over: run on the worker, or by its discard when it was not.
struct worker_call_t {
    worker_job_t job; // first: the worker sees this record as its job
    void (*call)(void *what);
    void *what;
    bool  ran;
};

void worker_call_run(worker_job_t *job)
{
    worker_call_t *c = reinterpret_cast<worker_call_t *>(job);
    c->call(c->what);
    c->ran = true;
}

void worker_call_discard(worker_job_t *job)
{
    worker_call_t *c = reinterpret_cast<worker_call_t *>(job);
    // If the call never ran, as when worker_close discards it while queued, it runs here, so every
    // call handed over runs once.
    if (!c->ran)
        c->call(c->what);
    delete c;
}

} // namespace

void worker_hand_over(worker_t *worker, void (*call)(void *what), void *what)
{
    worker_call_t *c = new (std::nothrow) worker_call_t();
    if (c == nullptr) {
        call(what);
        return;
    }
    c->job.run = worker_call_run;
    c->job.discard = worker_call_discard;
    c->call = call;
    c->what = what;
    worker_submit(worker, &c->job);
    // The lock spans the state check and setting released: either the worker has already marked
    // the job done and it is discarded here, or it sees released once the run returns and discards
    // it itself.
    std::lock_guard<std::mutex> hold(worker->lock);
    if (c->job.state == WORKER_DONE) { // ran already, in worker_submit or on the thread
        worker_call_discard(&c->job);
        return;
    }
    c->job.released = true; // the worker discards it once run
}

void worker_close(worker_t *worker)
{
    if (!worker)
        return;
    {
        std::lock_guard<std::mutex> hold(worker->lock);
        worker->closing = true;
        // The running job is only asked to stop; the loop below discards queued jobs, while the
        // running job is freed by its owner's release or by the worker loop.
        if (worker->running)
            worker->running->cancel = true;
        for (worker_job_t *job = worker->first; job;) {
            worker_job_t *next = job->next;
            job->discard(job);
            job = next;
        }
        worker->first = worker->last = nullptr;
        worker->queued.notify_one();
    }
    // Joining happens outside the lock, which the running job needs in order to return and finish.
    if (worker->thread.joinable())
        worker->thread.join();
    delete worker;
}
