// dpxquoseq --against run as a child process: an earlier delivery reported
// with --json --frames --image-hash, a re-delivery with planted changes
// compared against it, and the reports that cannot be compared.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dpx_fixture.h"
#include "process_run.h"
#include "temp_dir_test.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Frame i of a delivery: the typical 4 x 2 RGB 10-bit frame (image data
// from 2048) with its own time code and picture.
fixture_t frame(int i)
{
    fixture_t f = fixture_typical(false);
    fixture_put_u32(&f, 1920, 0x01000000u | uint32_t(i)); // 01:00:00:0i
    fixture_put_u8(&f, 2048, uint8_t(i));
    return f;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// Writes frames first to last as dir/NAME####.dpx; edit may change frame i
// before it is written.
template <typename Edit>
void delivery(const std::string &dir, const char *name, int first, int last, Edit edit)
{
    for (int i = first; i <= last; i++) {
        fixture_t f = frame(i);
        edit(i, &f);
        char file[64];
        snprintf(file, sizeof(file), "/%s%04d.dpx", name, i);
        write_file(dir + file, f.bytes);
    }
}

void plain(int, fixture_t *) {}

std::string read_file(const std::string &path)
{
    std::ifstream      in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SeqAgainst : public TempDirTest {
protected:
    static process_result_t run(std::vector<std::string> args)
    {
        args.insert(args.begin(), DPXQUOSEQ);
        return process_run_with(args, {});
    }

    // Reports the folder old with --json --frames --image-hash into old.json.
    static void report_old()
    {
        process_options_t options;
        options.output = "old.json";
        std::ofstream("old.json").close();
        ASSERT_EQ(process_run_with({DPXQUOSEQ, "--json", "--frames", "--image-hash", "old"}, options).status, 0);
    }
};

// The earlier delivery has frames 1 to 8; the re-delivery 2 to 9, with new
// pictures on 3 and 6, a new creator on 5, a reserved header byte changed on
// 7 and frame 8 cut short.
void redelivery()
{
    delivery("old", "reel_", 1, 8, plain);
    delivery("new", "reel_", 2, 9, [](int i, fixture_t *f) {
        if (i == 3 || i == 6)
            fixture_put_u8(f, 2060, 0x55);
        if (i == 5)
            fixture_put_text(f, 160, "vendor", 100);
        if (i == 7)
            fixture_put_u8(f, 1400, 1); // image information, reserved
        if (i == 8)
            f->bytes.resize(1000);
    });
}

TEST_F(SeqAgainst, RedeliveryNamesWhatChanged)
{
    redelivery();
    report_old();
    const char *block = "  against old.json:\n"
                        "    picture changed: 3, 6\n"
                        "    header changed: 5 (creator)\n"
                        "    header changed: 7 (other bytes before the image)\n"
                        "    only here: 9\n"
                        "    only in old.json: 1\n"
                        "    not compared: 8\n"
                        "    unchanged: 2 frames\n";
    process_result_t plain_text = run({"new"});
    process_result_t text = run({"--against", "old.json", "new"});
    EXPECT_EQ(text.status, plain_text.status) << "differences are not problems";
    EXPECT_EQ(text.err, plain_text.err);
    // The block stands before the verdict; the rest of the report is as without --against.
    std::string expected = plain_text.out;
    size_t      verdict = expected.find("Verdict:");
    ASSERT_NE(verdict, std::string::npos);
    expected.insert(verdict, block);
    EXPECT_EQ(text.out, expected);

    process_result_t plain_json = run({"--json", "new"});
    process_result_t with = run({"--json", "--against", "old.json", "new"});
    ASSERT_EQ(with.status, plain_json.status);
    json report = json::parse(with.out);
    json against = report["against"];
    report.erase("against");
    EXPECT_EQ(report, json::parse(plain_json.out));
    EXPECT_EQ(against["other"], "old.json");
    ASSERT_EQ(against["sequences"].size(), 1u);
    json s = against["sequences"][0];
    EXPECT_EQ(s["pattern"], "new/reel_####.dpx");
    EXPECT_EQ(s["other_pattern"], "old/reel_####.dpx");
    EXPECT_EQ(s["renamed"], false);
    EXPECT_EQ(s["picture_changed"], json::parse("[[3,3],[6,6]]"));
    EXPECT_EQ(s["header_changed"],
              json::parse(R"([{"fields":["creator"],"frames":[[5,5]]},
                              {"fields":["other bytes before the image"],"frames":[[7,7]]}])"));
    EXPECT_EQ(s["only_here"], json::parse("[[9,9]]"));
    EXPECT_EQ(s["only_in_other"], json::parse("[[1,1]]"));
    EXPECT_EQ(s["not_compared"], json::parse("[[8,8]]"));
    EXPECT_EQ(s["unchanged"], 2);
    EXPECT_EQ(against["only_in_other"], json::array());
}

// The earlier delivery as a folder the store recorded (a check with --db
// --image-hash) is compared exactly as its JSON report is; a folder the
// store does not hold, or holds without the hashes, is refused before
// anything is read.
TEST_F(SeqAgainst, FolderRecordedInTheStore)
{
    redelivery();
    process_options_t options;
    options.output = "old.json";
    std::ofstream("old.json").close();
    ASSERT_EQ(process_run_with({DPXQUOSEQ, "--json", "--frames", "--image-hash", "--db", "s.db", "old"}, options).status, 0);
    process_result_t by_report = run({"--against", "old.json", "new"});
    process_result_t by_store = run({"--against", "old", "--db", "s.db", "new"});
    std::string      expected = by_report.out;
    expected.replace(expected.find("  against old.json:\n"), 20, "  against old:\n");
    expected.replace(expected.find("    only in old.json: 1\n"), 24, "    only in old: 1\n");
    EXPECT_EQ(by_store.out, expected);
    EXPECT_EQ(by_store.status, by_report.status);
    EXPECT_EQ(by_store.err, by_report.err);
    json with_report = json::parse(run({"--json", "--against", "old.json", "new"}).out)["against"];
    json with_store = json::parse(run({"--json", "--against", "old/", "--db", "s.db", "new"}).out)["against"];
    EXPECT_EQ(with_store["other"], "old/");
    with_store.erase("other");
    with_report.erase("other");
    EXPECT_EQ(with_store, with_report);

    // A folder not recorded, one recorded without --image-hash, and a
    // folder without a store.
    delivery("other", "reel_", 1, 3, plain);
    ASSERT_EQ(run({"--db", "plain.db", "other"}).status, 0);
    const struct {
        std::vector<std::string> args;
        const char              *err;
    } rows[] = {
        {{"--against", "other", "--db", "s.db", "new"}, "dpxquoseq: other: not a folder recorded in the store s.db\n"},
        {{"--against", "other", "--db", "plain.db", "new"},
         "dpxquoseq: other: recorded in the store plain.db without image hashes: --against a folder needs a check of "
         "it with --db --json --frames --image-hash\n"},
        {{"--against", "old", "new"}, "dpxquoseq: old: a folder as the earlier delivery needs --db, the store that "
                                      "recorded it\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.err);
        process_result_t r = run(row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
    }
}

// --image-hash adds the hashes and the header to the frame records and the
// sequence; a frame record names only the fields that differ from it.
TEST_F(SeqAgainst, ImageHashMembers)
{
    redelivery();
    process_result_t r = run({"--json", "--frames", "--image-hash", "new"});
    json             s = json::parse(r.out)["sequences"][0];
    EXPECT_EQ(s["header"]["creator"], "fixture");
    EXPECT_EQ(s["header"]["element1.bit_depth"], "10");
    EXPECT_EQ(s["header"]["smpte_time_code"], "01:00:00:02");
    EXPECT_FALSE(s["header"].contains("user_defined_data"));
    std::set<std::string> image_hashes;
    for (const json &f : s["frames"]) {
        int i = f["frame"];
        SCOPED_TRACE(i);
        if (i == 8) { // no image data in the part that is left
            EXPECT_TRUE(f["image_hash"].is_null());
            EXPECT_TRUE(f["header"].is_null());
            continue;
        }
        EXPECT_EQ(f["image_hash"].get<std::string>().size(), 32u);
        EXPECT_EQ(f["header_hash"].get<std::string>().size(), 32u);
        image_hashes.insert(f["image_hash"].get<std::string>());
        json fields = json::object();
        if (i != 2)
            fields["smpte_time_code"] = "01:00:00:0" + std::to_string(i);
        if (i == 5)
            fields["creator"] = "vendor";
        EXPECT_EQ(f["header"], fields);
    }
    EXPECT_EQ(image_hashes.size(), 7u) << "every picture differs";
    // Without --image-hash the records are as they were.
    json before = json::parse(run({"--json", "--frames", "new"}).out)["sequences"][0]["frames"][0];
    EXPECT_FALSE(before.contains("image_hash"));
    EXPECT_FALSE(before.contains("header"));
}

// Sequences are matched by name; one sequence each side is matched by frame
// number whatever the names; the sequences left over are named.
TEST_F(SeqAgainst, MatchingSequences)
{
    delivery("old", "a_", 1, 3, plain);
    delivery("old", "b_", 1, 3, plain);
    delivery("new", "b_", 1, 3, plain);
    delivery("new", "c_", 1, 3, plain);
    report_old();
    process_result_t r = run({"--against", "old.json", "new"});
    EXPECT_NE(r.out.find("  against old.json:\n    unchanged: 3 frames\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  against old.json: no matching sequence\n    only here: 1-3\n    unchanged: 0 frames\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nagainst old.json: only there: old/a_####.dpx (3 frames)\n\n"), std::string::npos) << r.out;

    // A reel renamed between the deliveries.
    fs::remove_all("old");
    fs::remove_all("new");
    delivery("old", "reel1_", 1, 3, plain);
    delivery("new", "reel2_", 2, 4, plain);
    report_old();
    r = run({"--json", "--against", "old.json", "new"});
    json s = json::parse(r.out)["against"]["sequences"][0];
    EXPECT_EQ(s["renamed"], true);
    EXPECT_EQ(s["other_pattern"], "old/reel1_####.dpx");
    EXPECT_EQ(s["unchanged"], 2);
    EXPECT_EQ(s["only_here"], json::parse("[[4,4]]"));
    EXPECT_EQ(s["only_in_other"], json::parse("[[1,1]]"));
    r = run({"--against", "old.json", "new"});
    EXPECT_NE(r.out.find("  against old.json:\n    matched by frame number with: old/reel1_####.dpx\n"),
              std::string::npos) << r.out;
}

TEST_F(SeqAgainst, ReportsThatCannotBeCompared)
{
    delivery("old", "reel_", 1, 3, plain);
    delivery("new", "reel_", 1, 3, plain);
    auto save = [](const char *path, const std::vector<std::string> &args) {
        process_options_t options;
        options.output = path;
        std::ofstream(path).close();
        std::vector<std::string> command{DPXQUOSEQ};
        command.insert(command.end(), args.begin(), args.end());
        process_run_with(command, options);
    };
    save("text.txt", {"old"});
    save("plain.json", {"--json", "old"});
    save("frames.json", {"--json", "--frames", "old"});
    write_file(dir + "/array.json", {'[', '1', ']'});
    fs::create_directory("folder.json");
    const char *needs = ": --against needs a report of dpxquoseq --json --frames --image-hash\n";
    const struct {
        const char *other;
        std::string err;
    } rows[] = {
        {"absent.json", "dpxquoseq: absent.json: cannot read the earlier report: No such file or directory\n"},
        {"folder.json", "dpxquoseq: folder.json: a folder as the earlier delivery needs --db, the store that recorded it\n"},
        {"text.txt", std::string("dpxquoseq: text.txt: not JSON") + needs},
        {"array.json", std::string("dpxquoseq: array.json: not a JSON report of dpxquoseq") + needs},
        {"plain.json", std::string("dpxquoseq: plain.json: made without --frames") + needs},
        {"frames.json", std::string("dpxquoseq: frames.json: made without --image-hash") + needs},
        {"r.html", "dpxquoseq: r.html: named as the earlier report and as an output\n"},
    };
    fs::copy_file("frames.json", "r.html");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.other);
        process_result_t r = run({"--against", row.other, "--html", "r.html", "new"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file("r.html"), read_file("frames.json")) << "nothing written";
    }
    EXPECT_FALSE(read_file("frames.json").empty());
    // --image-hash belongs to the frame records.
    EXPECT_EQ(run({"--json", "--image-hash", "new"}).status, 2);
}

} // namespace
