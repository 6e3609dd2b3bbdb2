// Compare in the folder window: the header fields that differ between two
// frames, with the inspector's labels and values, and the fields that count
// frames told apart; the headers read from files as jobs of a worker, a
// newer pair superseding the one asked for before.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "frame_compare.h"
#include "temp_dir_test.h"
#include "worker.h"
#include "worker_gate.h"

namespace {

// The worker's wake calls, counted for the waits below.
std::mutex              wake_lock;
std::condition_variable wake_signal;
int                     wakes;

void wake()
{
    std::lock_guard<std::mutex> hold(wake_lock);
    wakes++;
    wake_signal.notify_all();
}

class FrameCompareRead : public TempDirTest {
protected:
    worker_t       *worker = nullptr;
    frame_compare_t compare;

    void SetUp() override
    {
        TempDirTest::SetUp();
        worker = worker_open(wake);
        ASSERT_NE(worker, nullptr);
    }

    void TearDown() override
    {
        frame_compare_clear(worker, &compare);
        worker_close(worker);
        TempDirTest::TearDown();
    }

    std::string write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = dir + "/" + name;
        FILE             *file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
        return path;
    }

    // Steps compare as each frame of the window does, sleeping between the
    // worker's wake calls, for 10 seconds at most: true once a step took
    // a result.
    bool take_soon()
    {
        const auto                   end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::unique_lock<std::mutex> hold(wake_lock);
        for (;;) {
            const int seen = wakes;
            hold.unlock();
            const bool taken = frame_compare_step(worker, &compare);
            hold.lock();
            if (taken)
                return true;
            if (!wake_signal.wait_until(hold, end, [seen] { return wakes != seen; }))
                return false;
        }
    }
};

struct decoded_t {
    fixture_t  bytes;
    DPX_HEADER header;
};

void decode(decoded_t *d)
{
    DPX_HEADER_READ_INFO info;
    ASSERT_EQ(dpx_io_header_read(d->bytes.bytes.data(), d->bytes.bytes.size(), &d->header, &info), 0);
}

TEST(FrameCompare, FieldsThatCountFramesAreToldApart)
{
    decoded_t a{fixture_typical(false), {}}, b{fixture_typical(false), {}};
    fixture_put_u32(&b.bytes, 1920, 0x01020305);         // time code
    fixture_put_text(&b.bytes, 36, "frame.0002.dpx", 100); // file name
    fixture_put_text(&b.bytes, 136, "2026:12:16:10:00:01Z", 24);
    decode(&a);
    decode(&b);
    std::vector<frame_compare_row_t> rows;
    EXPECT_TRUE(frame_compare_rows(&a.header, &b.header, &rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Image filename");
    EXPECT_EQ(rows[0].a, "frame.0001.dpx");
    EXPECT_EQ(rows[0].b, "frame.0002.dpx");
    EXPECT_EQ(rows[2].label, "SMPTE time code");

    // A frame like another: nothing differs.
    EXPECT_TRUE(frame_compare_rows(&a.header, &a.header, &rows));
    EXPECT_TRUE(rows.empty());
}

TEST(FrameCompare, OtherFieldsAreListedWithTheInspectorsValues)
{
    decoded_t a{fixture_typical(false), {}}, b{fixture_typical(true), {}};
    fixture_put_u8(&b.bytes, 780 + 23, 12);   // bit depth
    fixture_put_u32(&b.bytes, 1920, 0x01020305); // and the time code
    decode(&a);
    decode(&b);
    std::vector<frame_compare_row_t> rows;
    EXPECT_FALSE(frame_compare_rows(&a.header, &b.header, &rows));
    std::vector<std::string> labels;
    for (const frame_compare_row_t &row : rows)
        labels.push_back(row.label);
    // The byte order shows in the magic number; the element's field names it.
    EXPECT_EQ(labels, (std::vector<std::string>{"Magic number (SDPX ASCII)", "Image element 1: Bit depth",
                                                "SMPTE time code"}));
    EXPECT_EQ(rows[0].a, "0x53445058");
    EXPECT_EQ(rows[1].a, "10");
    EXPECT_EQ(rows[1].b, "12");
    EXPECT_FALSE(rows[1].counts_frames);
    EXPECT_TRUE(rows[2].counts_frames);
}

TEST_F(FrameCompareRead, HeadersAreReadOnAWorker)
{
    const std::string good = write("good.dpx", fixture_typical(false).bytes);
    const std::string text = write("text.dpx", std::vector<uint8_t>{'t', 'e', 'x', 't', '\n'});

    ASSERT_TRUE(frame_compare_request(worker, &compare, good, text));
    EXPECT_FALSE(compare.ready);
    ASSERT_TRUE(take_soon());
    ASSERT_TRUE(compare.ready);
    EXPECT_TRUE(compare.side[0].valid);
    EXPECT_EQ(compare.side[0].header.image_information.pixels_per_line, 4u);
    EXPECT_FALSE(compare.side[1].valid);
    EXPECT_TRUE(compare.rows.empty());
    EXPECT_FALSE(frame_compare_step(worker, &compare)); // taken once
}

// The user changes A or B twice in quick succession: only the second pair
// is ever shown, whether the first read was still queued, running or done.
TEST_F(FrameCompareRead, ANewerPairSupersedesTheOneBefore)
{
    fixture_t wide = fixture_typical(false);
    fixture_put_u32(&wide, 772, 6); // pixels per line
    const std::string first = write("first.dpx", fixture_typical(false).bytes);
    const std::string text = write("text.dpx", std::vector<uint8_t>{'t', 'e', 'x', 't', '\n'});
    const std::string second = write("second.dpx", wide.bytes);
    auto expect_second_pair = [&] {
        EXPECT_EQ(compare.side[0].path, first);
        EXPECT_EQ(compare.side[1].path, second);
        EXPECT_TRUE(compare.side[0].valid && compare.side[1].valid);
        ASSERT_EQ(compare.rows.size(), 1u);
        EXPECT_EQ(compare.rows[0].label, "Pixels per line");
        EXPECT_EQ(compare.rows[0].b, "6");
    };

    // The first read may run or end before the second is asked for.
    ASSERT_TRUE(frame_compare_request(worker, &compare, first, text));
    ASSERT_TRUE(frame_compare_request(worker, &compare, first, second));
    ASSERT_TRUE(take_soon());
    expect_second_pair();

    // The first read is still queued behind another job when superseded.
    gate_t *gate = new gate_t();
    gate->job.run = gate_run;
    gate->job.discard = [](worker_job_t *job) { delete reinterpret_cast<gate_t *>(job); };
    worker_submit(worker, &gate->job);
    ASSERT_TRUE(frame_compare_request(worker, &compare, first, text));
    ASSERT_TRUE(frame_compare_request(worker, &compare, first, second));
    EXPECT_FALSE(compare.ready);
    gate_open(gate);
    ASSERT_TRUE(take_soon());
    expect_second_pair();
    EXPECT_FALSE(frame_compare_step(worker, &compare)); // nothing of the first pair comes after
    worker_release(worker, &gate->job);
}

// FFmpeg's small frames end before byte 2048, their film and television
// headers left out: Compare reads them as dpxquoseq and the inspector do,
// and the pixels where film fields would be are no field values: two frames
// that differ there have equal headers.
TEST_F(FrameCompareRead, FramesWithoutIndustryHeaderAreRead)
{
    const std::string first = DPXQ_TEST_DATA_DIR "/ffmpeg_8x8/f0001.dpx";
    std::vector<uint8_t> bytes(1856);
    FILE *file = fopen(first.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
    bytes[1712] ^= 0xFF; // pixels where the frame position would be
    bytes[1724] ^= 0xFF; // and the frame rate
    const std::string changed = write("f0002.dpx", bytes);

    ASSERT_TRUE(frame_compare_request(worker, &compare, first, changed));
    ASSERT_TRUE(take_soon());
    for (const frame_compare_side_t &side : compare.side) {
        EXPECT_TRUE(side.valid) << side.path;
        EXPECT_EQ(side.header.image_information.pixels_per_line, 8u);
        EXPECT_EQ(side.header.file_information.offset_to_image_data, 1664u);
    }
    for (const frame_compare_row_t &row : compare.rows)
        ADD_FAILURE() << row.label << ": " << row.a << " / " << row.b;
}

} // namespace
