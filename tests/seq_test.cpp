// dpxquoseq run as a child process on generated sequences: each case plants
// one fault (or none) and is checked in the text report, in the parsed JSON
// report and by the exit status; then bad input of every kind.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dpx_fixture.h"
#include "seq_frames_fixture.h"
#include "store_test.h"
#include "process_run.h"
#include "temp_dir_test.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Makes f a black-and-white scan of 7 x 4 pixels, 10-bit luma filled three
// samples a word: 28 samples in 10 words when they run on across line ends
// (12 words word-aligned); named as a Scanity scanner's when scanner is set.
void scan(fixture_t *f, bool scanner)
{
    f->bytes.resize(2048 + 40, 0x55);
    fixture_put_u32(f, 16, uint32_t(f->bytes.size()));
    fixture_put_u32(f, 772, 7);
    fixture_put_u32(f, 776, 4);
    fixture_put_u8(f, 780 + 20, 6);
    fixture_put_text(f, 1556, scanner ? "Scanity HDR" : "", 32);
}

// Above 30 frames per second the digits count pairs of frames, and the
// field mark above the seconds marks the second frame of a pair.
uint32_t tc_pairs(int h, int m, int s, int f, bool drop)
{
    return tc(h, m, s, f / 2, drop) | (f % 2 ? 0x8000u : 0u);
}

// Frames 1 to 4 counted drop-frame across the start of minute 1, where the
// first `skipped` frame numbers do not exist: 00:00:59;last-1, 00:00:59;last,
// 00:01:00;skipped, 00:01:00;skipped+1.
void drop_frame_sequence(const std::string &dir, float rate, int last, int skipped)
{
    auto code = last > 30 ? tc_pairs : [](int h, int m, int s, int f, bool drop) { return tc(h, m, s, f, drop); };
    const uint32_t codes[] = {code(0, 0, 59, last - 1, true), code(0, 0, 59, last, true),
                              code(0, 1, 0, skipped, true), code(0, 1, 0, skipped + 1, true)};
    sequence(dir, [&](int i, fixture_t *f) {
        if (i > 4)
            return false;
        fixture_put_u32(f, 1920, codes[i - 1]);
        fixture_put_r32(f, 1940, rate);
        return true;
    });
}

// True when actual holds everything expected holds: objects key by key,
// everything else equal.
bool contains(const json &actual, const json &expected)
{
    if (!expected.is_object())
        return actual == expected;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (!actual.contains(it.key()) || !contains(actual[it.key()], it.value()))
            return false;
    return true;
}

const char *const problem_lists[] = {"missing", "duplicates", "unreadable", "truncated", "unchecked", "changes",
                                     "timecode_invalid", "timecode_jumps", "timecode_outliers", "rules_failed"};

// Frames 1 to 3 of composite video, a descriptor without an image layout.
void composite_frames(const std::string &dir)
{
    sequence(dir, [](int i, fixture_t *f) {
        fixture_put_u8(f, 780 + 20, 9);
        return i <= 3;
    });
}

// Every test works in a fresh temporary directory, which is also the
// working directory of the program, so that paths in reports are short.
class SeqTest : public TempDirTest {
protected:
    // Makes args (the program and its arguments) run as a user whom
    // permissions bind: under root, through setpriv as nobody, who must
    // reach the working directory and the program. Returns why the test
    // cannot be made so (locked: a file made unreadable), or "".
    std::string unprivileged(std::vector<std::string> *args, const char *locked)
    {
        if (geteuid() != 0)
            return access(locked, R_OK) == 0 ? "this user reads files whatever their permissions" : "";
        if (chmod(dir.c_str(), 0755) != 0)
            return "cannot open the test's directory to another user";
        args->insert(args->begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        process_result_t probe = process_run_with({(*args)[0], (*args)[1], (*args)[2], (*args)[3], DPXQUOSEQ, "--version"}, {});
        return probe.status == 0 ? "" : "cannot run dpxquoseq as an unprivileged user with setpriv: " + probe.err;
    }

    static process_result_t run(std::vector<std::string> args, const process_options_t &options = {})
    {
        args.insert(args.begin(), DPXQUOSEQ);
        return process_run_with(args, options);
    }

    // A run of the program and what it must give.
    struct run_row_t {
        std::vector<std::string> args;
        int                      status;
        const char              *out; // in standard output, or nullptr
        const char              *err; // in standard error, or nullptr for none
    };

    template <size_t N>
    static void expect_runs(const run_row_t (&rows)[N])
    {
        for (const run_row_t &row : rows) {
            std::string trace;
            for (const std::string &a : row.args)
                trace += a + " ";
            SCOPED_TRACE(trace);
            process_result_t r = run(row.args);
            EXPECT_EQ(r.status, row.status);
            if (row.out) {
                EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
            }
            if (row.err) {
                EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.err, "");
            }
        }
    }
};

struct case_t {
    const char              *name;
    void                   (*make)(const std::string &dir);
    std::vector<std::string> options;
    int                      status;
    uint64_t                 problems;
    const char              *text;  // a line of the text report
    const char              *list;  // the JSON list with the one finding, nullptr for none
    const char              *entry; // what that finding holds
    const char              *err;   // what standard error says, nullptr for nothing
};

const case_t cases[] = {
    {"clean", clean, {}, 0, 0, "Verdict: OK", nullptr, nullptr, nullptr},
    {"gap", [](const std::string &d) { sequence(d, [](int i, fixture_t *) { return i != 5; }); },
     {}, 1, 1, "  missing: 1 frame: 5\n", "missing", "[5, 5]", nullptr},
    {"duplicate",
     [](const std::string &d) {
         clean(d);
         write_file(d + "/f003.dpx", frame(tc24(2)).bytes);
     },
     {}, 1, 1, "  duplicate: 3: f0003.dpx f003.dpx\n", "duplicates",
     R"({"frame": 3, "paths": ["duplicate/f0003.dpx", "duplicate/f003.dpx"]})", nullptr},
    {"truncated",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i == 4)
                 f->bytes.resize(2064);
             return true;
         });
     },
     {}, 1, 1, "  truncated: 4: truncated/f0004.dpx: 2064 bytes, the image needs 2080\n", "truncated",
     R"({"frame": 4, "path": "truncated/f0004.dpx", "size": 2064, "needed": 2080})", nullptr},
    {"unchecked", composite_frames, {}, 0, 0,
     "  unchecked: 3 frames: 1-3: image size unknown for descriptor 9, 10-bit (not counted without --strict)\n",
     "unchecked", R"({"reason": "image size unknown for descriptor 9, 10-bit", "frames": [[1, 3]]})", nullptr},
    {"unchecked_strict", composite_frames, {"--strict"}, 1, 1,
     "  unchecked: 3 frames: 1-3: image size unknown for descriptor 9, 10-bit\n", "unchecked",
     R"({"reason": "image size unknown for descriptor 9, 10-bit", "frames": [[1, 3]]})", nullptr},
    {"width",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i == 6) {
                 f->bytes.resize(2048 + 8 * 2 * 4);
                 fixture_put_u32(f, 772, 8);
                 fixture_put_u32(f, 16, uint32_t(f->bytes.size()));
             }
             return true;
         });
     },
     {}, 1, 1, "  change: 6: width 8 (not 4)\n", "changes",
     R"({"frames": [[6, 6]], "fields": [{"field": "width", "element": null, "value": 8, "expected": 4}]})",
     nullptr},
    {"byte_order",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i == 7) {
                 *f = fixture_typical(true);
                 fixture_put_u32(f, 1920, tc24(6));
                 fixture_put_r32(f, 1940, 24.0f);
                 fixture_put_u32(f, 1712, UNDEFINED);
             }
             return true;
         });
     },
     {}, 1, 1, "  change: 7: byte_order little-endian (not big-endian)\n", "changes",
     R"({"frames": [[7, 7]], "fields": [{"field": "byte_order", "element": null, "value": "little-endian", "expected": "big-endian"}]})", nullptr},
    {"timecode_jump",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i >= 5)
                 fixture_put_u32(f, 1920, tc24(i - 1 + 10));
             return true;
         });
     },
     {}, 1, 1, "  time code jump: 5: expected 01:00:00:04, found 01:00:00:14\n", "timecode_jumps",
     R"({"field": "timecode", "frame": 5, "expected": "01:00:00:04", "found": "01:00:00:14"})", nullptr},
    // Invalid time codes are found wherever they are, shown as stored; a
    // valid one after them is judged against the last valid one.
    {"timecode_invalid_everywhere",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             fixture_put_u32(f, 1920, 0x25000001);
             return i <= 5;
         });
     },
     {}, 1, 1, "  invalid time code: 5 frames: 1-5 (first: 25:00:00:01)\n", "timecode_invalid",
     R"({"first_value": "25:00:00:01", "frames": [[1, 5]]})", nullptr},
    {"timecode_invalid_first",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i == 1)
                 fixture_put_u32(f, 1920, 0x0100001A);
             return true;
         });
     },
     {}, 1, 1, "  invalid time code: 1 frame: 1 (first: 01:00:00:1A)\n", "timecode_invalid",
     R"({"first_value": "01:00:00:1A", "frames": [[1, 1]]})", nullptr},
    {"timecode_invalid_between",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i == 4 || i == 5)
                 fixture_put_u32(f, 1920, tc(1, 0, 0, 24)); // no frame 24 at 24 fps
             return true;
         });
     },
     {}, 1, 1, "  invalid time code: 2 frames: 4-5 (first: 01:00:00:24)\n", "timecode_invalid",
     R"({"first_value": "01:00:00:24", "frames": [[4, 5]]})", nullptr},
    {"frame_position_jump",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             fixture_put_u32(f, 1712, uint32_t(i < 6 ? 99 + i : 200 + i));
             return true;
         });
     },
     {}, 1, 1, "  frame position jump: 6: expected 105, found 206\n", "timecode_jumps",
     R"({"field": "frame_position", "frame": 6, "expected": 105, "found": 206})", nullptr},
    {"not_dpx",
     [](const std::string &d) {
         clean(d);
         write_file(d + "/f0003.dpx", std::vector<uint8_t>(4096, 'x'));
     },
     {}, 1, 1, "  unreadable: 3: not_dpx/f0003.dpx: not a DPX file: it begins like text\n", "unreadable",
     R"({"frame": 3, "path": "not_dpx/f0003.dpx", "reason": "not a DPX file: it begins like text"})",
     nullptr},
    {"unreadable",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *) { return i != 2; });
         fs::create_symlink("nowhere.dpx", d + "/f0002.dpx");
     },
     {}, 1, 1, "  unreadable: 2: unreadable/f0002.dpx: cannot open: No such file or directory\n", "unreadable",
     R"({"frame": 2, "reason": "cannot open: No such file or directory"})",
     "dpxquoseq: unreadable/f0002.dpx: cannot open: No such file or directory\n"},
    {"constant_timecode",
     [](const std::string &d) {
         sequence(d, [](int, fixture_t *f) {
             fixture_put_u32(f, 1920, 0);
             return true;
         });
     },
     {}, 0, 0, "  constant time code: 00:00:00:00 on frames 1-8 (not counted without --strict)\n", "timecode_jumps",
     R"({"field": "timecode", "constant": "00:00:00:00", "frames": [[1, 8]]})", nullptr},
    {"constant_timecode_strict",
     [](const std::string &d) {
         sequence(d, [](int, fixture_t *f) {
             fixture_put_u32(f, 1920, 0);
             return true;
         });
     },
     {"--strict"}, 1, 1, "  constant time code: 00:00:00:00 on frames 1-8\n", "timecode_jumps",
     R"({"field": "timecode", "constant": "00:00:00:00", "frames": [[1, 8]]})", nullptr},
    {"rule_strict",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i > 2)
                 fixture_put_u32(f, 20, 5); // ditto key
             return true;
         });
     },
     {"--strict"}, 1, 1, "  rule failed: Ditto key: 6 frames: 3-8\n", "rules_failed",
     R"({"rule": "Ditto key", "element": null, "count": 6, "frames": [[3, 8]]})", nullptr},
    {"truncated_run_on",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             scan(f, true);
             if (i == 4)
                 f->bytes.resize(f->bytes.size() - 4);
             return true;
         });
     },
     {}, 1, 1, "  truncated: 4: truncated_run_on/f0004.dpx: 2084 bytes, the image needs 2088\n", "truncated",
     R"({"frame": 4, "size": 2084, "needed": 2088})", nullptr},
    {"convention_lost",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             scan(f, i < 5);
             return true;
         });
     },
     {}, 1, 1, "  change: 5-8: convention none (not lines run on)\n", "changes",
     R"({"frames": [[5, 8]], "fields": [{"field": "convention", "element": null, "value": null, "expected": "lines run on"}]})", nullptr},
    {"convention_found",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             scan(f, i == 3);
             return true;
         });
     },
     {}, 1, 1, "  change: 3: convention lines run on (not none)\n", "changes",
     R"({"frames": [[3, 3]], "fields": [{"field": "convention", "element": null, "value": "lines run on", "expected": null}]})", nullptr},
    // Clean sequences that must not be reported.
    {"drop_frame_29_97", [](const std::string &d) { drop_frame_sequence(d, 29.97f, 29, 2); }, {}, 0, 0,
     "Verdict: OK", nullptr, nullptr, nullptr},
    {"drop_frame_59_94", [](const std::string &d) { drop_frame_sequence(d, 59.94f, 59, 4); }, {}, 0, 0,
     "Verdict: OK", nullptr, nullptr, nullptr},
    {"undefined_timecodes",
     [](const std::string &d) {
         sequence(d, [](int, fixture_t *f) {
             fixture_put_u32(f, 1920, UNDEFINED);
             return true;
         });
     },
     {}, 0, 0, "Verdict: OK", nullptr, nullptr, nullptr},
    {"padding_per_directory",
     [](const std::string &d) {
         for (int i = 1; i <= 3; i++) {
             write_file(d + "/a/f00" + std::to_string(i) + ".dpx", frame(tc24(i)).bytes);
             write_file(d + "/b/f" + std::to_string(i) + ".dpx", frame(tc24(i)).bytes);
         }
     },
     {}, 0, 0, "Summary: 2 sequences, 6 frames checked, no problems\n", nullptr, nullptr, nullptr},
    {"no_industry_header",
     [](const std::string &d) {
         // Image data from byte 1664 and no industry header, as FFmpeg
         // writes: the bytes where a time code would be are pixels.
         sequence(d, [](int i, fixture_t *f) {
             fixture_put_u32(f, 4, 1664);
             fixture_put_u32(f, 28, 0);
             fixture_put_u32(f, 780 + 28, 1664);
             fixture_put_u32(f, 1920, uint32_t(i * 0x01010101));
             fixture_put_u32(f, 1712, uint32_t(i * 7));
             return true;
         });
     },
     {}, 0, 0, "Verdict: OK", nullptr, nullptr, nullptr},
    // FFmpeg's small frames end before byte 2048: their image data starts at
    // 1664, behind the generic header.
    {"ffmpeg_8x8", [](const std::string &d) { fs::copy(DPXQ_TEST_DATA_DIR "/ffmpeg_8x8", d); }, {}, 0, 0,
     "  format: 8 x 8, RGB 8-bit packed, little-endian\n", nullptr, nullptr, nullptr},
    {"ffmpeg_8x8_cut",
     [](const std::string &d) {
         fs::copy(DPXQ_TEST_DATA_DIR "/ffmpeg_8x8", d);
         fs::resize_file(d + "/f0002.dpx", 1800);
     },
     {}, 1, 1, "  truncated: 2: ffmpeg_8x8_cut/f0002.dpx: 1800 bytes, the image needs 1856\n", "truncated",
     R"({"frame": 2, "size": 1800, "needed": 1856})", nullptr},
    // No byte of a name separates the parts of a grouping key: x<01>5 and
    // x7<01> are two patterns, not frames 5 and 7 of one.
    {"separator_byte",
     [](const std::string &d) {
         write_file(d + "/x\x01" "5.dpx", frame(tc24(0)).bytes);
         write_file(d + "/x7\x01.dpx", frame(tc24(0)).bytes);
     },
     {}, 0, 0, "Summary: 2 sequences, 2 frames checked, no problems\n", nullptr, nullptr, nullptr},
};

TEST_F(SeqTest, EachPlantedFaultIsFoundAndCleanSequencesAreNot)
{
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.name);
        std::vector<std::string> args = c.options;
        args.push_back(c.name);

        process_result_t text = run(args);
        EXPECT_EQ(text.status, c.status);
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        EXPECT_EQ(text.err, c.err ? c.err : "");

        args.push_back("--json");
        process_result_t out = run(args);
        EXPECT_EQ(out.status, c.status);
        json report = json::parse(out.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << out.out;
        EXPECT_EQ(report["version"], 1);
        EXPECT_EQ(report["problems"], c.problems);
        for (const json &sequence : report["sequences"]) {
            for (const char *list : problem_lists) {
                if (c.list != nullptr && strcmp(list, c.list) == 0) {
                    ASSERT_EQ(sequence[list].size(), 1u) << sequence[list];
                    EXPECT_TRUE(contains(sequence[list][0], json::parse(c.entry))) << sequence[list][0];
                } else if (strcmp(list, "rules_failed") != 0) {
                    EXPECT_EQ(sequence[list].size(), 0u) << list << ": " << sequence[list];
                }
            }
        }
    }
}

TEST_F(SeqTest, JsonTellsTheSequenceAndItsFormat)
{
    clean("reel1");
    process_result_t out = run({"--json", "reel1"});
    json report = json::parse(out.out);
    EXPECT_EQ(report["frames_checked"], 8);
    ASSERT_EQ(report["sequences"].size(), 1u);
    json s = report["sequences"][0];
    EXPECT_EQ(s["pattern"], "reel1/f####.dpx");
    EXPECT_EQ(s["directory"], "reel1");
    EXPECT_EQ(s["first"], 1);
    EXPECT_EQ(s["last"], 8);
    EXPECT_EQ(s["count"], 8);
    EXPECT_TRUE(contains(s["format"], json::parse(R"({"byte_order": "big-endian", "width": 4, "height": 2,
        "orientation": 0, "number_of_elements": 1, "elements": [{"element": 1, "descriptor": 50,
        "bit_depth": 10, "packing": 1, "encoding": 0, "transfer": 1, "colorimetric": 1, "data_sign": 0,
        "offset_to_data": 2048}]})"))) << s["format"];
    EXPECT_FALSE(s.contains("frames"));

    process_result_t text = run({"reel1"});
    EXPECT_EQ(text.out, "reel1/f####.dpx\n"
                        "  frames 1 to 8, 8 files\n"
                        "  format: 4 x 2, RGB 10-bit filled A, big-endian\n"
                        "Verdict: OK\n"
                        "\n"
                        "Summary: 1 sequence, 8 frames checked, no problems\n");
}

// A scanner's convention shows in the format, in the JSON format and in
// every frame's record; a run-on frame padded at its end is whole.
TEST_F(SeqTest, ScannersConventionIsReported)
{
    sequence("scan", [](int i, fixture_t *f) {
        scan(f, i != 2);
        if (i == 8)
            f->bytes.resize(f->bytes.size() + 4096, 0xEE);
        return i <= 2 || i == 8;
    });
    process_result_t out = run({"--json", "--frames", "scan"});
    json s = json::parse(out.out)["sequences"][0];
    EXPECT_EQ(s["format"]["convention"], "lines run on");
    EXPECT_EQ(s["truncated"].size(), 0u);
    ASSERT_EQ(s["frames"].size(), 3u);
    EXPECT_EQ(s["frames"][0]["convention"], "lines run on");
    EXPECT_EQ(s["frames"][1]["convention"], nullptr);
    EXPECT_EQ(s["frames"][2]["convention"], "lines run on");

    process_result_t text = run({"scan"});
    EXPECT_NE(text.out.find("  format: 7 x 4, Y 10-bit filled A, big-endian, lines run on (Scanity)\n"), std::string::npos)
        << text.out;

    // Without a convention the JSON format holds null.
    clean("plain");
    EXPECT_EQ(json::parse(run({"--json", "plain"}).out)["sequences"][0]["format"]["convention"], nullptr);
}

// The samples come from independent writers: every header is read, no frame
// is taken for truncated, and the only time code findings are the constant
// zeros that ImageMagick writes when it has no time code. (Samples that share
// a name pattern, such as ffmpeg_rgb8_le.dpx and ffmpeg_rgb10_le.dpx, differ
// in format on purpose, so changes are expected and not checked here.)
TEST_F(SeqTest, SamplesOfIndependentWritersAreRead)
{
    process_result_t out = run({"--json", DPXQ_SAMPLES_DIR});
    json report = json::parse(out.out);
    size_t samples = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(DPXQ_SAMPLES_DIR))
        samples += e.path().extension() == ".dpx";
    EXPECT_EQ(report["frames_checked"], samples);
    for (const json &s : report["sequences"]) {
        EXPECT_EQ(s["unreadable"].size(), 0u) << s["pattern"];
        EXPECT_EQ(s["truncated"].size(), 0u) << s["pattern"];
        for (const json &jump : s["timecode_jumps"])
            EXPECT_TRUE(jump["constant"] == "00:00:00:00" || jump["constant"] == 0) << s["pattern"] << jump;
    }
}

TEST_F(SeqTest, FramesAddsOneRecordPerFile)
{
    sequence("reel", [](int i, fixture_t *f) {
        if (i == 2)
            f->bytes.resize(2070);
        if (i == 3)
            f->bytes.resize(100);
        return i <= 3;
    });
    process_result_t out = run({"--json", "--frames", "reel"});
    EXPECT_EQ(out.status, 1);
    json frames = json::parse(out.out)["sequences"][0]["frames"];
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], json::parse(R"({"frame": 1, "path": "reel/f0001.dpx", "size": 2080,
        "timecode": "01:00:00:00", "failed_rules": [], "damage": null, "convention": null, "unchecked": null})"));
    EXPECT_EQ(frames[1]["damage"], "truncated");
    EXPECT_EQ(frames[1]["failed_rules"], json::parse(R"(["Total image file size"])"));
    EXPECT_EQ(frames[2]["damage"], "unreadable: header cut short: 100 bytes of 2048");
    EXPECT_EQ(frames[2]["timecode"], nullptr);
}

// A frame whose image size is not known is listed with the reason, said in
// the verdict and the summary, and counted as a problem only with --strict.
TEST_F(SeqTest, FramesNotFullyCheckedAreSaidInTheVerdict)
{
    composite_frames("reel");
    process_result_t r = run({"reel"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Verdict: OK (3 frames not fully checked)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Summary: 1 sequence, 3 frames checked, 3 not fully, no problems\n"), std::string::npos)
        << r.out;
    r = run({"--strict", "reel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Verdict: 1 problem (3 frames not fully checked)\n"), std::string::npos) << r.out;
    json frames = json::parse(run({"--json", "--frames", "reel"}).out)["sequences"][0]["frames"];
    EXPECT_EQ(frames[0]["unchecked"], "image size unknown for descriptor 9, 10-bit");
    EXPECT_EQ(frames[0]["damage"], nullptr);

    // Every reason the size can be unknown, one frame each.
    sequence("reasons", [](int i, fixture_t *f) {
        switch (i) {
        case 1: fixture_put_u32(f, 772, 0); break;
        case 2: fixture_put_u32(f, 776, UNDEFINED); break;
        case 3: fixture_put_u16(f, 780 + 24, 3); break;     // packing
        case 4: fixture_put_u8(f, 780 + 23, 48); break;     // bit depth
        case 5: fixture_put_u16(f, 780 + 26, 1); break;     // run-length encoded
        case 6: fixture_put_u32(f, 780 + 28, UNDEFINED); break;
        case 7: fixture_put_u16(f, 770, 0); fixture_put_u8(f, 780 + 20, 156); break;
        }
        return true;
    });
    r = run({"reasons"});
    for (const char *line : {"  unchecked: 1 frame: 1: image size unknown: width is 0",
                             "  unchecked: 1 frame: 2: image size unknown: height is undefined",
                             "  unchecked: 1 frame: 3: image size unknown for descriptor 50, 10-bit, packing 3",
                             "  unchecked: 1 frame: 4: image size unknown for descriptor 50, 48-bit",
                             "  unchecked: 1 frame: 5: image size unknown for run-length encoded data",
                             "  unchecked: 1 frame: 6: image data start unknown: offset to data is undefined",
                             "  unchecked: 1 frame: 7: image size unknown: no image element"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("(7 frames not fully checked)\n"), std::string::npos) << r.out;
}

// Runs a shell command line; returns its exit status and output (a status
// other than 0 where a tool is missing).
process_result_t shell(const std::string &line)
{
    return process_run_with({"sh", "-c", line}, process_options_t{});
}

// 64-bit floating-point frames of two writers, big- and little-endian: a
// truncated one is found, whole ones are checked in full.
TEST_F(SeqTest, TruncatedDoubleFramesOfRealWritersAreFound)
{
    const struct {
        const char *name;
        const char *command; // writes the frame to $F
    } writers[] = {
        {"imagemagick", "convert -size 4x2 gradient:red-blue -depth 64 -define quantum:format=floating-point \"$F\""},
        {"openimageio", "oiiotool --create 4x2 3 -d double -o \"$F\""},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.name);
        fs::create_directories(w.name);
        std::string first = std::string(w.name) + "/f0001.dpx";
        if (shell("F=" + first + " && " + w.command).status != 0)
            GTEST_SKIP() << w.name << " cannot write a 64-bit DPX file";
        std::vector<uint8_t> bytes = read_file(first);
        ASSERT_EQ(bytes.size(), 8192u + 4 * 2 * 3 * 8);
        write_file(std::string(w.name) + "/f0002.dpx", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8200));
        write_file(std::string(w.name) + "/f0003.dpx", bytes);

        process_result_t r = run({w.name});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("  truncated: 2: " + std::string(w.name) + "/f0002.dpx: 8200 bytes, the image needs 8384\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Verdict: 1 problem\n"), std::string::npos) << r.out;
        json s = json::parse(run({"--json", w.name}).out)["sequences"][0];
        EXPECT_EQ(s["truncated"].size(), 1u);
        EXPECT_EQ(s["unchecked"].size(), 0u);
    }
}

// Above 30 frames per second the frame digits count frames (00 to 59 at
// 60) or pairs of frames; a sequence in either way is clean, and says which.
TEST_F(SeqTest, BothCountsAbove30FramesPerSecondAreClean)
{
    // OpenImageIO's header at 60 fps; it stores the digits of the time code
    // it is given as they are (01:00:01:45 as 0x01000145), so each frame
    // gets the code OpenImageIO would write.
    if (shell("oiiotool --create 4x2 3 --attrib dpx:TimeCode 01:00:00:00 --attrib dpx:FrameRate 60.0 "
               "--attrib dpx:TemporalFrameRate 60.0 -d uint8 -o oiio.dpx").status != 0)
        GTEST_SKIP() << "oiiotool cannot write a DPX file";
    std::vector<uint8_t> oiio = read_file("oiio.dpx");
    ASSERT_GT(oiio.size(), 2048u);
    ASSERT_EQ(oiio[1920] | oiio[1923] << 24, 0x01000000); // little-endian 01:00:00:00
    for (int i = 0; i < 70; i++) {
        uint32_t code = tc(1, 0, i / 60, i % 60);
        for (int b = 0; b < 4; b++)
            oiio[1920 + b] = uint8_t(code >> (8 * b));
        char name[32];
        snprintf(name, sizeof(name), "oiio60/f%04d.dpx", i + 1);
        write_file(name, oiio);
    }

    // Frames of the test header at a rate, the time code of frame i from code(i).
    auto frames_at = [](const std::string &d, float rate, int count, uint32_t (*code)(int)) {
        for (int i = 0; i < count; i++) {
            fixture_t f = frame(code(i));
            fixture_put_r32(&f, 1940, rate);
            char name[32];
            snprintf(name, sizeof(name), "/f%04d.dpx", i + 1);
            write_file(d + name, f.bytes);
        }
    };
    // 60 fps pairs from 01:00:00:00; 59.94 from 00:00:59:52 over a minute
    // start, counted as frames, drop-frame (00 to 03 skipped) or not.
    frames_at("pairs60", 60.0f, 70, [](int i) { return tc_pairs(1, 0, i / 60, i % 60, false); });
    frames_at("drop5994", 59.94f, 16, [](int i) { return i < 8 ? tc(0, 0, 59, 52 + i) : tc(0, 1, 0, i - 4); });
    frames_at("nondrop5994", 59.94f, 16, [](int i) { return i < 8 ? tc(0, 0, 59, 52 + i) : tc(0, 1, 0, i - 8); });
    frames_at("jump60", 60.0f, 50, [](int i) { return tc(1, 0, 0, i < 40 ? i : i + 5); });

    const struct {
        const char *dir;
        const char *counting;
        int         status;
        int         frame;    // a frame whose time code text is checked
        const char *timecode; // its text
        const char *line;     // a line of the text report
    } rows[] = {
        {"oiio60", "frames", 0, 2, "01:00:00:01", "Verdict: OK\n"},
        {"pairs60", "pairs", 0, 2, "01:00:00:00.1", "Verdict: OK\n"},
        {"drop5994", "frames", 0, 9, "00:01:00;04", "Verdict: OK\n"},
        {"nondrop5994", "frames", 0, 9, "00:01:00:00", "Verdict: OK\n"},
        {"jump60", "frames", 1, 41, "01:00:00:45", "  time code jump: 41: expected 01:00:00:40, found 01:00:00:45\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.dir);
        process_result_t r = run({row.dir});
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out;
        json s = json::parse(run({"--json", "--frames", row.dir}).out)["sequences"][0];
        EXPECT_EQ(s["timecode_counting"], row.counting);
        EXPECT_EQ(s["timecode_invalid"].size(), 0u) << s["timecode_invalid"];
        EXPECT_EQ(s["timecode_jumps"].size(), size_t(row.status)) << s["timecode_jumps"];
        EXPECT_EQ(s["frames"][row.frame - 1]["timecode"], row.timecode);
    }
}

// Eight elements of the longest descriptor text, an unknown packing and
// encoding: the format line is whole.
TEST_F(SeqTest, FormatLineIsNeverCut)
{
    fixture_t f = frame(tc24(0));
    fixture_put_u16(&f, 770, 8);
    std::string expected = "  format: 4 x 2, ";
    for (int e = 0; e < 8; e++) {
        fixture_put_u8(&f, 780 + 72 * e + 20, 0);
        fixture_put_u8(&f, 780 + 72 * e + 23, 16);
        fixture_put_u16(&f, 780 + 72 * e + 24, 65535);
        fixture_put_u16(&f, 780 + 72 * e + 26, 65535);
        fixture_put_u32(&f, 780 + 72 * e + 28, 2048);
        expected += std::string(e ? " + " : "") +
                    "User defined (or unspecified single component) 16-bit packing 65535 encoding 65535";
    }
    expected += ", big-endian\n";
    write_file("wide/f0001.dpx", f.bytes);
    process_result_t r = run({"wide"});
    EXPECT_GT(expected.size(), 600u);
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

// Bad input: a clear message and an exit status, never a crash or a hang.
TEST_F(SeqTest, BadInputGetsAClearMessage)
{
    clean("good");
    write_file("empty/f0001.dpx", {});
    std::vector<uint8_t> cut = frame(0).bytes;
    cut.resize(100);
    write_file("cut/f0001.dpx", cut);
    cut = frame(0).bytes; // image data at 2048: all of the header is needed
    cut.resize(1900);
    write_file("cut2048/f0001.dpx", cut);
    fs::create_directories("nodpx");
    write_file("nodpx/readme.txt", {'x'});
    clean("loop");
    fs::create_directory_symlink("..", "loop/up");
    fs::create_directories("selflink");
    fs::create_symlink("f0001.dpx", "selflink/f0001.dpx");
    write_file("ctl/a\nb\x1b" "0001.dpx", frame(0).bytes);
    write_file("utf/f\xff\xfe" "0001.dpx", frame(0).bytes);
    write_file("big/f100000000000.dpx", frame(tc24(0)).bytes);
    write_file("big/f100000000002.dpx", frame(tc24(2)).bytes);
    write_file("list.txt", {});
    fs::create_directories("fifo");
    ASSERT_EQ(mkfifo("fifo/f0001.dpx", 0600), 0);

    const run_row_t rows[] = {
        {{"empty"}, 1, "  unreadable: 1: empty/f0001.dpx: empty file\n", nullptr},
        {{"cut"}, 1, "header cut short: 100 bytes of 2048", nullptr},
        {{"cut2048"}, 1, "header cut short: 1900 bytes of 2048", nullptr},
        {{"nodpx"}, 1, "not checked: nodpx: no DPX file found\n", "dpxquoseq: nodpx: no DPX file found\n"},
        {{"loop"}, 0, "  frames 1 to 8, 8 files\n", nullptr},
        {{"selflink"}, 1, "cannot open: Too many levels of symbolic links", "selflink/f0001.dpx: cannot open"},
        {{"gone"}, 1, nullptr, "dpxquoseq: gone: cannot read: No such file or directory\n"},
        {{"ctl"}, 0, "ctl/a?b?####.dpx\n", nullptr},
        {{"big"}, 1, "  missing: 1 frame: 100000000001\n", nullptr},
        {{"--files-from", "list.txt"}, 1, nullptr, "dpxquoseq: no DPX file to check\n"},
        {{"--files-from", "absent.txt"}, 2, nullptr, "absent.txt: cannot read the file list"},
        {{"fifo"}, 1, "fifo/f0001.dpx: not a regular file", "fifo/f0001.dpx: not a regular file"},
        {{}, 2, nullptr, "no PATH given"},
        {{"--jobs", "0", "good"}, 2, nullptr, "--jobs"},
        {{"--frames", "good"}, 2, nullptr, "--frames"},
        {{"--bogus", "good"}, 2, nullptr, "--bogus"},
    };
    expect_runs(rows);

    // Names that are not UTF-8, or hold control bytes, keep the JSON valid.
    for (const char *path : {"utf", "ctl"}) {
        process_result_t r = run({"--json", "--frames", path});
        json report = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << r.out;
        EXPECT_EQ(report["frames_checked"], 1);
    }
    EXPECT_EQ(json::parse(run({"--json", "ctl"}).out)["sequences"][0]["pattern"], "ctl/a\nb\x1b####.dpx");
}

TEST_F(SeqTest, OptionsListsAndOutput)
{
    clean("good");
    process_options_t feed;
    feed.feed = true;
    feed.input = "good/f0001.dpx\n\ngood/f0002.dpx\n";
    process_result_t r = run({"--files-from", "-"}, feed);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  frames 1 to 2, 2 files\n"), std::string::npos) << r.out;

    // One reader or many: the same report.
    EXPECT_EQ(run({"--jobs", "1", "good"}).out, run({"--jobs", "64", "good"}).out);

    process_options_t full;
    full.output = "/dev/full";
    r = run({"good"}, full);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("dpxquoseq: cannot write the report"), std::string::npos) << r.err;

    process_options_t gone;
    gone.output_reader_gone = true;
    EXPECT_EQ(run({"--json", "good"}, gone).status, 2);

    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("0.4.1"), std::string::npos) << r.out;
    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--files-from"), std::string::npos);
}

// What could not be checked is in the report itself, before the summary,
// and counts as a problem: a redirected report never looks clean.
TEST_F(SeqTest, PathsNotCheckedAreInTheReport)
{
    clean("good");
    sequence("gap", [](int i, fixture_t *) { return i != 5; });
    fs::create_directories("nodpx");
    write_file("list.txt", {'g', 'o', 'o', 'd', '\n', 'g', 'o', 'n', 'e', '\n'});

    const char gone[] = R"([{"path": "gone", "reason": "cannot read: No such file or directory"}])";
    struct row_t {
        std::vector<std::string> args;
        const char              *line;        // the not checked line
        const char              *summary;
        uint64_t                 problems;
        const char              *not_checked; // the JSON list
    };
    const row_t rows[] = {
        {{"good", "gone"}, "not checked: gone: cannot read: No such file or directory\n",
         "Summary: 1 sequence, 8 frames checked, 1 problem: 1 path not checked\n", 1, gone},
        {{"--files-from", "list.txt"}, "not checked: gone: cannot read: No such file or directory\n",
         "Summary: 1 sequence, 8 frames checked, 1 problem: 1 path not checked\n", 1, gone},
        {{"gap", "gone"}, "not checked: gone: cannot read: No such file or directory\n",
         "Summary: 1 sequence, 7 frames checked, 2 problems: 1 in 1 sequence, 1 path not checked\n", 2, gone},
        {{"good", "nodpx"}, "not checked: nodpx: no DPX file found\n",
         "Summary: 1 sequence, 8 frames checked, 1 problem: 1 path not checked\n", 1,
         R"([{"path": "nodpx", "reason": "no DPX file found"}])"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        process_result_t r = run(row.args);
        EXPECT_EQ(r.status, 1);
        size_t line = r.out.find(row.line), summary = r.out.find(row.summary);
        EXPECT_NE(line, std::string::npos) << r.out;
        EXPECT_NE(summary, std::string::npos) << r.out;
        EXPECT_LT(line, summary) << r.out;

        std::vector<std::string> args = row.args;
        args.push_back("--json");
        json report = json::parse(run(args).out);
        EXPECT_EQ(report["problems"], row.problems);
        EXPECT_EQ(report["not_checked"], json::parse(row.not_checked));
    }
    EXPECT_EQ(json::parse(run({"--json", "good"}).out)["not_checked"], json::array());

    // A list from standard input that cannot be read is no empty list.
    process_result_t r = process_run_with({"sh", "-c", std::string("exec ") + DPXQUOSEQ + " --files-from - <&-"}, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("dpxquoseq: -: cannot read the file list"), std::string::npos) << r.err;
}

// A file is its directory (device and inode) and its name, however the
// paths given reach it.
TEST_F(SeqTest, AFileCountsOnceHoweverItIsReached)
{
    clean("reel");
    fs::create_directory_symlink("reel", "link");
    write_file("hard/f0001.dpx", frame(0).bytes);
    fs::create_hard_link("hard/f0001.dpx", "hard/g0001.dpx");

    struct row_t {
        std::vector<std::string> args;
        const char              *summary;
        size_t                   frames;
    };
    const row_t rows[] = {
        {{"reel", "reel/"}, "Summary: 1 sequence, 8 frames checked, no problems\n", 8},
        {{"reel/", "reel/f0001.dpx"}, "Summary: 1 sequence, 8 frames checked, no problems\n", 8},
        {{"reel", "reel"}, "Summary: 1 sequence, 8 frames checked, no problems\n", 8},
        {{"reel", "link"}, "Summary: 1 sequence, 8 frames checked, no problems\n", 8},
        {{"./reel/f0002.dpx", "link/f0002.dpx", "reel//f0002.dpx"}, "Summary: 1 sequence, 1 frame checked, no problems\n", 1},
        {{"hard"}, "Summary: 2 sequences, 2 frames checked, no problems\n", 2}, // hard links: two names, two frames
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1 % row.args.size()]);
        process_result_t r = run(row.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(row.summary), std::string::npos) << r.out;

        std::vector<std::string> args = row.args;
        args.push_back("--json");
        json report = json::parse(run(args).out);
        EXPECT_EQ(report["frames_checked"], row.frames);
        for (const json &sequence : report["sequences"])
            EXPECT_EQ(sequence["duplicates"].size(), 0u);
    }
}

// A name that is not a regular file once links are followed (a FIFO, a
// device) is examined, never opened: a watch on the FIFO sees no open.
TEST_F(SeqTest, NoDeviceIsOpened)
{
    clean("reel");
    ASSERT_EQ(mkfifo("reel/f0009.dpx", 0600), 0);
    fs::create_symlink(fs::absolute("reel/f0009.dpx"), "reel/f0010.dpx");
    fs::create_symlink("/dev/null", "reel/f0011.dpx");
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "reel/f0009.dpx", IN_OPEN | IN_ACCESS), 0);

    process_result_t r = run({"reel"});
    EXPECT_EQ(r.status, 1);
    for (const char *line : {"  unreadable: 9: reel/f0009.dpx: not a regular file\n",
                             "  unreadable: 10: reel/f0010.dpx: not a regular file\n",
                             "  unreadable: 11: reel/f0011.dpx: not a regular file\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof(events)), -1) << "the FIFO was opened";
    close(watch);
}

// Threads that cannot start (here for want of address space for their
// stacks) leave the scan to those that did, said once on standard error.
// The sanitizers reserve more address space than any such limit allows.
TEST_F(SeqTest, ThreadsThatCannotStartAreDoneWithout)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a limit on the address space does not suit a sanitizer build";
#endif
    clean("good");
    struct row_t {
        std::vector<std::string> args;
        unsigned long            kib;
        bool                     told; // fewer threads than asked for, said on standard error
    };
    const row_t rows[] = {
        {{"good"}, 300000, false},
        {{"--jobs", "1024", "good"}, 2000000, true},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.kib);
        process_options_t limited;
        limited.address_space = row.kib * 1024;
        process_result_t r = run(row.args, limited);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Summary: 1 sequence, 8 frames checked, no problems\n"), std::string::npos) << r.out;
        size_t told = r.err.find("reading threads could be started");
        if (row.told) {
            EXPECT_NE(told, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("reading threads", told + 1), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find("system_error"), std::string::npos) << r.err;
    }
}

} // namespace

// A frame and a directory that the user may not read: the frame is
// unreadable with its reason, the directory is named as not checked in the
// report and on standard error, and both make the exit status 1. As root the program runs as an unprivileged
// user through setpriv, or the case is skipped.
TEST_F(SeqTest, PermissionDeniedIsNamed)
{
    clean("reel");
    fs::create_directories("locked_dir");
    write_file("locked_dir/f0001.dpx", frame(0).bytes);
    ASSERT_EQ(chmod("reel/f0003.dpx", 0), 0);
    ASSERT_EQ(chmod("locked_dir", 0), 0);
    std::vector<std::string> args{DPXQUOSEQ, "reel", "locked_dir"};
    const std::string why = unprivileged(&args, "reel/f0003.dpx");
    if (!why.empty())
        GTEST_SKIP() << why;
    process_result_t r = process_run_with(args, {});
    chmod("locked_dir", 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  unreadable: 3: reel/f0003.dpx: cannot open: Permission denied\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("dpxquoseq: reel/f0003.dpx: cannot open: Permission denied\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("locked_dir"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("not checked: locked_dir: cannot open directory: Permission denied\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

// --checksum, --write-manifest, --manifest and the repeated frames.
namespace {

// Frames 1 to 8 of dir/f####.dpx as sequence() writes them, each with a
// picture of its own.
void pictures(const std::string &dir)
{
    sequence(dir, [](int i, fixture_t *f) {
        f->bytes[2050] = uint8_t(i);
        return true;
    });
}

// Gives frame `to` of dir the picture (the image data) of frame `from`; its
// header stays its own.
void copy_picture(const std::string &dir, int from, int to)
{
    char a[32], b[32];
    snprintf(a, sizeof(a), "/f%04d.dpx", from);
    snprintf(b, sizeof(b), "/f%04d.dpx", to);
    std::vector<uint8_t> source = read_file(dir + a), target = read_file(dir + b);
    std::copy(source.begin() + 2048, source.end(), target.begin() + 2048);
    write_file(dir + b, target);
}

// The entries of one list of "fixity" over all sequences.
json fixity_list(const json &report, const char *list)
{
    json all = json::array();
    for (const json &s : report["sequences"])
        for (const json &entry : s["fixity"][list])
            all.push_back(entry);
    return all;
}

const char *const fixity_lists[] = {"mismatched", "missing", "unlisted", "repeated"};

struct fixity_case_t {
    const char              *name;
    void                   (*fault)(const std::string &dir); // after the manifest is written
    std::vector<std::string> options;                        // --manifest is added when it holds none
    int                      status;
    uint64_t                 problems;
    const char              *text;  // a line of the text report
    const char              *lists; // the fixity lists that are not empty and what their entries hold
};

const fixity_case_t fixity_cases[] = {
    {"changed_byte",
     [](const std::string &d) {
         std::vector<uint8_t> bytes = read_file(d + "/f0004.dpx");
         bytes[2060] ^= 1;
         write_file(d + "/f0004.dpx", bytes);
     },
     {}, 1, 1, "  mismatch: 4: changed_byte/f0004.dpx: expected ",
     R"({"mismatched": [{"frame": 4, "path": "changed_byte/f0004.dpx"}]})"},
    {"deleted", [](const std::string &d) { fs::remove(d + "/f0008.dpx"); }, {}, 1, 1,
     "  missing from disk: 8: deleted/f0008.dpx: no such file\n", R"({"missing": ["deleted/f0008.dpx"]})"},
    {"added",
     [](const std::string &d) {
         fixture_t f = frame(tc24(8));
         f.bytes[2050] = 9;
         write_file(d + "/f0009.dpx", f.bytes);
     },
     {}, 1, 1, "  not in manifest: 9: added/f0009.dpx\n", R"({"unlisted": ["added/f0009.dpx"]})"},
    {"renamed", [](const std::string &d) { fs::rename(d + "/f0008.dpx", d + "/renamed.dpx"); }, {}, 1, 2,
     "  missing from disk: 8: renamed/f0008.dpx: no such file\n",
     R"({"missing": ["renamed/f0008.dpx"], "unlisted": ["renamed/renamed.dpx"]})"},
    {"two_repeated", [](const std::string &d) { copy_picture(d, 2, 3); }, {"--checksum", "md5"}, 1, 1,
     "  repeated: frames 2-3\n", R"({"repeated": [[2, 3]]})"},
    {"three_repeated",
     [](const std::string &d) {
         copy_picture(d, 5, 6);
         copy_picture(d, 5, 7);
     },
     {"--checksum", "xxh128"}, 1, 1, "  repeated: frames 5-7\n", R"({"repeated": [[5, 7]]})"},
    {"allowed_repeat", [](const std::string &d) { copy_picture(d, 2, 3); }, {"--checksum", "md5", "--allow-repeats"},
     0, 0, "  repeated: frames 2-3 (not counted with --allow-repeats)\n", R"({"repeated": [[2, 3]]})"},
    // Not repeats: the same picture on frames apart, across a missing frame,
    // or on a duplicate of the previous number.
    {"not_neighbours", [](const std::string &d) { copy_picture(d, 2, 5); }, {"--checksum", "sha1"}, 0, 0,
     "  checksum: 8 frames, sha1\nVerdict: OK\n", "{}"},
    {"across_a_gap",
     [](const std::string &d) {
         copy_picture(d, 3, 5);
         fs::remove(d + "/f0004.dpx");
     },
     {"--checksum", "md5"}, 1, 1, "  missing: 1 frame: 4\n", "{}"},
    {"duplicate_number",
     [](const std::string &d) {
         fs::copy_file(d + "/f0002.dpx", d + "/f003.dpx");
     },
     {"--checksum", "md5"}, 1, 1, "  duplicate: 3: f0003.dpx f003.dpx\n", "{}"},
};

TEST_F(SeqTest, EachPlantedFixityFaultIsFoundOnce)
{
    for (const fixity_case_t &c : fixity_cases) {
        SCOPED_TRACE(c.name);
        pictures(c.name);
        std::string manifest = std::string(c.name) + "/sums.md5";
        process_result_t written = run({"--checksum", "md5", "--write-manifest", manifest, c.name});
        ASSERT_EQ(written.status, 0) << written.out << written.err;
        c.fault(c.name);

        std::vector<std::string> args = c.options;
        if (args.empty())
            args = {"--manifest", manifest};
        args.push_back(c.name);
        process_result_t text = run(args);
        EXPECT_EQ(text.status, c.status);
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        EXPECT_EQ(text.err, "");

        args.push_back("--json");
        process_result_t out = run(args);
        EXPECT_EQ(out.status, c.status);
        json report = json::parse(out.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << out.out;
        EXPECT_EQ(report["problems"], c.problems);
        json expected = json::parse(c.lists);
        for (const char *list : fixity_lists) {
            json found = fixity_list(report, list);
            json wanted = expected.contains(list) ? expected[list] : json::array();
            ASSERT_EQ(found.size(), wanted.size()) << list << ": " << found;
            for (size_t i = 0; i < found.size(); i++)
                EXPECT_TRUE(contains(found[i], wanted[i])) << list << ": " << found[i];
        }
    }
}

// Written manifests are verified by the tools of their format, run in the
// manifest's directory, and by dpxquoseq itself; paths outside that
// directory get "../", names with blanks, a backslash or a line break are
// escaped as coreutils escapes them (xxhsum reads backslashes as they are).
TEST_F(SeqTest, WrittenManifestsAreVerifiedByTheirTools)
{
    pictures("delivery/reel 1");
    write_file("delivery/odd name/back\\slash 0001.dpx", frame(0).bytes);
    write_file("outside/f0001.dpx", frame(0).bytes);
    write_file("newline/a\nb0001.dpx", frame(0).bytes);
    const struct {
        const char *algorithm, *tool, *file;
    } rows[] = {
        {"md5", "md5sum", "sums.md5"},
        {"sha1", "sha1sum", "sums.sha1"},
        {"sha256", "sha256sum", "manifest-sha256.txt"},
        {"xxh128", "xxhsum", "sums.xxh128"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.algorithm);
        std::string manifest = std::string("delivery/") + row.file;
        std::vector<std::string> args{"--checksum", row.algorithm, "--write-manifest", manifest, "delivery", "outside"};
        // xxhsum 0.8.1 reads no escapes: the name with a line break goes
        // only into the coreutils manifests.
        if (strcmp(row.tool, "xxhsum") != 0)
            args.push_back("newline");
        process_result_t r = run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        process_result_t verified = shell(std::string("cd delivery && ") + row.tool + " -c " + row.file);
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
        EXPECT_EQ(std::count(verified.out.begin(), verified.out.end(), '\n'), long(args.size() == 7 ? 11 : 10))
            << verified.out;

        args[2] = "--manifest";
        r = run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
    }
    // The manifests, and no temporary file left beside them.
    size_t entries = 0;
    for (const fs::directory_entry &e : fs::directory_iterator("delivery"))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 4u);
    std::vector<uint8_t> bytes = read_file("delivery/sums.md5");
    std::string          md5(bytes.begin(), bytes.end());
    EXPECT_NE(md5.find("  reel 1/f0001.dpx\n"), std::string::npos) << md5;
    EXPECT_NE(md5.find("  ../outside/f0001.dpx\n"), std::string::npos) << md5;
    EXPECT_NE(md5.find("\n\\"), std::string::npos) << md5;
    EXPECT_NE(md5.find("  odd name/back\\\\slash 0001.dpx\n"), std::string::npos) << md5;
    EXPECT_NE(md5.find("  ../newline/a\\nb0001.dpx\n"), std::string::npos) << md5;
    // Sequences as reported, frames in number order.
    EXPECT_LT(md5.find("reel 1/f0001.dpx"), md5.find("reel 1/f0002.dpx"));
    EXPECT_LT(md5.find("reel 1/f0008.dpx"), md5.find("outside/f0001.dpx"));
    bytes = read_file("delivery/sums.xxh128");
    std::string xxh(bytes.begin(), bytes.end());
    EXPECT_NE(xxh.find("  odd name/back\\slash 0001.dpx\n"), std::string::npos) << xxh;

    // --frames records carry the checksum.
    json report = json::parse(run({"--checksum", "md5", "--json", "--frames", "delivery/reel 1"}).out);
    std::string sum = report["sequences"][0]["frames"][0]["checksum"];
    EXPECT_EQ(shell("md5sum 'delivery/reel 1/f0001.dpx'").out, sum + "  delivery/reel 1/f0001.dpx\n");
    EXPECT_EQ(report["sequences"][0]["fixity"]["algorithm"], "md5");
    EXPECT_EQ(report["sequences"][0]["fixity"]["checked"], 8);
    EXPECT_FALSE(report.contains("fixity_missing")); // only with --manifest
}

// A BagIt bag: its manifest names the algorithm, separates by any blanks and
// encodes line feeds and percent signs.
TEST_F(SeqTest, BagItManifestsAreRead)
{
    pictures("bag/data/reel");
    write_file("bag/data/reel/a%b\nc 0001.dpx", frame(0).bytes);
    ASSERT_EQ(shell("cd bag && sha256sum data/reel/f*.dpx | sed 's/  / /' >manifest-sha256.txt").status, 0);
    ASSERT_EQ(shell("cd bag && printf '%s   data/reel/a%%25b%%0Ac 0001.dpx\\r\\n' "
                    "$(sha256sum <'data/reel/a%b\nc 0001.dpx' | cut -c1-64) >>manifest-sha256.txt").status, 0);
    process_result_t r = run({"--manifest", "bag/manifest-sha256.txt", "bag/data"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  checksum: 8 frames, sha256\n"), std::string::npos) << r.out;

    fs::remove("bag/data/reel/f0008.dpx");
    json report = json::parse(run({"--manifest", "bag/manifest-sha256.txt", "--json", "bag/data"}).out);
    EXPECT_EQ(fixity_list(report, "missing"), json::parse(R"(["bag/data/reel/f0008.dpx"])"));
    EXPECT_EQ(report["problems"], 1);
}

// Manifests as people write them are read as coreutils reads them; what
// cannot be read is a usage error that names the file and the line.
TEST_F(SeqTest, ManifestBadInputIsUnderstoodOrNamed)
{
    pictures("reel");
    std::string sum1 = shell("md5sum reel/f0001.dpx | cut -c1-32").out;
    std::string sum2 = shell("md5sum reel/f0002.dpx | cut -c1-32").out;
    sum1.pop_back();
    sum2.pop_back();
    std::string rest;
    for (int i = 3; i <= 8; i++)
        rest += "MD5 (reel/f000" + std::to_string(i) + ".dpx) = " +
                shell("md5sum reel/f000" + std::to_string(i) + ".dpx | cut -c1-32").out;
    std::string absolute = fs::absolute("reel/f0002.dpx").string();
    std::string good = "# made by hand\r\n\r\n" + sum1 + " *reel/f0001.dpx\r\n" + sum1 + "  reel/f0001.dpx\r\n" +
                       sum2 + " " + absolute + "\n" + rest;
    std::ofstream("good.md5") << good;
    fs::create_directories("sub");
    std::ofstream("sub/up.md5") << sum1 << " *../reel/f0001.dpx\n" << sum2 << "  ../reel/f0002.dpx\n";
    std::ofstream("empty.md5") << "# nothing\n\n";
    std::ofstream("garbage.md5") << sum1 << "  reel/f0001.dpx\nnot a checksum line\n";
    std::ofstream("sha1.md5") << "da39a3ee5e6b4b0d3255bfef95601890afd80709  reel/f0001.dpx\n";
    std::ofstream("escape.md5") << "\\" << sum1 << "  reel/f\\t0001.dpx\n";
    std::ofstream("manifest-sha512.txt") << sum1 << "  reel/f0001.dpx\n";
    fs::create_directories("dir.md5");
    std::ofstream("clash.md5") << sum1 << "  reel/f0001.dpx\n"
                               << "SHA1 (reel/f0002.dpx) = da39a3ee5e6b4b0d3255bfef95601890afd80709\n";
    std::ofstream("other.md5") << sum1 << "  reel/f0001.dpx\n" << sum2 << "  elsewhere/x.dpx\n";

    const run_row_t rows[] = {
        // CR LF, blank lines, comments, '*', one blank, duplicates, an
        // absolute path, the tagged form: all understood.
        {{"--manifest", "good.md5", "reel"}, 0, "  checksum: 8 frames, md5\nVerdict: OK\n", nullptr},
        {{"--manifest", "sub/up.md5", "reel/f0001.dpx", "reel/f0002.dpx"}, 0, "Verdict: OK", nullptr},
        // Entries of no sequence checked are missing too.
        {{"--manifest", "other.md5", "reel/f0001.dpx"}, 1,
         "other.md5\n  missing from disk: elsewhere/x.dpx: no such file\nVerdict: 1 problem\n\n"
         "Summary: 1 sequence, 1 frame checked, 1 problem: 1 file of the manifest missing from disk\n",
         nullptr},
        {{"--manifest", "empty.md5", "reel"}, 2, nullptr, "dpxquoseq: empty.md5: no checksum line in the manifest\n"},
        {{"--manifest", "garbage.md5", "reel"}, 2, nullptr, "dpxquoseq: garbage.md5:2: not a checksum line"},
        // The manifest's algorithm is its own, computed besides --checksum's.
        {{"--manifest", "sha1.md5", "--checksum", "sha256", "reel"}, 1,
         "  checksum: 8 frames, sha256\n  mismatch: 1: reel/f0001.dpx: expected da39a3ee5e6b4b0d3255bfef95601890afd80709, "
         "found ",
         nullptr},
        {{"--manifest", "clash.md5", "reel"}, 2, nullptr, "dpxquoseq: clash.md5:2: a sha1 checksum, but line 1 says md5\n"},
        {{"--manifest", "escape.md5", "reel"}, 2, nullptr, "dpxquoseq: escape.md5:1: the path holds an escape"},
        {{"--manifest", "manifest-sha512.txt", "reel"}, 2, nullptr, "a BagIt manifest of sha512"},
        {{"--manifest", "dir.md5", "reel"}, 2, nullptr, "dpxquoseq: dir.md5: cannot read the manifest: Is a directory\n"},
        {{"--manifest", "absent.md5", "reel"}, 2, nullptr, "absent.md5: cannot read the manifest: No such file"},
        {{"--write-manifest", "x.md5", "reel"}, 2, nullptr, "--write-manifest"},
        {{"--checksum", "crc32", "reel"}, 2, nullptr, "--checksum"},
        {{"--checksum", "md5", "--write-manifest", "nowhere/x.md5", "reel"}, 2, nullptr,
         "dpxquoseq: nowhere/x.md5: cannot write the manifest: No such file or directory\n"},
    };
    expect_runs(rows);
    EXPECT_FALSE(fs::exists("nowhere"));
    json report = json::parse(run({"--manifest", "other.md5", "--json", "reel/f0001.dpx"}).out);
    EXPECT_EQ(report["fixity_missing"], json::parse(R"(["elsewhere/x.dpx"])"));
    EXPECT_EQ(report["problems"], 1);

    // A frame that cannot be read is unreadable, not missing from the manifest.
    fs::remove("reel/f0002.dpx");
    fs::create_symlink("nowhere.dpx", "reel/f0002.dpx");
    report = json::parse(run({"--manifest", "good.md5", "--json", "reel"}).out);
    EXPECT_EQ(report["problems"], 1);
    EXPECT_EQ(report["sequences"][0]["unreadable"].size(), 1u);
    EXPECT_EQ(report["sequences"][0]["fixity"]["checked"], 7);
}

// The file's bytes as text.
std::string slurp(const std::string &path)
{
    std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The report without what the store adds: the "since the last check" lines
// of the text, the "since" members of the JSON.
std::string without_since(const std::string &out, bool as_json)
{
    if (as_json) {
        json report = json::parse(out, nullptr, false);
        if (report.is_discarded())
            return out;
        for (json &s : report["sequences"])
            s.erase("since");
        return report.dump();
    }
    return without_since_lines(out);
}

// A check with --db prints what a check without it prints: on the first
// check that fills the store, and on the next that takes every unchanged
// frame from it, for each planted fault of the sequence and of the fixity
// cases (the fixity faults planted between the two checks).
TEST_F(SeqTest, PlantedFaultsAreReportedAlikeFromTheStore)
{
    auto alike = [&](std::vector<std::string> args, const std::string &dir, void (*between)(const std::string &)) {
        std::vector<std::string> with[2] = {args, args}, stored[2];
        with[1].push_back("--json");
        process_result_t first[2];
        for (int j = 0; j < 2; j++) {
            stored[j] = with[j];
            stored[j].insert(stored[j].end(), {"--db", dir + (j ? ".json.db" : ".db")});
            first[j] = run(stored[j]);
        }
        if (between != nullptr)
            between(dir);
        for (int j = 0; j < 2; j++) {
            SCOPED_TRACE(j ? "json" : "text");
            process_result_t plain = run(with[j]), second = run(stored[j]);
            if (between == nullptr) {
                EXPECT_EQ(first[j].out, plain.out);
                EXPECT_EQ(first[j].status, plain.status);
            }
            EXPECT_EQ(without_since(second.out, j), without_since(plain.out, j));
            EXPECT_EQ(second.status, plain.status);
            EXPECT_EQ(second.err, plain.err);
        }
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.name);
        std::vector<std::string> args = c.options;
        args.push_back(c.name);
        alike(args, c.name, nullptr);
    }
    for (const fixity_case_t &c : fixity_cases) {
        SCOPED_TRACE(c.name);
        pictures(c.name);
        std::string manifest = std::string(c.name) + "/sums.md5";
        ASSERT_EQ(run({"--checksum", "md5", "--write-manifest", manifest, c.name}).status, 0);
        std::vector<std::string> args = c.options;
        if (args.empty())
            args = {"--manifest", manifest};
        args.push_back(c.name);
        alike(args, c.name, c.fault);
    }
}

// Sets the modification time of path to when.
void set_mtime(const std::string &path, fs::file_time_type when)
{
    fs::last_write_time(path, when);
}

// Unchanged frames are taken from the store: not opened (counted with
// inotify), whether the check reads headers or computes checksums; a frame
// whose time changed, --full, an expired --recheck-after and a checksum the
// store does not hold read again. Names that are not UTF-8 are kept as bytes.
TEST_F(SeqTest, UnchangedFramesAreNotOpenedAgain)
{
    pictures("reel");
    write_file("reel/caf\xe9_0001.dpx", frame(tc24(0)).bytes);
    const int files = 9;
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "reel", IN_OPEN), 0);
    struct row_t {
        std::vector<std::string> args;
        int                      opened;
        void                   (*before)();
    } rows[] = {
        {{}, files, nullptr},
        {{}, 0, nullptr},
        {{}, 1, [] { set_mtime("reel/f0003.dpx", fs::file_time_type::clock::now()); }},
        {{"--full"}, files, nullptr},
        {{"--recheck-after", "0s"}, files, nullptr},
        {{"--recheck-after", "90d"}, 0, nullptr},
        {{"--checksum", "md5"}, files, nullptr},
        {{"--checksum", "md5"}, 0, nullptr},
        {{}, 0, nullptr}, // the checksums stay stored
        {{"--checksum", "md5"}, 0, nullptr},
        {{"--checksum", "sha1"}, files, nullptr},
    };
    std::string expected = run({"reel"}).out;
    std::string expected_md5 = run({"--checksum", "md5", "reel"}).out;
    files_opened(watch);
    for (const row_t &row : rows) {
        std::string trace;
        for (const std::string &a : row.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        if (row.before)
            row.before();
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--db", "store.db", "reel"});
        process_result_t r = run(args);
        EXPECT_EQ(files_opened(watch), row.opened);
        EXPECT_EQ(r.status, 0) << r.err;
        if (row.args.empty() || row.args[0] != "--checksum") {
            EXPECT_EQ(without_since(r.out, false), expected);
        } else if (row.args[1] == "md5") {
            EXPECT_EQ(without_since(r.out, false), expected_md5);
        }
    }
    close(watch);
    EXPECT_NE(run({"--db", "store.db", "reel"}).out.find("reel/caf\xe9_####.dpx\n"), std::string::npos);
}

// What changed since the last check, each kind with its frames: bit rot
// (a byte changed, the modification time put back) is found by a check
// that reads the frames again, and is a problem; a replaced, a modified,
// a removed and an added frame are counted only with --strict.
TEST_F(SeqTest, SinceTheLastCheckSaysWhatChanged)
{
    pictures("reel");
    ASSERT_EQ(run({"--checksum", "md5", "--db", "s.db", "reel"}).status, 0);
    // Bit rot: one byte, the time as it was.
    fs::file_time_type was = fs::last_write_time("reel/f0004.dpx");
    std::vector<uint8_t> bytes = read_file("reel/f0004.dpx");
    bytes[2060] ^= 1;
    write_file("reel/f0004.dpx", bytes);
    set_mtime("reel/f0004.dpx", was);
    // Replaced: the same bytes in a new file renamed over the old.
    fs::copy_file("reel/f0006.dpx", "reel/new.tmp");
    set_mtime("reel/new.tmp", fs::last_write_time("reel/f0006.dpx"));
    fs::rename("reel/new.tmp", "reel/f0006.dpx");
    set_mtime("reel/f0007.dpx", was + std::chrono::seconds(10));
    fs::copy_file("reel/f0008.dpx", "reel/f0009.dpx");
    fs::remove("reel/f0008.dpx");

    process_result_t r = run({"--checksum", "md5", "--full", "--db", "s.db", "--csv", "r.csv", "reel"});
    EXPECT_EQ(r.status, 1);
    // The CSV report says it of each frame.
    std::string table = slurp("r.csv");
    EXPECT_NE(table.find("\r\nreel/f####.dpx,4,reel/f0004.dpx,"), std::string::npos);
    EXPECT_NE(table.find("Z,content_changed\r\nreel/f####.dpx,5,"), std::string::npos) << table;
    for (const char *line : {"    added: 1 frame: 9 (not counted without --strict)\n",
                             "    removed: 1 frame: 8 (not counted without --strict)\n",
                             "    replaced: 1 frame: 6 (not counted without --strict)\n",
                             "    modified: 1 frame: 7 (not counted without --strict)\n",
                             "    content changed while size and time did not: 1 frame: 4\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find("  since the last check on "), std::string::npos) << r.out;
    // Frame 8 missing, frame 9's time code (a copy of 8's) and frame 4's
    // content: three problems.
    EXPECT_NE(r.out.find("Verdict: 3 problems"), std::string::npos) << r.out;

    // The store now holds this check: nothing changed since; --strict counts.
    r = run({"--checksum", "md5", "--db", "s.db", "reel", "--json"});
    json since = json::parse(r.out)["sequences"][0]["since"];
    EXPECT_EQ(since["content_changed"], json::array());
    EXPECT_EQ(since["added"], json::array());
    fs::remove("reel/f0009.dpx");
    r = run({"--strict", "--checksum", "md5", "--db", "s.db", "reel", "--json"});
    json report = json::parse(r.out);
    EXPECT_EQ(report["sequences"][0]["since"]["removed"], json::parse("[[9, 9]]"));
    EXPECT_EQ(report["sequences"][0]["problems"], 1); // removed 9 (8 went before)
}

// Runs sql on the SQLite database at path.
void sql(const std::string &path, const char *text)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A store that cannot be used is named in one line before anything is read
// (no report), the exit status is 2, and the file stays as it was.
TEST_F(SeqTest, UnusableStoresAreRefusedUntouched)
{
    clean("reel");
    ASSERT_EQ(run({"--db", "good.db", "reel"}).status, 0);
    fs::copy_file("good.db", "newer.db");
    sql("newer.db", "UPDATE schema SET version = 2");
    std::vector<uint8_t> bytes = read_file("good.db");
    bytes.resize(bytes.size() / 2);
    write_file("cut.db", bytes);
    write_file("text.db", std::vector<uint8_t>(8192, 'x'));
    sql("other.db", "CREATE TABLE t (x)");
    fs::create_directory("dir.db");
    const struct {
        const char *path;
        const char *message;
    } rows[] = {
        {"newer.db", "written by a newer version of dpxquoseq (store version 2; this one knows up to 1)"},
        {"cut.db", "the database is damaged or cut short"},
        {"text.db", "not a SQLite database"},
        {"other.db", "not a database of dpxquoseq"},
        {"dir.db", "not a regular file"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        std::vector<uint8_t> before = fs::is_regular_file(row.path) ? read_file(row.path) : std::vector<uint8_t>();
        process_result_t r = run({"--db", row.path, "reel"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("dpxquoseq: ") + row.path + ": " + row.message + "\n");
        if (fs::is_regular_file(row.path)) {
            EXPECT_TRUE(read_file(row.path) == before);
        }
        EXPECT_FALSE(fs::exists(std::string(row.path) + "-wal"));
    }
    expect_runs({
        {{"--db", "good.db", "--recheck-after", "9x", "reel"}, 2, nullptr,
         "dpxquoseq: --recheck-after 9x: not a duration (a number and d, h, m or s: 90d)\n"},
        {{"--recheck-after", "9d", "reel"}, 2, nullptr, "--recheck-after requires --db"},
        {{"--full", "reel"}, 2, nullptr, "--full requires --db"},
    });
}

// The listing of the working directory, names only.
std::set<std::string> listing()
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

// A store this user may not write (its file read-only, its folder open to
// all), and one on a full file system (a small tmpfs, mounted as root):
// one line, exit 2, no report and nothing written; the store stays usable.
TEST_F(SeqTest, ReadOnlyAndFullStoresAreRefusedUntouched)
{
    clean("reel");
    ASSERT_EQ(run({"--db", "s.db", "reel"}).status, 0);
    std::vector<uint8_t> before = read_file("s.db");
    ASSERT_EQ(chmod("s.db", 0444), 0);
    std::vector<std::string> args = {DPXQUOSEQ, "--db", "s.db", "reel"};
    const std::string why = geteuid() == 0 ? unprivileged(&args, "s.db") : "";
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(chmod(".", 0777), 0);
    std::set<std::string> names = listing();
    process_result_t r = process_run_with(args, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dpxquoseq: s.db: cannot be written: read-only\n");
    EXPECT_TRUE(read_file("s.db") == before);
    EXPECT_EQ(listing(), names);
    ASSERT_EQ(chmod("s.db", 0644), 0);
    ASSERT_EQ(chmod(".", 0700), 0);
    EXPECT_NE(run({"--db", "s.db", "reel"}).out.find(": nothing changed\n"), std::string::npos);

    // A full file system.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    fs::create_directory("full");
    if (system("mount -t tmpfs -o size=4m tmpfs full 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct mounted_t {
        ~mounted_t() { EXPECT_EQ(system("umount full"), 0); }
    } mounted;
    ASSERT_EQ(run({"--db", "full/s.db", "reel"}).status, 0);
    before = read_file("full/s.db");
    {
        std::ofstream filler("full/filler", std::ios::binary);
        std::vector<char> block(65536, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    std::set<std::string> kept;
    for (const auto &entry : fs::directory_iterator("full"))
        kept.insert(entry.path().filename().string());
    r = run({"--db", "full/s.db", "reel"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dpxquoseq: full/s.db: no room on the file system for the check\n");
    EXPECT_TRUE(read_file("full/s.db") == before);
    std::set<std::string> now;
    for (const auto &entry : fs::directory_iterator("full"))
        now.insert(entry.path().filename().string());
    EXPECT_EQ(now, kept);
    fs::remove("full/filler");
    r = run({"--db", "full/s.db", "reel"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": nothing changed\n"), std::string::npos) << r.out;
}

// A second writer waits for the first, saying so, and then records its
// check; readers go on meanwhile.
TEST_F(SeqTest, SecondWriterWaits)
{
    clean("reel");
    ASSERT_EQ(run({"--db", "s.db", "reel"}).status, 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open("s.db", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM frames", nullptr, nullptr, nullptr), SQLITE_OK);
    // A reader meanwhile is not kept waiting, and sees what was committed.
    sqlite3      *reader = nullptr;
    sqlite3_stmt *count = nullptr;
    ASSERT_EQ(sqlite3_open("s.db", &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT count(*) FROM frames", -1, &count, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 8);
    sqlite3_finalize(count);
    sqlite3_close(reader);
    std::thread writer([db] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    process_result_t r = run({"--db", "s.db", "reel"});
    writer.join();
    sqlite3_close(db);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "dpxquoseq: s.db: waiting for another process that writes to it\n");
    EXPECT_NE(r.out.find(": nothing changed\n"), std::string::npos) << r.out;
}

// A check killed at any moment (kill -9) leaves a store that the next check
// uses: as the last whole check left it.
TEST_F(SeqTest, KilledCheckLeavesAUsableStore)
{
    pictures("reel");
    std::string expected = run({"--checksum", "md5", "reel"}).out;
    for (int delay : {0, 5, 10, 20, 40, 80}) {
        SCOPED_TRACE(delay);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(DPXQUOSEQ, DPXQUOSEQ, "--checksum", "md5", "--db", "s.db", "reel", static_cast<char *>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        process_result_t r = run({"--checksum", "md5", "--db", "s.db", "reel"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(without_since(r.out, false), expected);
    }
}

// A folder renamed between checks: its frames are matched by device and
// inode and reported as moved, not as removed and added.
TEST_F(SeqTest, RenamedFolderIsReportedAsMoved)
{
    clean("reel");
    ASSERT_EQ(run({"--db", "s.db", "reel"}).status, 0);
    fs::rename("reel", "reel2");
    process_result_t r = run({"--db", "s.db", "reel2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("    moved: 8 frames: 1-8 (not counted without --strict)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("added"), std::string::npos) << r.out;
    r = run({"--db", "s.db", "reel2"});
    EXPECT_NE(r.out.find(": nothing changed\n"), std::string::npos) << r.out;
}

// --write-manifest never replaces a file that the run reads, nor one it may
// not or should not replace: each is refused before anything is read (no
// report, no frame opened), and the file stays as it was.
TEST_F(SeqTest, ManifestDestinationsThatMustNotBeReplaced)
{
    pictures("reel");
    ASSERT_EQ(run({"--checksum", "md5", "--write-manifest", "m.md5", "reel"}).status, 0);
    fs::create_symlink("reel/f0002.dpx", "link.md5");
    std::ofstream("p.toml") << "name = \"p\"\n";
    std::ofstream("list.txt") << "reel/f0001.dpx\n";
    std::ofstream("ro.md5") << "old\n";
    chmod("ro.md5", 0444);
    std::ofstream("linked.md5") << "old\n";
    fs::create_hard_link("linked.md5", "other_name.md5");
    fs::create_directories("dir.md5");
    ASSERT_EQ(mkfifo("pipe.md5", 0600), 0);
    const char *const kept[] = {"reel/f0002.dpx", "m.md5", "p.toml", "list.txt", "ro.md5", "linked.md5"};
    std::vector<std::string> before;
    for (const char *path : kept)
        before.push_back(slurp(path));

    const std::string read_file_text = ": is one of the files being checked; the manifest is not written there\n";
    const struct {
        std::vector<std::string> args;
        std::string              err;
    } rows[] = {
        {{"--write-manifest", "reel/f0002.dpx", "reel"}, "dpxquoseq: reel/f0002.dpx" + read_file_text},
        {{"--write-manifest", "reel/../reel/f0002.dpx", "reel/f0002.dpx"},
         "dpxquoseq: reel/../reel/f0002.dpx" + read_file_text},
        {{"--write-manifest", "link.md5", "reel"}, "dpxquoseq: link.md5" + read_file_text},
        {{"--manifest", "m.md5", "--write-manifest", "m.md5", "reel"}, "dpxquoseq: m.md5" + read_file_text},
        {{"--profile", "p.toml", "--write-manifest", "p.toml", "reel"}, "dpxquoseq: p.toml" + read_file_text},
        {{"--files-from", "list.txt", "--write-manifest", "list.txt"}, "dpxquoseq: list.txt" + read_file_text},
        // Not there yet: the path given, resolved.
        {{"--write-manifest", "./gone.dpx", "reel", "gone.dpx"},
         "dpxquoseq: gone.dpx: cannot read: No such file or directory\ndpxquoseq: ./gone.dpx" + read_file_text},
        {{"--write-manifest", "ro.md5", "reel"}, "dpxquoseq: ro.md5: is read-only; the manifest is not written there\n"},
        {{"--write-manifest", "linked.md5", "reel"},
         "dpxquoseq: linked.md5: has other hard links (2 names in all), which a new file would part; the manifest "
         "is not written there\n"},
        {{"--write-manifest", "dir.md5", "reel"}, "dpxquoseq: dir.md5: is a directory; the manifest is not written there\n"},
        {{"--write-manifest", "nowhere/x.md5", "reel"},
         "dpxquoseq: nowhere/x.md5: cannot write the manifest: No such file or directory\n"},
        {{"--write-manifest", "pipe.md5", "reel"},
         "dpxquoseq: pipe.md5: is not a regular file; the manifest is not written there\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args[1]);
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, "reel", IN_OPEN), 0);
        std::vector<std::string> args{"--checksum", "md5"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        process_result_t r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(files_opened(watch), 0);
        close(watch);
    }
    for (size_t i = 0; i < std::size(kept); i++)
        EXPECT_EQ(slurp(kept[i]), before[i]) << kept[i];
    EXPECT_TRUE(fs::is_symlink("link.md5"));
    EXPECT_EQ(fs::hard_link_count("linked.md5"), 2u);
    EXPECT_FALSE(fs::exists("gone.dpx"));
    size_t entries = 0;
    for (const fs::directory_entry &e : fs::directory_iterator("."))
        entries += !e.is_directory();
    EXPECT_EQ(entries, 8u) << "a temporary file was left";
    EXPECT_TRUE(fs::is_fifo("pipe.md5"));
}

// An existing manifest is replaced keeping its mode, owner and group; a
// symbolic link is written through, its target replaced.
TEST_F(SeqTest, OverwrittenManifestKeepsWhatTheOldFileHad)
{
    pictures("reel");
    std::ofstream("kept.md5") << "old\n";
    ASSERT_EQ(chmod("kept.md5", 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown("kept.md5", 65534, 65534), 0);
    }
    fs::create_directories("store");
    std::ofstream("store/real.md5") << "old\n";
    fs::create_symlink("store/real.md5", "link.md5");
    fs::create_symlink("store/new.md5", "dangling.md5");

    std::string sums = shell("md5sum reel/f*.dpx").out;
    for (const char *path : {"kept.md5", "link.md5", "dangling.md5"}) {
        SCOPED_TRACE(path);
        process_result_t r = run({"--checksum", "md5", "--write-manifest", path, "reel"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(path), sums);
        EXPECT_TRUE(std::string(path) == "kept.md5" || fs::is_symlink(path));
    }
    struct stat st;
    ASSERT_EQ(stat("kept.md5", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(slurp("store/real.md5"), sums);
    EXPECT_EQ(slurp("store/new.md5"), sums);
    EXPECT_EQ(std::distance(fs::directory_iterator("store"), fs::directory_iterator()), 2);
}

// The paths a manifest judges bad: text "PATH: FAILED..." of md5sum -c,
// and what dpxquoseq's JSON report says does not match or is missing.
std::set<std::string> md5sum_failed(const std::string &out)
{
    std::set<std::string> failed;
    std::istringstream    lines(out);
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.rfind(": ");
        if (colon != std::string::npos && line.compare(colon + 2, 6, "FAILED") == 0)
            failed.insert(line.substr(0, colon));
    }
    return failed;
}

std::set<std::string> dpxquoseq_failed(const json &report)
{
    std::set<std::string> failed;
    for (const json &s : report["sequences"]) {
        for (const json &m : s["fixity"]["mismatched"])
            failed.insert(m["path"].get<std::string>());
        for (const json &m : s["fixity"]["missing"])
            failed.insert(m.get<std::string>());
    }
    for (const json &m : report["fixity_missing"])
        failed.insert(m.get<std::string>());
    for (const json &o : report["fixity_other"])
        if (!o["matched"].get<bool>())
            failed.insert(o["path"].get<std::string>());
    return failed;
}

// A vendor's manifest made by `md5sum reel/*` over a reel with sidecar files
// beside its frames: every line it holds is verified, the sidecars in a
// section of their own, and dpxquoseq agrees with md5sum -c on every line.
TEST_F(SeqTest, VendorManifestOfEveryFileAgreesWithMd5sum)
{
    struct row_t {
        const char *name;
        void      (*fault)(const std::string &reel); // after the manifest is made
        int         status;
        const char *text; // in the text report
    };
    const row_t rows[] = {
        {"clean", [](const std::string &) {}, 0,
         "reel.md5\nother files in the manifest: 2 verified, 0 mismatched\nVerdict: OK\n\n"
         "Summary: 1 sequence, 8 frames checked, no problems\n"},
        {"sidecar_changed", [](const std::string &r) { std::ofstream(r + "/Thumbs.db") << "changed"; }, 1,
         "other files in the manifest: 2 verified, 1 mismatched\n  mismatch: sidecar_changed/reel/Thumbs.db: expected "},
        {"sidecar_gone", [](const std::string &r) { fs::remove(r + "/notes.txt"); }, 1,
         "  missing from disk: sidecar_gone/reel/notes.txt: no such file\n"
         "other files in the manifest: 1 verified, 0 mismatched\nVerdict: 1 problem\n"},
        {"sidecar_a_directory",
         [](const std::string &r) {
             fs::remove(r + "/notes.txt");
             fs::create_directories(r + "/notes.txt");
         },
         1, "  missing from disk: sidecar_a_directory/reel/notes.txt: not a regular file\n"},
        {"frame_changed",
         [](const std::string &r) {
             std::vector<uint8_t> bytes = read_file(r + "/f0004.dpx");
             bytes[2060] ^= 1;
             write_file(r + "/f0004.dpx", bytes);
         },
         1, "  mismatch: 4: frame_changed/reel/f0004.dpx: expected "},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.name);
        std::string reel = std::string(row.name) + "/reel";
        pictures(reel);
        std::ofstream(reel + "/notes.txt") << "scanned on the second pass\n";
        std::ofstream(reel + "/Thumbs.db") << std::string(64, '\0');
        ASSERT_EQ(shell(std::string("cd ") + row.name + " && md5sum reel/* >reel.md5").status, 0);
        row.fault(reel);

        process_result_t sums = shell(std::string("cd ") + row.name + " && md5sum -c reel.md5");
        process_result_t text = run({"--manifest", std::string(row.name) + "/reel.md5", reel});
        EXPECT_EQ(text.status, row.status) << text.out << text.err;
        EXPECT_EQ(sums.status != 0, row.status != 0) << sums.out;
        EXPECT_NE(text.out.find(row.text), std::string::npos) << text.out;
        EXPECT_EQ(text.err.find("missing"), std::string::npos) << text.err;

        json report = json::parse(run({"--manifest", std::string(row.name) + "/reel.md5", "--json", reel}).out);
        std::set<std::string> failed;
        for (const std::string &path : md5sum_failed(sums.out))
            failed.insert(std::string(row.name) + "/" + path);
        EXPECT_EQ(dpxquoseq_failed(report), failed) << sums.out;
        // Lines that md5sum passes: the frames read and the other files matched.
        uint64_t passed = 0;
        for (const json &s : report["sequences"])
            passed += s["fixity"]["checked"].get<uint64_t>() - s["fixity"]["mismatched"].size();
        for (const json &o : report["fixity_other"])
            passed += o["matched"].get<bool>();
        EXPECT_EQ(passed, uint64_t(std::count(sums.out.begin(), sums.out.end(), '\n')) - md5sum_failed(sums.out).size());
    }
}

// --manifest of one algorithm while --checksum writes another: both in one
// read of each file; --fixity-only judges nothing else; paths written on
// Windows get a hint and are read with --manifest-windows-paths.
TEST_F(SeqTest, FixityOptions)
{
    pictures("reel");
    ASSERT_EQ(shell("md5sum reel/* >vendor.md5").status, 0);
    // A time code jump: a finding of the sequence, not of fixity.
    write_file("odd/f0001.dpx", frame(0).bytes);
    write_file("odd/f0002.dpx", frame(tc24(1)).bytes);
    ASSERT_EQ(shell("md5sum odd/* >odd.md5").status, 0);
    ASSERT_EQ(shell("md5sum reel/* | sed 's|reel/|reel\\\\|' >windows.md5").status, 0);

    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "reel", IN_OPEN), 0);
    process_result_t r = run({"--manifest", "vendor.md5", "--checksum", "sha256", "--write-manifest", "ours.sha256", "reel"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(files_opened(watch), 8) << "each frame is read once";
    close(watch);
    EXPECT_EQ(shell("sha256sum -c ours.sha256").status, 0);
    EXPECT_NE(r.out.find("  checksum: 8 frames, sha256\n"), std::string::npos) << r.out;
    copy_picture("reel", 1, 2);
    r = run({"--manifest", "vendor.md5", "--checksum", "sha256", "--json", "reel"});
    EXPECT_EQ(r.status, 1);
    json report = json::parse(r.out);
    ASSERT_EQ(report["sequences"][0]["fixity"]["mismatched"].size(), 1u);
    EXPECT_EQ(report["sequences"][0]["fixity"]["mismatched"][0]["found"].get<std::string>().size(), 32u) << "md5";
    pictures("reel");

    const run_row_t rows[] = {
        {{"--manifest", "odd.md5", "odd"}, 1, "  time code jump: 2: ", nullptr},
        {{"--fixity-only", "--manifest", "odd.md5", "odd"}, 0, "  checksum: 2 frames, md5\nVerdict: OK\n", nullptr},
        {{"--fixity-only", "--checksum", "md5", "odd"}, 0, "Verdict: OK\n", nullptr},
        // The reel is not checked, yet its files are in the manifest: verified.
        {{"--fixity-only", "--manifest", "vendor.md5", "odd"}, 1,
         "  not in manifest: 2: odd/f0002.dpx\nVerdict: 2 problems\n\nvendor.md5\n"
         "other files in the manifest: 8 verified, 0 mismatched\nVerdict: OK\n",
         nullptr},
        {{"--fixity-only", "odd"}, 2, nullptr, "dpxquoseq: --fixity-only needs --checksum or --manifest\n"},
        {{"--manifest", "windows.md5", "reel"}, 1, "missing from disk: reel\\f0001.dpx: no such file\n",
         "dpxquoseq: windows.md5: paths use '\\' as a separator; read them as '/' with --manifest-windows-paths\n"},
        {{"--manifest", "windows.md5", "--manifest-windows-paths", "reel"}, 0, "Verdict: OK\n", nullptr},
    };
    expect_runs(rows);
    EXPECT_EQ(run({"--fixity-only", "--manifest", "odd.md5", "odd"}).out.find("time code"), std::string::npos);
}

// --write-manifest --all-files lists the other files under the searched
// folders after the frames, as the report lists them (directories in path
// order, names in name order), read in the same scan; md5sum -c and
// --manifest verify them. One that cannot be read is not listed, and is
// named as not checked.
TEST_F(SeqTest, WriteManifestOfAllFiles)
{
    pictures("reel");
    std::ofstream("reel/notes.txt") << "scanned on the second pass\n";
    std::ofstream("reel/Thumbs.db") << std::string(64, '\0');
    fs::create_directories("reel/extra");
    std::ofstream("reel/extra/a.txt") << "a\n";
    ASSERT_EQ(mkfifo("reel/pipe", 0644), 0);
    std::string frames;
    for (int i = 1; i <= 8; i++)
        frames += "reel/f000" + std::to_string(i) + ".dpx\n";

    struct row_t {
        std::vector<std::string> args;
        int                      status;
        std::string              listed; // the paths of the manifest, in order
        const char              *err;
    };
    const row_t rows[] = {
        {{"--checksum", "md5", "--write-manifest", "frames.md5", "reel"}, 0, frames, ""},
        {{"--checksum", "md5", "--write-manifest", "all.md5", "--all-files", "reel"}, 1,
         frames + "reel/notes.txt\nreel/Thumbs.db\nreel/extra/a.txt\n", "dpxquoseq: reel/pipe: not a regular file\n"},
        // A file given by name is listed once.
        {{"--checksum", "md5", "--write-manifest", "once.md5", "--all-files", "reel", "reel/notes.txt"}, 1,
         frames + "reel/notes.txt\nreel/Thumbs.db\nreel/extra/a.txt\n", "dpxquoseq: reel/pipe: not a regular file\n"},
        {{"--checksum", "md5", "--all-files", "reel"}, 2, "", "dpxquoseq: --all-files needs --write-manifest\n"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.args[3]);
        process_result_t r = run(row.args);
        EXPECT_EQ(r.status, row.status) << r.out;
        EXPECT_EQ(r.err, row.err);
        if (row.status == 2)
            continue;
        process_result_t cut = shell("cut -c35- " + row.args[3]);
        EXPECT_EQ(cut.out, row.listed);
        process_result_t sums = shell("md5sum -c " + row.args[3]);
        EXPECT_EQ(sums.status, 0) << sums.out;
        EXPECT_EQ(uint64_t(std::count(sums.out.begin(), sums.out.end(), '\n')),
                  uint64_t(std::count(row.listed.begin(), row.listed.end(), '\n')));
    }
    EXPECT_NE(run({"--checksum", "md5", "--all-files", "--write-manifest", "x.md5", "reel"}).out.find(
                  "not checked: reel/pipe: not a regular file\n"),
              std::string::npos);
    const run_row_t verified[] = {
        {{"--manifest", "all.md5", "reel"}, 0, "all.md5\nother files in the manifest: 3 verified, 0 mismatched\nVerdict: OK\n",
         nullptr},
        {{"--manifest", "frames.md5", "reel"}, 0, "Verdict: OK\n", nullptr},
    };
    expect_runs(verified);
    EXPECT_EQ(run({"--manifest", "frames.md5", "reel"}).out.find("other files in the manifest"), std::string::npos);

    // A sidecar that cannot be read: reported, and no checksum claimed.
    ASSERT_EQ(chmod("reel/notes.txt", 0), 0);
    std::vector<std::string> args{DPXQUOSEQ, "--checksum", "md5", "--write-manifest", "out/locked.md5", "--all-files", "reel"};
    fs::create_directories("out");
    ASSERT_EQ(chmod("out", 0777), 0);
    const std::string why = unprivileged(&args, "reel/notes.txt");
    if (!why.empty())
        GTEST_SKIP() << why;
    process_result_t r = process_run_with(args, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not checked: reel/notes.txt: cannot open: Permission denied\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 problems: 2 paths not checked\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("dpxquoseq: reel/notes.txt: cannot open: Permission denied\n"), std::string::npos) << r.err;
    // Paths relative to the manifest's directory.
    std::string expected = frames + "reel/Thumbs.db\nreel/extra/a.txt\n";
    EXPECT_EQ(shell("cut -c35- out/locked.md5 | sed 's|^[.][.]/||'").out, expected);
    EXPECT_EQ(shell("cd out && md5sum -c locked.md5").status, 0);
}

// What --manifest and --profile name is read only when it is a regular
// file or a FIFO of a sane size; a FIFO is waited for; a NUL byte makes a
// line unreadable; whatever fails is said in one line, never an abort.
TEST_F(SeqTest, ManifestAndProfileInputsAreBounded)
{
    pictures("reel");
    ASSERT_EQ(run({"--checksum", "md5", "--write-manifest", "m.md5", "reel"}).status, 0);
    std::ofstream("huge.md5").close();
    ASSERT_EQ(truncate("huge.md5", (off_t(1) << 30) + 1), 0); // sparse: no disk used
    std::ofstream("huge.toml").close();
    ASSERT_EQ(truncate("huge.toml", (off_t(16) << 20) + 1), 0);
    std::string nul = slurp("m.md5");
    nul.insert(nul.find(".dpx") + 4, std::string("\0junk", 5));
    std::ofstream("nul.md5") << nul;

    const run_row_t rows[] = {
        // /dev/zero would be read for ever; /dev/null is a device as well.
        {{"--manifest", "/dev/null", "reel"}, 2, nullptr,
         "dpxquoseq: /dev/null: cannot read the manifest: not a regular file or a FIFO\n"},
        {{"--profile", "/dev/null", "reel"}, 2, nullptr, "dpxquoseq: /dev/null: cannot read: not a regular file or a FIFO\n"},
        {{"--manifest", "huge.md5", "reel"}, 2, nullptr, "dpxquoseq: huge.md5: cannot read the manifest: larger than 1 GiB\n"},
        {{"--profile", "huge.toml", "reel"}, 2, nullptr, "dpxquoseq: huge.toml: cannot read: larger than 16 MiB\n"},
        {{"--manifest", "nul.md5", "reel"}, 2, nullptr, "dpxquoseq: nul.md5:1: the line holds a NUL byte\n"},
    };
    expect_runs(rows);

    // A FIFO whose writer comes later, as a shell's "<(...)" or a named
    // one; the writer gives up after a bound if it is never read.
    ASSERT_EQ(mkfifo("m.fifo", 0600), 0);
    for (const std::string &line :
         {std::string("(sleep 0.3; timeout 20 sh -c 'cat m.md5 >m.fifo') & ") + DPXQUOSEQ + " --manifest m.fifo reel",
          std::string("bash -c '") + DPXQUOSEQ + " --manifest <(sleep 0.3; cat m.md5) reel'"}) {
        SCOPED_TRACE(line);
        process_result_t r = shell(line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  checksum: 8 frames, md5\nVerdict: OK\n"), std::string::npos) << r.out;
    }

    // Memory that cannot be had is a message and exit status 2.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::ofstream("big.md5").close();
    ASSERT_EQ(truncate("big.md5", off_t(900) << 20), 0);
    process_options_t limited;
    limited.address_space = size_t(512) << 20;
    process_result_t r = run({"--manifest", "big.md5", "reel"}, limited);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dpxquoseq: std::bad_alloc\n");
#endif
}

} // namespace

// A delivery profile: every kind of finding in the text, the parsed JSON and
// the exit status; the checker's rules under the profile; profiles that
// cannot be used; the rule list.
namespace {

const char DELIVERY[] = R"(name = "Test delivery"
[checker]
severity = "error"
ignore = ["file.ditto_key", "offset.offset_to_data"]
[format]
width = 4
element1 = { bit_depth = 10 }
[sequence]
first_frame = 1
digits = 4
name = '^f[0-9]{4}\.dpx$'
timecode = "required"
frame_rate = 24
[fields.creator]
equals = "fixture"
[fields.project_name]
required = true
severity = "warning"
[fields.user_defined_data]
lines_start_with = "O="
severity = "info"
)";

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Frame 3 breaks an ignored checker rule, frame 6 the creator, frame 7
// has no time code; every frame carries user data (which fails the checker's
// ignored offset rule), whose second line breaks lines_start_with on frame
// 2; project_name is empty everywhere.
void delivery(const std::string &d)
{
    sequence(d, [](int i, fixture_t *f) {
        if (i == 3)
            fixture_put_u32(f, 20, 5); // ditto key
        if (i == 6)
            fixture_put_text(f, 160, "other", 100);
        if (i == 7)
            fixture_put_u32(f, 1920, UNDEFINED);
        {
            const std::string data = i == 2 ? "O=scan\r\nX=grade\r\n" : "O=scan\r\nO=grade\r\n";
            const size_t      block = 32 + data.size();
            f->bytes.insert(f->bytes.begin() + 2048, block, 0);
            memcpy(&f->bytes[2080], data.data(), data.size());
            fixture_put_u32(f, 32, uint32_t(block));
            fixture_put_u32(f, 4, uint32_t(2048 + block));
            fixture_put_u32(f, 780 + 28, uint32_t(2048 + block));
            fixture_put_u32(f, 16, uint32_t(f->bytes.size()));
        }
        return true;
    });
}

} // namespace

TEST_F(SeqTest, ProfileFindingsInTextAndJson)
{
    write_text("p.toml", DELIVERY);
    delivery("d");
    process_result_t r = run({"--profile", "p.toml", "d"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    const char *const lines[] = {
        "  profile: sequence.timecode (error): every frame must have a defined time code, found undefined: 1 frame: 7\n"
        "  profile: fields.creator.equals (error): creator must be 'fixture', found 'other': 1 frame: 6\n"
        "  profile: fields.project_name.required (warning): project_name must not be empty, found '': 8 frames: 1-8\n"
        "  profile: fields.user_defined_data.lines_start_with (info): every line of the user-defined data must start "
        "with 'O=', found 'X=grade': 1 frame: 2\n"
        "Verdict: 2 problems\n",
    };
    for (const char *line : lines)
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("rule failed"), std::string::npos) << r.out; // the ditto key is ignored

    // The HTML report's table of rules words them alike, the value found
    // included (the quotes escaped).
    r = run({"--profile", "p.toml", "--html", "p.html", "d"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<uint8_t> page = read_file("p.html");
    EXPECT_NE(std::string(page.begin(), page.end()).find("<td>creator must be &#39;fixture&#39;, found &#39;other&#39;</td>"),
              std::string::npos);

    r = run({"--profile", "p.toml", "--json", "--frames", "d"});
    EXPECT_EQ(r.status, 1);
    json report = json::parse(r.out);
    EXPECT_EQ(report["profile_name"], "Test delivery");
    EXPECT_EQ(report["problems"], 2);
    const json &s = report["sequences"][0];
    EXPECT_EQ(s["rules_failed"], json::array());
    EXPECT_EQ(s["profile"]["name"], "Test delivery");
    EXPECT_EQ(s["profile"]["failed"], json::parse(R"([
        {"id": "sequence.timecode", "severity": "error", "message": "every frame must have a defined time code, found undefined",
         "found": "undefined", "found_values": 1, "count": 1, "frames": [[7, 7]]},
        {"id": "fields.creator.equals", "severity": "error", "message": "creator must be 'fixture', found 'other'",
         "found": "'other'", "found_values": 1, "count": 1, "frames": [[6, 6]]},
        {"id": "fields.project_name.required", "severity": "warning", "message": "project_name must not be empty, found ''",
         "found": "''", "found_values": 1, "count": 8, "frames": [[1, 8]]},
        {"id": "fields.user_defined_data.lines_start_with", "severity": "info",
         "message": "every line of the user-defined data must start with 'O=', found 'X=grade'", "found": "'X=grade'",
         "found_values": 1, "count": 1, "frames": [[2, 2]]}
    ])"));
    EXPECT_EQ(s["frames"][5]["profile_failed"], json::parse(R"(["fields.creator.equals", "fields.project_name.required"])"));
    EXPECT_EQ(s["frames"][0]["profile_failed"], json::parse(R"(["fields.project_name.required"])"));

    // Without a profile, none of it.
    r = run({"--json", "--frames", "d"});
    report = json::parse(r.out);
    EXPECT_FALSE(report.contains("profile_name"));
    EXPECT_FALSE(report["sequences"][0].contains("profile"));
    EXPECT_FALSE(report["sequences"][0]["frames"][0].contains("profile_failed"));
    EXPECT_FALSE(report["sequences"][0]["rules_failed"][0].contains("severity"));
}

TEST_F(SeqTest, ProfileSequenceRulesFailOnTheFramesThatBreakThem)
{
    write_text("p.toml", "[format]\nsizes = ['2048x1556', '4x3']\nseverity = 'warning'\n"
                         "[sequence]\nfirst_frame = 86400\ndigits = 7\nname = '^f0{3}[1-4]'\nframe_rate = 24\n"
                         "first_timecode = '01:00:00:01'\nseverity = 'warning'\n"
                         "[fields.smpte_time_code]\nmin = '01:00:00:03'\nmax = '01:00:00;05'\nseverity = 'warning'\n");
    sequence("d", [](int i, fixture_t *f) {
        if (i == 5)
            fixture_put_r32(f, 1940, 25.0f);
        return true;
    });
    process_result_t r = run({"--profile", "p.toml", "d"});
    EXPECT_EQ(r.status, 0) << r.out; // warnings only
    const char *const lines[] = {
        "  profile: sequence.frame_rate (warning): the frame rate must be 24, found 25: 1 frame: 5\n",
        "  profile: sequence.first_frame (warning): the sequence must start at frame 86400, found 1: 1 frame: 1\n",
        "  profile: sequence.digits (warning): the frame number in the file name must have 7 digits, found 4: 8 frames: 1-8\n",
        "  profile: sequence.name (warning): the file name must match '^f0{3}[1-4]', found 'f0005.dpx' on frame 5 and 3 "
        "other values: 4 frames: 5-8\n",
        "  profile: sequence.first_timecode (warning): the sequence must start at time code 01:00:00:01, found "
        "01:00:00:00: 1 frame: 1\n",
        "  profile: format.sizes (warning): the frame size must be one of 2048x1556, 4x3, found 4x2: 8 frames: 1-8\n",
        "  profile: fields.smpte_time_code.min (warning): smpte_time_code must be at least 01:00:00:03, found "
        "01:00:00:00 on frame 1 and 2 other values: 3 frames: 1-3\n",
        "  profile: fields.smpte_time_code.max (warning): smpte_time_code must be at most 01:00:00:05, found "
        "01:00:00:06 on frame 7 and 1 other value: 2 frames: 7-8\n",
    };
    for (const char *line : lines)
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
}

// The checker's rules under a profile: reported with the profile's
// severity; --strict makes them errors.
TEST_F(SeqTest, ProfileWeighsTheCheckerRules)
{
    sequence("d", [](int i, fixture_t *f) {
        if (i == 3)
            fixture_put_u32(f, 20, 5); // ditto key
        return true;
    });
    write_text("w.toml", "name = 'w'\n[checker]\nseverity = 'warning'\n");
    write_text("none.toml", "name = 'none'\n");
    struct {
        std::vector<std::string> args;
        int                      status;
        const char              *line;
        const char              *severity;
    } cases[] = {
        {{"--profile", "w.toml"}, 0, "  rule failed: Ditto key: 1 frame: 3 (warning, not counted)\n", "warning"},
        {{"--profile", "none.toml"}, 0, "  rule failed: Ditto key: 1 frame: 3 (warning, not counted)\n", "warning"},
        {{"--profile", "w.toml", "--strict"}, 1, "  rule failed: Ditto key: 1 frame: 3\n", "error"},
        {{"--profile", "strict"}, 1, "  rule failed: Ditto key: 1 frame: 3\n", "error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " --strict" : ""));
        std::vector<std::string> args = c.args;
        args.push_back("d");
        process_result_t r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        args.insert(args.begin(), "--json");
        json entry = json::parse(run(args).out)["sequences"][0]["rules_failed"][0];
        EXPECT_EQ(entry["id"], "file.ditto_key");
        EXPECT_EQ(entry["severity"], c.severity);
    }
}

TEST_F(SeqTest, UnusableProfilesAreUsageErrors)
{
    clean("d");
    write_text("typo.toml", "[format]\nwidht = 4096\n");
    write_text("regex.toml", "\n[fields.creator]\nmatch = '(['\n");
    struct {
        std::vector<std::string> args;
        const char              *err;
    } cases[] = {
        {{"--profile", "typo.toml", "d"}, "dpxquoseq: typo.toml:2:1: unknown key \"widht\" in [format]\n"},
        {{"--profile", "./regex.toml", "d"}, "dpxquoseq: ./regex.toml:3:9: fields.creator.match: the regular expression "
                                             "does not compile: missing terminating ] for character class at offset 2\n"},
        {{"--profile", "fadgy", "d"}, "dpxquoseq: fadgy: no such built-in profile (strict, fadgi); a profile file is "
                                      "named with a '/' or '.toml'\n"},
        {{"--profile", "missing.toml", "--list-rules"}, "dpxquoseq: missing.toml: cannot read: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        process_result_t r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Profiles built to hurt: a key of 100,000 dotted parts (which overflowed
// the TOML library's stack) is refused; a pattern that backtracks without
// end leaves its rule not judged, reported, and counted only with --strict.
TEST_F(SeqTest, HostileProfilesAreRefusedOrNotJudged)
{
    std::string deep;
    for (int i = 0; i < 100000; i++)
        deep += "a.";
    write_text("deep.toml", deep + "a = 1\n");
    write_text("deep_table.toml", "name = 'x'\n[" + deep + "a]\n");
    const std::string pattern = "[fields.creator]\nmatch = '^(a+)+c|^a+$'\n";
    write_text("error.toml", pattern);
    write_text("warning.toml", pattern + "severity = 'warning'\n");
    sequence("d", [](int i, fixture_t *f) {
        fixture_put_text(f, 160, i == 4 ? "aaac" : std::string(99, 'a'), 100);
        return true;
    });
    const std::string line = "  profile: fields.creator.match could not be judged on 7 frames: the pattern exceeded "
                             "the match limit: 1-3, 5-8";
    const std::string not_counted = line + " (not counted without --strict)\nVerdict: OK\n",
                      counted = line + "\nVerdict: 1 problem\n", warning = line + " (warning, not counted)\nVerdict: OK\n";
    const run_row_t rows[] = {
        {{"--profile", "deep.toml", "d"}, 2, "", "dpxquoseq: deep.toml:1:1: key more than 64 parts deep\n"},
        {{"--profile", "deep_table.toml", "d"}, 2, "", "dpxquoseq: deep_table.toml:2:1: table name more than 64 parts deep\n"},
        {{"--profile", "error.toml", "d"}, 0, not_counted.c_str(), nullptr},
        {{"--profile", "error.toml", "--strict", "d"}, 1, counted.c_str(), nullptr},
        {{"--profile", "warning.toml", "--strict", "d"}, 0, warning.c_str(), nullptr},
    };
    expect_runs(rows);

    process_result_t r = run({"--profile", "error.toml", "--json", "--frames", "d"});
    EXPECT_EQ(r.status, 0);
    const json s = json::parse(r.out)["sequences"][0];
    EXPECT_EQ(s["profile"]["failed"], json::array());
    EXPECT_EQ(s["profile"]["not_judged"], json::parse(R"([
        {"id": "fields.creator.match", "severity": "error", "reason": "the pattern exceeded the match limit",
         "counted": false, "count": 7, "frames": [[1, 3], [5, 8]]}
    ])"));
    EXPECT_EQ(s["frames"][0]["profile_not_judged"], json::parse(R"(["fields.creator.match"])"));
    EXPECT_EQ(s["frames"][3]["profile_not_judged"], json::array());
    EXPECT_EQ(s["frames"][3]["profile_failed"], json::array()); // "aaac" matches at once
}

TEST_F(SeqTest, ListRules)
{
    auto lines = [](const std::string &text) {
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            size_t start = 0, tab;
            while ((tab = line.find('\t', start)) != std::string::npos) {
                fields.push_back(line.substr(start, tab - start));
                start = tab + 1;
            }
            fields.push_back(line.substr(start));
            rows.push_back(fields);
        }
        return rows;
    };
    process_result_t r = run({"--list-rules"});
    EXPECT_EQ(r.status, 0);
    auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 83u);
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[1], "warning");
    }
    EXPECT_EQ(rows[0], (std::vector<std::string>{"file.magic_number", "warning", "Magic number",
                                                 "The value shall be 'SDPX' or 'XPDS'."}));
    EXPECT_EQ(lines(run({"--list-rules", "--strict"}).out)[82][1], "error");

    write_text("p.toml", DELIVERY);
    rows = lines(run({"--list-rules", "--profile", "p.toml"}).out);
    ASSERT_EQ(rows.size(), 83u + 10u);
    EXPECT_EQ(rows[4], (std::vector<std::string>{"file.ditto_key", "off", "Ditto key",
                                                 "The value shall be 0 or 1 or undefined."}));
    EXPECT_EQ(rows[0][1], "error");
    EXPECT_EQ(rows[83], (std::vector<std::string>{"format.width", "error", "format width", "width must be 4"}));
    EXPECT_EQ(rows[84][0], "format.element1.bit_depth");
    EXPECT_EQ(rows[92], (std::vector<std::string>{"fields.user_defined_data.lines_start_with", "info",
                                                  "user_defined_data lines_start_with",
                                                  "every line of the user-defined data must start with 'O='"}));

    // Sizes as pairs and time codes as time codes.
    write_text("t.toml", "[format]\nsizes = ['2048x1556']\n[sequence]\nfirst_timecode = '01:00:00;00'\n"
                         "[fields.smpte_time_code]\nmin = '00:59:00:00'\n");
    rows = lines(run({"--list-rules", "--profile", "t.toml"}).out);
    ASSERT_EQ(rows.size(), 83u + 3u);
    EXPECT_EQ(rows[83], (std::vector<std::string>{"format.sizes", "error", "format sizes", "the frame size must be 2048x1556"}));
    EXPECT_EQ(rows[84], (std::vector<std::string>{"sequence.first_timecode", "error", "sequence first_timecode",
                                                  "the sequence must start at time code 01:00:00:00"}));
    EXPECT_EQ(rows[85], (std::vector<std::string>{"fields.smpte_time_code.min", "error", "smpte_time_code min",
                                                  "smpte_time_code must be at least 00:59:00:00"}));
    EXPECT_EQ(lines(run({"--list-rules", "--profile", "fadgi"}).out).size(), 83u + 20u);
}

// The samples of the four writers fill few of the fields the guideline asks
// for: the strongly recommended ones fail, and only they count.
TEST_F(SeqTest, FadgiOnTheSamples)
{
    process_result_t r = run({"--profile", "fadgi", "--json", DPXQ_SAMPLES_DIR});
    EXPECT_EQ(r.status, 1);
    json report = json::parse(r.out);
    EXPECT_EQ(report["profile_name"], "FADGI");
    uint64_t errors = 0;
    for (const json &s : report["sequences"]) {
        for (const json &f : s["profile"]["failed"])
            errors += f["severity"] == "error";
        EXPECT_EQ(s["problems"].get<uint64_t>() >= 3, true) << s["pattern"];
    }
    EXPECT_GT(errors, 0u);
}

namespace {

// One outlier case: frames 1 to 8 with edit applied, what the text report
// says, and how many outliers, jumps and problems the JSON report holds.
struct outlier_case_t {
    const char *name;
    bool (*edit)(int i, fixture_t *f);
    const char *line;
    size_t      outliers, jumps;
    uint64_t    problems;
    const char *entry; // the first outlier, nullptr for none
};

const outlier_case_t outlier_cases[] = {
    {"middle", [](int i, fixture_t *f) { if (i == 5) fixture_put_u32(f, 1920, tc24(14)); return true; },
     "  time code off: 5: found 01:00:00:14, expected 01:00:00:04\n", 1, 0, 1,
     R"({"field": "timecode", "first": 5, "last": 5, "found": "01:00:00:14", "expected": "01:00:00:04"})"},
    {"first", [](int i, fixture_t *f) { if (i == 1) fixture_put_u32(f, 1920, tc24(20)); return true; },
     "  time code off: 1: found 01:00:00:20, expected 01:00:00:00\n", 1, 0, 1,
     R"({"first": 1, "last": 1, "found": "01:00:00:20", "expected": "01:00:00:00"})"},
    {"last", [](int i, fixture_t *f) { if (i == 8) fixture_put_u32(f, 1920, tc24(20)); return true; },
     "  time code off: 8: found 01:00:00:20, expected 01:00:00:07\n", 1, 0, 1,
     R"({"first": 8, "last": 8, "found": "01:00:00:20", "expected": "01:00:00:07"})"},
    {"two", [](int i, fixture_t *f) { if (i == 4 || i == 5) fixture_put_u32(f, 1920, tc24(i + 9)); return true; },
     "  time code off: 4-5: found 01:00:00:13, expected 01:00:00:03\n", 1, 0, 1,
     R"({"first": 4, "last": 5, "found": "01:00:00:13", "expected": "01:00:00:03"})"},
    {"three", [](int i, fixture_t *f) { if (i >= 3 && i <= 5) fixture_put_u32(f, 1920, tc(2, 0, 0, i)); return true; },
     "  time code off: 3-5: found 02:00:00:03, expected 01:00:00:02\n", 1, 0, 1,
     R"({"first": 3, "last": 5})"},
    // Four frames off are no outlier: the run breaks and comes back.
    {"four", [](int i, fixture_t *f) { if (i >= 3 && i <= 6) fixture_put_u32(f, 1920, tc(2, 0, 0, i)); return true; },
     "  time code jump: 3: expected 01:00:00:02, found 02:00:00:03\n"
     "  time code jump: 7: expected 02:00:00:07, found 01:00:00:06\n", 0, 2, 2, nullptr},
    {"real_jump", [](int i, fixture_t *f) { if (i >= 5) fixture_put_u32(f, 1920, tc24(i + 9)); return true; },
     "  time code jump: 5: expected 01:00:00:04, found 01:00:00:14\n", 0, 1, 1, nullptr},
    // Frame 4 is missing; frame 5 is judged against frame 3 two frames on.
    {"after_missing",
     [](int i, fixture_t *f) { if (i == 5) fixture_put_u32(f, 1920, tc24(14)); return i != 4; },
     "  time code off: 5: found 01:00:00:14, expected 01:00:00:04\n", 1, 0, 2, R"({"first": 5, "last": 5})"},
    // The time code of frame 4 again on frame 5; then on from the repeat
    // (a jump back by one) or on as before (frame 5 alone is off).
    {"repeat_then_on_from_it",
     [](int i, fixture_t *f) { if (i >= 5) fixture_put_u32(f, 1920, tc24(i - 2)); return true; },
     "  time code jump: 5: expected 01:00:00:04, found 01:00:00:03\n", 0, 1, 1, nullptr},
    {"repeat_then_on_as_before",
     [](int i, fixture_t *f) { if (i == 5) fixture_put_u32(f, 1920, tc24(3)); return true; },
     "  time code off: 5: found 01:00:00:03, expected 01:00:00:04\n", 1, 0, 1, R"({"first": 5, "last": 5})"},
    {"frame_position", [](int i, fixture_t *f) { fixture_put_u32(f, 1712, uint32_t(i == 6 ? 5 : 99 + i)); return true; },
     "  frame position off: 6: found 5, expected 105\n", 1, 0, 1,
     R"({"field": "frame_position", "first": 6, "last": 6, "found": 5, "expected": 105})"},
};

} // namespace

// A frame off a run that goes on after it is one outlier, a real break one
// jump; nothing else is found on the frames around them.
TEST_F(SeqTest, TimeCodeOutliersAreOneFinding)
{
    for (const outlier_case_t &c : outlier_cases) {
        SCOPED_TRACE(c.name);
        sequence(c.name, c.edit);
        process_result_t text = run({c.name});
        EXPECT_EQ(text.status, 1);
        EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
        std::string verdict = "Verdict: " + std::to_string(c.problems) + " problem" + (c.problems == 1 ? "" : "s");
        EXPECT_NE(text.out.find(verdict), std::string::npos) << text.out;
        json report = json::parse(run({"--json", c.name}).out);
        const json &s = report["sequences"][0];
        EXPECT_EQ(report["problems"], c.problems);
        EXPECT_EQ(s["timecode_outliers"].size(), c.outliers) << s["timecode_outliers"];
        EXPECT_EQ(s["timecode_jumps"].size(), c.jumps) << s["timecode_jumps"];
        if (c.entry != nullptr && !s["timecode_outliers"].empty()) {
            EXPECT_TRUE(contains(s["timecode_outliers"][0], json::parse(c.entry))) << s["timecode_outliers"][0];
        }
    }
}

namespace {

// A frame of the reel: frame 86400 + i at 01:00:00:00 + i, 24 fps.
fixture_t reel_frame(int i)
{
    return frame(tc24(i));
}

// The delivery a new user checked: a reel of 96 frames, 86400 to 86495,
// with a missing frame (86410), a truncated one (86420), one of another size
// (86430), a byte copy of its neighbour (86440 of 86439), a time code
// outlier (86450), two sidecar files and a PNG picture named .dpx.
void delivery_reel(const std::string &d)
{
    for (int i = 0; i < 96; i++) {
        fixture_t f = reel_frame(i == 40 ? 39 : i);
        if (i == 10)
            continue;
        if (i == 20)
            f.bytes.resize(2064);
        if (i == 30) {
            fixture_put_u32(&f, 772, 8);
            fixture_put_u32(&f, 776, 4);
            f.bytes.resize(2048 + 8 * 4 * 4);
            fixture_put_u32(&f, 16, uint32_t(f.bytes.size()));
        }
        if (i == 50)
            fixture_put_u32(&f, 1920, tc24(60));
        char name[64];
        snprintf(name, sizeof(name), "/reel_%07d.dpx", 86400 + i);
        write_file(d + name, f.bytes);
    }
    write_file(d + "/notes.txt", std::vector<uint8_t>(12, 'n'));
    write_file(d + "/Thumbs.db", std::vector<uint8_t>(7, 0));
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(300, 0);
    write_file(d + "/preview.dpx", png);
}

const char DELIVERY_TEXT[] = "reel/preview.dpx\n"
                             "  frames 0 to 0, 1 file\n"
                             "  format: unknown, no frame is readable\n"
                             "  unreadable: 0: reel/preview.dpx: not a DPX file: it begins like a PNG file\n"
                             "Verdict: 1 problem\n"
                             "\n"
                             "reel/reel_#######.dpx\n"
                             "  frames 86400 to 86495, 95 files\n"
                             "  format: 4 x 2, RGB 10-bit filled A, big-endian\n"
                             "  missing: 1 frame: 86410\n"
                             "  truncated: 86420: reel/reel_0086420.dpx: 2064 bytes, the image needs 2080\n"
                             "  change: 86430: width 8 (not 4), height 4 (not 2)\n"
                             "  time code off: 86440: found 01:00:01:15, expected 01:00:01:16\n"
                             "  time code off: 86450: found 01:00:02:12, expected 01:00:02:02\n"
                             "  rule failed: Total image file size: 1 frame: 86420%s\n"
                             "Verdict: %d problems\n"
                             "\n"
                             "reel\n"
                             "  other files: 2 (notes.txt, Thumbs.db)%s\n"
                             "\n"
                             "Summary: 2 sequences, 96 frames checked, %s\n";

} // namespace

// Every planted fault of the delivery is one finding, every file is
// accounted for, and the counts agree in text and JSON.
TEST_F(SeqTest, TheDeliveryIsAccountedForOneFindingPerCause)
{
    delivery_reel("reel");
    const struct {
        std::vector<std::string> options;
        const char              *uncounted;
        const char              *summary;
        int                      reel; // the reel's problems
        uint64_t                 problems;
    } rows[] = {
        {{}, " (not counted without --strict)", "6 problems in 2 sequences", 5, 6},
        // The checker's rule on the file size fails on the truncated frame
        // too, and counts with --strict.
        {{"--strict"}, "", "9 problems: 7 in 2 sequences, 2 in the folders", 6, 9},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.problems);
        std::vector<std::string> args = row.options;
        args.push_back("reel");
        process_result_t text = run(args);
        char expected[4096];
        snprintf(expected, sizeof(expected), DELIVERY_TEXT, row.uncounted, row.reel, row.uncounted, row.summary);
        EXPECT_EQ(text.out, expected);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.err, "");

        args.push_back("--json");
        json report = json::parse(run(args).out);
        EXPECT_EQ(report["problems"], row.problems);
        EXPECT_EQ(report["frames_checked"], 96);
        EXPECT_EQ(report["other_files"], json::parse(R"([{"path": "reel/notes.txt", "size": 12},
                                                         {"path": "reel/Thumbs.db", "size": 7}])"));
        EXPECT_EQ(report["versions"], json::array());
        ASSERT_EQ(report["sequences"].size(), 2u);
        const json &png = report["sequences"][0], &reel = report["sequences"][1];
        EXPECT_EQ(png["problems"], 1);
        EXPECT_EQ(png["unreadable"][0]["reason"], "not a DPX file: it begins like a PNG file");
        EXPECT_EQ(reel["problems"], row.reel);
        EXPECT_EQ(reel["rules_failed"].size(), 1u);
        EXPECT_EQ(reel["missing"], json::parse("[[86410, 86410]]"));
        EXPECT_EQ(reel["truncated"].size(), 1u);
        EXPECT_EQ(reel["changes"], json::parse(R"([{"frames": [[86430, 86430]], "fields": [
            {"field": "width", "element": null, "value": 8, "expected": 4},
            {"field": "height", "element": null, "value": 4, "expected": 2}]}])"));
        EXPECT_EQ(reel["timecode_jumps"], json::array());
        EXPECT_EQ(reel["timecode_outliers"], json::parse(R"([
            {"field": "timecode", "first": 86440, "last": 86440, "expected": "01:00:01:16", "found": "01:00:01:15"},
            {"field": "timecode", "first": 86450, "last": 86450, "expected": "01:00:02:02", "found": "01:00:02:12"}])"));
        for (const char *list : {"duplicates", "unreadable", "unchecked", "timecode_invalid"})
            EXPECT_EQ(reel[list].size(), 0u) << list;
    }
}

// The other files of every searched folder, and the sequences that differ
// only as versions do: listed per folder, counted only with --strict.
TEST_F(SeqTest, FoldersSayWhatElseTheyHold)
{
    // Two versions and an extension in capitals beside its lower-case twin.
    for (const char *pattern : {"shot/SH010_comp_v003.%04d.dpx", "shot/SH010_comp_v004.%04d.dpx",
                                "case/a_%04d.dpx", "case/a_%04d.DPX", "apart/SH010_%04d.dpx", "apart/SH020_%04d.dpx"}) {
        for (int i = 1; i <= 2; i++) {
            char name[64];
            snprintf(name, sizeof(name), pattern, i);
            write_file(name, frame(tc24(i - 1)).bytes);
        }
    }
    // Other files: a dozen in a subfolder (ten named), hostile names, a
    // FIFO (listed without a size, never opened), a link to a directory
    // (not a file).
    for (int i = 0; i < 12; i++)
        write_file("shot/extra/f" + std::to_string(100 + i) + ".txt", {'x'});
    write_file(std::string("shot/bad\x01name\xff.txt"), {'y', 'y'});
    ASSERT_EQ(mkfifo("shot/pipe", 0600), 0);
    fs::create_directory_symlink("../case", "shot/link");

    process_result_t text = run({"shot", "case", "apart"});
    EXPECT_EQ(text.status, 0) << text.out;
    const char *folders = "case\n"
                          "  note: this folder holds 2 sequences that differ only in 'DPX'/'dpx' (not counted without --strict)\n"
                          "\n"
                          "shot\n"
                          "  other files: 2 (bad?name\xff.txt, pipe) (not counted without --strict)\n"
                          "  note: this folder holds 2 sequences that differ only in 'v003'/'v004' (not counted without --strict)\n"
                          "\n"
                          "shot/extra\n"
                          "  other files: 12 (f100.txt, f101.txt, f102.txt, f103.txt, f104.txt, f105.txt, f106.txt, "
                          "f107.txt, f108.txt, f109.txt, and 2 more) (not counted without --strict)\n"
                          "\n"
                          "Summary: 6 sequences, 12 frames checked, no problems\n";
    EXPECT_NE(text.out.find(folders), std::string::npos) << text.out;

    process_result_t strict = run({"--strict", "shot", "case", "apart", "--json"});
    EXPECT_EQ(strict.status, 1);
    json report = json::parse(strict.out);
    EXPECT_EQ(report["problems"], 2 + 14);
    ASSERT_EQ(report["other_files"].size(), 14u);
    EXPECT_EQ(report["other_files"][0]["path"], "shot/bad\x01name\xef\xbf\xbd.txt");
    EXPECT_EQ(report["other_files"][0]["size"], 2);
    EXPECT_EQ(report["other_files"][1], json::parse(R"({"path": "shot/pipe", "size": null})"));
    EXPECT_EQ(report["versions"], json::parse(R"([
        {"directory": "case", "patterns": ["case/a_####.DPX", "case/a_####.dpx"], "differ": ["DPX", "dpx"]},
        {"directory": "shot", "patterns": ["shot/SH010_comp_v003.####.dpx", "shot/SH010_comp_v004.####.dpx"],
         "differ": ["v003", "v004"]}])"));
}

// A hundred thousand small other files: each one listed in the JSON, the
// text names ten, and the run stays within the memory of a plain one.
TEST_F(SeqTest, ManyOtherFilesStayBounded)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a limit on the address space does not suit a sanitizer build";
#endif
    clean("many");
    const int count = 100000;
    for (int i = 0; i < count; i++) {
        char name[64];
        snprintf(name, sizeof(name), "many/side_%06d.xml", i);
        FILE *f = fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        fputs("<x/>", f);
        fclose(f);
    }
    process_options_t limited;
    limited.address_space = 300000ul * 1024;
    process_result_t text = run({"many"}, limited);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  other files: 100000 (side_000000.xml, side_000001.xml, side_000002.xml, "
                            "side_000003.xml, side_000004.xml, side_000005.xml, side_000006.xml, side_000007.xml, "
                            "side_000008.xml, side_000009.xml, and 99990 more) (not counted without --strict)\n"),
              std::string::npos)
        << text.out.substr(0, 2000);
    process_result_t out = run({"--json", "many"}, limited);
    json report = json::parse(out.out);
    EXPECT_EQ(report["other_files"].size(), size_t(count));
    EXPECT_EQ(report["other_files"][count - 1], json::parse(R"({"path": "many/side_099999.xml", "size": 4})"));
}
