// The filmstrip of the folder window: which frames it shows, its pictures
// reduced to FILMSTRIP_SIDE, the blue fill of a frame without a header, the
// program's worker that makes them, the jobs dropped when a sequence scrolls
// away or superseded by a newer one, and the cache that bounds how many
// sequences keep pictures.
#include <algorithm>
#include <chrono>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "filmstrip.h"
#include "temp_dir_test.h"
#include "worker.h"
#include "worker_gate.h"

namespace {

TEST(Filmstrip, FramesSpreadEvenlyFirstAndLastIncluded)
{
    const struct {
        uint64_t              first, last;
        int                   count;
        std::vector<uint64_t> numbers;
    } rows[] = {
        {0, 9, 8, {0, 1, 2, 3, 5, 6, 7, 9}},
        {0, 2, 8, {0, 1, 2}},
        {5, 5, 8, {5}},
        {0, 999999, 8, {0, 142857, 285714, 428571, 571428, 714285, 857142, 999999}},
    };
    for (const auto &row : rows) {
        std::vector<uint64_t> numbers;
        filmstrip_spread(row.first, row.last, row.count, &numbers);
        EXPECT_EQ(numbers, row.numbers) << row.first << " " << row.last;
    }
}

struct FilmstripFiles : TempDirTest {

    // An 8-bit luma frame of 1000 x 500: its left half black, its right white.
    std::string halves()
    {
        const uint32_t width = 1000, height = 500;
        fixture_t f = fixture_image(2048 + width * height, false, width, height, 6, 8, 0);
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = width / 2; x < width; x++)
                f.bytes[2048 + y * width + x] = 255;
        std::string path = dir + "/halves.dpx";
        FILE *file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        fwrite(f.bytes.data(), 1, f.bytes.size(), file);
        fclose(file);
        return path;
    }
};

const uint8_t *pixel(const thumbnail_t &t, int x, int y)
{
    return t.pixels + (size_t(y) * size_t(t.width) + size_t(x)) * 4;
}

TEST_F(FilmstripFiles, APictureIsReducedToTheFilmstripSide)
{
    thumbnail_t picture;
    filmstrip_make(halves().c_str(), &picture);
    ASSERT_EQ(picture.width, FILMSTRIP_SIDE);
    ASSERT_EQ(picture.height, FILMSTRIP_SIDE / 2);
    for (int y : {0, FILMSTRIP_SIDE / 2 - 1}) {
        EXPECT_EQ(pixel(picture, 0, y)[0], 0);
        EXPECT_EQ(pixel(picture, FILMSTRIP_SIDE / 2 - 1, y)[1], 0);
        EXPECT_EQ(pixel(picture, FILMSTRIP_SIDE / 2, y)[2], 255);
        EXPECT_EQ(pixel(picture, FILMSTRIP_SIDE - 1, y)[0], 255);
    }
    thumbnail_release(&picture);
}

TEST_F(FilmstripFiles, AFrameWithoutAHeaderIsBlue)
{
    ASSERT_EQ(system(("echo text > '" + dir + "/text.dpx' && mkfifo '" + dir + "/pipe.dpx'").c_str()), 0);
    for (const char *name : {"/text.dpx", "/pipe.dpx", "/gone.dpx"}) {
        thumbnail_t picture;
        filmstrip_make((dir + name).c_str(), &picture);
        ASSERT_NE(picture.pixels, nullptr) << name;
        const uint8_t blue[4] = {0, 0, 240, 255};
        EXPECT_EQ(memcmp(pixel(picture, picture.width - 1, picture.height - 1), blue, 4), 0) << name;
        thumbnail_release(&picture);
    }
}

// FFmpeg's small frames end before byte 2048: their pictures are shown as
// dpxquoseq and the inspector read them, not the blue fill.
TEST(Filmstrip, FramesWithoutIndustryHeaderGetTheirPicture)
{
    const char *path = DPXQ_TEST_DATA_DIR "/ffmpeg_8x8/f0001.dpx";
    thumbnail_t picture;
    filmstrip_make(path, &picture);
    EXPECT_TRUE(picture.converted);
    ASSERT_EQ(picture.width, 8);
    ASSERT_EQ(picture.height, 8);
    // RGB 8-bit from byte 1664, the top left pixel first.
    FILE *file = fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    uint8_t rgb[3];
    ASSERT_EQ(fseek(file, 1664, SEEK_SET), 0);
    ASSERT_EQ(fread(rgb, 1, 3, file), 3u);
    fclose(file);
    EXPECT_EQ(memcmp(pixel(picture, 0, 0), rgb, 3), 0);
    thumbnail_release(&picture);
}

// The pictures are jobs of the program's worker, collected in the order
// asked without the drawing thread ever waiting.
TEST_F(FilmstripFiles, TheWorkerMakesWhatItIsAskedFor)
{
    std::string  path = halves();
    worker_t    *worker = worker_open(nullptr);
    filmstrip_t *strip = filmstrip_start(worker);
    for (uint64_t id : {7, 8, 9})
        filmstrip_request(strip, id, path, false);
    std::vector<filmstrip_picture_t> pictures;
    for (int i = 0; i < 1000 && pictures.size() < 3; i++) {
        filmstrip_collect(strip, &pictures);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(pictures.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(pictures[i].id, 7 + i);
        EXPECT_EQ(pictures[i].thumbnail.width, FILMSTRIP_SIDE);
        thumbnail_release(&pictures[i].thumbnail);
    }
    EXPECT_TRUE(strip->jobs.empty());
    // Stopped with work still asked for: nothing is left behind (the
    // sanitizers' leak check).
    for (uint64_t id = 0; id < 20; id++)
        filmstrip_request(strip, id, path, id % 2 == 0);
    filmstrip_stop(strip);
    worker_close(worker);
}

// While the worker is held by another job every picture waits in its queue:
// a sequence scrolled away takes its waiting jobs with it, also the latest
// one of the pointer, and a newer latest job supersedes the queued one;
// the others are made, in the order asked. Stopping the filmstrip with a
// picture under way returns before that picture is made.
TEST_F(FilmstripFiles, QueuedJobsAreDroppedOrSuperseded)
{
    const std::string path = halves();
    worker_t         *worker = worker_open(nullptr);
    filmstrip_t      *strip = filmstrip_start(worker);
    gate_t           *gate = gate_hold(worker);
    for (uint64_t sequence : {1, 2, 1, 3})
        for (uint64_t slot : {0, 1})
            filmstrip_request(strip, sequence << 40 | slot, path, false);
    filmstrip_request(strip, uint64_t(1) << 40 | 8, path, true);
    filmstrip_drop(strip, uint64_t(1) << 40, (uint64_t(2) << 40) - 1);
    filmstrip_request(strip, uint64_t(2) << 40 | 8 | 1, path, true);
    filmstrip_request(strip, uint64_t(2) << 40 | 8 | 2, path, true); // the pointer moved on
    const std::vector<uint64_t> made = {uint64_t(2) << 40, uint64_t(2) << 40 | 1, uint64_t(3) << 40,
                                        uint64_t(3) << 40 | 1, uint64_t(2) << 40 | 8 | 2};

    gate_open(gate);
    std::vector<filmstrip_picture_t> pictures;
    for (int i = 0; i < 1000 && pictures.size() < made.size(); i++) {
        filmstrip_collect(strip, &pictures);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<uint64_t> ids;
    for (filmstrip_picture_t &picture : pictures) {
        ids.push_back(picture.id);
        thumbnail_release(&picture.thumbnail);
    }
    EXPECT_EQ(ids, made);
    EXPECT_TRUE(gate_opened_in_time(worker, gate));
    worker_release(worker, &gate->job);

    // Held again, with a picture asked for behind the gate: the stop cannot
    // have waited for it, as the gate opens only after it returned.
    gate = gate_hold(worker);
    filmstrip_request(strip, 1, path, false);
    filmstrip_stop(strip);
    gate_open(gate);
    EXPECT_TRUE(gate_opened_in_time(worker, gate));
    worker_release(worker, &gate->job);
    worker_close(worker);
}

// Uses frame by frame (each inner list one frame) and what each frame's end
// releases, with a bound of two.
TEST(Filmstrip, TheCacheReleasesTheLeastRecentlyUsedBeyondItsBound)
{
    const struct {
        const char                      *name;
        std::vector<std::vector<size_t>> frames;
        std::vector<std::vector<size_t>> released;
    } rows[] = {
        {"one a frame", {{1}, {2}, {3}, {4}}, {{}, {}, {1}, {2}}},
        {"used again, kept longer", {{1}, {2}, {1}, {3}}, {{}, {}, {}, {2}}},
        {"more on screen than the bound", {{1, 2, 3, 4}, {1, 2, 3, 4}, {5, 1}}, {{}, {}, {2, 3, 4}}},
        {"the same sequence twice in a frame", {{1, 1}, {2, 2}, {3}}, {{}, {}, {1}}},
    };
    for (const auto &row : rows) {
        filmstrip_cache_t cache;
        for (size_t f = 0; f < row.frames.size(); f++) {
            for (size_t sequence : row.frames[f])
                filmstrip_cache_use(&cache, sequence);
            std::vector<size_t> released;
            filmstrip_cache_end_frame(&cache, 2, &released);
            std::sort(released.begin(), released.end());
            EXPECT_EQ(released, row.released[f]) << row.name << ", frame " << f;
        }
    }
}

// Scrolling once through 10,000 sequences, a few on screen at a time: the
// cache never holds more than its bound, a sequence on screen is never
// released, and each one scrolled away is released once.
TEST(Filmstrip, ScrollingThroughThousandsOfSequencesKeepsTheBound)
{
    const size_t      sequences = 10000, shown = 6;
    filmstrip_cache_t cache;
    std::set<size_t>  released_once;
    for (size_t top = 0; top + shown <= sequences; top++) {
        for (size_t i = top; i < top + shown; i++)
            filmstrip_cache_use(&cache, i);
        std::vector<size_t> released;
        filmstrip_cache_end_frame(&cache, FILMSTRIP_KEPT, &released);
        ASSERT_LE(cache.entries.size(), size_t(FILMSTRIP_KEPT)) << top;
        for (size_t sequence : released) {
            ASSERT_TRUE(sequence < top) << sequence << " released while on screen at " << top;
            ASSERT_TRUE(released_once.insert(sequence).second) << sequence << " released twice";
        }
    }
    EXPECT_EQ(released_once.size(), sequences - FILMSTRIP_KEPT);
}

} // namespace
