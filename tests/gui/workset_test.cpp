// Work set: numbering, lookup by path with its console lines, loading and
// decoding, works without a header, iteration order, refused paths, release.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_fixture.h"
#include "temp_dir_test.h"
#include "workset.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A private directory with a decodable DPX file, a file that is not DPX, and
// the path of a file that does not exist.
class WorksetTest : public TempDirTest {
protected:
    std::string dpx_path, text_path, missing_path;
    std::vector<uint8_t> dpx_bytes;
    workset_t *set = nullptr;

    void SetUp() override
    {
        TempDirTest::SetUp();
        dpx_path = dir + "/frame.dpx";
        text_path = dir + "/notes.dpx";
        missing_path = dir + "/missing.dpx";
        dpx_bytes = fixture_typical(true).bytes;
        write(dpx_path, dpx_bytes.data(), dpx_bytes.size());
        write(text_path, "not a picture", 13);
        set = workset_open();
        ASSERT_NE(nullptr, set);
    }

    void TearDown() override
    {
        workset_close(set);
        TempDirTest::TearDown();
    }

    static void write(const std::string &path, const void *bytes, size_t size)
    {
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        fwrite(bytes, 1, size, file);
        fclose(file);
    }

    work_t *setup(const std::string &path, std::string *out)
    {
        CaptureStdout();
        work_t *work = workset_setup(set, path.c_str());
        *out = GetCapturedStdout();
        return work;
    }

    static void collect(work_t *work, void *user)
    {
        static_cast<std::vector<work_t *> *>(user)->push_back(work);
    }

    std::vector<work_t *> works()
    {
        std::vector<work_t *> seen;
        workset_iterator(set, collect, &seen);
        return seen;
    }
};

TEST_F(WorksetTest, NumbersNewPathsAndFindsKnownOnes)
{
    std::string out;
    work_t *first = setup(dpx_path, &out);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->index);
    EXPECT_EQ("created workset for " + dpx_path + " (index=1)\n", out);

    work_t *second = setup(text_path, &out);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2, second->index);
    EXPECT_EQ("created workset for " + text_path + " (index=2)\n", out);

    first->open = false; // closed by the user; found again untouched
    EXPECT_EQ(first, setup(dpx_path, &out));
    EXPECT_EQ("found exising workset for " + dpx_path + "\n", out);
    EXPECT_EQ(1, first->index);

    work_t *third = setup(missing_path, &out);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(3, third->index);
    EXPECT_EQ("created workset for " + missing_path + " (index=3)\n", out);

    // Paths are compared as texts: another spelling of a file is another work.
    work_t *fourth = setup(dir + "/./frame.dpx", &out);
    ASSERT_NE(nullptr, fourth);
    EXPECT_EQ(4, fourth->index);

    EXPECT_EQ((std::vector<work_t *>{first, second, third, fourth}), works());
}

// A work keeps the header and the user identification, never the user data
// nor the image data.
TEST_F(WorksetTest, KeepsTheHeaderAndUserIdentificationOnly)
{
    std::string out;
    work_t *work = setup(dpx_path, &out);
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(dpx_path, work->path);
    // The header and the 32 bytes where a user identification would be.
    ASSERT_EQ(2080u, work->length);
    EXPECT_EQ(std::vector<uint8_t>(dpx_bytes.begin(), dpx_bytes.begin() + 2080),
              std::vector<uint8_t>(work->buffer, work->buffer + work->length));
    EXPECT_EQ(dpx_bytes.size(), work->file_size);
    EXPECT_TRUE(work->header_valid);
    EXPECT_TRUE(work->thumbnail_update);
    EXPECT_TRUE(work->open);
    EXPECT_EQ(0u, work->thumbnail_texture);
    EXPECT_EQ(2, work->read_info.byte_order);
    EXPECT_EQ(4u, work->header.image_information.pixels_per_line);
    EXPECT_EQ(nullptr, work->next);

    // 100 bytes of user data after the identification: 2048 + 32 + 100,
    // of which the work keeps the identification.
    fixture_t f = fixture_typical(false);
    fixture_put_u32(&f, 32, 132);
    f.bytes.insert(f.bytes.begin() + 2048, 132, 0x5A);
    fixture_put_u32(&f, 780 + 28, 2048 + 132);
    const std::string user_path = dir + "/user.dpx";
    write(user_path, f.bytes.data(), f.bytes.size());
    work_t *user = setup(user_path, &out);
    remove(user_path.c_str());
    ASSERT_NE(nullptr, user);
    EXPECT_TRUE(user->header_valid);
    ASSERT_EQ(2080u, user->length);
    EXPECT_EQ(std::string(32, 0x5A), std::string(user->header.user_defined_data.user_identification, 32));
    EXPECT_EQ(f.bytes.size(), user->file_size);
}

// A file that cannot be opened, and one the reader rejects, still become
// works: their windows open, but they carry no header and no thumbnail.
TEST_F(WorksetTest, UnreadableFilesBecomeWorksWithoutHeader)
{
    std::string out;
    work_t *missing = setup(missing_path, &out);
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(nullptr, missing->buffer);
    EXPECT_EQ(0u, missing->length);

    work_t *text = setup(text_path, &out);
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(13u, text->length);
    EXPECT_EQ(0, memcmp("not a picture", text->buffer, 13));

    const DPX_HEADER zero = {};
    for (work_t *work : {missing, text}) {
        SCOPED_TRACE(work->path);
        EXPECT_TRUE(work->open);
        EXPECT_FALSE(work->header_valid);
        EXPECT_FALSE(work->thumbnail_update);
        EXPECT_EQ(0, work->read_info.byte_order);
        EXPECT_EQ(0, memcmp(&zero, &work->header, sizeof(zero)));
    }
}

// A visitor may add works; they are visited in the same pass.
TEST_F(WorksetTest, VisitsInOrderOfCreation)
{
    EXPECT_TRUE(works().empty());

    std::string out;
    setup(dpx_path, &out);
    setup(text_path, &out);
    struct visit_t {
        workset_t *set;
        const char *path;
        std::vector<int32_t> indices;
    } visit{set, missing_path.c_str(), {}};
    CaptureStdout();
    workset_iterator(
        set,
        [](work_t *work, void *user) {
            visit_t *v = static_cast<visit_t *>(user);
            v->indices.push_back(work->index);
            if (work->index == 1)
                workset_setup(v->set, v->path);
        },
        &visit);
    GetCapturedStdout();
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), visit.indices);
}

// Paths that do not fit the record are refused with one line on standard
// error; the longest path that fits is taken whole.
TEST_F(WorksetTest, RefusesPathsLongerThanTheRecordHolds)
{
    const std::string fits = dir + "/" + std::string(sizeof(work_t::path) - 2 - dir.size(), 'a');
    const std::string too_long = fits + "a";
    ASSERT_EQ(sizeof(work_t::path) - 1, fits.size());

    CaptureStderr();
    std::string out;
    EXPECT_EQ(nullptr, setup(too_long, &out));
    std::string err = GetCapturedStderr();
    EXPECT_EQ("", out);
    EXPECT_NE(std::string::npos, err.find("path too long"));
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n'));
    EXPECT_EQ('\n', err.back());
    EXPECT_TRUE(works().empty());

    work_t *work = setup(fits, &out);
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(fits, work->path);
    EXPECT_EQ(1, work->index);
    CaptureStderr();
    EXPECT_EQ(nullptr, setup(too_long, &out)); // not taken for the shorter path
    GetCapturedStderr();
}

// A large file costs the work its first 2080 bytes only: with the address
// space narrowed to 64 MiB above what the program uses, a 300 MiB frame
// (sparse, so the test writes little), a file declaring a 512 MiB user block
// and links to /proc/self/pagemap (a regular file of size 0 that reads
// endlessly) are loaded. The sanitizer build reserves too much address
// space for this to work there.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(WorksetTest, LargeFilesCostOnlyTheirHeader)
{
    const std::string big_path = dir + "/big.dpx", user_path = dir + "/user.dpx", proc_path = dir + "/pagemap.dpx";
    write(big_path, dpx_bytes.data(), dpx_bytes.size());
    ASSERT_EQ(0, truncate(big_path.c_str(), 300 << 20));
    fixture_t user = fixture_typical(false);
    fixture_put_u32(&user, 32, 512u << 20);
    write(user_path, user.bytes.data(), user.bytes.size());
    ASSERT_EQ(0, truncate(user_path.c_str(), 2048 + (512 << 20)));
    ASSERT_EQ(0, symlink("/proc/self/pagemap", proc_path.c_str()));
    ASSERT_EQ(0, symlink("/proc/self/pagemap", (proc_path + ".dpx").c_str()));

    FILE *statm = fopen("/proc/self/statm", "r");
    ASSERT_NE(nullptr, statm);
    unsigned long pages = 0;
    ASSERT_EQ(1, fscanf(statm, "%lu", &pages));
    fclose(statm);
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
    rlimit narrow = saved;
    narrow.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (64u << 20);
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < narrow.rlim_cur)
        GTEST_SKIP() << "the address space is already too narrow";

    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &narrow));
    CaptureStdout();
    work_t *works[] = {workset_setup(set, big_path.c_str()), workset_setup(set, user_path.c_str()),
                       workset_setup(set, proc_path.c_str()), workset_setup(set, (proc_path + ".dpx").c_str())};
    GetCapturedStdout();
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &saved));
    remove(big_path.c_str());
    remove(user_path.c_str());
    remove(proc_path.c_str());
    remove((proc_path + ".dpx").c_str());

    for (work_t *work : works)
        ASSERT_NE(nullptr, work);
    EXPECT_TRUE(works[0]->header_valid);
    EXPECT_EQ(2080u, works[0]->length);
    EXPECT_EQ(uint64_t(300) << 20, works[0]->file_size);
    EXPECT_TRUE(works[1]->header_valid);
    EXPECT_EQ(2080u, works[1]->length);
    for (work_t *proc : {works[2], works[3]}) {
        EXPECT_TRUE(proc->regular);
        EXPECT_EQ(2080u, proc->length);
        EXPECT_FALSE(proc->header_valid);
    }
}
#endif

// FFmpeg writes a small picture from byte 1664 without an industry header:
// a complete 8 x 8 frame of 8-bit RGB has 1856 bytes, and is a frame.
TEST_F(WorksetTest, ShortFramesWithoutIndustryHeaderAreRead)
{
    fixture_t f = fixture_image(1856, true, 8, 8, 50, 8, 0);
    fixture_put_u32(&f, 4, 1664);
    fixture_put_u32(&f, 24, 1664);
    fixture_put_u32(&f, 780 + 28, 1664);
    const std::string path = dir + "/small.dpx";
    write(path, f.bytes.data(), f.bytes.size());
    std::string out;
    work_t *work = setup(path, &out);
    remove(path.c_str());
    ASSERT_NE(nullptr, work);
    EXPECT_TRUE(work->header_valid);
    EXPECT_TRUE(work->thumbnail_update);
    EXPECT_EQ(1856u, work->length);
    EXPECT_EQ(1856u, work->file_size);
    EXPECT_EQ(8u, work->header.image_information.lines_per_image_element);
}

// A FIFO is never opened (a reader would wait for a writer), yet becomes a
// work that says what it is.
TEST_F(WorksetTest, FifoBecomesAWorkWithoutBeingOpened)
{
    const std::string fifo = dir + "/pipe.dpx";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string out;
    work_t *work = setup(fifo, &out); // would block in open() without O_NONBLOCK, or fail in a read
    remove(fifo.c_str());
    ASSERT_NE(nullptr, work);
    EXPECT_TRUE(work->opened);
    EXPECT_FALSE(work->regular);
    EXPECT_EQ(nullptr, work->buffer);
    EXPECT_FALSE(work->header_valid);
}

// Every console line writes a path with its control bytes as '?', so that
// a file name cannot add a line of its own.
TEST_F(WorksetTest, ConsoleLinesPrintPathsInPrintableForm)
{
    const std::string forged = dir + "/x\ncreated workset for secret.dpx (index=99)\n\x1b[2J.dpx";
    const std::string shown = dir + "/x?created workset for secret.dpx (index=99)??[2J.dpx";
    std::string out;
    ASSERT_NE(nullptr, setup(forged, &out));
    EXPECT_EQ("created workset for " + shown + " (index=1)\n", out);
    setup(forged, &out);
    EXPECT_EQ("found exising workset for " + shown + "\n", out);

    CaptureStderr();
    EXPECT_EQ(nullptr, setup(forged + std::string(sizeof(work_t::path), 'a'), &out));
    const std::string err = GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("skipped: " + shown));
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n'));
}

// Closing releases the records and every buffer, the user data loaded for
// a profile too: a set of three works made and closed a hundred times leaves
// the heap less than one set larger (the C library keeps a few freed blocks
// at hand). LeakSanitizer checks the same in the sanitizer builds, whose
// heap is their own. An empty set and no set at all are closed too.
TEST_F(WorksetTest, CloseReleasesEverything)
{
    workset_close(set);
    fflush(stdout);
    const size_t start = mallinfo2().uordblks;
    size_t       one_set = 0;
    for (int round = 0; round < 100; round++) {
        set = workset_open();
        ASSERT_NE(nullptr, set);
        for (const std::string *path : {&dpx_path, &text_path, &missing_path}) {
            work_t *work = workset_setup(set, path->c_str());
            ASSERT_NE(nullptr, work);
            dpx_frame_load(path->c_str(), DPX_FRAME_USER_DATA, 1 << 20, &work->profile_data);
        }
        if (round == 0)
            one_set = mallinfo2().uordblks - start;
        workset_close(set);
        set = nullptr;
    }
    fflush(stdout);
    const size_t end = mallinfo2().uordblks;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_GT(one_set, 3 * sizeof(work_t));
    EXPECT_LT(end > start ? end - start : 0, one_set);
#else
    (void)one_set;
    (void)end;
#endif
    set = workset_open();
    workset_close(set);
    set = nullptr;
    workset_close(nullptr);
}

} // namespace
