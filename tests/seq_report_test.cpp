// The frame states of a sequence and the presenters that show them as
// files: the CSV table of the frames and the HTML report, written through
// the output that replaces a destination only when whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "seq_csv.h"
#include "seq_html.h"
#include "seq_output.h"
#include "seq_state.h"
#include "seq_store.h"
#include "seq_run_fixture.h"
#include "temp_dir_test.h"

namespace {

// Frames f0001.dpx to f0020.dpx held in memory, every one readable, of
// format 0 and with no failed rule unless a case changes it; the files do
// not exist, so the HTML report has captions without pictures.
struct sequence_t {
    seq_run_t                 run;
    std::vector<seq_result_t> results;
    dpx_profile_t             profile{};

    uint32_t add(uint64_t number, const char *name_format = "f%04llu.dpx")
    {
        return seq_run_fixture_add(&run, number, name_format, DPX_UNDEFINED_U32);
    }

    sequence_t()
    {
        seq_run_fixture_facts(&run, &profile);
        profile.text = "name = \"house\"\n";
    }

    void analyse()
    {
        // With a profile, checksums too.
        if (run.facts.profile != nullptr)
            seq_run_fixture_checksums(&run);
        seq_group_run(&run.files, &run.groups);
        results.assign(run.groups.groups.size(), seq_result_t());
        for (size_t i = 0; i < results.size(); i++)
            seq_analyse(&run, run.groups.groups[i], &results[i]);
    }
};

// Frames 1 to 20: 5 and 6 missing, 8 of another format, 10 failing the
// profile, 12 a duplicate, 14 to 16 one picture (with checksums), 18
// truncated, 19 unreadable.
struct planted_t : sequence_t {
    seq_state_table_t table;
    planted_t()
    {
        run.facts.profile = &profile;
        for (uint64_t n = 1; n <= 20; n++) {
            if (n == 5 || n == 6)
                continue;
            uint32_t file = add(n);
            seq_frame_t &f = run.frames[file];
            f.format = n == 8 ? 1 : 0;
            f.profile = n == 10 ? 1 : 0;
            if (n == 18)
                f.size = 3000;
            if (n == 19)
                seq_frame_fail(&f, SEQ_FRAME_NOT_DPX, 0, 100);
        }
        add(12, "f%03llu.dpx"); // a second file of frame 12
        analyse();
        seq_state_build(&run, &results[0], &table);
    }
};

TEST(SeqState, EachFrameHasTheWorstOfItsFindings)
{
    planted_t s;
    const struct {
        uint64_t frame;
        uint8_t  state;
    } rows[] = {
        {1, SEQ_STATE_FINE},      {5, SEQ_STATE_MISSING},    {6, SEQ_STATE_MISSING},   {7, SEQ_STATE_FINE},
        {8, SEQ_STATE_FORMAT},    {10, SEQ_STATE_PROFILE},   {12, SEQ_STATE_DUPLICATE}, {14, SEQ_STATE_FINE},
        {15, SEQ_STATE_REPEAT},   {16, SEQ_STATE_REPEAT},    {17, SEQ_STATE_FINE},     {18, SEQ_STATE_TRUNCATED},
        {19, SEQ_STATE_UNREADABLE}, {20, SEQ_STATE_FINE},
    };
    for (const auto &row : rows)
        EXPECT_EQ(seq_state_worst(&s.table, row.frame, row.frame), row.state) << row.frame;
    // Runs of like frames are one run: 15 and 16 together.
    size_t repeats = 0;
    for (size_t i = 0; i < seq_state_runs(&s.table); i++)
        repeats += s.table.levels[0][i] == SEQ_STATE_REPEAT;
    EXPECT_EQ(repeats, 1u);

    char text[256];
    EXPECT_STREQ(seq_state_reason_text(&s.run, &s.results[0], 10, SEQ_STATE_PROFILE, text, sizeof(text)),
                 "fields.creator.required: creator must be set");
    EXPECT_STREQ(seq_state_reason_text(&s.run, &s.results[0], 16, SEQ_STATE_REPEAT, text, sizeof(text)),
                 "the same picture as frame 14");
    // The colours of the folder window, one table.
    EXPECT_EQ(seq_state_styles[SEQ_STATE_PROFILE].r, 230);
    EXPECT_EQ(seq_state_styles[SEQ_STATE_PROFILE].g, 80);
    EXPECT_EQ(seq_state_styles[SEQ_STATE_PROFILE].b, 160);
    EXPECT_EQ(seq_state_styles[SEQ_STATE_REPEAT].g, 170);
    EXPECT_GT(SEQ_STATE_PROFILE, SEQ_STATE_JUMP);
    EXPECT_LT(SEQ_STATE_PROFILE, SEQ_STATE_DUPLICATE);
    EXPECT_GT(SEQ_STATE_REPEAT, SEQ_STATE_JUMP);
}

TEST(SeqState, QualityRulesCountOnlyWhenStrict)
{
    for (bool strict : {false, true}) {
        sequence_t s;
        s.run.strict = strict;
        s.run.facts.rules.push_back({"Offset to data", 0, 0, 0});
        s.run.facts.rule_sets.push_back({0});
        for (uint64_t n = 1; n <= 3; n++)
            s.run.frames[s.add(n)].rules = n == 2 ? 1 : 0;
        s.analyse();
        seq_state_table_t table;
        seq_state_build(&s.run, &s.results[0], &table);
        EXPECT_EQ(seq_state_worst(&table, 2, 2), strict ? SEQ_STATE_RULE : SEQ_STATE_FINE) << strict;
    }
}

std::string written(const std::function<void(FILE *)> &write)
{
    char  *buffer = nullptr;
    size_t size = 0;
    FILE  *out = open_memstream(&buffer, &size);
    write(out);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// A frame whose image size is not known is not fully checked: a state of
// its own, below every problem (frame 4's format change wins), with its
// reason in the CSV report.
TEST(SeqState, UncheckedFramesAreNotFullyChecked)
{
    sequence_t s;
    for (uint64_t n = 1; n <= 5; n++) {
        seq_frame_t &f = s.run.frames[s.add(n)];
        if (n >= 2 && n <= 4) {
            f.needed = 0;
            f.unchecked = SEQ_UNCHECKED_ENCODING;
        }
        f.format = n == 4 ? 1 : 0;
    }
    s.analyse();
    seq_state_table_t table;
    seq_state_build(&s.run, &s.results[0], &table);
    const uint8_t states[] = {SEQ_STATE_FINE, SEQ_STATE_UNCHECKED, SEQ_STATE_UNCHECKED, SEQ_STATE_FORMAT,
                              SEQ_STATE_FINE};
    for (uint64_t n = 1; n <= 5; n++)
        EXPECT_EQ(seq_state_worst(&table, n, n), states[n - 1]) << n;
    EXPECT_EQ(seq_state_runs(&table), 4u);
    EXPECT_STREQ(seq_state_styles[SEQ_STATE_UNCHECKED].word, "not fully checked");

    std::vector<std::string> lines = lines_of(written([&](FILE *out) { seq_csv_write(out, &s.run, s.results); }));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[2].find(",unchecked,image size unknown"), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find(",changed,"), std::string::npos) << lines[4];
}

TEST(SeqCsv, OneRowPerFrameNumberWithItsState)
{
    planted_t                s;
    std::vector<std::string> lines =
        lines_of(written([&](FILE *out) { seq_csv_write(out, &s.run, s.results); }));
    ASSERT_EQ(lines.size(), 21u); // the header and frames 1 to 20
    EXPECT_EQ(lines[0], "pattern,frame,path,size,status,reason,width,height,descriptor,bit_depth,byte_order,"
                        "timecode,checksum,failed_rules,last_check,since");
    EXPECT_EQ(lines[1], "reel/f####.dpx,1,reel/f0001.dpx,4096,fine,,2048,1556,50,10,big-endian,,"
                        "00000000000000000000000000000000,,,");
    EXPECT_EQ(lines[5], "reel/f####.dpx,5,,,missing,no file has this frame number,,,,,,,,,,");
    EXPECT_EQ(lines[10].substr(0, 49), "reel/f####.dpx,10,reel/f0010.dpx,4096,profile,fie");
    EXPECT_NE(lines[10].find(",fields.creator.required"), std::string::npos);
    EXPECT_EQ(lines[12].substr(0, 66), "reel/f####.dpx,12,reel/f0012.dpx,4096,duplicate,f0012.dpx f012.dpx");
    EXPECT_NE(lines[15].find(",fixity,the same picture as frame 14,"), std::string::npos);
    EXPECT_NE(lines[19].find(",unreadable,not a DPX file"), std::string::npos);
}

// Frames 3 to 6 of which the store's last check saw 1 to 5 and 8: 1, 2 and
// 8 removed (beyond the frames now, rows of their own), 6 added, 4's
// content changed, 5 replaced and modified.
struct since_t : sequence_t {
    since_t()
    {
        for (uint64_t n = 3; n <= 6; n++)
            add(n);
        analyse();
        seq_since_t *since = &results[0].since;
        since->last = 1767323045; // 2026-01-02 03:04:05 UTC
        since->frames[SEQ_SINCE_REMOVED - 1] = {{1, 2}, {8, 8}};
        since->frames[SEQ_SINCE_ADDED - 1] = {{6, 6}};
        since->frames[SEQ_SINCE_CONTENT - 1] = {{4, 4}};
        since->frames[SEQ_SINCE_REPLACED - 1] = {{5, 5}};
        since->frames[SEQ_SINCE_MODIFIED - 1] = {{5, 5}};
        seq_analyse_since(&run, &results[0]);
    }
};

TEST(SeqCsv, ChangesSinceTheLastCheckByFrame)
{
    since_t                  s;
    std::vector<std::string> lines =
        lines_of(written([&](FILE *out) { seq_csv_write(out, &s.run, s.results); }));
    const char *const expected[] = {
        "reel/f####.dpx,1,,,removed,removed since the last check,,,,,,,,,2026-01-02T03:04:05Z,removed",
        "reel/f####.dpx,2,,,removed,removed since the last check,,,,,,,,,2026-01-02T03:04:05Z,removed",
        ",2026-01-02T03:04:05Z,",
        ",2026-01-02T03:04:05Z,content_changed",
        ",2026-01-02T03:04:05Z,replaced;modified",
        ",2026-01-02T03:04:05Z,added",
        "reel/f####.dpx,8,,,removed,removed since the last check,,,,,,,,,2026-01-02T03:04:05Z,removed",
    };
    ASSERT_EQ(lines.size(), 8u);
    for (size_t i = 0; i < 7; i++) {
        const std::string &line = lines[i + 1];
        size_t             size = strlen(expected[i]);
        EXPECT_EQ(line.substr(line.size() < size ? 0 : line.size() - size), expected[i]) << i;
    }
    // Without a store, or for a sequence new to it, both columns stay empty.
    s.results[0].since = seq_since_t();
    seq_analyse_since(&s.run, &s.results[0]);
    lines = lines_of(written([&](FILE *out) { seq_csv_write(out, &s.run, s.results); }));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), ",,,");
}

TEST(SeqCsv, FieldsAreQuotedAndMadeValidUtf8)
{
    sequence_t s;
    s.add(1, "a,\"b\"\xff\\%04llu.dpx");
    s.analyse();
    std::vector<std::string> lines =
        lines_of(written([&](FILE *out) { seq_csv_write(out, &s.run, s.results); }));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 73),
              "\"reel/a,\"\"b\"\"\\xFF\\x5C####.dpx\",1,\"reel/a,\"\"b\"\"\\xFF\\x5C0001.dpx\",4096,fine");

    const struct {
        const char *in, *out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},          // UTF-8 stays
        {"\xc3", "\\xC3"},                       // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},              // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},     // a surrogate
        {"tab\there", "tab\\x09here"},           // control bytes
        {"back\\slash", "back\\x5Cslash"},
    };
    for (const auto &c : cases) {
        std::string out;
        seq_output_utf8(c.in, strlen(c.in), &out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

TEST(SeqHtml, RunsColoursSummaryAndEscaping)
{
    planted_t s;
    s.add(1, "z<img src=x onerror=alert(1)>%04llu.dpx");
    s.analyse();
    seq_html_head_t head;
    head.paths = {"reel"};
    head.when = "2026-01-02 03:04:05 UTC";
    head.program = "dpxquoseq (DPX Quorvelix) 1.0.0";
    head.options = seq_html_options(false, "house.toml", "md5", "", false);
    head.host = "host<1>";
    std::string page = written([&](FILE *out) { seq_html_write(out, &s.run, s.results, &head); });

    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_NE(page.find("z&lt;img src=x onerror=alert(1)&gt;####.dpx"), std::string::npos);
    EXPECT_NE(page.find("host&lt;1&gt;"), std::string::npos);
    EXPECT_NE(page.find("--profile house.toml --checksum md5"), std::string::npos);
    EXPECT_NE(page.find("REJECT: 7 problems"), std::string::npos);
    // One rect per run of the planted sequence: fine, missing, fine, format,
    // fine, profile, fine, duplicate, fine, fine (14), repeat, fine,
    // truncated, unreadable, fine; and the one of the other sequence.
    seq_state_table_t &table = s.table;
    seq_state_build(&s.run, &s.results[0], &table);
    EXPECT_EQ(count_of(page, "<rect "), seq_state_runs(&table) + 1);
    EXPECT_EQ(count_of(page, "fill=\"#e650a0\""), 1u);  // the profile failure
    EXPECT_EQ(count_of(page, "fill=\"#00aaaa\""), 1u);  // the repeat
    EXPECT_EQ(count_of(page, "fill=\"#dc2828\""), 1u);  // the unreadable frame
    EXPECT_NE(page.find("<title>15-16: repeated picture (15: the same picture as frame 14)</title>"),
              std::string::npos);
    // The summary's columns add up to each sequence's problems, rows with
    // problems first.
    seq_html_kinds_t k;
    seq_html_kinds(&s.run, &s.results[0], &k);
    EXPECT_EQ(k.missing + k.duplicate + k.unreadable + k.truncated + k.changes + k.timecode + k.rules + k.profile +
                  k.fixity + k.since + k.other,
              s.results[0].problems);
    EXPECT_EQ(k.profile, 1u);
    EXPECT_LT(page.find("href=\"#seq-1\""), page.find("href=\"#seq-2\""));
    EXPECT_NE(page.find("fields.creator.required"), std::string::npos);
}

// What changed since the last check is a block of its own, worded as the
// text report, not among the findings; its content change is a problem of
// the summary's "since" column.
TEST(SeqHtml, ChangesSinceTheLastCheck)
{
    since_t         s;
    seq_html_head_t head;
    std::string     page = written([&](FILE *out) { seq_html_write(out, &s.run, s.results, &head); });
    EXPECT_NE(page.find("<h3>Since the last check</h3>\n<p class=\"since\">since the last check on 2026-01-02 03:04:05 "
                        "UTC:</p>\n<ul class=\"findings\">\n"
                        "<li>added: 1 frame: 6 (not counted without --strict)</li>\n"
                        "<li>removed: 3 frames: 1-2, 8 (not counted without --strict)</li>\n"
                        "<li>replaced: 1 frame: 5 (not counted without --strict)</li>\n"
                        "<li>modified: 1 frame: 5 (not counted without --strict)</li>\n"
                        "<li>content changed while size and time did not: 1 frame: 4</li>\n</ul>\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(count_of(page, "since the last check on"), 1u);
    EXPECT_NE(page.find("<li>Verdict: 1 problem</li>"), std::string::npos);
    seq_html_kinds_t k;
    seq_html_kinds(&s.run, &s.results[0], &k);
    EXPECT_EQ(k.since, 1u);
    EXPECT_EQ(k.other, 0u);
    // With --strict every change counts.
    s.run.strict = true;
    seq_analyse_since(&s.run, &s.results[0]);
    seq_html_kinds(&s.run, &s.results[0], &k);
    EXPECT_EQ(k.since, 7u);
    // Nothing changed: the first line says so, without a list.
    s.results[0].since = seq_since_t();
    s.results[0].since.last = 1767323045;
    seq_analyse_since(&s.run, &s.results[0]);
    page = written([&](FILE *out) { seq_html_write(out, &s.run, s.results, &head); });
    EXPECT_NE(page.find("<p class=\"since\">since the last check on 2026-01-02 03:04:05 UTC: nothing changed</p>\n<h3>"),
              std::string::npos);
}

TEST(SeqOutput, ReplacesTheDestinationOnlyWhenWhole)
{
    temp_dir_t temp;
    ASSERT_FALSE(temp.path.empty());
    const std::string dir = temp.path;
    std::string  path = dir + "/report.html", error;
    seq_output_t out;
    // Refused: a directory, a DPX file's name.
    EXPECT_FALSE(seq_output_open(dir, &out, &error));
    EXPECT_EQ(error, "is a directory");
    EXPECT_FALSE(seq_output_open(dir + "/f0001.DPX", &out, &error));
    EXPECT_FALSE(seq_output_open(dir + "/none/report.html", &out, &error));

    FILE *old = fopen(path.c_str(), "w");
    fputs("old", old);
    fclose(old);
    ASSERT_TRUE(seq_output_open(path, &out, &error)) << error;
    fputs("new", out.file);
    seq_output_abandon(&out); // the old file stays, no temporary remains
    ASSERT_TRUE(seq_output_open(path, &out, &error)) << error;
    fputs("new", out.file);
    ASSERT_TRUE(seq_output_commit(&out, &error)) << error;
    char  text[8] = "";
    FILE *in = fopen(path.c_str(), "r");
    ASSERT_NE(fgets(text, sizeof(text), in), nullptr);
    fclose(in);
    EXPECT_STREQ(text, "new");
    std::string listing = written([&](FILE *o) {
        std::string command = "ls -A " + dir;
        FILE       *p = popen(command.c_str(), "r");
        char        line[256];
        while (fgets(line, sizeof(line), p))
            fputs(line, o);
        pclose(p);
    });
    EXPECT_EQ(listing, "report.html\n");
}

} // namespace
