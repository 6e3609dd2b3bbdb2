// The worker thread and the jobs it runs for the works: order, release in
// every state, withdrawal and calls handed over, a prompt stop, and thumbnails and user data read off the
// drawing thread. These tests start threads (CTest label "threads").
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dpx_fixture.h"
#include "temp_dir_test.h"
#include "work_jobs.h"
#include "worker.h"
#include "workset.h"

namespace {

using clock_type = std::chrono::steady_clock;

// until(condition): polls for up to 10 seconds; true once it holds.
template <typename F> bool until(F condition)
{
    const auto end = clock_type::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (clock_type::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A job that records its run and its discard; with hold set it runs until it
// is cancelled, for 10 seconds at most, and records whether it saw the cancel.
struct probe_t {
    worker_job_t job;
    int          number;
    bool         hold;
    bool         saw_cancel;
};

std::mutex        probe_lock;
std::vector<int>  probe_runs, probe_discards, probe_cancelled;
std::atomic<int>  probe_wakes;

void probe_run(worker_job_t *job)
{
    probe_t *p = reinterpret_cast<probe_t *>(job);
    {
        std::lock_guard<std::mutex> hold(probe_lock);
        probe_runs.push_back(p->number);
    }
    const auto end = clock_type::now() + std::chrono::seconds(10);
    while (p->hold && !worker_cancelled(job) && clock_type::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p->saw_cancel = worker_cancelled(job);
    if (p->saw_cancel) {
        std::lock_guard<std::mutex> hold(probe_lock);
        probe_cancelled.push_back(p->number);
    }
}

void probe_discard(worker_job_t *job)
{
    probe_t *p = reinterpret_cast<probe_t *>(job);
    {
        std::lock_guard<std::mutex> hold(probe_lock);
        probe_discards.push_back(p->number);
    }
    delete p;
}

probe_t *probe(int number, bool hold = false)
{
    probe_t *p = new probe_t();
    p->job.run = probe_run;
    p->job.discard = probe_discard;
    p->number = number;
    p->hold = hold;
    return p;
}

std::vector<int> runs()
{
    std::lock_guard<std::mutex> hold(probe_lock);
    return probe_runs;
}

std::vector<int> discards()
{
    std::lock_guard<std::mutex> hold(probe_lock);
    return probe_discards;
}

std::vector<int> cancelled()
{
    std::lock_guard<std::mutex> hold(probe_lock);
    return probe_cancelled;
}

class WorkerTest : public testing::Test {
protected:
    worker_t *worker = nullptr;

    void SetUp() override
    {
        probe_runs.clear();
        probe_discards.clear();
        probe_cancelled.clear();
        probe_wakes = 0;
        worker = worker_open([] { probe_wakes++; });
        ASSERT_NE(worker, nullptr);
    }
    void TearDown() override { worker_close(worker); }
};

TEST_F(WorkerTest, RunsJobsInOrderAndWakesForEach)
{
    probe_t *jobs[] = {probe(1), probe(2), probe(3)};
    for (probe_t *p : jobs)
        worker_submit(worker, &p->job);
    ASSERT_TRUE(until([&] { return worker_done(worker, &jobs[2]->job); }));
    EXPECT_TRUE(worker_done(worker, &jobs[0]->job));
    EXPECT_EQ(runs(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(until([] { return probe_wakes == 3; }));
    EXPECT_TRUE(discards().empty()) << "a done job is the caller's until released";
    for (probe_t *p : jobs) {
        EXPECT_FALSE(p->saw_cancel);
        worker_release(worker, &p->job);
    }
    EXPECT_EQ(discards(), (std::vector<int>{1, 2, 3}));
}

// A queued job is dropped without running; a running one is told to stop
// and discarded when it returns; a done one is discarded at once.
TEST_F(WorkerTest, ReleaseInEveryState)
{
    probe_t *running = probe(1, true), *queued = probe(2), *after = probe(3);
    worker_submit(worker, &running->job);
    worker_submit(worker, &queued->job);
    ASSERT_TRUE(until([] { return runs().size() == 1; }));
    EXPECT_FALSE(worker_done(worker, &running->job));

    worker_release(worker, &queued->job);
    EXPECT_EQ(discards(), std::vector<int>{2});
    worker_submit(worker, &after->job);
    worker_release(worker, &running->job);
    ASSERT_TRUE(until([&] { return worker_done(worker, &after->job); }));
    EXPECT_EQ(runs(), (std::vector<int>{1, 3}));
    EXPECT_EQ(discards(), (std::vector<int>{2, 1}));
    EXPECT_EQ(probe_wakes, 1) << "no wake for a job nobody wants";
    worker_release(worker, &after->job);
    EXPECT_EQ(discards(), (std::vector<int>{2, 1, 3}));
}

// Closing the program: the running job, released, is told to stop and ends
// on it (not by running out its hold), and the thread ends; a job still
// queued is never run.
TEST_F(WorkerTest, CloseEndsPromptly)
{
    probe_t *running = probe(1, true), *queued = probe(2);
    worker_submit(worker, &running->job);
    worker_submit(worker, &queued->job);
    ASSERT_TRUE(until([] { return runs().size() == 1; }));
    worker_release(worker, &running->job);
    worker_release(worker, &queued->job);
    worker_close(worker);
    worker = nullptr;
    EXPECT_EQ(runs(), std::vector<int>{1});
    EXPECT_EQ(cancelled(), std::vector<int>{1});
    EXPECT_EQ(discards(), (std::vector<int>{2, 1}));
}

// Withdrawing takes back a queued job only. A call handed over runs once:
// in its turn on the worker, or at the close when it was still queued.
TEST_F(WorkerTest, WithdrawAndHandOver)
{
    static std::atomic<int> calls;
    calls = 0;
    void (*count)(void *) = [](void *what) { static_cast<std::atomic<int> *>(what)->fetch_add(1); };
    worker_hand_over(worker, count, &calls);
    ASSERT_TRUE(until([] { return calls.load() == 1; }));

    probe_t *running = probe(1, true), *queued = probe(2);
    worker_submit(worker, &running->job);
    worker_submit(worker, &queued->job);
    ASSERT_TRUE(until([] { return runs().size() == 1; }));
    EXPECT_FALSE(worker_withdraw(worker, &running->job));
    EXPECT_TRUE(worker_withdraw(worker, &queued->job));
    EXPECT_EQ(discards(), std::vector<int>{2});
    worker_hand_over(worker, count, &calls); // behind the running probe
    worker_release(worker, &running->job);
    worker_close(worker);
    worker = nullptr;
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(runs(), std::vector<int>{1});
}

// ---- the jobs of the works ---------------------------------------------------

unsigned int upload_calls;
int32_t      upload_width, upload_height;
uint8_t      upload_first[4];

unsigned int upload(const thumbnail_t *thumbnail)
{
    upload_calls++;
    upload_width = thumbnail->width;
    upload_height = thumbnail->height;
    if (thumbnail->pixels)
        memcpy(upload_first, thumbnail->pixels, 4);
    return thumbnail->pixels ? 40 + upload_calls : 0;
}

class WorkJobsTest : public TempDirTest {
protected:
    workset_t *set = nullptr;
    worker_t  *worker = nullptr;

    void SetUp() override
    {
        TempDirTest::SetUp();
        upload_calls = 0;
        set = workset_open();
        worker = worker_open(nullptr);
    }

    void TearDown() override
    {
        workset_iterator(set, [](work_t *work, void *user) { work_jobs_release(static_cast<worker_t *>(user), work); }, worker);
        worker_close(worker);
        workset_close(set);
        TempDirTest::TearDown();
    }

    work_t *add(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = dir + "/" + name;
        FILE *file = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, file);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        testing::internal::CaptureStdout();
        work_t *work = workset_setup(set, path.c_str());
        testing::internal::GetCapturedStdout();
        return work;
    }

    // Steps work as each frame does until a step reports a change.
    bool step_until_changed(work_t *work)
    {
        return until([&] { return work_jobs_step(worker, work, upload); });
    }
};

// 3 x 2 8-bit RGB, every pixel (10, 20, 30).
std::vector<uint8_t> small_frame()
{
    fixture_t f = fixture_image(2048 + 18, false, 3, 2, 50, 8, 0);
    for (size_t i = 2048; i < f.bytes.size(); i += 3)
        f.bytes[i] = 10, f.bytes[i + 1] = 20, f.bytes[i + 2] = 30;
    return f.bytes;
}

TEST_F(WorkJobsTest, ThumbnailIsMadeByTheWorkerAndUploadedOnce)
{
    work_t *work = add("frame.dpx", small_frame());
    ASSERT_TRUE(work->thumbnail_update);
    // The first step asks for it, and takes it when the worker is that quick.
    if (!work_jobs_step(worker, work, upload)) {
        EXPECT_TRUE(work->thumbnail_making);
        ASSERT_TRUE(step_until_changed(work));
    }
    EXPECT_FALSE(work->thumbnail_update);
    EXPECT_FALSE(work->thumbnail_making);
    EXPECT_EQ(upload_calls, 1u);
    EXPECT_EQ(work->thumbnail_texture, 41u);
    EXPECT_EQ(upload_width, 3);
    EXPECT_EQ(upload_height, 2);
    EXPECT_EQ(std::vector<uint8_t>(upload_first, upload_first + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(work_jobs_step(worker, work, upload));
    EXPECT_EQ(upload_calls, 1u);

    // A work without a header gets no job.
    work_t *text = add("notes.dpx", std::vector<uint8_t>(3000, 'x'));
    EXPECT_FALSE(work_jobs_step(worker, text, upload));
    EXPECT_FALSE(text->thumbnail_making);
}

// A window closed before its thumbnail is made gives it up, and asks again
// when it opens again.
TEST_F(WorkJobsTest, ClosedWindowGivesUpItsThumbnail)
{
    probe_runs.clear();
    probe_discards.clear();
    probe_t *busy = probe(1, true); // keeps the worker busy: the thumbnail waits
    worker_submit(worker, &busy->job);
    work_t *work = add("frame.dpx", small_frame());
    EXPECT_FALSE(work_jobs_step(worker, work, upload));
    ASSERT_TRUE(work->thumbnail_making);
    work->open = false;
    EXPECT_FALSE(work_jobs_step(worker, work, upload));
    EXPECT_FALSE(work->thumbnail_making);
    EXPECT_TRUE(work->thumbnail_update);
    EXPECT_EQ(work->thumbnail_job, nullptr);
    worker_release(worker, &busy->job);
    EXPECT_TRUE(until([] { return discards().size() == 1; }));
    EXPECT_EQ(upload_calls, 0u);

    work->open = true;
    ASSERT_TRUE(step_until_changed(work));
    EXPECT_EQ(upload_calls, 1u);
    EXPECT_NE(work->thumbnail_texture, 0u);
}

// The first 64 KiB of the user data are read and dumped while the section
// is open, and released when it closes; the rest is counted.
TEST_F(WorkJobsTest, UserDataIsReadWhileItsSectionIsOpen)
{
    const struct {
        const char *name;
        uint32_t    declared, in_file;
        uint64_t    shown;
    } rows[] = {
        {"long.dpx", 70000, 70000, 65536},
        {"short.dpx", 100, 100, 100},
        {"cut.dpx", 5000, 3000, 3000}, // the file ends before the declared length
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fixture_t f = fixture_typical(false);
        fixture_put_u32(&f, 32, 32 + row.declared);
        std::vector<uint8_t> user(32 + row.in_file);
        for (size_t i = 0; i < user.size(); i++)
            user[i] = i < 32 ? 'I' : uint8_t(i - 32);
        f.bytes.resize(2048);
        f.bytes.insert(f.bytes.end(), user.begin(), user.end());
        work_t *work = add(row.name, f.bytes);
        ASSERT_TRUE(work->header_valid);
        work->thumbnail_update = false;

        EXPECT_FALSE(work_jobs_step(worker, work, upload)) << "nothing read while the section is closed";
        EXPECT_FALSE(work->user_data_reading);
        work->user_data_wanted = true;
        work_jobs_step(worker, work, upload);
        ASSERT_TRUE(work->user_data_reading || work->user_data_ready);
        if (!work->user_data_ready) {
            ASSERT_TRUE(step_until_changed(work));
        }
        ASSERT_TRUE(work->user_data_ready);
        EXPECT_FALSE(work->user_data_reading);
        const work_user_data_t &data = work->user_data;
        EXPECT_EQ(data.error, 0);
        EXPECT_EQ(data.shown, row.shown);
        EXPECT_EQ(data.in_file, row.in_file);
        const std::string dump = data.dump;
        EXPECT_EQ(dump.compare(0, 67, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F | ................\n"), 0) << dump.substr(0, 70);
        EXPECT_EQ(size_t(std::count(dump.begin(), dump.end(), '\n')), (row.shown + 15) / 16);

        work->user_data_wanted = false;
        work_jobs_step(worker, work, upload);
        EXPECT_FALSE(work->user_data_ready);
        EXPECT_EQ(work->user_data.dump, nullptr);
    }
}

} // namespace
