// dpxquocui run as a child process: the banner, the framing of each file,
// files that give no report, the load limit, several paths in one run, and
// the samples written by independent tools.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "process_run.h"

namespace fs = std::filesystem;

namespace {

const std::string RULE_114 = std::string(114, '=') + "\n";

// Every file the tests hand to the program, made once per test program in a
// private temporary directory.
class CuiTest : public testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        std::string pattern = testing::TempDir() + "dpxquocui_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
        write("valid_be.dpx", fixture_typical(false).bytes);
        write("valid_le.dpx", fixture_typical(true).bytes);
        write("empty.dpx", {});
        std::vector<uint8_t> bytes = fixture_typical(false).bytes;
        bytes.resize(2047);
        write("short.dpx", bytes);
        write("text.dpx", std::vector<uint8_t>(4096, 'x'));
        fs::create_directory(dir + "folder.dpx");
    }

    static void TearDownTestSuite() { fs::remove_all(dir); }

    static void write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }

    static process_result_t run(const std::vector<std::string> &paths, bool merge = false)
    {
        std::vector<std::string> args{DPXQUOCUI};
        args.insert(args.end(), paths.begin(), paths.end());
        return process_run(args, merge);
    }
};

std::string CuiTest::dir;

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string read_failed_block(const std::string &path)
{
    return RULE_114 + ">>>[" + path + "] Read failed\n<<<[" + path + "]\n\n";
}

TEST_F(CuiTest, NoArgumentsPrintsTheBannerAndFails)
{
    process_result_t r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.back(), '\n');
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[12], "");
    for (size_t i = 1; i < 12; i++)
        EXPECT_EQ(lines[i].size(), 78u) << "line " << i + 1 << ": '" << lines[i] << "'";
    EXPECT_EQ(lines[1], std::string(78, '='));
    EXPECT_EQ(lines[2], " DPX Quorvelix (Version 0.4.1)" + std::string(48, ' '));
    EXPECT_EQ(lines[3], " A DPX header investigation tool for the professional video creation workflow ");
    EXPECT_EQ(lines[4], std::string(78, '-'));
    EXPECT_EQ(lines[7], std::string(78, ' '));
    EXPECT_EQ(lines[8], " Usage : dpxquocui [DPX file] ..." + std::string(45, ' '));
    EXPECT_EQ(lines[9], std::string(78, ' '));
    EXPECT_EQ(lines[11], std::string(78, '='));
    for (size_t i : {5, 6, 10}) // copyright, thanks, where to read more
        EXPECT_NE(lines[i].find_first_not_of(' '), std::string::npos) << "line " << i + 1;
}

// Files without a decodable header are framed with "Read failed" and count
// as done; a path that cannot be opened prints nothing on standard output
// and counts as failed.
TEST_F(CuiTest, FilesWithoutReport)
{
    struct {
        const char *name;
        bool        opens;
    } cases[] = {
        {"missing.dpx", false}, {"folder.dpx", true}, {"empty.dpx", true}, {"short.dpx", true}, {"text.dpx", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string      path = dir + c.name;
        process_result_t r = run({path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.opens ? read_failed_block(path) : "");
        EXPECT_EQ(r.err, "Analyzing: (1/1: " + path + ")\nFinished : (done=" + (c.opens ? "1" : "0") +
                             ", failed=" + (c.opens ? "0" : "1") + ")\n");
    }
}

// A valid file: its size, the report and the check, framed; both byte orders
// give the same report apart from the magic number line.
TEST_F(CuiTest, ValidFilesInBothByteOrders)
{
    std::string texts[2];
    for (int little = 0; little < 2; little++) {
        std::string      name = little ? "valid_le.dpx" : "valid_be.dpx";
        std::string      path = dir + name;
        process_result_t r = run({path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Analyzing: (1/1: " + path + ")\nFinished : (done=1, failed=0)\n");
        std::string head = RULE_114 + ">>>[" + path + "] Actual file byte size (2080 bytes)\n";
        std::string tail = "| Quality score  = 100.0% (44 passed, 0 failed)\n<<<[" + path + "]\n\n";
        ASSERT_GT(r.out.size(), head.size() + tail.size());
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_NE(r.out.find("\n[DPX Header Quality Checker]\n"), std::string::npos);
        for (const std::string &line : split_lines(r.out))
            if (line.find(name) == std::string::npos && line.find("Magic number") == std::string::npos)
                texts[little] += line + "\n";
    }
    EXPECT_EQ(texts[0], texts[1]);
}

// A file above 512 MiB is loaded up to 512 MiB, and that is the size that
// the report and the check see.
TEST_F(CuiTest, FileAboveLoadLimitShowsTheLimit)
{
    const uint32_t limit = 536870912;
    fixture_t      f = fixture_typical(false);
    fixture_put_u32(&f, 16, limit); // total image file size
    std::string path = dir + "huge.dpx";
    write("huge.dpx", f.bytes);
    ASSERT_EQ(truncate(path.c_str(), off_t(limit) + 4096), 0); // sparse: takes no disk space
    process_result_t r = run({path});
    fs::remove(path);
    EXPECT_NE(r.out.find(">>>[" + path + "] Actual file byte size (536870912 bytes)\n"), std::string::npos);
    EXPECT_NE(r.out.find("| + Passed : Total image file size "), std::string::npos);
}

TEST_F(CuiTest, SeveralPathsInOneRun)
{
    std::vector<std::string> names = {"valid_be.dpx", "missing.dpx", "empty.dpx", "valid_le.dpx",
                                      "folder.dpx",   "short.dpx",   "missing.dpx"};
    std::vector<std::string> paths;
    std::string              progress;
    for (size_t i = 0; i < names.size(); i++) {
        paths.push_back(dir + names[i]);
        progress += "Analyzing: (" + std::to_string(i + 1) + "/7: " + paths[i] + ")\n";
    }
    process_result_t r = run(paths);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, progress + "Finished : (done=5, failed=2)\n");

    // Standard output holds the blocks of the openable files, in order.
    std::string expected;
    for (const std::string &p : paths) {
        if (p.find("valid_") != std::string::npos)
            expected += run({p}).out;
        else if (p.find("missing") == std::string::npos)
            expected += read_failed_block(p);
    }
    EXPECT_EQ(r.out, expected);

    // With both streams in one file, every block is complete before the next
    // progress line: standard output is flushed after each file.
    process_result_t merged = run(paths, true);
    std::string      interleaved;
    size_t           block = 0;
    for (size_t i = 0; i < paths.size(); i++) {
        interleaved += "Analyzing: (" + std::to_string(i + 1) + "/7: " + paths[i] + ")\n";
        if (paths[i].find("missing") == std::string::npos) {
            size_t next = r.out.find(RULE_114, block + 1);
            interleaved += r.out.substr(block, next == std::string::npos ? std::string::npos : next - block);
            block = next;
        }
    }
    EXPECT_EQ(merged.out, interleaved + "Finished : (done=5, failed=2)\n");
}

// Samples from independent writers: each decodes, and the report shows the
// size, byte order and first element that each writer was asked for.
TEST(CuiSamplesTest, ReportShowsWhatEachWriterWasAskedFor)
{
    struct {
        const char *name;
        int         descriptor, bit_depth, packing;
        bool        big_endian;
    } samples[] = {
        {"imagemagick_rgb8_be.dpx", 50, 8, 0, true},      {"imagemagick_rgb10_be.dpx", 50, 10, 1, true},
        {"imagemagick_rgb16_be.dpx", 50, 16, 0, true},    {"imagemagick_red_rgb10_be.dpx", 50, 10, 1, true},
        {"imagemagick_gray8_be.dpx", 6, 8, 0, true},      {"graphicsmagick_rgb10_be.dpx", 50, 10, 1, true},
        {"graphicsmagick_rgb12_be.dpx", 50, 12, 1, true}, {"graphicsmagick_rgb12_le.dpx", 50, 12, 1, false},
        {"ffmpeg_rgb8_le.dpx", 50, 8, 0, false},          {"ffmpeg_rgb10_le.dpx", 50, 10, 1, false},
        {"ffmpeg_rgb16_le.dpx", 50, 16, 0, false},        {"ffmpeg_rgb16_be.dpx", 50, 16, 0, true},
        {"openimageio_rgb8_le.dpx", 50, 8, 1, false},     {"openimageio_rgb12_be.dpx", 50, 12, 0, true},
        {"openimageio_rgb16_le.dpx", 50, 16, 1, false},
    };
    for (auto &s : samples) {
        SCOPED_TRACE(s.name);
        std::string      path = std::string(DPXQ_SAMPLES_DIR) + "/" + s.name;
        process_result_t r = process_run({DPXQUOCUI, path});
        EXPECT_EQ(r.err, "Analyzing: (1/1: " + path + ")\nFinished : (done=1, failed=0)\n");
        std::string size = std::to_string(fs::file_size(path));
        EXPECT_NE(r.out.find("] Actual file byte size (" + size + " bytes)\n"), std::string::npos);
        EXPECT_NE(r.out.find(s.big_endian ? "= 0x53445058 (SDPX) '" : "= 0x58504453 (XPDS) '"), std::string::npos);
        // The first element block comes first, so the first match is its line.
        auto element_line = [&](const char *label) {
            size_t at = r.out.find(std::string("| | ") + label);
            return at == std::string::npos ? "" : r.out.substr(at + 46, r.out.find('\n', at) - at - 46);
        };
        EXPECT_EQ(element_line("Descriptor "), std::to_string(s.descriptor) + " '" +
                                                   (s.descriptor == 50 ? "R, G, B" : "Luma (Y)") + "'")
            << "the descriptor";
        EXPECT_EQ(element_line("Bit depth "), std::to_string(s.bit_depth));
        EXPECT_EQ(element_line("Packing ").substr(0, 2), std::to_string(s.packing) + " ");
        EXPECT_NE(r.out.find("\n[DPX Header Quality Checker]\n"), std::string::npos);
    }
}

} // namespace
