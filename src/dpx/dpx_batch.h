// dpx_batch.h - running one piece of work over many items on several
// threads, while the calling thread does something else.
//
// Each item costs a few system calls (open, read, write, close); with the
// items spread over threads, that time overlaps instead of adding up item by
// item. The items are taken in order from a shared counter, each by exactly
// one thread; every item writes only its own result, so that the caller
// reads the results in order once dpx_batch_finish() has returned.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// Threads for an edit's frames unless the caller asks otherwise: the frames
// are in the page cache or on a network file system, where the threads that
// wait on it overlap.
#define DPX_BATCH_JOBS_DEFAULT 4

struct dpx_batch_t {
    // work(item, worker): worker is 0 .. jobs - 1 for the threads, jobs for
    // the calling thread (it does the items no thread took when no thread
    // could be started), so that each worker may keep its own scratch space.
    std::function<void(size_t item, int worker)> work;
    size_t                   count = 0;
    int                      jobs  = 0;
    std::atomic<size_t>      next{0}; // the next item to take
    std::vector<std::thread> threads;
    ~dpx_batch_t(); // finishes a batch still running
};

// Starts work over the items 0 .. count - 1 on up to jobs threads (none for
// fewer than two items, fewer when threads cannot be started) and returns
// at once. The batch must be finished before it is started again.
void dpx_batch_start(dpx_batch_t *batch, size_t count, int jobs, std::function<void(size_t, int)> work);

// Waits for every item of the batch to be done: those no thread took are
// done here, on the calling thread.
void dpx_batch_finish(dpx_batch_t *batch);
