// dpx_batch.cpp - work over many items on several threads.
#include "dpx_batch.h"

#include <system_error>

namespace {

void take_items(dpx_batch_t *batch, int worker)
{
    for (size_t item; (item = batch->next.fetch_add(1)) < batch->count;)
        batch->work(item, worker);
}

} // namespace

dpx_batch_t::~dpx_batch_t()
{
    dpx_batch_finish(this);
}

void dpx_batch_start(dpx_batch_t *batch, size_t count, int jobs, std::function<void(size_t, int)> work)
{
    batch->work  = std::move(work);
    batch->count = count;
    batch->jobs  = jobs < 1 ? 1 : jobs;
    batch->next  = 0;
    const size_t threads = count < 2 ? 0 : count < size_t(batch->jobs) ? count : size_t(batch->jobs);
    for (size_t i = 0; i < threads; i++) {
        // A thread that cannot start (no memory for its stack, a limit on
        // processes) leaves its share to the others, or to the caller.
        try {
            batch->threads.emplace_back(take_items, batch, int(i));
        } catch (const std::system_error &) {
            break;
        }
    }
}

void dpx_batch_finish(dpx_batch_t *batch)
{
    if (batch->count == 0)
        return;
    take_items(batch, batch->jobs);
    for (std::thread &t : batch->threads)
        t.join();
    batch->threads.clear();
    batch->count = 0;
}
