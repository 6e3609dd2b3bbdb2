// The frame loader: how much it reads for each need, FFmpeg's short frames,
// the user-data extent, the file's identity, and what is never opened.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_fixture.h"
#include "dpx_frame.h"
#include "temp_dir_test.h"

namespace {

class DpxFrameTest : public TempDirTest {
protected:
    // Writes bytes as they stand to dir/name and returns that path.
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = dir + "/" + name;
        FILE *file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return path;
    }
};

// A frame with user_bytes of user data behind the identification, of which
// the file holds in_file.
std::vector<uint8_t> with_user_data(uint32_t user_bytes, uint32_t in_file)
{
    fixture_t f = fixture_typical(false);
    // Offset 32 is the user-defined header length, which counts the 32-byte identification, so
    // 5000 user bytes are declared as 5032.
    fixture_put_u32(&f, 32, 32 + user_bytes);
    // Cutting to the 2048-byte header drops whatever the typical fixture holds after it.
    f.bytes.resize(2048);
    // 32 identification bytes and in_file data bytes follow, all 'u': with_user_data(5000, 100) is
    // a 2180-byte file.
    f.bytes.resize(2080 + in_file, 'u');
    return f.bytes;
}

TEST_F(DpxFrameTest, EachNeedReadsAsMuchAsItSays)
{
    const std::string path = write("frame.dpx", with_user_data(5000, 5000));
    // The bound caps user bytes for DPX_FRAME_USER_DATA (1000 loads 2048 + 1000) and the whole
    // buffer for DPX_FRAME_WHOLE (3000 loads 3000, 952 of them user data); DPX_FRAME_HEADER loads
    // header and identification, 2080 bytes, with bound 0.
    const struct {
        const char      *name;
        dpx_frame_need_t need;
        uint64_t         bound;
        size_t           length;
        uint64_t         user_loaded;
    } rows[] = {
        {"header", DPX_FRAME_HEADER, 0, 2080, 32},
        {"user data", DPX_FRAME_USER_DATA, 1 << 20, 2048 + 5032, 5032},
        {"user data, bounded", DPX_FRAME_USER_DATA, 1000, 2048 + 1000, 1000},
        {"whole", DPX_FRAME_WHOLE, 1 << 20, 2048 + 5032, 5032},
        {"whole, bounded", DPX_FRAME_WHOLE, 3000, 3000, 3000 - 2048},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        dpx_frame_t frame;
        EXPECT_TRUE(dpx_frame_load(path.c_str(), row.need, row.bound, &frame));
        EXPECT_EQ(frame.length, row.length);
        EXPECT_EQ(frame.user_offset, 2048u);
        EXPECT_EQ(frame.user_declared, 5032u);
        EXPECT_EQ(frame.user_in_file, 5032u);
        EXPECT_EQ(frame.user_loaded, row.user_loaded);
        // The header points into the bytes as they are now.
        ASSERT_NE(frame.header.user_defined_data.data, nullptr);
        // Even after the 2080-byte header load the data pointer sits at 2080, the end of the
        // buffer.
        EXPECT_EQ(frame.header.user_defined_data.data, frame.buffer + 2080);
        EXPECT_EQ(frame.header.user_defined_data.user_identification[0], 'u');
        EXPECT_EQ(frame.header.image_information.pixels_per_line, 4u);
        dpx_frame_release(&frame);
        EXPECT_EQ(frame.buffer, nullptr);
        EXPECT_FALSE(frame.valid);
    }

    // A file that ends inside its user data: what it holds is counted.
    dpx_frame_t frame;
    EXPECT_TRUE(dpx_frame_load(write("cut.dpx", with_user_data(5000, 100)).c_str(), DPX_FRAME_USER_DATA, 1 << 20, &frame));
    EXPECT_EQ(frame.user_declared, 5032u);
    // 132 is the 32-byte identification plus the 100 bytes the file holds; the buffer ends with
    // the file at 2180.
    EXPECT_EQ(frame.user_in_file, 132u);
    EXPECT_EQ(frame.user_loaded, 132u);
    EXPECT_EQ(frame.length, 2180u);
    dpx_frame_release(&frame);
}

// FFmpeg's small frames, and what is not a frame: the file's identity comes
// with the bytes, and nothing but a regular file is opened.
TEST_F(DpxFrameTest, ShortFramesIdentityAndWhatIsNotRead)
{
    dpx_frame_t frame;
    // This FFmpeg frame is 1856 bytes, shorter than a 2048-byte header, yet a header load succeeds
    // and decodes the width.
    const char *ffmpeg = DPXQ_TEST_DATA_DIR "/ffmpeg_8x8/f0002.dpx";
    EXPECT_TRUE(dpx_frame_load(ffmpeg, DPX_FRAME_HEADER, 0, &frame));
    struct stat st;
    ASSERT_EQ(stat(ffmpeg, &st), 0);
    EXPECT_EQ(frame.length, 1856u);
    EXPECT_EQ(frame.header.image_information.pixels_per_line, 8u);
    // Identity holds what stat reports for the same path: device, inode, size and nanosecond
    // modification time.
    EXPECT_EQ(frame.identity.device, uint64_t(st.st_dev));
    EXPECT_EQ(frame.identity.inode, uint64_t(st.st_ino));
    EXPECT_EQ(frame.identity.size, 1856u);
    EXPECT_EQ(frame.identity.mtime_sec, int64_t(st.st_mtim.tv_sec));
    EXPECT_EQ(frame.identity.mtime_nsec, int64_t(st.st_mtim.tv_nsec));
    EXPECT_EQ(frame.user_declared, 0u);
    dpx_frame_release(&frame);

    // By directory and name.
    const int dir_fd = open(DPXQ_TEST_DATA_DIR "/ffmpeg_8x8", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    EXPECT_TRUE(dpx_frame_load_at(dir_fd, "f0003.dpx", DPX_FRAME_HEADER, 0, &frame));
    dpx_frame_release(&frame);
    close(dir_fd);

    const std::vector<uint8_t> text = {'t', 'e', 'x', 't'};
    write("text.dpx", text);
    // A FIFO with no writer, which a blocking open would wait on forever.
    ASSERT_EQ(mkfifo((dir + "/pipe.dpx").c_str(), 0600), 0);
    // found and regular describe the path: the four-byte text file is regular but no frame, so
    // error stays 0; the FIFO and the directory exist but are not regular; only the missing name
    // reports ENOENT.
    const struct {
        const char *name;
        bool        found, regular;
        int         error;
    } rows[] = {
        {"text.dpx", true, true, 0},
        {"pipe.dpx", true, false, 0},
        {".", true, false, 0},
        {"gone.dpx", false, false, ENOENT},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(dpx_frame_load((dir + "/" + row.name).c_str(), DPX_FRAME_WHOLE, 1 << 20, &frame));
        EXPECT_EQ(frame.found, row.found);
        EXPECT_EQ(frame.regular, row.regular);
        EXPECT_FALSE(frame.replaced);
        EXPECT_EQ(frame.error, row.error);
        // A failed load leaves the header and user extent zeroed, and release is still called on
        // it.
        EXPECT_EQ(frame.header.image_information.pixels_per_line, 0u);
        EXPECT_EQ(frame.user_declared, 0u);
        dpx_frame_release(&frame);
    }
}

} // namespace
