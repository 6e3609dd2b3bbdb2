// The folder scan of dpxquogui: what its Copy report and Copy JSON give is
// byte for byte what dpxquoseq prints for the same folder, with Strict and
// without; an empty folder; a scan stopped while it runs, or let go of by
// a closing window.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "folder_scan.h"
#include "process_run.h"
#include "temp_dir_test.h"
#include "worker.h"
#include "worker_gate.h"

namespace {

std::atomic<int> wakes{0};
void count_wake() { wakes++; }

// Waits for the results, for two minutes at most (a sanitizer build is
// slow): a scan that never ends fails the test instead of hanging it.
bool wait_done(folder_scan_t *scan)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!folder_scan_done(scan) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return folder_scan_done(scan);
}

struct FolderScan : TempDirTest {
    void sh(const std::string &command) { ASSERT_EQ(system(("cd '" + dir + "' && " + command).c_str()), 0); }
};

// A gap, a duplicate, a truncated frame, a file that is no DPX file, a FIFO
// and a format change in one sequence, with two other files; a clean one
// beside it; two versions of a shot.
TEST_F(FolderScan, ReportsAreDpxquoseqsByteForByte)
{
    const std::string red = std::string(DPXQ_SAMPLES_DIR) + "/imagemagick_red_rgb10_be.dpx";
    const std::string gray = std::string(DPXQ_SAMPLES_DIR) + "/imagemagick_gray8_be.dpx";
    sh("mkdir reel clean && for n in 1 2 3 4 6 7 8 9; do cp '" + red + "' reel/s_000$n.dpx; done"
       " && cp reel/s_0003.dpx reel/s_003.dpx && truncate -s 3000 reel/s_0007.dpx"
       " && echo text > reel/s_0010.dpx && mkfifo reel/s_0011.dpx && cp '" + gray + "' reel/s_0012.dpx"
       " && for n in 1 2 3; do cp '" + gray + "' clean/c_$n.dpx; done"
       " && echo notes > reel/notes.txt && printf x > reel/Thumbs.db"
       " && mkdir shot && cp '" + gray + "' shot/a_v1_0001.dpx && cp '" + gray + "' shot/a_v2_0001.dpx");

    wakes = 0;
    folder_scan_t *scan = folder_scan_start(dir.c_str(), count_wake);
    ASSERT_TRUE(wait_done(scan));
    EXPECT_GE(wakes.load(), 1);
    ASSERT_EQ(scan->sequences.size(), 4u);

    struct {
        std::vector<std::string> options;
        bool                     strict, json;
    } const rows[] = {
        {{}, false, false},
        {{"--json"}, false, true},
        {{"--strict"}, true, false},
        {{"--strict", "--json"}, true, true},
    };
    for (const auto &row : rows) {
        folder_scan_set_strict(scan, row.strict, nullptr);
        ASSERT_TRUE(wait_done(scan));
        std::vector<std::string> args{DPXQUOSEQ};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(dir);
        process_result_t seq = process_run(args);
        EXPECT_EQ(folder_scan_report(scan, row.json), seq.out) << row.strict << row.json;
    }

    // The console line counts without Strict, whatever it is now, as the
    // summary line of dpxquoseq does.
    std::string summary = process_run({DPXQUOSEQ, dir}).out;
    size_t      at = summary.find("frames checked, ");
    ASSERT_NE(at, std::string::npos);
    std::string problems = summary.substr(at + 16, summary.find(' ', at + 16) - (at + 16));
    char  *text = nullptr;
    size_t length = 0;
    FILE  *out = open_memstream(&text, &length);
    folder_scan_report_line(scan, out);
    folder_scan_report_line(scan, out); // once only
    fclose(out);
    EXPECT_EQ(std::string(text, length), "opened folder " + dir + ": 4 sequences, 17 frames, " + problems + " problems\n");
    free(text);

    // The window's lines of the sequence with problems are the report's
    // (the clean one has none).
    folder_scan_set_strict(scan, false, nullptr);
    ASSERT_TRUE(wait_done(scan));
    const folder_sequence_t &s = scan->sequences[1];
    EXPECT_EQ(s.pattern, dir + "/reel/s_####.dpx");
    EXPECT_EQ(s.verdict, "Verdict: " + problems + " problems");
    ASSERT_GE(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0], "  frames 1 to 12, 12 files");
    folder_scan_stop(scan);
}

TEST_F(FolderScan, AnEmptyFolderSaysSo)
{
    folder_scan_t *scan = folder_scan_start(dir.c_str(), nullptr);
    ASSERT_TRUE(wait_done(scan));
    EXPECT_TRUE(scan->sequences.empty());
    EXPECT_NE(scan->find_errors.find(": no DPX file found"), std::string::npos) << scan->find_errors;
    EXPECT_EQ(folder_scan_report(scan, false), process_run({DPXQUOSEQ, dir}).out);
    folder_scan_stop(scan);

    scan = folder_scan_start((dir + "/gone").c_str(), nullptr);
    ASSERT_TRUE(wait_done(scan));
    EXPECT_NE(scan->find_errors.find("No such file or directory"), std::string::npos) << scan->find_errors;
    folder_scan_stop(scan);
}

// Stopped at any moment (searching, scanning, done), the scan ends cleanly:
// what it had counted never exceeds what it found, and once the stop has
// returned its worker wakes the window no more. Run to its end, it has
// checked every frame.
TEST_F(FolderScan, StopsWhileItRuns)
{
    sh("seq -f 'e%06.0f.dpx' 1 20000 | xargs touch");
    for (int delay_ms : {0, 5, 50, 2000}) {
        SCOPED_TRACE(delay_ms);
        folder_scan_t *scan = folder_scan_start(dir.c_str(), count_wake);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        const size_t found = scan->found.load(), checked = scan->control.done.load();
        if (found > 0) {
            EXPECT_LE(checked, found);
        }
        folder_scan_stop(scan);
        const int after_stop = wakes.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(wakes.load(), after_stop) << "a wake after the stop returned";
    }

    folder_scan_t *scan = folder_scan_start(dir.c_str(), nullptr);
    ASSERT_TRUE(wait_done(scan));
    EXPECT_EQ(scan->found.load(), 20000u);
    EXPECT_EQ(scan->control.done.load(), 20000u);
    ASSERT_EQ(scan->sequences.size(), 1u);
    folder_scan_stop(scan);
}

// A closing window lets go of its scan while it searches: that returns at
// once, whatever holds the worker that stops it (here a gate, opened only
// after the call returned); that worker's close leaves nothing running (no
// wake after it) and nothing behind (the sanitizers' leak check).
TEST_F(FolderScan, AScanLetGoOfIsStoppedOnAWorker)
{
    sh("seq -f 'e%06.0f.dpx' 1 20000 | xargs touch");
    worker_t      *reaper = worker_open(nullptr);
    gate_t        *gate = gate_hold(reaper);
    folder_scan_t *scan = folder_scan_start(dir.c_str(), count_wake);
    folder_scan_abandon(reaper, scan);
    folder_scan_abandon(reaper, nullptr);
    gate_open(gate);
    EXPECT_TRUE(gate_opened_in_time(reaper, gate));
    worker_release(reaper, &gate->job);
    worker_close(reaper);
    const int after_close = wakes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(wakes.load(), after_close) << "a wake after the close returned";
}

// The worker a new one follows has said it is done, but its last step (the
// wake) may still run: here it lasts until the next request has returned.
// The requests of the drawing thread return without waiting for it (the
// reaper does), whichever follows which.
std::mutex              hold_lock;
std::condition_variable hold_signal;
bool                    holding = false;  // the wake waits for returned
bool                    returned = false; // the request after the worker's end returned
bool                    held_in_time = true;

void holding_wake()
{
    std::unique_lock<std::mutex> hold(hold_lock);
    if (holding && !hold_signal.wait_for(hold, std::chrono::seconds(10), [] { return returned; }))
        held_in_time = false;
}

TEST_F(FolderScan, FollowUpsNeverWaitForTheWorkerBefore)
{
    const std::string red = std::string(DPXQ_SAMPLES_DIR) + "/imagemagick_red_rgb10_be.dpx";
    sh("for n in 1 2 4; do cp '" + red + "' s_000$n.dpx; done");
    FILE *said = tmpfile(); // "saved CSV table ..."
    ASSERT_NE(said, nullptr);
    struct {
        const char                                       *name;
        std::function<bool(folder_scan_t *, worker_t *)> request;
    } const rows[] = {
        {"strict",
         [](folder_scan_t *scan, worker_t *reaper) {
             folder_scan_set_strict(scan, !scan->run.strict, reaper);
             return true;
         }},
        {"save", [this, said](folder_scan_t *scan, worker_t *reaper) {
             return folder_scan_save(scan, false, dir + "/frames.csv", "test", said, stderr, reaper);
         }},
        {"checksums", [](folder_scan_t *scan, worker_t *reaper) {
             return folder_scan_checksums(scan, SEQ_SUM_MD5, "", reaper);
         }},
    };
    worker_t      *reaper = worker_open(nullptr);
    folder_scan_t *scan = folder_scan_start(dir.c_str(), holding_wake);
    ASSERT_TRUE(wait_done(scan));
    auto idle = [scan] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while ((!folder_scan_done(scan) || scan->saving.load()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return folder_scan_done(scan) && !scan->saving.load();
    };
    for (const auto &first : rows)
        for (const auto &then : rows) {
            SCOPED_TRACE(std::string(first.name) + " then " + then.name);
            {
                std::lock_guard<std::mutex> hold(hold_lock);
                holding = true;
                returned = false;
            }
            ASSERT_TRUE(first.request(scan, reaper));
            ASSERT_TRUE(idle());
            EXPECT_TRUE(then.request(scan, reaper));
            {
                std::lock_guard<std::mutex> hold(hold_lock);
                returned = true;
                holding = false;
                hold_signal.notify_all();
            }
            ASSERT_TRUE(idle());
            EXPECT_TRUE(held_in_time) << "the request waited for the worker before it";
        }
    EXPECT_EQ(scan->checksum, "md5");
    EXPECT_EQ(scan->control.done.load(), 3u);
    worker_close(reaper);
    folder_scan_stop(scan);
    fclose(said);
}

} // namespace
