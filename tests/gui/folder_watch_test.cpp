// The folder window's store and Watch: a folder the store knows shows the
// stored check's results first, then the check's, which is recorded as
// dpxquoseq records its own; a store that cannot be used is named and the
// folder checked without it; a watched folder's results grow as frames
// settle, a frame being written never shows truncated, and the watch ends
// when told to while a frame still grows.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "folder_scan.h"
#include "folder_watch.h"
#include "process_run.h"
#include "seq_state.h"
#include "seq_store.h"
#include "temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

// The longest wait for anything the threads do, however slow a sanitizer
// build is: a test that never sees it fails instead of hanging.
const auto LIMIT = std::chrono::minutes(2);

template <typename F> bool wait_for(F ready)
{
    const auto end = std::chrono::steady_clock::now() + LIMIT;
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<uint8_t> frame(int i)
{
    return fixture_timed(i);
}

std::string frame_path(int i)
{
    char name[32];
    snprintf(name, sizeof(name), "reel/f%04d.dpx", i);
    return name;
}

// Writes bytes to path in pieces of step bytes, pause seconds apart, as a
// slow copy does; stops early once stop is set.
void write_slowly(const std::string &path, const std::vector<uint8_t> &bytes, size_t step, double pause,
                  const std::atomic<bool> *stop = nullptr)
{
    std::ofstream out(path, std::ios::binary);
    for (size_t done = 0; done < bytes.size() && !(stop != nullptr && stop->load()); done += step) {
        out.write(reinterpret_cast<const char *>(bytes.data() + done), std::streamsize(std::min(step, bytes.size() - done)));
        out.flush();
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    }
}

// Frames first..last, written whole an hour ago.
void old_frames(int first, int last)
{
    fs::create_directories("reel");
    for (int i = first; i <= last; i++) {
        std::vector<uint8_t> bytes = frame(i);
        std::ofstream(frame_path(i), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, frame_path(i).c_str(), times, 0);
    }
}

std::string plain_check(const std::vector<std::string> &options)
{
    std::vector<std::string> args{DPXQUOSEQ};
    args.insert(args.end(), options.begin(), options.end());
    return process_run(args).out;
}

folder_scan_t *check(const std::string &db, bool stored_view)
{
    folder_scan_setup_t setup;
    setup.db = db;
    setup.stored_view = stored_view;
    return folder_scan_start_with("reel", nullptr, nullptr, setup);
}

using FolderStore = TempDirTest;
using FolderWatch = TempDirTest;

// dpxquoseq --db records the folder; the window's check over it hands the
// stored results first (marked with their date, the same report), then its
// own; it records itself, so that dpxquoseq --db then names the frame
// changed since as modified. A store that knows nothing hands nothing.
TEST_F(FolderStore, StoredResultsFirstThenTheCheckWhichIsRecorded)
{
    old_frames(1, 5);
    fs::resize_file(frame_path(3), 2064);
    folder_scan_t *fresh = check("fresh.db", true);
    ASSERT_TRUE(wait_for([&] { return folder_scan_done(fresh); }));
    EXPECT_EQ(folder_scan_take_stored(fresh), nullptr);
    EXPECT_EQ(fresh->store_error, "");
    folder_scan_stop(fresh);

    const std::string plain = plain_check({"reel"});
    ASSERT_NE(plain.find("truncated"), std::string::npos) << plain;
    plain_check({"--db", "checks.db", "reel"});
    folder_scan_t *scan = check("checks.db", true);
    folder_scan_t *stored = nullptr;
    ASSERT_TRUE(wait_for([&] { return (stored = folder_scan_take_stored(scan)) != nullptr; }));
    ASSERT_TRUE(folder_scan_done(stored));
    EXPECT_NE(stored->stored_at, 0);
    EXPECT_EQ(folder_scan_report(stored, false), plain);
    ASSERT_EQ(stored->sequences.size(), 1u);
    char date[64];
    seq_store_time_text(stored->stored_at, false, date, sizeof(date));
    EXPECT_EQ(stored->sequences[0].verdict, std::string("Verdict: 1 problem (from the stored check of ") + date + ")");
    folder_scan_stop(stored);
    ASSERT_TRUE(wait_for([&] { return folder_scan_done(scan); }));
    EXPECT_EQ(folder_scan_report(scan, false), plain);
    EXPECT_EQ(scan->store_error, "");
    folder_scan_stop(scan);

    // The window's check is in the store: a frame touched since is modified.
    struct timespec times[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    utimensat(AT_FDCWD, frame_path(2).c_str(), times, 0);
    EXPECT_NE(plain_check({"--db", "checks.db", "reel"}).find("    modified: 1 frame: 2 (not counted without --strict)\n"),
              std::string::npos);
}

// Stores that cannot be used: named once as dpxquogui's line, and the
// folder is checked without them, with the report of a check without.
TEST_F(FolderStore, AStoreThatCannotBeUsedIsNamedAndLeftOut)
{
    old_frames(1, 3);
    std::ofstream("notes.db") << "not a database at all, just some words that fill the first page of it\n";
    fs::create_directories("folder.db");
    const std::string plain = plain_check({"reel"});
    const struct {
        const char *db, *line;
    } rows[] = {
        {"notes.db", "dpxquogui: notes.db: "},
        {"folder.db", "dpxquogui: folder.db: not a regular file\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.db);
        char  *said = nullptr;
        size_t length = 0;
        FILE  *err = open_memstream(&said, &length);
        EXPECT_FALSE(folder_scan_store_usable(row.db, err));
        fclose(err);
        EXPECT_EQ(std::string(said, length).rfind(row.line, 0), 0u) << said;
        free(said);

        folder_scan_t *scan = check(row.db, true);
        ASSERT_TRUE(wait_for([&] { return folder_scan_done(scan); }));
        EXPECT_EQ(folder_scan_take_stored(scan), nullptr);
        EXPECT_EQ(scan->store_error.rfind(row.line, 0), 0u) << scan->store_error;
        EXPECT_EQ(folder_scan_report(scan, false), plain);
        folder_scan_stop(scan);
    }
    EXPECT_TRUE(folder_scan_store_usable("new.db", stderr));
}

// Frames 4 to 7 arrive slowly, in pieces, while the folder is watched
// (frame 6 stays short for good): every check the watch hands over shows
// the growing frames as still changing, never truncated; the results grow
// to all seven frames, the last check's report is a plain check's, and the
// lines are dpxquoseq --watch's. Then the watch ends while a frame grows.
TEST_F(FolderWatch, ResultsGrowAndAFrameBeingWrittenIsNeverTruncated)
{
    old_frames(1, 3);
    FILE           *out = fopen("watch.out", "w");
    folder_watch_t *watch = folder_watch_start("reel", nullptr, nullptr, "watch.db", 0.5, out, stderr);
    auto            said = [] {
        std::ifstream      in("watch.out");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    ASSERT_TRUE(wait_for([&] { return said().find("watch: started: ") != std::string::npos; }));
    std::atomic<bool> written{false};
    std::thread       writer([&] {
        for (int i = 4; i <= 7; i++) {
            std::vector<uint8_t> bytes = frame(i);
            if (i == 6)
                bytes.resize(2064);
            write_slowly(frame_path(i), bytes, 500, 0.2);
        }
        written = true;
    });
    size_t         most = 0, checks = 0;
    folder_scan_t *last = nullptr;
    auto           complete = [&] {
        folder_scan_t *scan = folder_watch_take(watch);
        if (scan == nullptr)
            return false;
        checks++;
        EXPECT_EQ(scan->sequences.size(), 1u);
        if (scan->sequences.size() == 1) {
            const seq_state_table_t *table = &scan->sequences[0].timeline;
            // Frames 4, 5 and 7 are either still changing or whole.
            for (uint64_t number : {4, 5, 7}) {
                uint8_t  state = seq_state_worst(table, number, number);
                EXPECT_NE(state, SEQ_STATE_TRUNCATED) << number;
                for (uint32_t file : scan->run.groups.order) {
                    if (scan->run.groups.names[file].number == number && state == SEQ_STATE_UNREADABLE) {
                        EXPECT_EQ(scan->run.frames[file].status, SEQ_FRAME_CHANGING) << number;
                    }
                }
            }
            most = std::max(most, size_t(scan->run.groups.order.size()));
        }
        if (last != nullptr)
            folder_scan_stop(last);
        last = scan;
        return written.load() && folder_scan_report(scan, false) == plain_check({"reel"});
    };
    EXPECT_TRUE(wait_for(complete));
    writer.join();
    EXPECT_GE(checks, 2u);
    EXPECT_EQ(most, 7u);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(folder_scan_report(last, false).find("truncated"), std::string::npos);
    folder_scan_stop(last);

    // A frame still being written when the watch ends.
    std::atomic<bool> stop_writing{false};
    std::thread       grower([&] { write_slowly(frame_path(8), frame(8), 100, 0.1, &stop_writing); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    folder_watch_stop(watch);
    stop_writing = true;
    grower.join();

    fclose(out);
    const std::string lines = said();
    EXPECT_EQ(lines.rfind("watch: started: 3 frames taken, 0 settling\n", 0), 0u) << lines;
    EXPECT_NE(lines.find("watch: reel/f0006.dpx: truncated: 2064 bytes, the image needs 2080\n"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("reel/f0004.dpx"), std::string::npos) << lines;
    EXPECT_EQ(lines.substr(lines.size() - 22), "watch: ended: stopped\n");
}

} // namespace
