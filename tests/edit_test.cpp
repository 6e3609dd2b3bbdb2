// dpxquoedit as a child process: what it prints, its exit statuses and
// refusals, the sequence edits, manifests, undo, and SIGKILL at random
// moments followed by --undo or --resume.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process_run.h"
#include "temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

const char BE_SAMPLE[] = DPXQ_SAMPLES_DIR "/imagemagick_rgb8_be.dpx"; // creator 'https://imagemagick.org'
const char LE_SAMPLE[] = DPXQ_SAMPLES_DIR "/openimageio_rgb16_le.dpx";

// Reads the whole file as raw bytes. A missing or unreadable file yields an empty string, which
// the kill test relies on while it polls for a journal that may not exist yet.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so rewriting a frame with shorter bytes leaves nothing of the old content.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Reads four bytes most significant first, so bytes 00 00 59 68 give 0x00005968. The time-code
// checks use it only on frames copied from the big-endian sample.
uint32_t big_u32(const std::string &bytes, size_t offset)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++)
        v = v << 8 | uint8_t(bytes[offset + i]);
    return v;
}

// The text of a field up to its first NUL.
std::string text_at(const std::string &bytes, size_t offset, size_t width)
{
    const std::string field = bytes.substr(offset, width);
    // When the field holds no NUL, find gives npos and the whole width is returned.
    return field.substr(0, field.find('\0'));
}

// Each test works in its own temporary directory from TempDirTest, named by dir, and runs the
// editor as a separate process.
class Edit : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Points the editor's default state location into the temporary directory. Journals it
        // keeps on its own then land where the tests can check them: the dry run expects none, and
        // the refused edit expects an empty journals directory.
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    }

    process_result_t run(std::vector<std::string> args)
    {
        // The binary path goes first, so the vector becomes a full argument list.
        args.insert(args.begin(), DPXQUOEDIT);
        return process_run(args);
    }

    // Copies sample as name_NNNN.dpx for each number into sub (made).
    std::string sequence(const std::string &sub, const char *sample, std::initializer_list<int> numbers)
    {
        const std::string path = dir + "/" + sub;
        // create_directories also makes missing parents, as in "reels/be".
        fs::create_directories(path);
        const std::string bytes = read_file(sample);
        for (int n : numbers) {
            char name[32];
            // Four-digit zero padding gives names like f_0005.dpx, which the editor reports as the
            // pattern f_####.dpx.
            snprintf(name, sizeof(name), "/f_%04d.dpx", n);
            write_file(path + name, bytes);
        }
        return path;
    }

    // Every file under path with its bytes.
    std::vector<std::pair<std::string, std::string>> snapshot(const std::string &path)
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto &e : fs::recursive_directory_iterator(path))
            if (e.is_regular_file())
                files.push_back({e.path().string(), read_file(e.path().string())});
        // Sorting by path makes two snapshots comparable with ==, whatever order the directory
        // iterator returns.
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(Edit, DryRunPrintsTheChangesAndWritesNothing)
{
    const std::string reel   = sequence("reel", BE_SAMPLE, {1, 2, 3, 5});
    const auto        before = snapshot(dir);
    // The reel has a gap at 4, so the expected output compresses the numbers to "1-3, 5". Only
    // creator appears among the changes.
    process_result_t  r = run({"--dry-run", "--set", "creator=USA, Example Archive", "--set", "project_name=", reel});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, reel + "/f_####.dpx\n"
                     "  creator: 'https://imagemagick.org' -> 'USA, Example Archive': 4 frames: 1-3, 5\n"
                     "dry run: 4 frames would be written\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(snapshot(dir) == before);
    // A dry run must not even create the state directory.
    EXPECT_FALSE(fs::exists(dir + "/state"));
}

TEST_F(Edit, EditsBothByteOrdersAndUndoes)
{
    const std::string be = sequence("reels/be", BE_SAMPLE, {1, 2}), le = sequence("reels/le", LE_SAMPLE, {7});
    const auto        before = snapshot(dir + "/reels");
    // The analyser's report of the unedited frame, kept for the line-by-line comparison below.
    const std::string report = process_run({DPXQUOCUI, be + "/f_0001.dpx"}).out;
    const std::string journal = dir + "/edit.journal";
    process_result_t  r = run({"--journal", journal, "--set", "creator=Archive", "--set", "project_name=Reel 1", be, le});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("journal: " + journal + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote 3 frames"), std::string::npos) << r.out;
    for (const char *path : {"/reels/be/f_0002.dpx", "/reels/le/f_0007.dpx"}) {
        const std::string bytes = read_file(dir + path);
        // Creator is 100 bytes from offset 160 and project name 200 bytes from 260, in both byte
        // orders.
        EXPECT_EQ(text_at(bytes, 160, 100), "Archive");
        EXPECT_EQ(text_at(bytes, 260, 200), "Reel 1");
    }

    // The analyser's report differs only in the rows of the two fields:
    // their value lines and the hex dumps under them.
    const std::string edited = process_run({DPXQUOCUI, be + "/f_0001.dpx"}).out;
    std::vector<std::string> a, b;
    // Splits each report at newlines. A final line without a newline is dropped from both reports
    // alike.
    for (auto [text, lines] : {std::pair{&report, &a}, std::pair{&edited, &b}}) {
        size_t start = 0;
        for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
            lines->push_back(text->substr(start, end - start));
    }
    // Equal line counts let the lines be paired by index.
    ASSERT_EQ(a.size(), b.size());
    std::string row;
    for (size_t i = 0; i < a.size(); i++) {
        // A row header starts with "| " and a non-space character and holds " = ". Indented lines
        // after it, such as hex dumps, keep the last header in row, so a difference there is
        // charged to that field.
        if (a[i].compare(0, 2, "| ") == 0 && a[i].find(" = ") != std::string::npos && a[i][2] != ' ')
            row = a[i].substr(0, a[i].find(" = "));
        if (a[i] != b[i]) {
            EXPECT_TRUE(row.find("| Creator") == 0 || row.find("| Project name") == 0) << row << "\n" << a[i];
        }
    }

    r = run({"--undo", journal});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(snapshot(dir + "/reels") == before) << r.out;
    // A second undo of the same journal succeeds and changes nothing, counting every frame as
    // already restored.
    r = run({"--undo", journal});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("restored 0 frames, 3 already restored"), std::string::npos) << r.out;
}

TEST_F(Edit, ListsTheFields)
{
    process_result_t r = run({"--list-fields"});
    EXPECT_EQ(r.status, 0);
    // Each expected line is wrapped in newlines so it must match a whole output line: name, type,
    // width, offset and editability separated by tabs. The element offset is a formula in N.
    for (const char *line : {"\ncreator\ttext\t100\t160\teditable\n", "\nsmpte_time_code\ttime code\t4\t1920\teditable\n",
                             "\npixels_per_line\tu32\t4\t772\tnot editable: decides how the image data is read\n",
                             "\nelementN.description_of_image_element\ttext\t32\t780+72*(N-1)+40\teditable\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(Edit, RefusesAndWritesNothing)
{
    const std::string reel   = sequence("reel", BE_SAMPLE, {1, 2, 3});
    const std::string ffmpeg = dir + "/ffmpeg.dpx";
    // A frame whose image data begins at byte 1664, before the time-code offset 1920, used by the
    // row that expects "Not in this file".
    write_file(ffmpeg, read_file(DPXQ_SAMPLES_DIR "/ffmpeg_rgb8_le.dpx"));
    // Every row must exit with status 2, print exactly its message on stderr, and leave every file
    // under dir unchanged.
    const struct {
        std::vector<std::string> args;
        std::string              err;
    } rows[] = {
        {{"--set", "pixels_per_line=64", reel},
         "dpxquoedit: pixels_per_line decides where or how the image data is read and is never edited\n"},
        {{"--set", "creator=" + std::string(120, 'X'), reel},
         "dpxquoedit: creator: 'XXXXXXXXXXXXXXXXXXXX\u2026' is 120 bytes; the field holds 100\n"},
        {{"--set", "creator=caf\xc3\xa9", reel}, "dpxquoedit: creator: 'caf\xc3\xa9' is not printable ASCII\n"},
        {{"--set", "held_count=-2", reel}, "dpxquoedit: held_count: '-2' is not a whole number from 0 to 4294967295\n"},
        {{"--set", "smpte_time_code=10:00:00:60", reel},
         "dpxquoedit: smpte_time_code: '10:00:00:60' is not a time code HH:MM:SS:FF (HH:MM:SS;FF for drop-frame)\n"},
        {{"--timecode-from", "10:00:00:00", reel},
         "dpxquoedit: " + reel + "/f_####.dpx: the frame rate is not known: give --rate\ndpxquoedit: nothing was written\n"},
        {{"--set", "nosuch=1", reel}, "dpxquoedit: nosuch: no such field (--list-fields lists them)\n"},
        {{"--manifest", dir + "/none.md5", "--set", "creator=X", reel},
         "dpxquoedit: " + dir + "/none.md5: cannot read the manifest: No such file or directory\n"},
        {{"--manifest", reel + "/linked.md5", "--update-manifest", "--set", "creator=X", reel},
         "dpxquoedit: " + reel + "/linked.md5: has other hard links (2 names in all), which a new file would part; "
         "the manifest is not written there\ndpxquoedit: nothing was written\n"},
        {{"--set", "creator=X", dir + "/absent"},
         "dpxquoedit: " + dir + "/absent: cannot read: No such file or directory\ndpxquoedit: nothing was written\n"},
        {{"--set", "smpte_time_code=10:00:00:00", ffmpeg},
         "dpxquoedit: " + ffmpeg + ": smpte_time_code: Not in this file (image data starts at byte 1664)\n"
         "dpxquoedit: nothing was written\n"},
        {{reel}, "dpxquoedit: nothing to edit: give --set, --set-from or a sequence edit\n"
                 "Run with --help for more information.\n"},
    };
    // A manifest that is refused as a destination is refused before any
    // frame is written.
    ASSERT_EQ(system(("cd '" + reel + "' && md5sum f_000*.dpx > linked.md5 && ln linked.md5 '" + dir + "/link.md5'").c_str()), 0);
    // Taken after the manifest and its hard link exist, so every row is checked against that
    // state.
    const auto before = snapshot(dir);
    for (const auto &row : rows) {
        process_result_t r = run(row.args);
        EXPECT_EQ(r.status, 2) << row.args[1];
        EXPECT_EQ(r.err, row.err);
        EXPECT_TRUE(snapshot(dir) == before) << row.args[1];
    }

    // A read-only frame in the set: nothing written anywhere, unless the bad
    // frames are skipped.
    chmod((reel + "/f_0002.dpx").c_str(), 0444);
    process_result_t r = run({"--set", "creator=Archive", reel});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dpxquoedit: " + reel + "/f_0002.dpx: marked read-only\ndpxquoedit: nothing was written\n");
    EXPECT_TRUE(snapshot(dir) == before);
    // The refused edit leaves no journal behind.
    EXPECT_TRUE(fs::is_empty(dir + "/state/dpxquorvelix/journals"));
    // --skip-bad edits the other frames and exits 1 rather than 0. The expected change list names
    // only frames 1 and 3.
    r = run({"--skip-bad", "--set", "creator=Archive", reel});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("creator: 'https://imagemagick.org' -> 'Archive': 2 frames: 1, 3\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(text_at(read_file(reel + "/f_0003.dpx"), 160, 100), "Archive");
    EXPECT_EQ(text_at(read_file(reel + "/f_0002.dpx"), 160, 100), "https://imagemagick.org");
}

TEST_F(Edit, StampsTimeCodeAcrossADropFrameMinute)
{
    const std::string reel = sequence("reel", BE_SAMPLE, {1, 2, 3, 4, 6});
    // Fields can come from a TOML file's [set] table as well as from --set. shutter_angle is given
    // as a whole number and checked below as the float 180.0.
    write_file(dir + "/set.toml", "[set]\ncreator = \"Archive\"\nelement1.description_of_image_element = \"picture\"\n"
                                  "shutter_angle = 180\n");
    process_result_t r = run({"--timecode-from", "00:00:59;28", "--rate", "29.97", "--frame-position", "from-number",
                              "--sequence-length", "count", "--image-filename", "from-name", "--set-from",
                              dir + "/set.toml", reel});
    EXPECT_EQ(r.status, 0) << r.err;
    // From 00:00:59;28 at 29.97 drop-frame, frame 2 is ;29. Frame 3 is 00:01:00;02 because the
    // labels ;00 and ;01 are skipped at that minute. Frame 6 is ;05, since the count follows the
    // frame number across the gap at 5.
    EXPECT_NE(r.out.find("  smpte_time_code: -> '00:00:59;28' ... '00:01:00;05': 5 frames: 1-4, 6\n"),
              std::string::npos)
        << r.out;
    // The expected sequence length is 6, the span of numbers 1 to 6, though only five files exist.
    EXPECT_NE(r.out.find("  sequence_length: -> '6': 5 frames: 1-4, 6\n"), std::string::npos) << r.out;
    const struct {
        int      number;
        uint32_t time_code;
    } rows[] = {{1, 0x00005968}, {2, 0x00005969}, {3, 0x00010042}, {4, 0x00010043}, {6, 0x00010045}};
    for (const auto &row : rows) {
        char name[32];
        snprintf(name, sizeof(name), "f_%04d.dpx", row.number);
        const std::string bytes = read_file(reel + "/" + name);
        EXPECT_EQ(big_u32(bytes, 1920), row.time_code) << name;
        // With --frame-position from-number, offset 1712 must hold the file's own number, and 1716
        // must hold 6, the length printed above.
        EXPECT_EQ(big_u32(bytes, 1712), uint32_t(row.number)) << name;
        EXPECT_EQ(big_u32(bytes, 1716), 6u) << name;
        EXPECT_EQ(big_u32(bytes, 1728), 0x43340000u) << name; // 180.0f
        // --image-filename from-name puts each file's own name in the 100 bytes from offset 36.
        EXPECT_EQ(text_at(bytes, 36, 100), name);
        EXPECT_EQ(text_at(bytes, 160, 100), "Archive");
        // Element 1's description sits at 780+72*(1-1)+40 = 820, per the formula --list-fields
        // prints.
        EXPECT_EQ(text_at(bytes, 780 + 40, 32), "picture");
    }

    // Without --rate, the first frame's rate counts.
    ASSERT_EQ(run({"--set", "frame_rate_of_original=25", reel}).status, 0);
    r = run({"--timecode-from", "00:00:59:24", reel});
    EXPECT_EQ(r.status, 0) << r.err;
    // Indexed by number minus one; slot 4 stands for the absent frame 5 and is never read. At 25
    // fps from 00:00:59:24, frame 2 rolls over to 00:01:00:00, and frame 6 is five frames past the
    // start.
    const uint32_t at_25[] = {0x00005924, 0x00010000, 0x00010001, 0x00010002, 0, 0x00010004};
    for (int number : {1, 2, 3, 4, 6}) {
        char name[32];
        snprintf(name, sizeof(name), "/f_%04d.dpx", number);
        EXPECT_EQ(big_u32(read_file(reel + name), 1920), at_25[number - 1]) << name;
    }
}

TEST_F(Edit, VerifiesTheManifestBeforeAndUpdatesItAfter)
{
    const std::string reel = sequence("reel", LE_SAMPLE, {1, 2, 3});
    // Writes an md5sum manifest of the three frames, with names relative to the reel.
    ASSERT_EQ(system(("cd '" + reel + "' && md5sum f_000*.dpx > manifest.md5").c_str()), 0);
    const std::string manifest = reel + "/manifest.md5";
    process_result_t  r = run({"--manifest", manifest, "--update-manifest", "--set", "creator=Archive", reel});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("manifest updated: " + manifest), std::string::npos) << r.out;
    // md5sum -c confirms that the rewritten manifest matches the edited frames.
    EXPECT_EQ(system(("cd '" + reel + "' && md5sum --quiet -c manifest.md5").c_str()), 0);

    // A frame whose checksum already fails is refused: no new checksum
    // blesses damage.
    std::string damaged = read_file(reel + "/f_0002.dpx");
    // Flips the lowest bit of the last byte, damaging the frame without touching the header fields
    // being edited.
    damaged[damaged.size() - 1] ^= 1;
    write_file(reel + "/f_0002.dpx", damaged);
    const auto before = snapshot(dir);
    r = run({"--manifest", manifest, "--update-manifest", "--set", "creator=Other", reel});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(reel + "/f_0002.dpx: its checksum does not match the manifest"), std::string::npos) << r.err;
    // The refusal leaves both the frames and the manifest unchanged.
    EXPECT_TRUE(snapshot(dir) == before);
}

// More frames than the threads take at once (header-only frames, as a
// scanner's headers might be mended in bulk): prepared and written block
// after block on several threads, yet printed, journaled, stamped and
// undone in the order of their numbers, and only the fields' bytes change.
TEST_F(Edit, EditsAndUndoesMoreFramesThanABlockOnSeveralThreads)
{
    const int         frames = 4200;
    // Only the first 2048 bytes of the sample are kept, so each frame is a header with no image
    // data.
    const std::string header = read_file(BE_SAMPLE).substr(0, 2048), reel = dir + "/reel";
    fs::create_directories(reel);
    auto name = [&](int n) {
        char text[32];
        snprintf(text, sizeof(text), "/f_%05d.dpx", n);
        return reel + text;
    };
    for (int n = 1; n <= frames; n++)
        write_file(name(n), header);
    const std::string journal = dir + "/many.journal";
    // Three jobs over 4200 frames take the block-by-block path, yet the output must still come out
    // in number order.
    process_result_t  r = run({"--jobs", "3", "--journal", journal, "--set", "creator=Archive", "--timecode-from",
                               "01:00:00:00", "--rate", "24", reel});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, reel + "/f_#####.dpx\n"
                     "  creator: 'https://imagemagick.org' -> 'Archive': 4200 frames: 1-4200\n"
                     "  smpte_time_code: -> '01:00:00:00' ... '01:02:54:23': 4200 frames: 1-4200\n"
                     "journal: " + journal + "\n"
                     "wrote 4200 frames, 0 already done, 0 left alone; image data: not written (writes lie inside "
                     "the headers)\n");
    for (int n = 1; n <= frames; n++) {
        const std::string bytes = read_file(name(n));
        // Frame n is k = n-1 frames after 01:00:00:00 at 24 fps. For n = 4200, k = 4199 gives 174
        // seconds and frame 23, so 01:02:54:23, where the printed range ends.
        const int         k = n - 1, seconds = k / 24, frame = k % 24;
        const uint32_t    minute = uint32_t(seconds / 60), second = uint32_t(seconds % 60);
        // Packs hour 01 and each two-digit part as BCD nibbles; minute 2, second 54 and frame 23
        // become 0x01025423.
        const uint32_t    bcd = 0x01000000u | (minute / 10) << 20 | (minute % 10) << 16 | (second / 10) << 12
                             | (second % 10) << 8 | uint32_t(frame / 10) << 4 | uint32_t(frame % 10);
        ASSERT_EQ(big_u32(bytes, 1920), bcd) << n;
        ASSERT_EQ(text_at(bytes, 160, 100), "Archive") << n;
        // Everything but the creator field (bytes 160 to 259) and the time code (1920 to 1923)
        // must equal the original header.
        ASSERT_EQ(bytes.substr(0, 160) + bytes.substr(260, 1920 - 260) + bytes.substr(1924),
                  header.substr(0, 160) + header.substr(260, 1920 - 260) + header.substr(1924))
            << n;
    }
    // Undo runs with a different job count from the edit, and every frame must come back byte for
    // byte.
    r = run({"--jobs", "2", "--undo", journal});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("restored 4200 frames, 0 already restored, 0 left alone"), std::string::npos) << r.out;
    for (int n = 1; n <= frames; n++)
        ASSERT_EQ(read_file(name(n)), header) << n;
}

// SIGKILL at random moments of edits of many frames; --undo or --resume
// then brings every frame to one state, the old or the new. Each run edits
// the state the run before left.
TEST_F(Edit, KilledAtRandomMomentsUndoOrResumeBringsOneState)
{
    const int         frames = 200;
    const std::string reel   = dir + "/reel";
    // The bytes every frame holds before the current run, carried from run to run.
    std::string       state  = read_file(BE_SAMPLE);
    fs::create_directories(reel);
    for (int n = 1; n <= frames; n++)
        write_file(reel + "/f_" + std::to_string(1000 + n) + ".dpx", state);
    // A fixed seed makes the kill moments repeatable for a given timing.
    std::mt19937 random(12345);
    const auto   start  = std::chrono::steady_clock::now();
    double       full   = 0; // microseconds of a whole edit
    double       writes = 0; // of its part from the sealed journal to the end
    int          runs = 0, killed = 0, mixed = 0;
    // At least 8 runs. After that, more runs follow until 2 seconds pass, up to 60.
    while (runs < 8 || (runs < 60 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))) {
        const std::string creator = "Run " + std::to_string(runs), project = "Project " + std::to_string(runs);
        std::string       wanted  = state;
        // The new value is padded with NULs to the field's full 100 bytes, giving the expected new
        // frame content.
        wanted.replace(160, 100, creator + std::string(100 - creator.size(), '\0'));
        wanted.replace(260, 200, project + std::string(200 - project.size(), '\0'));
        const std::string journal = dir + "/k" + std::to_string(runs) + ".journal";
        const auto        began   = std::chrono::steady_clock::now();
        // Uses fork and execl rather than process_run, so the parent holds the pid and can kill
        // the child at a chosen moment.
        const pid_t       child   = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Silences the child's stdout. The exit codes 126 and 127 come from _exit, which skips
            // the test framework's cleanup in the forked copy.
            if (!freopen("/dev/null", "w", stdout))
                _exit(126);
            execl(DPXQUOEDIT, DPXQUOEDIT, "--journal", journal.c_str(), "--set", ("creator=" + creator).c_str(),
                  "--set", ("project_name=" + project).c_str(), reel.c_str(), (char *)nullptr);
            _exit(127);
        }
        // Every other run waits for the journal to be sealed, so that the
        // kill falls among the writes of the frames (the short part of an
        // edit); the others kill at any moment of it.
        const bool among_writes = runs % 2 == 0;
        if (among_writes) {
            // Polls every 100 microseconds, up to 20000 times (about 2 seconds), until the journal
            // holds "\nready ".
            for (int polls = 0; polls < 20000 && read_file(journal).find("\nready ") == std::string::npos; polls++)
                usleep(100);
        }
        const auto sealed = std::chrono::steady_clock::now();
        // Run 0 is never killed. It runs to completion, and its timings set the range for the
        // later kills.
        if (runs > 0) {
            // The delay is drawn from 0 to 1.1 times the measured span, so some kills land after
            // the child has already finished.
            std::uniform_real_distribution<double> moment(0, (among_writes ? writes : full) * 1.1);
            usleep(useconds_t(moment(random)));
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (runs == 0) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            const auto now = std::chrono::steady_clock::now();
            // full spans the whole edit. writes spans from the seal to the exit, since run 0 is
            // even and waited for the seal.
            full   = double(std::chrono::duration_cast<std::chrono::microseconds>(now - began).count());
            writes = double(std::chrono::duration_cast<std::chrono::microseconds>(now - sealed).count());
        }
        killed += WIFSIGNALED(status) ? 1 : 0;
        // Counts runs where the kill left the first and last frames different, a partly written
        // reel before recovery.
        mixed += read_file(reel + "/f_1001.dpx") != read_file(reel + "/f_" + std::to_string(1000 + frames) + ".dpx");

        // Together with among_writes on even runs, the runs cycle through four cases. Run 0
        // resumes after waiting for the seal (never killed), run 1 undoes after a kill at any
        // moment, run 2 undoes after a kill among the writes, and run 3 resumes after a kill at
        // any moment.
        const bool undo = runs % 4 == 1 || runs % 4 == 2;
        // A child killed before it created the journal leaves nothing to recover. The frames must
        // then still all hold the old state.
        if (fs::exists(journal)) {
            process_result_t r = run({undo ? "--undo" : "--resume", journal});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
        const std::string first = read_file(reel + "/f_1001.dpx");
        // Every frame must match the first, which is either the old or the new content. After undo
        // it must be the old.
        ASSERT_TRUE(first == state || first == wanted) << "run " << runs;
        if (undo) {
            ASSERT_EQ(first, state) << "run " << runs;
        }
        for (int n = 2; n <= frames; n++)
            ASSERT_EQ(read_file(reel + "/f_" + std::to_string(1000 + n) + ".dpx"), first)
                << "run " << runs << " frame " << n;
        // The next run starts from whatever state this run settled on.
        state = first;
        runs++;
    }
    // At least one run must actually have died by the signal, or the recovery paths went untested.
    EXPECT_GT(killed, 0);
    RecordProperty("runs", runs);
    RecordProperty("mixed", mixed);
}

} // namespace
