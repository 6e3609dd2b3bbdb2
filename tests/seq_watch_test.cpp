// dpxquoseq --watch run as a child process while a writer in the test makes,
// grows, replaces and removes frames: a frame written in pieces is never
// reported truncated, the report at the end is exactly a plain check's, a
// frame still growing at the end is still changing, and a signal ends the
// watch with its report. Every wait is bounded: a child that does not end
// in time is killed and the case fails.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dpx_fixture.h"
#include "store_test.h"
#include "process_run.h"
#include "temp_dir_test.h"
#include "seq_watch.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// How long a child may take at most, however slow a sanitizer build is.
const double CHILD_LIMIT = 60;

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

// Writes bytes to path in pieces ending at the offsets of ends, pause
// seconds apart, as a slow copy does.
void write_pieces(const std::string &path, const std::vector<uint8_t> &bytes, const std::vector<size_t> &ends,
                  double pause)
{
    std::ofstream out(path, std::ios::binary);
    size_t        done = 0;
    for (size_t end : ends) {
        out.write(reinterpret_cast<const char *>(bytes.data() + done), std::streamsize(end - done));
        out.flush();
        done = end;
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    }
}

void write_whole(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes bytes to path whole with a time an hour ago: settled long before
// the watch starts.
void write_old(const std::string &path, const std::vector<uint8_t> &bytes)
{
    write_whole(path, bytes);
    struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Frames first..last, settled long before the watch starts.
void old_frames(int first, int last)
{
    fs::create_directories("reel");
    for (int i = first; i <= last; i++)
        write_old(frame_path(i), frame(i));
}

// A dpxquoseq started in the background, its output going to files. One
// left running by a failed assertion is killed.
struct child_t {
    pid_t pid = -1;
    FILE *out = nullptr;
    FILE *err = nullptr;
    child_t() = default;
    child_t(const child_t &) = delete;
    ~child_t()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            fclose(out);
            fclose(err);
        }
    }
};

void start(child_t *started, const std::vector<std::string> &args)
{
    child_t            &child = *started;
    child.out = tmpfile();
    child.err = tmpfile();
    std::vector<char *> argv{const_cast<char *>(DPXQUOSEQ)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(fileno(child.out), 1);
        dup2(fileno(child.err), 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

std::string output_of(FILE *f)
{
    fflush(f);
    return process_slurp(f);
}

// Waits (at most CHILD_LIMIT seconds) until the child's standard output
// holds text; false when it ended or the time ran out first.
bool wait_for_output(const child_t &child, const std::string &text)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(CHILD_LIMIT);
    while (std::chrono::steady_clock::now() < until) {
        if (output_of(child.out).find(text) != std::string::npos)
            return true;
        if (waitpid(child.pid, nullptr, WNOHANG) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for the child to end, killing it once CHILD_LIMIT seconds passed.
process_result_t finish(child_t *child)
{
    process_result_t result{"", "", -1};
    auto             until = std::chrono::steady_clock::now() + std::chrono::duration<double>(CHILD_LIMIT);
    int              wstatus = 0;
    pid_t            got = 0;
    while ((got = waitpid(child->pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (got == 0) {
        ADD_FAILURE() << "the watch did not end in time";
        kill(child->pid, SIGKILL);
        waitpid(child->pid, &wstatus, 0);
    }
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.signal = WTERMSIG(wstatus);
    result.out = output_of(child->out);
    result.err = output_of(child->err);
    fclose(child->out);
    fclose(child->err);
    child->pid = -1;
    return result;
}

// The report after the watch's own lines: what follows "watch: ended: ...".
std::string final_report(const std::string &out)
{
    size_t ended = out.find("watch: ended: ");
    if (ended == std::string::npos)
        return "(no end line)";
    size_t line_end = out.find('\n', ended);
    return out.substr(line_end + 1);
}

class SeqWatchTest : public TempDirTest {
protected:
    // A plain check of the folder as it is now.
    static process_result_t plain(std::vector<std::string> args)
    {
        args.insert(args.begin(), DPXQUOSEQ);
        return process_run(args);
    }
};

// Frames 4 to 7 arrive in pieces while the watch runs (frame 6 a piece too
// short for good, so it is truncated when the copy ends): no frame is ever
// named truncated while it grows, the one left short is named once it
// settles, and the report at the end is a plain check's, text and JSON.
TEST_F(SeqWatchTest, FramesWrittenInPiecesAndTheReportEqualsAPlainCheck)
{
    for (const char *format : {"text", "json"}) {
        SCOPED_TRACE(format);
        fs::remove_all("reel");
        old_frames(1, 3);
        bool                     as_json = std::string(format) == "json";
        std::vector<std::string> plain_args = {"reel"};
        std::vector<std::string> watch_args = {"--watch", "--settle", "1", "--quiet-for", "2s", "reel"};
        if (as_json) {
            plain_args.insert(plain_args.begin(), "--json");
            watch_args.insert(watch_args.begin(), "--json");
        }
        child_t child;
        start(&child, watch_args);
        ASSERT_TRUE(wait_for_output(child, "watch: started: 3 frames taken, 0 settling\n"));
        for (int i = 4; i <= 7; i++) {
            std::vector<uint8_t> bytes = frame(i);
            if (i == 6)
                bytes.resize(2064);
            write_pieces(frame_path(i), bytes, {1000, 2000, 2060, bytes.size()}, 0.05);
        }
        process_result_t watched = finish(&child);
        process_result_t checked = plain(plain_args);
        std::string      lines = watched.out.substr(0, watched.out.find("watch: ended: "));
        EXPECT_EQ(lines.find("reel/f0004.dpx"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("reel/f0007.dpx"), std::string::npos) << lines;
        EXPECT_NE(lines.find("watch: reel/f0006.dpx: truncated: 2064 bytes, the image needs 2080\n"), std::string::npos)
            << lines;
        EXPECT_NE(watched.out.find("watch: ended: nothing changed for 2 s\n"), std::string::npos);
        EXPECT_EQ(final_report(watched.out), checked.out);
        EXPECT_EQ(watched.status, checked.status);
        EXPECT_EQ(watched.status, 1);
        EXPECT_EQ(watched.err, "");
    }
}

// A frame that grows until a signal ends the watch is still changing, not
// truncated; the signal ends the watch at once with the full report.
TEST_F(SeqWatchTest, ASignalEndsTheWatchAndAGrowingFrameIsStillChanging)
{
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        fs::remove_all("reel");
        old_frames(1, 3);
        child_t child;
        start(&child, {"--watch", "--json", "--settle", "1", "--quiet-for", "1h", "reel"});
        ASSERT_TRUE(wait_for_output(child, "watch: started: "));
        std::atomic<bool> writing{true};
        std::thread       writer([&] {
            std::ofstream        out(frame_path(4), std::ios::binary);
            std::vector<uint8_t> bytes = frame(4);
            for (size_t done = 0; writing; done++) {
                out.put(char(bytes[done % bytes.size()]));
                out.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(child.pid, signal_number);
        process_result_t watched = finish(&child);
        writing = false;
        writer.join();
        EXPECT_EQ(watched.signal, 0);
        EXPECT_EQ(watched.status, 1);
        // Never named while it grew.
        EXPECT_EQ(watched.out.substr(0, watched.out.find("watch: ended: ")).find("f0004"), std::string::npos)
            << watched.out;
        EXPECT_NE(watched.out.find("watch: ended: stopped\n"), std::string::npos);
        json report = json::parse(final_report(watched.out));
        EXPECT_EQ(report["problems"], 1);
        const json &sequence = report["sequences"][0];
        ASSERT_EQ(sequence["still_changing"].size(), 1u) << sequence;
        EXPECT_EQ(sequence["still_changing"][0]["frame"], 4);
        EXPECT_EQ(sequence["still_changing"][0]["path"], "reel/f0004.dpx");
        EXPECT_EQ(sequence["count"], 4);
        EXPECT_EQ(sequence["unreadable"].size(), 0u);
        EXPECT_EQ(sequence["truncated"].size(), 0u);
    }
    // The text report names it too.
    fs::remove_all("reel");
    old_frames(1, 2);
    write_whole(frame_path(3), frame(3)); // settles only after an hour
    child_t child;
    start(&child, {"--watch", "--settle", "3600", "--quiet-for", "1h", "reel"});
    ASSERT_TRUE(wait_for_output(child, "watch: started: 2 frames taken, 1 settling\n"));
    kill(child.pid, SIGTERM);
    process_result_t watched = finish(&child);
    EXPECT_NE(watched.out.find("  still changing: 3: reel/f0003.dpx: 2080 bytes when the watch ended\n"),
              std::string::npos)
        << watched.out;
    EXPECT_NE(watched.out.find("Verdict: 1 problem\n"), std::string::npos);
    EXPECT_EQ(watched.status, 1);
}

// Frames taken and then removed, replaced by a rename (a damaged one, then a
// good one over a damaged one) or made anew: each is named as it goes, and
// the end report is the plain check's of what is left.
TEST_F(SeqWatchTest, FramesRemovedOrReplacedDuringTheWatch)
{
    old_frames(1, 4);
    std::vector<uint8_t> cut = frame(5);
    cut.resize(2064);
    write_old(frame_path(5), cut);
    child_t child;
    start(&child, {"--watch", "--settle", "0.3", "--quiet-for", "1.5s", "reel"});
    ASSERT_TRUE(wait_for_output(child, "watch: started: 5 frames taken, 0 settling\n"));
    fs::remove(frame_path(2));
    std::vector<uint8_t> short_header = frame(3);
    short_header.resize(1000);
    write_whole("reel/.f0003.dpx.part", short_header);
    fs::rename("reel/.f0003.dpx.part", frame_path(3));
    write_whole("reel/.f0005.dpx.part", frame(5));
    fs::rename("reel/.f0005.dpx.part", frame_path(5));
    fs::create_directories("reel/sub");
    write_whole("reel/sub/g0001.dpx", cut);
    process_result_t watched = finish(&child);
    process_result_t checked = plain({"reel"});
    const char *const lines[] = {
        "watch: reel/f0005.dpx: truncated: 2064 bytes, the image needs 2080\nwatch: started: ",
        "watch: reel/f0002.dpx: removed\n",
        "watch: reel/f0003.dpx: unreadable: header cut short: 1000 bytes of 2048\n",
        "watch: reel/f0005.dpx: fine\n",
        "watch: reel/sub/g0001.dpx: truncated: 2064 bytes, the image needs 2080\n",
    };
    for (const char *line : lines)
        EXPECT_NE(watched.out.find(line), std::string::npos) << line << "\n" << watched.out;
    EXPECT_EQ(final_report(watched.out), checked.out);
    EXPECT_EQ(watched.status, checked.status);
}

// With --db a watch records each frame as it takes it: a watch killed
// (kill -9) and started again opens only the frame that came meanwhile,
// and its final check none; what changed is told against the last check
// before it (the killed watch, which recorded frame 4), not against its
// own record; the report is otherwise the plain check's.
TEST_F(SeqWatchTest, StoredWatchResumesWithoutReadingTwice)
{
    old_frames(1, 3);
    ASSERT_EQ(plain({"--db", "s.db", "reel"}).status, 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "reel", IN_OPEN), 0);
    {
        child_t child;
        start(&child, {"--watch", "--db", "s.db", "--settle", "0.3", "--quiet-for", "1h", "reel"});
        ASSERT_TRUE(wait_for_output(child, "watch: started: 3 frames taken, 0 settling\n"));
        std::vector<uint8_t> cut = frame(4);
        cut.resize(2064);
        write_whole(frame_path(4), cut);
        files_opened(watch); // the writer's own open; the frame settles for 0.3 s first
        // Named once taken, which is once recorded.
        ASSERT_TRUE(wait_for_output(child, "watch: reel/f0004.dpx: truncated"));
        kill(child.pid, SIGKILL);
        EXPECT_EQ(finish(&child).signal, SIGKILL);
    }
    EXPECT_EQ(files_opened(watch), 1);
    write_old(frame_path(5), frame(5));
    files_opened(watch);
    child_t child;
    start(&child, {"--watch", "--db", "s.db", "--settle", "0.3", "--quiet-for", "1s", "reel"});
    process_result_t watched = finish(&child);
    EXPECT_EQ(files_opened(watch), 1);
    close(watch);
    EXPECT_EQ(watched.err, "");
    std::string report = final_report(watched.out);
    EXPECT_NE(report.find(":\n    added: 1 frame: 5 (not counted without --strict)\nVerdict"), std::string::npos)
        << report;
    process_result_t checked = plain({"reel"});
    EXPECT_EQ(without_since_lines(report), checked.out);
    EXPECT_EQ(watched.status, checked.status);
}

TEST_F(SeqWatchTest, BadUse)
{
    old_frames(1, 2);
    struct row_t {
        std::vector<std::string> args;
        const char              *err;
    };
    const row_t rows[] = {
        {{"--settle", "1", "reel"}, "--settle requires --watch"},
        {{"--watch", "--settle", "0", "reel"}, "--settle"},
        {{"--watch", "--quiet-for", "10x", "reel"}, "--quiet-for 10x: not a duration (90s, 10m, 1h)\n"},
        {{"--watch", "reel/f0001.dpx"}, "dpxquoseq: reel/f0001.dpx: not a folder; --watch watches folders\n"},
        {{"--watch", "nowhere"}, "dpxquoseq: nowhere: No such file or directory; --watch watches folders\n"},
        {{"--watch", "--checksum", "md5", "--write-manifest", "reel", "reel"}, "reel"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.args.back());
        process_result_t r = plain(row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The engine in this process, looking at the frames by polling as when
// inotify cannot be had: a frame written in pieces is taken whole, a frame
// left short is named, a frame removed is named, and a stop ends it.
TEST_F(SeqWatchTest, PollingWithoutInotify)
{
    old_frames(1, 2);
    seq_watch_options_t options;
    std::atomic<bool>   stop{false};
    options.folders = {"reel"};
    options.settle = 0.5;
    options.quiet_for = 3600;
    options.poll_every = 0.1;
    options.polling = true;
    options.stop = &stop;
    seq_watch_result_t result;
    // Read through a FILE of its own, never the one the watch writes to.
    FILE              *out = fopen("watch.out", "w"), *err = fopen("watch.err", "w");
    auto               said = [](const char *path) {
        std::ifstream      in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    int                status = -1;
    std::thread        watcher([&] { status = seq_watch_run(&options, out, err, &result); });
    // Bounded waits: each line comes within a few polls, or the case fails.
    for (int i = 0; i < 400 && said("watch.out").find("watch: started") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<uint8_t> cut = frame(4);
    cut.resize(2064);
    write_pieces(frame_path(3), frame(3), {1000, 2000, 2064, 2080}, 0.05);
    write_pieces(frame_path(4), cut, {1000, 2064}, 0.05);
    for (int i = 0; i < 400 && said("watch.out").find("f0004.dpx: truncated") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::remove(frame_path(1));
    for (int i = 0; i < 400 && said("watch.out").find("removed") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    watcher.join();
    EXPECT_EQ(status, 0);
    fclose(out);
    fclose(err);
    EXPECT_EQ(said("watch.out"), "watch: started: 2 frames taken, 0 settling\n"
                              "watch: reel/f0004.dpx: truncated: 2064 bytes, the image needs 2080\n"
                              "watch: reel/f0001.dpx: removed\n"
                              "watch: ended: stopped\n");
    EXPECT_EQ(said("watch.err"), "");
    EXPECT_EQ(result.end, SEQ_WATCH_STOPPED);
    EXPECT_TRUE(result.polled);
    EXPECT_EQ(result.settled.size(), 3u);
    EXPECT_EQ(result.settled.count("reel/f0003.dpx"), 1u);
}

TEST(SeqWatchDuration, Forms)
{
    const struct {
        const char *text;
        bool        valid;
        double      seconds;
    } rows[] = {
        {"90s", true, 90}, {"10m", true, 600}, {"1h", true, 3600}, {"2d", true, 172800}, {"0.5", true, 0.5},
        {"1.5s", true, 1.5}, {".2", true, 0.2}, {"", false, 0}, {"s", false, 0}, {"10x", false, 0},
        {"1mm", false, 0}, {"-1", false, 0}, {"0", false, 0}, {"1 h", false, 0}, {"inf", false, 0},
    };
    for (const auto &row : rows) {
        double seconds = -1;
        EXPECT_EQ(seq_watch_duration(row.text, &seconds), row.valid) << row.text;
        if (row.valid) {
            EXPECT_DOUBLE_EQ(seconds, row.seconds) << row.text;
        }
    }
}

} // namespace
