// dpxquocui run as a child process: the banner, the framing of each file,
// files that give no report, big files, several paths in one run, the
// samples written by independent tools, and the partial load of regular
// files against a whole read through a pipe.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dpx_fixture.h"
#include "process_run.h"
#include "temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

const std::string RULE_114 = std::string(114, '=') + "\n";

// The typical header with user_length bytes of user-defined data declared,
// in a file of size bytes whose bytes behind the header count up.
fixture_t with_user_data(bool little_endian, uint32_t user_length, size_t size, uint32_t offset_to_data)
{
    fixture_t f = fixture_typical(little_endian);
    f.bytes.resize(size);
    for (size_t i = 2048; i < size; i++)
        f.bytes[i] = uint8_t(i * 7);
    fixture_put_u32(&f, 16, uint32_t(size));
    fixture_put_u32(&f, 32, user_length);
    fixture_put_u32(&f, 780 + 28, offset_to_data);
    return f;
}

// Every file the tests hand to the program, made once per test program in a
// private temporary directory.
class CuiTest : public testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        dir = temp_dir_make();
        ASSERT_FALSE(dir.empty());
        dir += "/";
        write("valid_be.dpx", fixture_typical(false).bytes);
        write("valid_le.dpx", fixture_typical(true).bytes);
        write("empty.dpx", {});
        std::vector<uint8_t> bytes = fixture_typical(false).bytes;
        bytes.resize(2047);
        write("short.dpx", bytes);
        write("text.dpx", std::vector<uint8_t>(4096, 'x'));
        fs::create_directory(dir + "folder.dpx");
        write("user_100.dpx", with_user_data(false, 100, 2048 + 100 + 32, 2148).bytes);
        write("user_100_le.dpx", with_user_data(true, 100, 2048 + 100 + 32, 2148).bytes);
        write("user_8.dpx", with_user_data(false, 8, 2080 + 32, 2080).bytes);
        write("user_32.dpx", with_user_data(false, 32, 2080 + 32, 2080).bytes);
        write("user_undefined.dpx", with_user_data(false, 0xFFFFFFFF, 2048 + 32, 2048).bytes);
        write("user_cut.dpx", with_user_data(false, 1000, 2500, 3048).bytes);
        write("user_id_cut.dpx", with_user_data(false, 100, 2060, 2148).bytes);
        write("user_too_long.dpx", with_user_data(true, 0xFFFFFFFE, 3000, 2080).bytes);
    }

    static void TearDownTestSuite() { temp_dir_remove(dir); }

    static void write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }

    static std::string read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static process_result_t run(const std::vector<std::string> &paths, bool merge = false)
    {
        std::vector<std::string> args{DPXQUOCUI};
        args.insert(args.end(), paths.begin(), paths.end());
        return process_run(args, merge);
    }
};

std::string CuiTest::dir;

std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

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

// The lines of standard error.
std::string progress(int i, int n, const std::string &shown)
{
    return "Analyzing: (" + std::to_string(i) + "/" + std::to_string(n) + ": " + shown + ")\n";
}

std::string why(const std::string &shown, int error)
{
    return "dpxquocui: " + shown + ": " + strerror(error) + "\n";
}

std::string finished(int done, int failed)
{
    return "Finished : (done=" + std::to_string(done) + ", failed=" + std::to_string(failed) + ")\n";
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
    for (size_t i : {5, 6}) // copyright, thanks
        EXPECT_NE(lines[i].find_first_not_of(' '), std::string::npos) << "line " << i + 1;
    EXPECT_NE(lines[10].find("man dpxquocui"), std::string::npos) << "the installed documentation";
}

// --help and --version are options until a "--", which only ends them;
// every other argument is a path, one that begins with '-' included.
TEST_F(CuiTest, HelpVersionAndPathsAfterDashDash)
{
    process_result_t help = run({"--help"}), version = run({"text.dpx", "--version"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: dpxquocui [--] FILE...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "dpxquocui (DPX Quorvelix) 0.4.1\n");
    EXPECT_EQ(version.err, "");

    write("--help", std::vector<uint8_t>(4096, 'x'));
    std::string home = fs::current_path();
    fs::current_path(dir);
    process_result_t file = run({"--", "--help", "-x", "--"}), alone = run({"--"});
    fs::current_path(home);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out, read_failed_block("--help"));
    EXPECT_EQ(file.err, progress(1, 3, "--help") + progress(2, 3, "-x") + why("-x", ENOENT) + progress(3, 3, "--") +
                            why("--", ENOENT) + finished(1, 2));
    EXPECT_EQ(alone.status, 1) << "no path: the banner";
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, run({}).err);
}

// Files without a decodable header are framed with "Read failed" and count
// as done.
TEST_F(CuiTest, FilesWithoutReport)
{
    for (const char *name : {"empty.dpx", "short.dpx", "text.dpx"}) {
        SCOPED_TRACE(name);
        std::string      path = dir + name;
        process_result_t r = run({path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, read_failed_block(path));
        EXPECT_EQ(r.err, progress(1, 1, path) + finished(1, 0));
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

// Only the header and the user-defined block of a regular file are read: the
// size line and the total-size rule see the real size, above the read limit
// and above 4 GiB. The files are sparse and take no disk space.
TEST_F(CuiTest, BigFilesKeepTheirRealSize)
{
    struct {
        uint64_t    size;
        uint32_t    total; // the header's total image file size
        const char *line;  // the total-size rule
    } cases[] = {
        {629145600, 629145600, "| + Passed : Total image file size "},  // 600 MiB, correct
        {4294969376, 2080, "| - Failed : Total image file size "},      // 4 GiB + 2080: equal in 32 bits only
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.size);
        fixture_t f = fixture_typical(false);
        fixture_put_u32(&f, 16, c.total);
        std::string path = dir + "big.dpx";
        write("big.dpx", f.bytes);
        ASSERT_EQ(truncate(path.c_str(), off_t(c.size)), 0);
        process_result_t r = run({path});
        fs::remove(path);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(">>>[" + path + "] Actual file byte size (" + std::to_string(c.size) + " bytes)\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find(c.line), std::string::npos);
    }
}

// AddressSanitizer reserves terabytes of address space: a sanitized program
// cannot start under a limit on it.
#if defined(__SANITIZE_ADDRESS__)
const unsigned long PIPE_ADDRESS_SPACE = 0;
#else
const unsigned long PIPE_ADDRESS_SPACE = 400000ul * 1024; // ulimit -v 400000
#endif

// Outputs that fail, hostile names, a pipe in little memory and paths that
// cannot be opened or read: what each run prints and how it ends.
TEST_F(CuiTest, ProcessCases)
{
    const std::string valid = dir + "valid_be.dpx", valid_le = dir + "valid_le.dpx", missing = dir + "missing.dpx";
    const std::string folder = dir + "folder.dpx", loop = dir + "loop.dpx";
    const std::string forged = dir + "ok.dpx\n>>>[evil.dpx] Read failed\n<<<[evil.dpx]";
    const std::string forged_shown = dir + "ok.dpx?>>>[evil.dpx] Read failed?<<<[evil.dpx]";
    const std::string escape = dir + "\x1b[31mr\xc3\xa9" "d.dpx", escape_shown = dir + "?[31mr\xc3\xa9" "d.dpx";
    const std::string sample = std::string(DPXQ_SAMPLES_DIR) + "/imagemagick_rgb10_be.dpx";
    write("ok.dpx\n>>>[evil.dpx] Read failed\n<<<[evil.dpx]", fixture_typical(false).bytes);
    fs::create_symlink("loop.dpx", loop);
    const std::string cannot = "dpxquocui: cannot write the report: ";

    process_options_t full, gone_ignored, gone, piped;
    full.output                     = "/dev/full";
    gone_ignored.output_reader_gone = true;
    gone_ignored.ignore_sigpipe     = true;
    gone.output_reader_gone         = true;
    piped.feed                      = true;
    piped.input                     = read(sample);
    piped.address_space             = PIPE_ADDRESS_SPACE;
    // Named rather than "{}" in the table: GCC 12 at -O3 takes the strings of
    // an empty braced member for uninitialised.
    const process_options_t plain;

    const struct {
        const char              *what;
        std::vector<std::string> paths;
        process_options_t        options;
        int                      status, signal;
        std::string              err, out; // out is not captured with a failing output
    } cases[] = {
        {"full device: a file not opened, then a report lost", {missing, valid, valid_le}, full, 2, 0,
         progress(1, 3, missing) + why(missing, ENOENT) + progress(2, 3, valid) + cannot + strerror(ENOSPC) + "\n" +
             finished(0, 2),
         ""},
        {"reader gone, SIGPIPE ignored", {valid, valid_le}, gone_ignored, 2, 0,
         progress(1, 2, valid) + cannot + strerror(EPIPE) + "\n" + finished(0, 1), ""},
        {"reader gone, SIGPIPE deadly", {valid, valid_le}, gone, -1, SIGPIPE, progress(1, 2, valid), ""},
        {"a name that forges report lines", {forged}, plain, 0, 0, progress(1, 1, forged_shown) + finished(1, 0),
         replace_all(run({valid}).out, valid, forged_shown)},
        {"a name with an escape character", {escape}, plain, 0, 0,
         progress(1, 1, escape_shown) + why(escape_shown, ENOENT) + finished(0, 1), ""},
        {"a small file through a pipe in little memory", {"/dev/stdin"}, piped, 0, 0,
         progress(1, 1, "/dev/stdin") + finished(1, 0), replace_all(run({sample}).out, sample, "/dev/stdin")},
        {"a directory", {folder}, plain, 0, 0, progress(1, 1, folder) + why(folder, EISDIR) + finished(1, 0),
         read_failed_block(folder)},
        {"a missing path", {missing}, plain, 0, 0, progress(1, 1, missing) + why(missing, ENOENT) + finished(0, 1), ""},
        {"a symbolic link loop", {loop}, plain, 0, 0, progress(1, 1, loop) + why(loop, ELOOP) + finished(0, 1), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{DPXQUOCUI};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        process_result_t r = process_run_with(args, c.options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
    }
    fs::remove(forged);
    fs::remove(loop);
}

// A file that exists but may not be read. Root reads every file, so then
// the program runs as an unprivileged user.
TEST_F(CuiTest, UnreadableFileSaysWhy)
{
    std::string path = dir + "locked.dpx";
    write("locked.dpx", fixture_typical(false).bytes);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    std::vector<std::string> args{DPXQUOCUI, path};
    if (geteuid() == 0) {
        // The user must reach the file and the program.
        ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
        args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        process_result_t probe = process_run(std::vector<std::string>(args.begin(), args.end() - 1));
        if (probe.status != 1) // dpxquocui without a path prints the banner and ends with 1
            GTEST_SKIP() << "cannot run dpxquocui as an unprivileged user with setpriv: " << probe.err;
    } else if (access(path.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "this user reads files whatever their permissions";
    }
    process_result_t r = process_run(args);
    chmod(dir.c_str(), 0700);
    fs::remove(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, progress(1, 1, path) + why(path, EACCES) + finished(0, 1));
}

TEST_F(CuiTest, SeveralPathsInOneRun)
{
    std::vector<std::string> names = {"valid_be.dpx", "missing.dpx", "empty.dpx", "valid_le.dpx",
                                      "folder.dpx",   "short.dpx",   "missing.dpx"};
    std::vector<std::string> paths;
    std::string              progress;
    auto reason = [](const std::string &path) {
        return path.find("missing") != std::string::npos  ? why(path, ENOENT)
               : path.find("folder") != std::string::npos ? why(path, EISDIR)
                                                          : "";
    };
    for (size_t i = 0; i < names.size(); i++) {
        paths.push_back(dir + names[i]);
        progress += ::progress(int(i) + 1, 7, paths[i]) + reason(paths[i]);
    }
    process_result_t r = run(paths);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, progress + finished(5, 2));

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
        interleaved += ::progress(int(i) + 1, 7, paths[i]) + reason(paths[i]);
        if (paths[i].find("missing") == std::string::npos) {
            size_t next = r.out.find(RULE_114, block + 1);
            interleaved += r.out.substr(block, next == std::string::npos ? std::string::npos : next - block);
            block = next;
        }
    }
    EXPECT_EQ(merged.out, interleaved + finished(5, 2));
}

// Of a regular file only the header and the user-defined block are read; a
// pipe is read whole. Everything printed must be the same both ways.
TEST_F(CuiTest, RegularFileAndPipePrintTheSame)
{
    std::vector<std::string> paths;
    for (const char *name : {"valid_be.dpx", "valid_le.dpx", "empty.dpx", "short.dpx", "text.dpx", "user_100.dpx",
                             "user_100_le.dpx", "user_8.dpx", "user_32.dpx", "user_undefined.dpx", "user_cut.dpx",
                             "user_id_cut.dpx", "user_too_long.dpx"})
        paths.push_back(dir + name);
    for (const fs::directory_entry &e : fs::directory_iterator(DPXQ_SAMPLES_DIR))
        if (e.path().extension() == ".dpx")
            paths.push_back(e.path().string());

    std::string all;
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        process_options_t piped;
        piped.feed  = true;
        piped.input = read(path);
        process_result_t regular = run({path}), pipe = process_run_with({DPXQUOCUI, "/dev/stdin"}, piped);
        EXPECT_EQ(pipe.status, 0);
        EXPECT_EQ(replace_all(pipe.err, "/dev/stdin", path), regular.err);
        std::string out = replace_all(pipe.out, "/dev/stdin", path);
        EXPECT_TRUE(out == regular.out) << "standard output differs at byte "
            << std::mismatch(out.begin(), out.end(), regular.out.begin(), regular.out.end()).first - out.begin();
        all += regular.out;
    }
    // Every case was seen: a cut user-data dump, a read failure for an
    // identification cut short.
    EXPECT_NE(all.find("| User defined data                         = 968 bytes\n"), std::string::npos);
    EXPECT_NE(all.find(">>>[" + dir + "user_id_cut.dpx] Read failed\n"), std::string::npos);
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
