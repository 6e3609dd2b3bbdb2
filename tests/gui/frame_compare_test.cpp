// Compare in the folder window: the header fields that differ between two
// frames, with the inspector's labels and values, and the fields that count
// frames told apart; the headers read from files on a worker.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "frame_compare.h"

namespace {

// Waits up to 10 seconds for the worker: a fault fails instead of hanging.
bool ready_soon(const frame_compare_t *compare)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!frame_compare_ready(compare)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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

TEST(FrameCompare, HeadersAreReadOnAWorker)
{
    char dir[] = "/tmp/frame_compare_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string good = std::string(dir) + "/good.dpx", text = std::string(dir) + "/text.dpx";
    fixture_t   f = fixture_typical(false);
    FILE       *file = fopen(good.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(f.bytes.data(), 1, f.bytes.size(), file);
    fclose(file);
    file = fopen(text.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("text\n", file);
    fclose(file);

    frame_compare_t *compare = frame_compare_start(good, text, nullptr);
    ASSERT_TRUE(ready_soon(compare));
    EXPECT_TRUE(compare->side[0].valid);
    EXPECT_EQ(compare->side[0].header.image_information.pixels_per_line, 4u);
    EXPECT_FALSE(compare->side[1].valid);
    frame_compare_free(compare);
    remove(good.c_str());
    remove(text.c_str());
    remove(dir);
}

// FFmpeg's small frames end before byte 2048, their film and television
// headers left out: Compare reads them as dpxquoseq and the inspector do,
// and the pixels where film fields would be are no field values: two frames
// that differ there have equal headers.
TEST(FrameCompare, FramesWithoutIndustryHeaderAreRead)
{
    const std::string first = DPXQ_TEST_DATA_DIR "/ffmpeg_8x8/f0001.dpx";
    std::vector<uint8_t> bytes(1856);
    FILE *file = fopen(first.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
    bytes[1712] ^= 0xFF; // pixels where the frame position would be
    bytes[1724] ^= 0xFF; // and the frame rate
    char dir[] = "/tmp/frame_compare_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string changed = std::string(dir) + "/f0002.dpx";
    file = fopen(changed.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);

    frame_compare_t *compare = frame_compare_start(first, changed, nullptr);
    ASSERT_TRUE(ready_soon(compare));
    for (const frame_compare_side_t &side : compare->side) {
        EXPECT_TRUE(side.valid) << side.path;
        EXPECT_EQ(side.header.image_information.pixels_per_line, 8u);
        EXPECT_EQ(side.header.file_information.offset_to_image_data, 1664u);
    }
    std::vector<frame_compare_row_t> rows;
    frame_compare_rows(&compare->side[0].header, &compare->side[1].header, &rows);
    for (const frame_compare_row_t &row : rows)
        ADD_FAILURE() << row.label << ": " << row.a << " / " << row.b;
    frame_compare_free(compare);
    remove(changed.c_str());
    remove(dir);
}

} // namespace
