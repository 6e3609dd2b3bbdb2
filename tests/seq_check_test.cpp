// The sequence engine driven in this process through its one entry point
// (seq_check_run) on small planted sequences: the findings and problem
// counts, the text and JSON presenters (which must give what dpxquoseq
// prints), the manifest written and verified, the notes, and a stop.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "process_run.h"
#include "seq_check.h"
#include "seq_frames_fixture.h"
#include "seq_json.h"
#include "seq_text.h"
#include "temp_dir_test.h"

using json = nlohmann::json;

namespace {

// A check run in this process, with its reports as dpxquoseq writes them.
struct checked_t {
    seq_scan_control_t control;
    seq_run_t          run;
    seq_check_result_t result;
    std::string        text, json;
};

template <typename F> std::string capture(F write)
{
    char  *bytes = nullptr;
    size_t length = 0;
    FILE  *stream = open_memstream(&bytes, &length);
    if (stream == nullptr)
        return std::string();
    write(stream);
    fclose(stream);
    std::string text(bytes, length);
    free(bytes);
    return text;
}

std::unique_ptr<checked_t> check_run(const seq_check_t &check)
{
    std::unique_ptr<checked_t> c(new checked_t());
    seq_check_run(check, &c->control, &c->run, &c->result);
    if (c->result.end != SEQ_CHECK_ENDED)
        return c;
    c->text = capture([&](FILE *out) {
        for (const seq_result_t &r : c->result.results)
            seq_text_sequence(out, &c->run, &r);
        seq_text_summary(out, &c->run, c->result.results);
    });
    c->json = capture([&](FILE *out) { seq_json_write(out, &c->run, c->result.results, false); });
    return c;
}

seq_check_t check_of(const std::string &path)
{
    seq_check_t check;
    check.paths = {path};
    check.jobs = 2;
    return check;
}

struct planted_t {
    const char *name;
    void (*make)(const std::string &dir);
    uint64_t    problems;
    const char *line;                          // a line of the text report
    size_t (*found)(const seq_result_t &result); // the one finding's list; null for none
};

const planted_t planted[] = {
    {"clean", clean, 0, "Verdict: OK\n", nullptr},
    {"gap", [](const std::string &d) { sequence(d, [](int i, fixture_t *) { return i != 5; }); }, 1,
     "  missing: 1 frame: 5\n", [](const seq_result_t &r) { return r.missing.size(); }},
    {"duplicate",
     [](const std::string &d) {
         clean(d);
         write_file(d + "/f003.dpx", frame(tc24(2)).bytes);
     },
     1, "  duplicate: 3: f0003.dpx f003.dpx\n", [](const seq_result_t &r) { return r.duplicates.size(); }},
    {"truncated",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i == 4)
                 f->bytes.resize(2064);
             return true;
         });
     },
     1, "  truncated: 4: truncated/f0004.dpx: 2064 bytes, the image needs 2080\n",
     [](const seq_result_t &r) { return r.truncated.size(); }},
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
     1, "  change: 6: width 8 (not 4)\n", [](const seq_result_t &r) { return r.changes.size(); }},
    {"timecode_jump",
     [](const std::string &d) {
         sequence(d, [](int i, fixture_t *f) {
             if (i >= 5)
                 fixture_put_u32(f, 1920, tc24(i + 9));
             return true;
         });
     },
     1, "  time code jump: 5: expected 01:00:00:04, found 01:00:00:14\n", [](const seq_result_t &r) { return r.jumps.size(); }},
};

class SeqCheckTest : public TempDirTest {};

// Each planted fault is one finding and one problem, counted once for the
// whole run; the presenters fed in this process print what dpxquoseq prints.
TEST_F(SeqCheckTest, EachPlantedFaultIsOneFindingAndTheReportsAreTheProgramsOwn)
{
    for (const planted_t &p : planted) {
        SCOPED_TRACE(p.name);
        p.make(p.name);
        std::unique_ptr<checked_t> c = check_run(check_of(p.name));
        ASSERT_EQ(c->result.end, SEQ_CHECK_ENDED);
        ASSERT_EQ(c->result.results.size(), 1u);
        EXPECT_EQ(c->result.problems, p.problems);
        EXPECT_EQ(c->result.results[0].problems, p.problems);
        if (p.found != nullptr) {
            EXPECT_EQ(p.found(c->result.results[0]), 1u);
        }
        EXPECT_TRUE(c->result.notes.empty());
        EXPECT_NE(c->text.find(p.line), std::string::npos) << c->text;
        json report = json::parse(c->json, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << c->json;
        EXPECT_EQ(report["problems"], p.problems);

        process_result_t text = process_run_with({DPXQUOSEQ, p.name}, {});
        EXPECT_EQ(text.out, c->text);
        EXPECT_EQ(text.status, p.problems > 0 ? 1 : 0);
        process_result_t as_json = process_run_with({DPXQUOSEQ, "--json", p.name}, {});
        EXPECT_EQ(as_json.out, c->json);
    }
}

// A manifest written by one check verifies the frames in the next; a
// changed byte is one mismatch. The byte counters follow the whole reads.
TEST_F(SeqCheckTest, ManifestWrittenThenVerified)
{
    // Each frame with a picture of its own: alike, they would be repeats.
    sequence("reel", [](int i, fixture_t *f) {
        f->bytes[2050] = uint8_t(i);
        return true;
    });
    seq_manifest_out_t out;
    seq_check_t        write = check_of("reel");
    write.checksum = "md5";
    write.write_manifest = "sums.md5";
    write.manifest_out = &out;
    std::unique_ptr<checked_t> written = check_run(write);
    seq_manifest_discard(&out);
    ASSERT_EQ(written->result.end, SEQ_CHECK_ENDED);
    EXPECT_FALSE(written->result.write_failed);
    EXPECT_TRUE(written->result.notes.empty());
    EXPECT_EQ(written->control.total.load(), 8u);
    EXPECT_EQ(written->control.files_done.load(), 8u);
    EXPECT_EQ(written->control.bytes_read.load(), 8u * 2080);
    EXPECT_EQ(read_file("sums.md5").size(), 8u * (32 + 2 + 14 + 1));

    seq_check_t verify = check_of("reel");
    verify.manifest = "sums.md5";
    std::unique_ptr<checked_t> same = check_run(verify);
    ASSERT_EQ(same->result.end, SEQ_CHECK_ENDED);
    EXPECT_EQ(same->result.problems, 0u) << same->text;
    EXPECT_EQ(same->result.results[0].fixity.summed, 8u);

    std::vector<uint8_t> bytes = read_file("reel/f0004.dpx");
    bytes[2060] ^= 1;
    write_file("reel/f0004.dpx", bytes);
    std::unique_ptr<checked_t> changed = check_run(verify);
    ASSERT_EQ(changed->result.end, SEQ_CHECK_ENDED);
    EXPECT_EQ(changed->result.problems, 1u);
    ASSERT_EQ(changed->result.results[0].fixity.mismatched.size(), 1u);
    EXPECT_NE(changed->text.find("  mismatch: 4: reel/f0004.dpx: expected "), std::string::npos) << changed->text;
}

// What the check cannot use comes as notes (the path apart from the
// reason), in order, each with its step; a manifest that cannot be read,
// or whose line cannot, refuses the check before any frame is read.
TEST_F(SeqCheckTest, WhatCannotBeUsedIsNotedAndAnUnusableManifestRefused)
{
    std::filesystem::create_directory("empty");
    seq_check_t check = check_of("absent");
    check.paths.push_back("empty");
    std::vector<seq_check_note_t> said;
    check.note = [](const seq_check_note_t &note, void *context) {
        static_cast<std::vector<seq_check_note_t> *>(context)->push_back(note);
    };
    check.context = &said;
    std::unique_ptr<checked_t> c = check_run(check);
    ASSERT_EQ(c->result.end, SEQ_CHECK_ENDED);
    EXPECT_TRUE(c->result.input_errors);
    const struct {
        seq_check_step_t step;
        const char      *path, *reason;
    } expected[] = {
        {SEQ_CHECK_FIND, "absent", "cannot read: No such file or directory"},
        {SEQ_CHECK_FIND, "empty", "no DPX file found"},
        {SEQ_CHECK_FOUND, "", "no DPX file to check"},
    };
    ASSERT_EQ(c->result.notes.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(c->result.notes[i].step, expected[i].step);
        EXPECT_EQ(c->result.notes[i].path, expected[i].path);
        EXPECT_EQ(c->result.notes[i].reason, expected[i].reason);
    }
    EXPECT_EQ(seq_check_note_text(c->result.notes[0]), "absent: cannot read: No such file or directory");
    EXPECT_EQ(seq_check_note_text(c->result.notes[2]), "no DPX file to check");
    ASSERT_EQ(said.size(), 3u); // the callback heard the same, as said
    EXPECT_EQ(said[2].reason, c->result.notes[2].reason);

    clean("reel");
    {
        std::ofstream bad("bad.md5");
        bad << "0123456789abcdef0123456789abcdef  reel/f0001.dpx\nnot a checksum\n";
    }
    const struct {
        const char *manifest;
        unsigned    line;
        const char *text; // the start of the note's line
    } manifests[] = {
        {"none.md5", 0, "none.md5: cannot read the manifest: "},
        {"bad.md5", 2, "bad.md5:2: "},
    };
    for (const auto &m : manifests) {
        SCOPED_TRACE(m.manifest);
        seq_check_t refused = check_of("reel");
        refused.manifest = m.manifest;
        std::unique_ptr<checked_t> r = check_run(refused);
        EXPECT_EQ(r->result.end, SEQ_CHECK_REFUSED);
        ASSERT_EQ(r->result.notes.size(), 1u);
        const seq_check_note_t &note = r->result.notes[0];
        EXPECT_EQ(note.step, SEQ_CHECK_MANIFEST);
        EXPECT_EQ(note.path, m.manifest);
        EXPECT_EQ(note.line, m.line);
        EXPECT_EQ(seq_check_note_text(note).rfind(m.text, 0), 0u) << seq_check_note_text(note);
        EXPECT_EQ(r->control.done.load(), 0u);
    }
}

// A stop asked for as the reading begins ends the check there, reported as
// stopped, with no frame read and nothing analysed.
TEST_F(SeqCheckTest, StopEndsTheCheckEarly)
{
    clean("reel");
    seq_check_t check = check_of("reel");
    std::unique_ptr<checked_t> c(new checked_t());
    check.step = [](seq_check_step_t step, const seq_run_t *, void *context) {
        if (step == SEQ_CHECK_READ)
            static_cast<seq_scan_control_t *>(context)->stop.store(true);
    };
    check.context = &c->control;
    EXPECT_EQ(seq_check_run(check, &c->control, &c->run, &c->result), SEQ_CHECK_STOPPED);
    EXPECT_EQ(c->result.end, SEQ_CHECK_STOPPED);
    EXPECT_EQ(c->control.total.load(), 8u);
    EXPECT_EQ(c->control.done.load(), 0u);
    EXPECT_TRUE(c->result.results.empty());
}

} // namespace
