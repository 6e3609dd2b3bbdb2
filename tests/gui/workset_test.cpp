// Work set: numbering, lookup by path with its console lines, loading and
// decoding, works without a header, iteration order, refused paths, release.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "dpx_fixture.h"
#include "workset.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A private directory with a decodable DPX file, a file that is not DPX, and
// the path of a file that does not exist.
class WorksetTest : public testing::Test {
protected:
    std::string dir, dpx_path, text_path, missing_path;
    std::vector<uint8_t> dpx_bytes;
    workset_t *set = nullptr;

    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "workset_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        dir = pattern;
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
        remove(dpx_path.c_str());
        remove(text_path.c_str());
        rmdir(dir.c_str());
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

TEST_F(WorksetTest, LoadsTheFileAndDecodesItsHeader)
{
    std::string out;
    work_t *work = setup(dpx_path, &out);
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(dpx_path, work->path);
    ASSERT_EQ(dpx_bytes.size(), work->length);
    EXPECT_EQ(dpx_bytes, std::vector<uint8_t>(work->buffer, work->buffer + work->length));
    EXPECT_TRUE(work->header_valid);
    EXPECT_TRUE(work->thumbnail_update);
    EXPECT_TRUE(work->open);
    EXPECT_EQ(0u, work->thumbnail_texture);
    EXPECT_EQ(2, work->read_info.byte_order);
    EXPECT_EQ(4u, work->header.image_information.pixels_per_line);
    EXPECT_EQ(work->buffer + 2048, work->header.image_data.data);
    EXPECT_EQ(nullptr, work->next);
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

// Without room for the read buffer the file still becomes a work, with no
// bytes and no header. The address space is narrowed for the one call; the
// sanitizer build reserves too much of it for this to work there.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(WorksetTest, NoReadBufferGivesAWorkWithoutBytes)
{
    FILE *statm = fopen("/proc/self/statm", "r");
    ASSERT_NE(nullptr, statm);
    unsigned long pages = 0;
    ASSERT_EQ(1, fscanf(statm, "%lu", &pages));
    fclose(statm);
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
    rlimit narrow = saved;
    narrow.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (64u << 20); // well below the 256 MiB buffer
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < narrow.rlim_cur)
        GTEST_SKIP() << "the address space is already too narrow";

    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &narrow));
    work_t *work = workset_setup(set, dpx_path.c_str());
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &saved));

    ASSERT_NE(nullptr, work);
    EXPECT_EQ(1, work->index);
    EXPECT_EQ(nullptr, work->buffer);
    EXPECT_EQ(0u, work->length);
    EXPECT_FALSE(work->header_valid);
    EXPECT_TRUE(work->open);
}
#endif

// Closing releases the records and every buffer; LeakSanitizer checks this
// in the sanitizer build. An empty set and no set at all are closed too.
TEST_F(WorksetTest, CloseReleasesEverything)
{
    std::string out;
    setup(dpx_path, &out);
    setup(text_path, &out);
    setup(missing_path, &out);
    workset_close(set);
    set = workset_open();
    workset_close(set);
    set = nullptr;
    workset_close(nullptr);
}

} // namespace
