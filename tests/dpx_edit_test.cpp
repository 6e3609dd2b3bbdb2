// The edit engine: edits over the frames of every writer in samples/ change
// only the bytes of the fields asked for, read back as given and undo to the
// very same file; frames replaced or changed since are left alone; a frame
// half written is finished or undone as a whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir_test.h"

#include "dpx_edit.h"
#include "dpx_extent.h"
#include "dpx_journal.h"

namespace {

// Reads the whole file as raw bytes; if the file cannot be opened, the stream yields nothing, so
// the result is an empty vector.
std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and rewrites the file with exactly these bytes; the tests use it to reset frames to a
// known state and to write forged journals.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Each test works on copies placed in dir, the scratch directory that TempDirTest provides, so the
// files in samples/ are never touched.
class DpxEdit : public TempDirTest {
protected:
    // Looks up each field by name with dpx_field_find and pairs it with its text, in the order
    // given, so the values match the order in which the test lists them.
    std::vector<dpx_edit_value_t> values(std::initializer_list<std::pair<const char *, const char *>> pairs)
    {
        std::vector<dpx_edit_value_t> out;
        for (const auto &p : pairs)
            out.push_back({dpx_field_find(p.first), p.second});
        return out;
    }

    // Prepares every path with values, journals and applies the edit.
    // Returns the journal's path.
    std::string edit(const std::vector<std::string> &paths, const std::vector<dpx_edit_value_t> &v,
                     dpx_edit_outcome_t *outcome)
    {
        // The counter gives each call its own journal file, so a test can still undo with a
        // journal after it has made other edits.
        const std::string journal_path = dir + "/edit" + std::to_string(journals++) + ".journal";
        dpx_journal_t     journal;
        std::string       error;
        // The steps run in a fixed order: create the journal, prepare and add each frame, seal,
        // then apply forward; an unsealed journal makes apply do nothing (see the u.journal case).
        EXPECT_TRUE(dpx_journal_create(journal_path, &journal, &error)) << error;
        dpx_edit_frame_t frame;
        for (const std::string &path : paths) {
            // One frame object is reused for every path; a refusal is reported in frame.error
            // rather than through the error string.
            EXPECT_TRUE(dpx_edit_prepare(path.c_str(), v.data(), v.size(), &frame)) << frame.error;
            EXPECT_TRUE(dpx_journal_add(&journal, frame, &error));
        }
        EXPECT_TRUE(dpx_journal_seal(&journal, &error)) << error;
        EXPECT_TRUE(dpx_edit_apply(journal_path, DPX_EDIT_FORWARD, outcome, &error)) << error;
        return journal_path;
    }
    int journals = 0;
};

TEST_F(DpxEdit, ChangesOnlyTheFieldsOfEveryWritersFrames)
{
    DIR *samples = opendir(DPXQ_SAMPLES_DIR);
    ASSERT_NE(samples, nullptr);
    int checked = 0, short_headers = 0;
    while (struct dirent *entry = readdir(samples)) {
        const std::string name = entry->d_name;
        // Skips entries without a .dpx ending, which includes "." and "..".
        if (name.size() < 4 || name.substr(name.size() - 4) != ".dpx")
            continue;
        const std::vector<uint8_t> before = read_file(std::string(DPXQ_SAMPLES_DIR) + "/" + name);
        const std::string          path   = dir + "/" + name;
        write_file(path, before);

        // Passes the first 2080 bytes to the header reader, zero-padded when the file is shorter;
        // the real count of bytes read and the file size are passed separately.
        std::vector<uint8_t> buffer(before.begin(), before.begin() + std::min<size_t>(before.size(), 2080));
        buffer.resize(2080);
        DPX_HEADER           header;
        DPX_HEADER_READ_INFO info;
        ASSERT_EQ(dpx_extent_header_read(buffer.data(), std::min<size_t>(before.size(), 2080), before.size(), &header,
                                         &info),
                  0)
            << name;
        // A header ending at byte 2048 has room for the industry fields; frames whose header ends
        // earlier (counted as short_headers) cannot take them.
        const bool industry = dpx_extent_header_end(&header) == 2048;
        std::vector<dpx_edit_value_t> v = values({{"creator", "USA, Example Archive"},
                                                  {"input_device_name", "Scanner 7"},
                                                  {"element1.description_of_image_element", "picture"},
                                                  {"x_scanned_size", "35.5"}});
        const std::vector<dpx_edit_value_t> industry_values =
            values({{"smpte_time_code", "10:00:00;02"}, {"frame_position_in_sequence", "42"},
                    {"frame_rate_of_original", "24"}, {"slate_information", "Reel 1, Take 2"}});
        dpx_edit_frame_t frame;
        if (!industry) {
            short_headers++;
            // Only the first industry value (count 1) is offered, so the refusal must name
            // smpte_time_code and say where the image data begins.
            EXPECT_FALSE(dpx_edit_prepare(path.c_str(), industry_values.data(), 1, &frame)) << name;
            EXPECT_NE(frame.error.find("smpte_time_code: Not in this file (image data starts at byte"),
                      std::string::npos)
                << frame.error;
        } else {
            // Headers that reach 2048 get all eight values, so the industry fields are edited and
            // checked as well.
            v.insert(v.end(), industry_values.begin(), industry_values.end());
        }

        dpx_edit_outcome_t outcome;
        const std::string  journal = edit({path}, v, &outcome);
        EXPECT_EQ(outcome.written, 1u) << name;
        const std::vector<uint8_t> after = read_file(path);
        ASSERT_EQ(after.size(), before.size()) << name;

        // Outside the fields every byte is as it was; inside, the values read
        // back as given.
        std::vector<bool> in_field(before.size(), false);
        // Marks the bytes of every edited field (offset through offset + width - 1), then reads
        // each one back using the byte order the header was read with.
        for (const dpx_edit_value_t &value : v) {
            const uint32_t offset = dpx_field_offset(value.ref);
            for (uint32_t i = 0; i < value.ref.field->width; i++)
                in_field[offset + i] = true;
            std::string text;
            dpx_field_text(value.ref.field, &after[offset], info.byte_order, &text);
            EXPECT_EQ(text, value.text) << name << " " << value.ref.field->name;
        }
        // ASSERT ends the whole test at the first byte that differs outside the fields, rather
        // than reporting every byte of a damaged file.
        for (size_t i = 0; i < before.size(); i++) {
            if (!in_field[i]) {
                ASSERT_EQ(after[i], before[i]) << name << " byte " << i;
            }
        }

        std::string error;
        // Undoing with the same journal must give back the file byte for byte, not just the old
        // field texts.
        ASSERT_TRUE(dpx_edit_apply(journal, DPX_EDIT_BACK, &outcome, &error)) << error;
        EXPECT_EQ(outcome.written, 1u);
        EXPECT_TRUE(read_file(path) == before) << name << ": undo did not restore the file";
        checked++;
    }
    closedir(samples);
    // At least 40 samples have to be checked, and at least one short header is needed so that the
    // refusal branch actually runs.
    EXPECT_GE(checked, 40);
    EXPECT_GT(short_headers, 0); // FFmpeg's frames
}

TEST_F(DpxEdit, RefusesWhatCannotBeEdited)
{
    const std::string path = dir + "/f.dpx";
    write_file(path, read_file(DPXQ_SAMPLES_DIR "/imagemagick_rgb8_be.dpx"));
    // 101 bytes is one more than the 100 that creator holds; the expected message quotes the first
    // 20 characters and then an ellipsis.
    const std::string too_long(101, 'X');
    const struct {
        const char *field, *value, *error;
    } rows[] = {
        {"pixels_per_line", "64", "pixels_per_line decides where or how the image data is read"},
        {"element1.offset_to_data", "4096", "element1.offset_to_data decides where"},
        {"version_number", "V2.0", "version_number is not an editable field"},
        {"creator", too_long.c_str(), "creator: 'XXXXXXXXXXXXXXXXXXXX\u2026' is 101 bytes; the field holds 100"},
        {"creator", "\xe2\x80\x94", "is not printable ASCII"},
        {"held_count", "4294967296", "is not a whole number"},
        {"smpte_time_code", "25:00:00:00", "is not a time code"},
    };
    dpx_edit_frame_t frame;
    for (const auto &row : rows) {
        const dpx_edit_value_t v{dpx_field_find(row.field), row.value};
        EXPECT_FALSE(dpx_edit_prepare(path.c_str(), &v, 1, &frame)) << row.field;
        EXPECT_NE(frame.error.find(row.error), std::string::npos) << frame.error;
        // A refused prepare leaves no ranges, so nothing from it could be added to a journal.
        EXPECT_TRUE(frame.ranges.empty());
    }
    // With the mode set to read-only, prepare refuses on the mode before any value is considered.
    chmod(path.c_str(), 0444);
    const dpx_edit_value_t v{dpx_field_find("creator"), "X"};
    EXPECT_FALSE(dpx_edit_prepare(path.c_str(), &v, 1, &frame));
    EXPECT_EQ(frame.error, "marked read-only");
    // A missing file gives "cannot open" followed by the system's error text, and a directory is
    // refused as not a regular file.
    EXPECT_FALSE(dpx_edit_prepare((dir + "/none.dpx").c_str(), &v, 1, &frame));
    EXPECT_EQ(frame.error, "cannot open: No such file or directory");
    EXPECT_FALSE(dpx_edit_prepare(dir.c_str(), &v, 1, &frame));
    EXPECT_EQ(frame.error, "not a regular file");
}

TEST_F(DpxEdit, LeavesAloneAFrameReplacedOrChangedSince)
{
    const std::vector<uint8_t> original = read_file(DPXQ_SAMPLES_DIR "/graphicsmagick_rgb10_be.dpx");
    const std::string          a = dir + "/a.dpx", b = dir + "/b.dpx";
    write_file(a, original);
    write_file(b, original);
    const std::vector<dpx_edit_value_t> v = values({{"creator", "Archive"}});

    // b is replaced by another file between preparing and writing.
    const std::string journal_path = dir + "/r.journal";
    dpx_journal_t     journal;
    std::string       error;
    ASSERT_TRUE(dpx_journal_create(journal_path, &journal, &error));
    dpx_edit_frame_t frame;
    for (const std::string &path : {a, b}) {
        ASSERT_TRUE(dpx_edit_prepare(path.c_str(), v.data(), v.size(), &frame));
        ASSERT_TRUE(dpx_journal_add(&journal, frame, &error));
    }
    ASSERT_TRUE(dpx_journal_seal(&journal, &error));
    write_file(dir + "/b.new", original);
    // Renaming a fresh copy over b gives it a new identity (the frame line records device, inode
    // and size, as at 408), so apply writes a and reports b as left.
    ASSERT_EQ(rename((dir + "/b.new").c_str(), b.c_str()), 0);
    dpx_edit_outcome_t outcome;
    ASSERT_TRUE(dpx_edit_apply(journal_path, DPX_EDIT_FORWARD, &outcome, &error));
    EXPECT_EQ(outcome.written, 1u);
    ASSERT_EQ(outcome.left.size(), 1u);
    EXPECT_EQ(outcome.left[0], b + ": replaced or resized since it was prepared");
    EXPECT_TRUE(read_file(b) == original);

    // a is edited again by someone else: undo leaves it alone.
    std::vector<uint8_t> changed = read_file(a);
    // Byte 160 is where creator starts (see 365), so this byte differs from what the edit wrote;
    // undo finds a changed and leaves it. Left then holds two entries, with a's first.
    changed[160]                 = 'Z';
    write_file(a, changed);
    ASSERT_TRUE(dpx_edit_apply(journal_path, DPX_EDIT_BACK, &outcome, &error));
    ASSERT_EQ(outcome.left.size(), 2u);
    EXPECT_EQ(outcome.left[0], a + ": changed since the edit");
    EXPECT_TRUE(read_file(a) == changed);
}

// Two names of one file (a hard link) with a value each, among other
// frames: written in the journal's order whatever the threads, so the
// second name finds the first one's bytes and is left alone.
TEST_F(DpxEdit, WritesTwoNamesOfOneFileInTheJournalsOrder)
{
    const std::vector<uint8_t> original = read_file(DPXQ_SAMPLES_DIR "/graphicsmagick_rgb10_be.dpx");
    std::vector<std::string>   paths;
    for (const char *name : {"/a.dpx", "/c.dpx", "/d.dpx", "/e.dpx"}) {
        paths.push_back(dir + name);
        write_file(paths.back(), original);
    }
    const std::string b = dir + "/b.dpx";
    // b is a hard link to a, inserted third in the list, so the order is a, c, b, d, e and a is
    // reached before its second name.
    ASSERT_EQ(link(paths[0].c_str(), b.c_str()), 0);
    paths.insert(paths.begin() + 2, b);

    const std::string journal_path = dir + "/links.journal";
    dpx_journal_t     journal;
    std::string       error;
    ASSERT_TRUE(dpx_journal_create(journal_path, &journal, &error));
    dpx_edit_frame_t frame;
    for (const std::string &path : paths) {
        // Every frame is prepared from the same original bytes; b's frame expects those bytes, but
        // once a's value "First" has been written they no longer match.
        const std::vector<dpx_edit_value_t> v = values({{"creator", path == b ? "Second" : "First"}});
        ASSERT_TRUE(dpx_edit_prepare(path.c_str(), v.data(), v.size(), &frame)) << frame.error;
        ASSERT_TRUE(dpx_journal_add(&journal, frame, &error));
    }
    ASSERT_TRUE(dpx_journal_seal(&journal, &error));
    dpx_edit_outcome_t outcome;
    std::vector<uint64_t> counts;
    // The callback records the running count it is given; the expected 1 to 5 means it is called
    // once for each frame, b included, in increasing order.
    auto done = [](void *context, uint64_t frames) { static_cast<std::vector<uint64_t> *>(context)->push_back(frames); };
    ASSERT_TRUE(dpx_edit_apply(journal_path, DPX_EDIT_FORWARD, &outcome, &error, done, &counts, 4)) << error;
    EXPECT_EQ(outcome.written, 4u);
    ASSERT_EQ(outcome.left.size(), 1u);
    EXPECT_EQ(outcome.left[0], b + ": changed since the edit");
    EXPECT_EQ(counts, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    const std::vector<uint8_t> edited = read_file(paths[0]);
    // Creator ends in a NUL after "First", so the second name's value never landed in the shared
    // file.
    EXPECT_EQ(std::string(edited.begin() + 160, edited.begin() + 166), std::string("First\0", 6));
}

TEST_F(DpxEdit, ResumesAndUndoesAFrameHalfWritten)
{
    const std::vector<uint8_t> original = read_file(DPXQ_SAMPLES_DIR "/openimageio_rgb16_le.dpx");
    const std::string          a = dir + "/a.dpx", b = dir + "/b.dpx";
    write_file(a, original);
    write_file(b, original);
    dpx_edit_outcome_t outcome;
    const std::string  journal = edit({a, b}, values({{"creator", "Archive"}, {"smpte_time_code", "01:00:00:00"}}),
                                      &outcome);
    const std::vector<uint8_t> edited = read_file(a);
    ASSERT_FALSE(edited == original);

    // As if the edit had stopped inside a: its time code still old; b not
    // reached yet.
    std::vector<uint8_t> half = edited;
    // Bytes 1920 to 1923 go back to their original contents, which is the time code the test
    // treats as still old, while the creator keeps its new value.
    memcpy(&half[1920], &original[1920], 4);
    write_file(a, half);
    write_file(b, original);
    std::string error;
    // Going forward again completes a and writes b in full, which gives two frames written and
    // both files identical to the first edit's result.
    ASSERT_TRUE(dpx_edit_apply(journal, DPX_EDIT_FORWARD, &outcome, &error));
    EXPECT_EQ(outcome.written, 2u);
    EXPECT_TRUE(read_file(a) == edited);
    EXPECT_TRUE(read_file(b) == edited);

    // Undoing from the half-written state must also restore a completely, with no frame left.
    write_file(a, half);
    ASSERT_TRUE(dpx_edit_apply(journal, DPX_EDIT_BACK, &outcome, &error));
    EXPECT_EQ(outcome.written, 2u);
    EXPECT_TRUE(outcome.left.empty());
    EXPECT_TRUE(read_file(a) == original);
    EXPECT_TRUE(read_file(b) == original);

    // A journal that would write beyond the header a frame has (an FFmpeg
    // frame's pixels from byte 1664) is not followed there.
    const std::vector<uint8_t> ffmpeg = read_file(DPXQ_SAMPLES_DIR "/ffmpeg_rgb8_le.dpx");
    const std::string          c      = dir + "/c.dpx";
    write_file(c, ffmpeg);
    struct stat st;
    ASSERT_EQ(stat(c.c_str(), &st), 0);
    char hex[8];
    // The old value is the real byte at 1700 and the new value is different from it (01 or 00), so
    // following the range would really change the pixels.
    snprintf(hex, sizeof(hex), "%02x", ffmpeg[1700]);
    const std::string lines = "dpxquoedit journal 1\nframe " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino)
                              + " " + std::to_string(st.st_size) + " 0 0 " + c + "\nrange 1700 " + hex + " "
                              + (ffmpeg[1700] == 0 ? "01" : "00") + "\nready 1\n";
    write_file(dir + "/beyond.journal", std::vector<uint8_t>(lines.begin(), lines.end()));
    ASSERT_TRUE(dpx_edit_apply(dir + "/beyond.journal", DPX_EDIT_FORWARD, &outcome, &error)) << error;
    ASSERT_EQ(outcome.left.size(), 1u);
    // The frame's header ends before 1700, so the whole frame is left and its bytes stay as they
    // were.
    EXPECT_EQ(outcome.left[0], c + ": a range of the journal lies beyond the header the file has");
    EXPECT_TRUE(read_file(c) == ffmpeg);

    // A journal never sealed belongs to an edit that wrote nothing.
    dpx_journal_t unsealed;
    ASSERT_TRUE(dpx_journal_create(dir + "/u.journal", &unsealed, &error));
    dpx_edit_frame_t frame;
    const std::vector<dpx_edit_value_t> v = values({{"creator", "X"}});
    ASSERT_TRUE(dpx_edit_prepare(a.c_str(), v.data(), v.size(), &frame));
    ASSERT_TRUE(dpx_journal_add(&unsealed, frame, &error));
    // Closing the file without sealing leaves a journal that apply treats as never started: it
    // succeeds, writes nothing and leaves a as it was.
    fclose(unsealed.file);
    ASSERT_TRUE(dpx_edit_apply(dir + "/u.journal", DPX_EDIT_FORWARD, &outcome, &error));
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(read_file(a) == original);
}

TEST_F(DpxEdit, RefusesAJournalThatIsNotOne)
{
    const std::string path = dir + "/f.dpx";
    write_file(path, read_file(DPXQ_SAMPLES_DIR "/imagemagick_rgb8_be.dpx"));
    const struct {
        const char *text, *error;
    } rows[] = {
        {"something else\n", "not a dpxquoedit journal: "},
        {"dpxquoedit journal 1\nframe 1 2 3 4 5 F\nrange 160 41 4\nready 1\n", ":3: not a line of a journal"},
        {"dpxquoedit journal 1\nframe 1 2 3 4 5 F\nrange 2047 4142 4344\nready 1\n", ":3: not a line of a journal"},
        {"dpxquoedit journal 1\nframe 1 2 3 4 5 F\nrange 160 41 42\nrubbish\nready 1\n", ":4: not a line of a journal"},
    };
    for (const auto &row : rows) {
        std::string text = row.text;
        // The placeholder F is replaced with the test file's path, so each row fails on its own
        // fault and not on the path.
        const size_t at  = text.find(" F\n");
        if (at != std::string::npos)
            text.replace(at + 1, 1, path);
        write_file(dir + "/j", std::vector<uint8_t>(text.begin(), text.end()));
        dpx_edit_outcome_t outcome;
        std::string        error;
        EXPECT_FALSE(dpx_edit_apply(dir + "/j", DPX_EDIT_FORWARD, &outcome, &error)) << row.text;
        // The expected ":N:" names the journal line that is at fault: a range whose new hex is a
        // different length from the old, a range at 2047 with two bytes, or a stray line.
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }

    // Empty: the edit was killed as it created its journal, before any
    // frame was written; resuming or undoing it has nothing to do.
    write_file(dir + "/j", std::vector<uint8_t>());
    // Resuming and undoing an empty journal both succeed without starting.
    for (dpx_edit_way_t way : {DPX_EDIT_FORWARD, DPX_EDIT_BACK}) {
        dpx_edit_outcome_t outcome;
        std::string        error;
        EXPECT_TRUE(dpx_edit_apply(dir + "/j", way, &outcome, &error)) << error;
        EXPECT_FALSE(outcome.started);
    }
}

} // namespace
