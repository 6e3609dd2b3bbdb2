// Work spread over threads: every item done once, by a worker in range,
// and the results all there once the batch is finished.
#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_batch.h"

namespace {

TEST(DpxBatch, DoesEveryItemOnceWhateverTheThreads)
{
    const struct {
        size_t count;
        int    jobs;
    } rows[] = {{0, 4}, {1, 4}, {3, 8}, {1000, 1}, {1000, 4}, {5, 0}};
    for (const auto &row : rows) {
        std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[row.count + 1]());
        std::atomic<bool>                   bad_worker{false};
        dpx_batch_t                         batch;
        // Started twice on the same batch: a batch is used block after block.
        for (int round = 0; round < 2; round++) {
            dpx_batch_start(&batch, row.count, row.jobs, [&](size_t item, int worker) {
                done[item]++;
                if (worker < 0 || worker > (row.jobs < 1 ? 1 : row.jobs))
                    bad_worker = true;
            });
            dpx_batch_finish(&batch);
        }
        for (size_t i = 0; i < row.count; i++)
            ASSERT_EQ(done[i].load(), 2) << row.count << " items on " << row.jobs << " threads, item " << i;
        EXPECT_FALSE(bad_worker);
    }
}

TEST(DpxBatch, ABatchLeftRunningIsFinishedWhenItGoes)
{
    std::atomic<size_t> done{0};
    {
        dpx_batch_t batch;
        dpx_batch_start(&batch, 500, 3, [&](size_t, int) { done++; });
    }
    EXPECT_EQ(done.load(), 500u);
}

} // namespace
