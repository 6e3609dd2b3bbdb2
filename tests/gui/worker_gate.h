// worker_gate.h - a job that holds a worker until it is opened (10 seconds
// at most), so that the jobs asked for meanwhile wait in its queue and a
// test can see what was dropped, or that a call returned without waiting
// for the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "worker.h"

struct gate_t {
    worker_job_t            job;
    std::mutex              lock;
    std::condition_variable opened_signal;
    bool                    opened = false;
    bool                    running = false;   // the worker has taken it
    bool                    timed_out = false; // it let the worker go without being opened
};

inline void gate_run(worker_job_t *job)
{
    gate_t                      *g = reinterpret_cast<gate_t *>(job);
    std::unique_lock<std::mutex> hold(g->lock);
    g->running = true;
    g->opened_signal.notify_all();
    g->timed_out = !g->opened_signal.wait_for(hold, std::chrono::seconds(10), [g] { return g->opened; });
}

inline void gate_open(gate_t *g)
{
    std::lock_guard<std::mutex> hold(g->lock);
    g->opened = true;
    g->opened_signal.notify_all();
}

// A gate submitted to worker, returned once the worker runs it (or after
// 10 seconds); the caller opens it, then releases it.
inline gate_t *gate_hold(worker_t *worker)
{
    gate_t *g = new gate_t();
    g->job.run = gate_run;
    g->job.discard = [](worker_job_t *job) { delete reinterpret_cast<gate_t *>(job); };
    worker_submit(worker, &g->job);
    std::unique_lock<std::mutex> hold(g->lock);
    g->opened_signal.wait_for(hold, std::chrono::seconds(10), [g] { return g->running; });
    return g;
}

// Once the worker has run the gate to its end (20 seconds at most): true
// when it was opened rather than timed out. A caller that opens the gate
// only after a call returned learns so that the call did not wait for the
// worker.
inline bool gate_opened_in_time(worker_t *worker, gate_t *g)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!worker_done(worker, &g->job) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return worker_done(worker, &g->job) && !g->timed_out;
}
