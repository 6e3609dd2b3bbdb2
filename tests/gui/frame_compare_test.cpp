// Compare in the folder window: the header fields that differ between two
// frames, with the inspector's labels and values, and the fields that count
// frames told apart; the headers read from files on a worker.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "frame_compare.h"

namespace {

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
    while (!frame_compare_ready(compare))
        ;
    EXPECT_TRUE(compare->side[0].valid);
    EXPECT_EQ(compare->side[0].header.image_information.pixels_per_line, 4u);
    EXPECT_FALSE(compare->side[1].valid);
    frame_compare_free(compare);
    remove(good.c_str());
    remove(text.c_str());
    remove(dir);
}

} // namespace
