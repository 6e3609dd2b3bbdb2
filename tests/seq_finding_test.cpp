// The findings of a sequence as the analysis yields them: in report order,
// each judged once whether it counts, and the text block that the text
// report and the folder window both take from them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seq_state.h"
#include "seq_text.h"
#include "seq_run_fixture.h"

namespace {

// Frames f0001.dpx on, held in memory: readable, of format 0, no failed
// rule, no time code, frame position 100 + the frame number unless a case
// changes it.
struct sequence_t {
    seq_run_t     run;
    seq_result_t  result;
    dpx_profile_t profile{};

    uint32_t add(uint64_t number, const char *name_format = "f%04llu.dpx")
    {
        return seq_run_fixture_add(&run, number, name_format, uint32_t(100 + number));
    }

    sequence_t()
    {
        seq_run_fixture_facts(&run, &profile);
        // A checker rule failed by the frames of rule set 1.
        run.facts.rules.push_back({"Offset to data", 0, 0, 0});
        run.facts.rule_sets.push_back({0});
    }

    // With checksums, frames 14 to 16 share one picture.
    void with_checksums() { seq_run_fixture_checksums(&run); }

    void analyse()
    {
        seq_group_run(&run.files, &run.groups);
        ASSERT_EQ(run.groups.groups.size(), 1u);
        seq_analyse(&run, run.groups.groups[0], &result);
    }

    std::string text() const
    {
        char  *buffer = nullptr;
        size_t size = 0;
        FILE  *out = open_memstream(&buffer, &size);
        seq_text_sequence(out, &run, &result);
        fclose(out);
        std::string text(buffer, size);
        free(buffer);
        return text;
    }
};

// Frames 1 to 20: 5 and 6 missing, 2 failing the checker rule, 8 of another
// format, 10 failing the profile, 12 a duplicate, 14 to 16 one picture,
// 18 truncated, 19 unreadable, 20's frame position off by 50.
struct planted_t : sequence_t {
    explicit planted_t(bool strict, bool allow_repeats)
    {
        run.strict = strict;
        run.allow_repeats = allow_repeats;
        run.facts.profile = &profile;
        for (uint64_t n = 1; n <= 20; n++) {
            if (n == 5 || n == 6)
                continue;
            seq_frame_t &f = run.frames[add(n)];
            f.rules = n == 2 ? 1 : 0;
            f.format = n == 8 ? 1 : 0;
            f.profile = n == 10 ? 1 : 0;
            if (n == 18)
                f.size = 3000;
            if (n == 19)
                seq_frame_fail(&f, SEQ_FRAME_NOT_DPX, 0, 100);
            if (n == 20)
                f.frame_position += 50;
        }
        add(12, "f%03llu.dpx");
        with_checksums();
        analyse();
    }
};

TEST(SeqFinding, InReportOrderEachCountedOnce)
{
    struct case_t {
        bool strict, allow_repeats;
        bool rule_counts, repeat_counts;
    } cases[] = {
        {false, false, false, true},
        {true, false, true, true},
        {false, true, false, false},
    };
    for (const case_t &c : cases) {
        planted_t s(c.strict, c.allow_repeats);
        std::vector<seq_finding_kind_t> kinds;
        uint64_t                        counted = 0;
        for (const seq_finding_t &f : s.result.findings) {
            kinds.push_back(f.kind);
            counted += f.counted;
            if (f.kind == SEQ_FINDING_RULE)
                EXPECT_EQ(f.counted, c.rule_counts) << c.strict;
            else if (f.kind == SEQ_FINDING_REPEAT)
                EXPECT_EQ(f.counted, c.repeat_counts) << c.allow_repeats;
            else
                EXPECT_TRUE(f.counted) << int(f.kind);
        }
        const std::vector<seq_finding_kind_t> expected = {
            SEQ_FINDING_MISSING,   SEQ_FINDING_DUPLICATE,      SEQ_FINDING_UNREADABLE,
            SEQ_FINDING_TRUNCATED, SEQ_FINDING_CHANGE,         SEQ_FINDING_OUTLIER,
            SEQ_FINDING_RULE,      SEQ_FINDING_PROFILE_FAILED, SEQ_FINDING_REPEAT,
        };
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(s.result.problems, counted);
        EXPECT_EQ(s.result.problems, 7u + c.rule_counts + c.repeat_counts);

        // The values are on the finding: the outlier of frame 20, the frames
        // of the missing range and of the repeat.
        const seq_finding_t &outlier = s.result.findings[5];
        EXPECT_EQ(outlier.field, SEQ_STEP_FRAME_POSITION);
        EXPECT_EQ(outlier.first, 20u);
        EXPECT_EQ(outlier.expected, 120u);
        EXPECT_EQ(outlier.found, 170u);
        EXPECT_EQ(s.result.findings[0].first, 5u);
        EXPECT_EQ(s.result.findings[0].last, 6u);
        EXPECT_EQ(s.result.findings.back().first, 14u);
        EXPECT_EQ(s.result.findings.back().last, 16u);
    }
}

// The text says "not counted" of exactly the findings that do not count.
TEST(SeqFinding, TheTextSaysWhatTheAnalysisCounted)
{
    for (bool strict : {false, true}) {
        sequence_t s;
        s.run.strict = strict;
        for (uint64_t n = 1; n <= 4; n++) {
            seq_frame_t &f = s.run.frames[s.add(n)];
            f.frame_position = 7; // the same on every frame
            f.rules = n == 3 ? 1 : 0;
        }
        s.analyse();
        ASSERT_EQ(s.result.findings.size(), 2u);
        EXPECT_EQ(s.result.findings[0].kind, SEQ_FINDING_CONSTANT);
        EXPECT_EQ(s.result.findings[1].kind, SEQ_FINDING_RULE);
        for (const seq_finding_t &f : s.result.findings)
            EXPECT_EQ(f.counted, strict);
        std::string text = s.text();
        const char *uncounted = strict ? "" : " (not counted without --strict)";
        EXPECT_NE(text.find(std::string("  constant frame position: 7 on frames 1-4") + uncounted + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("  rule failed: Offset to data: 1 frame: 3") + uncounted + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(strict ? "Verdict: 2 problems\n" : "Verdict: OK\n"), std::string::npos) << text;
    }
}

// The block the folder window shows is the text report's, line for line,
// with a long list cut after twenty lines.
TEST(SeqFinding, TheBlockIsTheTextReport)
{
    sequence_t s;
    for (uint64_t n = 1; n <= 30; n++) {
        seq_frame_t &f = s.run.frames[s.add(n)];
        if (n > 5)
            seq_frame_fail(&f, SEQ_FRAME_EMPTY, 0, 0);
    }
    s.analyse();
    seq_text_block_t block;
    seq_text_block(&s.run, &s.result, &block);
    EXPECT_EQ(block.pattern, "reel/f####.dpx");
    EXPECT_EQ(block.verdict, "Verdict: 25 problems");
    std::string joined = block.pattern + "\n";
    for (const std::string &line : block.lines)
        joined += line + "\n";
    joined += block.verdict + "\n\n";
    EXPECT_EQ(joined, s.text());
    ASSERT_EQ(block.lines.size(), 2u + 20u + 1u);
    EXPECT_EQ(block.lines[2].compare(0, 20, "  unreadable: 6: ree"), 0) << block.lines[2];
    EXPECT_EQ(block.lines.back(), "  ... 5 more unreadable frames (all of them are in the JSON report)");
}

// The timeline's state of each frame number is built from the findings:
// each planted fault shows on its frames, a checker rule only when it
// counts, and a profile rule of the whole sequence (its first frame
// number) on the first frame, with its words.
TEST(SeqFinding, TheStatesComeFromTheFindings)
{
    for (bool strict : {false, true}) {
        planted_t          s(strict, false);
        dpx_profile_rule_t first{};
        first.id = "sequence.first_frame";
        first.explanation = "the sequence must start at frame 0";
        first.severity = DPX_SEVERITY_ERROR;
        first.kind = DPX_PROFILE_FIRST_FRAME;
        first.numbers = {0};
        s.profile.rules.push_back(first);
        seq_analyse(&s.run, s.run.groups.groups[0], &s.result);
        seq_state_table_t table;
        seq_state_build(&s.run, &s.result, &table);
        const uint8_t rule = strict ? SEQ_STATE_RULE : SEQ_STATE_FINE;
        const uint8_t expected[20] = {
            SEQ_STATE_PROFILE,   rule,                 SEQ_STATE_FINE,      SEQ_STATE_FINE,
            SEQ_STATE_MISSING,   SEQ_STATE_MISSING,    SEQ_STATE_FINE,      SEQ_STATE_FORMAT,
            SEQ_STATE_FINE,      SEQ_STATE_PROFILE,    SEQ_STATE_FINE,      SEQ_STATE_DUPLICATE,
            SEQ_STATE_FINE,      SEQ_STATE_FINE,       SEQ_STATE_REPEAT,    SEQ_STATE_REPEAT,
            SEQ_STATE_FINE,      SEQ_STATE_TRUNCATED,  SEQ_STATE_UNREADABLE, SEQ_STATE_JUMP,
        };
        for (uint64_t n = 1; n <= 20; n++)
            EXPECT_EQ(int(seq_state_worst(&table, n, n)), int(expected[n - 1])) << n << " strict " << strict;
        EXPECT_EQ(seq_state_worst(&table, 1, 20), SEQ_STATE_UNREADABLE);
        EXPECT_EQ(seq_state_first_with(&table, 2, 20, SEQ_STATE_PROFILE), 10u);
        char reason[512];
        EXPECT_STREQ(seq_state_reason_text(&s.run, &s.result, 1, SEQ_STATE_PROFILE, reason, sizeof(reason)),
                     "sequence.first_frame: the sequence must start at frame 0");
        EXPECT_STREQ(seq_state_reason_text(&s.run, &s.result, 10, SEQ_STATE_PROFILE, reason, sizeof(reason)),
                     "fields.creator.required: creator must be set");
    }
}

// A format that differs only in what no report names is no change: its
// frame is fine on the timeline as in the text.
TEST(SeqFinding, AFormatNoReportNamesIsFine)
{
    sequence_t s;
    s.run.facts.formats[1] = s.run.facts.formats[0];
    s.run.facts.formats[1].convention_writer = 3;
    for (uint64_t n = 1; n <= 3; n++)
        s.run.frames[s.add(n)].format = n == 2 ? 1 : 0;
    s.analyse();
    EXPECT_TRUE(s.result.findings.empty());
    seq_state_table_t table;
    seq_state_build(&s.run, &s.result, &table);
    EXPECT_EQ(seq_state_runs(&table), 1u);
    EXPECT_EQ(seq_state_worst(&table, 1, 3), SEQ_STATE_FINE);
}

// The changes since the last check are findings of their own, between the
// sequence's findings and the checksums': a content change counts (once a
// frame), the others only with --strict; the text says which.
TEST(SeqFinding, ChangesSinceTheLastCheckCountOnlyWithStrictButContent)
{
    for (bool strict : {false, true}) {
        planted_t s(strict, false);
        s.result.since.last = 1767323045; // 2026-01-02 03:04:05 UTC
        s.result.since.frames[SEQ_SINCE_ADDED - 1] = {{3, 4}, {9, 9}};
        s.result.since.frames[SEQ_SINCE_CONTENT - 1] = {{13, 14}};
        uint64_t before = s.result.problems;
        seq_analyse_since(&s.run, &s.result);
        seq_analyse_since(&s.run, &s.result); // again: in place of the first ones
        std::vector<seq_finding_kind_t> kinds;
        for (const seq_finding_t &f : s.result.findings)
            kinds.push_back(f.kind);
        const std::vector<seq_finding_kind_t> expected = {
            SEQ_FINDING_MISSING,     SEQ_FINDING_DUPLICATE,       SEQ_FINDING_UNREADABLE,
            SEQ_FINDING_TRUNCATED,   SEQ_FINDING_CHANGE,          SEQ_FINDING_OUTLIER,
            SEQ_FINDING_RULE,        SEQ_FINDING_PROFILE_FAILED,  SEQ_FINDING_SINCE_ADDED,
            SEQ_FINDING_SINCE_ADDED, SEQ_FINDING_SINCE_CONTENT,   SEQ_FINDING_REPEAT,
        };
        EXPECT_EQ(kinds, expected);
        for (const seq_finding_t &f : s.result.findings) {
            if (f.kind >= SEQ_FINDING_SINCE_FIRST && f.kind <= SEQ_FINDING_SINCE_LAST) {
                EXPECT_EQ(f.counted, strict || f.kind == SEQ_FINDING_SINCE_CONTENT) << int(f.kind);
            }
        }
        EXPECT_EQ(s.result.problems, before + 2 + (strict ? 3 : 0));

        std::string text = s.text();
        const char *uncounted = strict ? "" : " (not counted without --strict)";
        EXPECT_NE(text.find(std::string("  since the last check on 2026-01-02 03:04:05 UTC:\n"
                                        "    added: 3 frames: 3-4, 9") +
                            uncounted +
                            "\n    content changed while size and time did not: 2 frames: 13-14\n"
                            "  checksum: "),
                  std::string::npos)
            << text;
    }
}

} // namespace
