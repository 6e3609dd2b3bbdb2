// The folder window's life on the program's threads: closing a window
// whose check is stuck returns at once, whatever holds the workers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "app.h"
#include "imgui_impl_glfw_gl3.h"
#include "temp_dir_test.h"
#include "window_folder.h"
#include "worker.h"
#include "worker_gate.h"

// No textures without a window system: the folder window's two calls into
// the renderer do nothing here.
unsigned int ImGui_ImplGlfwGL3_UploadThumbnail(const thumbnail_t *) { return 0; }
void         ImGui_ImplGlfwGL3_DisposeThumbnailTexture(unsigned int) {}

namespace {

std::atomic<int> wakes{0};
void count_wake() { wakes++; }

struct FolderWindow : TempDirTest {};

// Another process holds the store locked, so the window's check waits in it
// (for up to 10 minutes), and both workers are busy (gates, opened only
// after the window was freed). Freeing the window must return before a
// watchdog gives up after 10 seconds and lets the store go; then the
// reaper ends the check, leaving nothing running (no wake after its close)
// and nothing behind (the sanitizers' leak check).
TEST_F(FolderWindow, ClosingWhileTheCheckWaitsForTheStoreReturnsAtOnce)
{
    ASSERT_EQ(system(("cd '" + dir + "' && touch a_1.dpx a_2.dpx a_3.dpx").c_str()), 0);
    const std::string db = dir + "/store.db";
    ASSERT_TRUE(folder_scan_store_usable(db, stderr));
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    app_t app;
    app.wake = count_wake;
    app.db = db;
    app.worker = worker_open(nullptr);
    app.reaper = worker_open(nullptr);
    gate_t          *gates[2] = {gate_hold(app.worker), gate_hold(app.reaper)};
    window_folder_t *folder = window_folder_new(&app, dir.c_str(), dir.c_str(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the check reaches the store

    std::mutex              lock;
    std::condition_variable signal;
    bool                    freed = false, late = false;
    std::thread             watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        late = !signal.wait_for(hold, std::chrono::seconds(10), [&] { return freed; });
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    });
    window_folder_free(folder);
    {
        std::lock_guard<std::mutex> hold(lock);
        freed = true;
        signal.notify_all();
    }
    watchdog.join();
    EXPECT_FALSE(late) << "the window waited for its check";

    for (gate_t *gate : gates)
        gate_open(gate);
    EXPECT_TRUE(gate_opened_in_time(app.worker, gates[0]));
    EXPECT_TRUE(gate_opened_in_time(app.reaper, gates[1]));
    worker_release(app.worker, &gates[0]->job);
    worker_release(app.reaper, &gates[1]->job);
    worker_close(app.worker);
    worker_close(app.reaper);
    const int after_close = wakes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(wakes.load(), after_close) << "a wake after the reaper closed";
}

} // namespace
