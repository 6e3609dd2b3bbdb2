// Loading a file: what is read of a regular file and of anything else, and
// why a load failed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "dpx_load.h"
#include "temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

// dir ends in a slash: the tests join names to it.
class DpxLoadTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        dir += "/";
    }
};

TEST_F(DpxLoadTest, FailuresSayWhy)
{
    fs::create_directory(dir + "folder.dpx");
    fs::create_symlink("loop.dpx", dir + "loop.dpx");
    const struct {
        const char *name;
        int32_t     result;
        int         error;
    } rows[] = {
        {"missing.dpx", 1, ENOENT}, // not opened
        {"loop.dpx", 1, ELOOP},
        {"folder.dpx", 0, EISDIR}, // opened, nothing readable
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        dpx_load_t load;
        EXPECT_EQ(dpx_load_path((dir + row.name).c_str(), &load), row.result);
        EXPECT_EQ(load.error, row.error);
        EXPECT_EQ(load.length, 0u);
        if (row.result == 0)
            dpx_load_release(&load);
    }
}

// Of a regular file only the header and the user-defined block are read; the
// size is the file's. A descriptor opened without blocking serves as well.
TEST_F(DpxLoadTest, RegularFileGivesHeaderUserBlockAndRealSize)
{
    fixture_t f = fixture_typical(true);
    f.bytes.resize(2048 + 100 + 50000, 0xA5);
    fixture_put_u32(&f, 32, 100);
    std::string path = dir + "user.dpx";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(f.bytes.data()), f.bytes.size());

    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    dpx_load_t load;
    ASSERT_EQ(dpx_load_fd(fd, &load), 0);
    close(fd);
    EXPECT_TRUE(load.regular);
    EXPECT_EQ(load.error, 0);
    EXPECT_EQ(load.file_size, f.bytes.size());
    ASSERT_EQ(load.length, 2148u);
    EXPECT_EQ(memcmp(load.buffer, f.bytes.data(), load.length), 0);
    dpx_load_release(&load);
}

// Anything else is read whole in growing blocks: a pipe gives all it
// carries, and an endless device stops at the limit.
TEST_F(DpxLoadTest, StreamsAreReadWholeUpToTheLimit)
{
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 13);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(ends[1]);
    });
    dpx_load_t load;
    int32_t    result = dpx_load_fd(ends[0], &load);
    writer.join();
    close(ends[0]);
    ASSERT_EQ(result, 0);
    EXPECT_FALSE(load.regular);
    EXPECT_EQ(load.file_size, bytes.size());
    ASSERT_EQ(load.length, bytes.size());
    EXPECT_EQ(memcmp(load.buffer, bytes.data(), bytes.size()), 0);
    dpx_load_release(&load);

    ASSERT_EQ(dpx_load_path("/dev/zero", &load), 0);
    EXPECT_EQ(load.length, DPX_LOAD_LIMIT);
    EXPECT_EQ(load.file_size, DPX_LOAD_LIMIT);
    EXPECT_EQ(load.error, 0);
    dpx_load_release(&load);
}

// Only a regular file is opened. A FIFO (which would block a reader
// without a writer), a device and a directory are never opened, not even
// without blocking, also behind a symbolic link: inotify sees every open of
// the FIFO.
TEST_F(DpxLoadTest, OpensOnlyRegularFiles)
{
    fixture_t f = fixture_typical(true);
    const std::string frame = dir + "frame.dpx", fifo = dir + "pipe.dpx";
    std::ofstream(frame, std::ios::binary).write(reinterpret_cast<const char *>(f.bytes.data()), f.bytes.size());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe.dpx", dir + "to_pipe.dpx");
    fs::create_symlink("frame.dpx", dir + "to_frame.dpx");
    fs::create_symlink("loop.dpx", dir + "loop.dpx");
    fs::create_directory(dir + "folder.dpx");

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    const struct {
        std::string path;
        bool        opened;
        int         error; // after a refusal: 0 for "not a regular file"
    } rows[] = {
        {frame, true, 0},          {dir + "to_frame.dpx", true, 0}, {fifo, false, 0},
        {dir + "to_pipe.dpx", false, 0}, {"/dev/null", false, 0},  {dir + "folder.dpx", false, 0},
        {dir + "missing.dpx", false, ENOENT}, {dir + "loop.dpx", false, ELOOP},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        struct stat st;
        int error = -1;
        const int fd = dpx_load_open_regular(row.path.c_str(), &st, &error);
        EXPECT_EQ(fd >= 0, row.opened);
        EXPECT_EQ(error, row.error);
        if (fd >= 0) {
            EXPECT_EQ(uint64_t(st.st_size), f.bytes.size());
            close(fd);
        }
    }
    // The same names relative to the directory open as a descriptor; a file
    // that is not regular leaves a status that says so.
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    for (const auto &row : rows) {
        if (row.path.compare(0, dir.size(), dir) != 0)
            continue;
        const std::string name = row.path.substr(dir.size());
        SCOPED_TRACE(name);
        struct stat st;
        int error = -1;
        const int fd = dpx_load_open_regular_at(dir_fd, name.c_str(), &st, &error);
        EXPECT_EQ(fd >= 0, row.opened);
        EXPECT_EQ(error, row.error);
        if (fd >= 0) {
            EXPECT_EQ(uint64_t(st.st_size), f.bytes.size());
            close(fd);
        } else if (error == 0) {
            EXPECT_FALSE(S_ISREG(st.st_mode));
        }
    }
    close(dir_fd);
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof(events)), 0) << "the FIFO was opened";

    // The watch does see an open.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_GT(read(watch, events, sizeof(events)), 0);
    close(watch);
}

} // namespace
