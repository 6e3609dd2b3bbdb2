// The folder window's sequence edits: forms refused before any job, the
// preview's lines, the edit through the worker with its progress, journal
// and console lines, an edit refused leaving every file as it was, and the
// engine's progress and stop control.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "seq_find.h"
#include "seq_group.h"
#include "temp_dir_test.h"
#include "work_sequence_edit.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// callers' size and equality checks then catch.
std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries of a directory but . and ..; 0 when it does not exist.
size_t files_in(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (!d)
        return 0;
    size_t n = 0;
    // Each comparison adds 0 or 1, so only names other than . and .. are counted.
    while (const dirent *e = readdir(d))
        n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    closedir(d);
    return n;
}

// Looks up the name's position in work_sequence_edit_fields(); -1 means the field is not offered
// for editing, which the field test relies on.
int field_index(const char *name)
{
    const std::vector<std::string> &fields = work_sequence_edit_fields();
    for (size_t i = 0; i < fields.size(); i++)
        if (fields[i] == name)
            return int(i);
    return -1;
}

// When the field is unknown, the ASSERT returns from this function before the push, so nothing
// half-set joins the form.
void add_form_set(work_sequence_edit_form_t *form, const char *field, const char *value)
{
    work_sequence_edit_set_t set;
    set.field = field_index(field);
    ASSERT_GE(set.field, 0) << field;
    // snprintf cuts the value to the buffer and always ends it with a NUL.
    snprintf(set.value, sizeof(set.value), "%s", value);
    form->sets.push_back(set);
}

// Three frames f0001 to f0003 of one sample in a fresh directory, grouped
// as the folder window's scan groups them, and the form of their sequence.
class WorkSequenceEditTest : public TempDirTest {
protected:
    // paths and originals are parallel: originals[i] holds the bytes first written to paths[i].
    std::vector<std::string>          paths;
    std::vector<std::vector<uint8_t>> originals;
    seq_run_t                         run;
    worker_t                         *worker = nullptr;
    work_sequence_edit_t             *edit   = nullptr;
    // Holds whatever the steps in finish() printed, replaced on each call.
    std::string                       console;

    void SetUp() override
    {
        TempDirTest::SetUp();
        const std::vector<uint8_t> sample = read_file(std::string(DPXQ_SAMPLES_DIR) + "/imagemagick_rgb8_be.dpx");
        // The sample must run past the 2048-byte header, so each frame carries image data as well
        // as a header.
        ASSERT_GT(sample.size(), 2048u);
        for (int n = 1; n <= 3; n++) {
            char name[32];
            // Gives f0001.dpx to f0003.dpx, which matches the pattern f####.dpx handed to
            // work_sequence_edit_new below.
            snprintf(name, sizeof(name), "/f%04d.dpx", n);
            paths.push_back(dir + name);
            std::ofstream(paths.back(), std::ios::binary).write((const char *)sample.data(), (std::streamsize)sample.size());
            originals.push_back(sample);
        }
        // Points the state directory at the test's directory, so journals are written under dir +
        // "/dpxquorvelix/journals/", where the tests look for them.
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        ASSERT_EQ(0, seq_find_path(&run.files, dir, seq_diag_printer(stderr)));
        seq_group_run(&run.files, &run.groups);
        ASSERT_EQ(1u, run.groups.groups.size());
        // Group 0 is the only group: the three frames must have been found and grouped as one
        // sequence.
        edit = work_sequence_edit_new(&run, 0, "f####.dpx");
        ASSERT_NE(nullptr, edit);
        ASSERT_EQ(3u, edit->paths.size());
        worker = worker_open(nullptr);
        ASSERT_NE(nullptr, worker);
    }

    void TearDown() override
    {
        // The edit is freed while the worker is still open, because its free is handed the worker.
        work_sequence_edit_free(worker, edit);
        worker_close(worker);
        TempDirTest::TearDown();
    }

    void add_set(const char *field, const char *value) { add_form_set(&edit->form, field, value); }

    // Steps the form until its job is taken, for at most 10 s; returns
    // what the step returned.
    bool finish()
    {
        char  *text = nullptr;
        size_t size = 0;
        // The console output of the steps is collected in memory; text and size are valid only
        // after fclose.
        FILE  *out  = open_memstream(&text, &size);
        bool   wrote = false;
        // At most 1000 rounds of 10 ms, that is 10 s; the sleep is skipped once the job has been
        // taken, so finish returns without a last wait.
        for (int i = 0; i < 1000 && work_sequence_edit_busy(edit); i++) {
            // Only the last step's result is kept, and that is the step that saw the job taken.
            wrote = work_sequence_edit_step(worker, edit, out);
            if (work_sequence_edit_busy(edit))
                usleep(10000);
        }
        fclose(out);
        console.assign(text, size);
        free(text);
        EXPECT_FALSE(work_sequence_edit_busy(edit));
        return wrote;
    }

    bool has_line(const std::vector<std::string> &lines, const std::string &line)
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        return false;
    }

    void expect_untouched()
    {
        for (size_t i = 0; i < paths.size(); i++)
            EXPECT_EQ(originals[i], read_file(paths[i])) << paths[i];
    }
};

TEST_F(WorkSequenceEditTest, FieldsAreTheCataloguesEditableOnes)
{
    EXPECT_GE(field_index("creator"), 0);
    EXPECT_GE(field_index("smpte_time_code"), 0);
    EXPECT_GE(field_index("element8.description_of_image_element"), 0);
    EXPECT_LT(field_index("magic_number"), 0); // decides how the image data is read
    EXPECT_LT(field_index("pixels_per_line"), 0);
    EXPECT_LT(field_index("element1.bit_size"), 0);
}

TEST_F(WorkSequenceEditTest, FormsRefusedBeforeAnyJob)
{
    // Each case gives a form maker and a piece of the first error expected for it.
    const struct {
        const char *what;
        void (*make)(work_sequence_edit_form_t *f);
        const char *reason; // a part of the first reason given
    } cases[] = {
        {"nothing", [](work_sequence_edit_form_t *) {}, "nothing to edit"},
        {"bad time code", [](work_sequence_edit_form_t *f) {
             f->timecode = true;
             snprintf(f->timecode_from, sizeof(f->timecode_from), "1:00");
         }, "HH:MM:SS:FF"},
        {"unknown rate", [](work_sequence_edit_form_t *f) {
             f->timecode = true;
             snprintf(f->timecode_from, sizeof(f->timecode_from), "01:00:00:00");
             snprintf(f->rate, sizeof(f->rate), "13");
         }, "not a frame rate"},
        {"too long", [](work_sequence_edit_form_t *f) { add_form_set(f, "creator", std::string(101, 'x').c_str()); },
         "the field holds 100"},
        {"twice", [](work_sequence_edit_form_t *f) {
             add_form_set(f, "creator", "A");
             add_form_set(f, "creator", "B");
         }, "given twice"},
        {"set and placed", [](work_sequence_edit_form_t *f) {
             f->frame_position = true;
             add_form_set(f, "frame_position_in_sequence", "7");
         }, "both set and written by a sequence edit"},
    };
    for (const auto &c : cases) {
        // Resets the form so that no case inherits the sets or flags of the one before it.
        edit->form = work_sequence_edit_form_t();
        c.make(&edit->form);
        EXPECT_FALSE(work_sequence_edit_submit(worker, edit, true)) << c.what;
        EXPECT_FALSE(work_sequence_edit_busy(edit));
        ASSERT_FALSE(edit->errors.empty()) << c.what;
        EXPECT_NE(std::string::npos, edit->errors[0].find(c.reason)) << c.what << ": " << edit->errors[0];
        // An edit is refused too, because this form was never previewed successfully.
        EXPECT_FALSE(work_sequence_edit_submit(worker, edit, false)) << c.what; // never previewed
    }
    expect_untouched();
}

TEST_F(WorkSequenceEditTest, PreviewThenEditWritesWithAJournal)
{
    add_set("creator", "Example Archive");
    edit->form.frame_position = true;
    edit->form.timecode = true;
    snprintf(edit->form.timecode_from, sizeof(edit->form.timecode_from), "01:00:00:00");
    snprintf(edit->form.rate, sizeof(edit->form.rate), "24");
    // A fresh form has no preview behind it, so it is not ready to edit.
    EXPECT_FALSE(work_sequence_edit_ready(edit));
    ASSERT_TRUE(work_sequence_edit_submit(worker, edit, true));
    // A preview writes no frame, so its last step reports no write.
    EXPECT_FALSE(finish());
    EXPECT_TRUE(edit->errors.empty()) << edit->errors[0];
    EXPECT_TRUE(console.empty()) << console; // a preview says nothing on the console
    EXPECT_TRUE(has_line(edit->lines, dir + "/f####.dpx"));
    // The time code counts one frame on from 01:00:00:00 for each frame at 24 fps: f0001 to f0003
    // get 00, 01 and 02.
    EXPECT_TRUE(has_line(edit->lines, "  smpte_time_code: -> '01:00:00:00' ... '01:00:00:02': 3 frames: 1-3"));
    EXPECT_TRUE(has_line(edit->lines, "  frame_position_in_sequence: -> '1' ... '3': 3 frames: 1-3"));
    EXPECT_TRUE(has_line(edit->lines, "dry run: 3 frames would be written"));
    expect_untouched();

    // A form changed since its preview may not be edited until previewed again.
    ASSERT_TRUE(work_sequence_edit_ready(edit));
    // Changing one byte of a set value drops readiness, and putting it back restores it, so
    // readiness follows the form's contents.
    edit->form.sets[0].value[0] = 'e';
    EXPECT_FALSE(work_sequence_edit_ready(edit));
    EXPECT_FALSE(work_sequence_edit_submit(worker, edit, false));
    edit->form.sets[0].value[0] = 'E';
    ASSERT_TRUE(work_sequence_edit_ready(edit));

    ASSERT_TRUE(work_sequence_edit_submit(worker, edit, false));
    // The counts reach the frames of the sequence before the job is taken.
    seq_edit_progress_t progress;
    // Polls the progress for up to 10 s until all three frames are counted as written.
    for (int i = 0; i < 1000; i++) {
        progress = work_sequence_edit_progress(edit);
        if (progress.written == 3)
            break;
        usleep(10000);
    }
    EXPECT_EQ(3u, progress.total);
    EXPECT_EQ(3u, progress.validated);
    EXPECT_EQ(3u, progress.changing);
    EXPECT_EQ(3u, progress.written);
    EXPECT_TRUE(finish());
    EXPECT_TRUE(edit->errors.empty()) << edit->errors[0];
    ASSERT_FALSE(edit->journal.empty());
    // The journal path begins with the state directory set in SetUp.
    EXPECT_EQ(0u, edit->journal.find(dir + "/dpxquorvelix/journals/")) << edit->journal;
    EXPECT_NE(std::string::npos, console.find("journal: " + edit->journal + "\n")) << console;
    EXPECT_TRUE(has_line(edit->lines, "journal: " + edit->journal));
    EXPECT_NE(std::string::npos, console.find("wrote 3 frames, 0 already done, 0 left alone")) << console;
    const std::vector<uint8_t> journal = read_file(edit->journal);
    const std::string          text(journal.begin(), journal.end());
    EXPECT_EQ(0u, text.find("dpxquoedit journal 1\n"));
    EXPECT_NE(std::string::npos, text.find("\nready 3\n"));
    EXPECT_NE(std::string::npos, text.find("\ncomplete\n"));
    for (size_t i = 0; i < paths.size(); i++) {
        const std::vector<uint8_t> now = read_file(paths[i]);
        ASSERT_EQ(originals[i].size(), now.size());
        // Compares 16 bytes: the 15 letters plus their terminating NUL at the creator field's
        // offset 160.
        EXPECT_EQ(0, memcmp(now.data() + 160, "Example Archive", 16));
        // The bytes outside the creator, frame position and time code fields stay.
        for (size_t b = 0; b < now.size(); b++)
            if ((b < 160 || b >= 260) && (b < 1712 || b >= 1716) && (b < 1920 || b >= 1924)) {
                ASSERT_EQ(originals[i][b], now[b]) << paths[i] << " byte " << b;
            }
    }
    EXPECT_FALSE(work_sequence_edit_ready(edit)); // an edit asks for a preview again
}

TEST_F(WorkSequenceEditTest, EditRefusedWritesNothing)
{
    add_set("creator", "Example Archive");
    ASSERT_TRUE(work_sequence_edit_submit(worker, edit, true));
    finish();
    ASSERT_TRUE(work_sequence_edit_ready(edit));
    // Between the preview and the edit one frame turns read-only: no frame is
    // written and no journal stays.
    ASSERT_EQ(0, chmod(paths[1].c_str(), 0444));
    ASSERT_TRUE(work_sequence_edit_submit(worker, edit, false));
    EXPECT_FALSE(finish());
    EXPECT_TRUE(edit->journal.empty());
    EXPECT_TRUE(has_line(edit->errors, "nothing was written")) << console;
    bool named = false;
    for (const std::string &line : edit->errors)
        named = named || line.find(paths[1]) == 0;
    EXPECT_TRUE(named) << edit->errors[0];
    EXPECT_NE(std::string::npos, console.find("nothing was written\n")) << console;
    expect_untouched();
    // files_in gives 0 both for an empty directory and for a missing one, so either way no journal
    // is left.
    EXPECT_EQ(0u, files_in(dir + "/dpxquorvelix/journals"));
}

// A job that holds the worker until go is set (for at most 10 s), so that
// what is submitted after it waits.
struct blocker_t {
    // job comes first so that blocker_run can cast the job pointer back to the blocker that holds
    // it.
    worker_job_t      job;
    std::atomic<bool> go{false};
};

void blocker_run(worker_job_t *job)
{
    blocker_t *b = reinterpret_cast<blocker_t *>(job);
    for (int i = 0; i < 1000 && !b->go.load(); i++)
        usleep(10000);
}

// Nothing to free: each blocker lives on its test's stack.
void blocker_discard(worker_job_t *) {}

TEST_F(WorkSequenceEditTest, StopBeforeTheEditStartsWritesNothing)
{
    add_set("creator", "Example Archive");
    ASSERT_TRUE(work_sequence_edit_submit(worker, edit, true));
    finish();
    ASSERT_TRUE(work_sequence_edit_ready(edit));
    blocker_t blocker;
    blocker.job.run     = blocker_run;
    blocker.job.discard = blocker_discard;
    // The blocker goes in first and holds the worker, so the edit submitted next waits in the
    // queue.
    worker_submit(worker, &blocker.job);
    ASSERT_TRUE(work_sequence_edit_submit(worker, edit, false));
    // Stop is asked for while the edit is still queued; only then is the blocker let go.
    work_sequence_edit_stop(edit);
    blocker.go = true;
    EXPECT_FALSE(finish());
    // The blocker is released only after finish, once the worker has moved past it.
    worker_release(worker, &blocker.job);
    EXPECT_TRUE(has_line(edit->errors, "stopped: nothing was written")) << console;
    EXPECT_TRUE(edit->journal.empty());
    EXPECT_EQ(0u, files_in(dir + "/dpxquorvelix/journals"));
    expect_untouched();
}

// The engine's counts, after each frame, and its stop before any write.
struct counts_t {
    std::vector<seq_edit_progress_t> seen;
};

// Progress callback: each report is copied into the counts given as context.
void count(void *context, const seq_edit_progress_t &progress)
{
    static_cast<counts_t *>(context)->seen.push_back(progress);
}

TEST_F(WorkSequenceEditTest, EngineCountsEveryFrameAndStopsBeforeWriting)
{
    seq_edit_request_t request;
    request.sets.push_back({dpx_field_find("creator"), "Example Archive"});
    request.journal = dir + "/edit.journal";
    // With stop already set, the run must stop before its first write and return 2.
    std::atomic<bool>  stop{true};
    counts_t           counts;
    seq_edit_control_t control;
    control.progress = count;
    control.context  = &counts;
    control.stop     = &stop;
    // The runs' standard output goes to /dev/null; only the error stream of the first run is
    // captured.
    FILE *null       = fopen("/dev/null", "w");
    char *text = nullptr;
    size_t size = 0;
    FILE *err = open_memstream(&text, &size);
    EXPECT_EQ(2, seq_edit_run(request, {dir}, null, err, &control));
    fclose(err);
    EXPECT_NE(nullptr, strstr(text, "stopped: nothing was written\n")) << text;
    free(text);
    expect_untouched();
    // The journal of a stopped run is removed, so the path must not exist afterwards.
    EXPECT_NE(0, access(request.journal.c_str(), F_OK)); // discarded

    // The second run is not stopped, so it writes all three frames and returns 0.
    stop = false;
    counts.seen.clear();
    EXPECT_EQ(0, seq_edit_run(request, {dir}, null, null, &control));
    fclose(null);
    ASSERT_FALSE(counts.seen.empty());
    uint64_t validated = 0, written = 0;
    for (const seq_edit_progress_t &p : counts.seen) {
        EXPECT_EQ(3u, p.total);
        // Each report must count at least as many frames as the one before it, in both validated
        // and written.
        EXPECT_GE(p.validated, validated); // never backwards
        EXPECT_GE(p.written, written);
        validated = p.validated;
        written   = p.written;
    }
    // The last report must show all three frames validated, changing and written.
    EXPECT_EQ(3u, counts.seen.back().validated);
    EXPECT_EQ(3u, counts.seen.back().changing);
    EXPECT_EQ(3u, counts.seen.back().written);
}

} // namespace
