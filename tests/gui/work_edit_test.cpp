// The inspector's edits: which rows may be edited, staging into a copy of
// the header bytes (and refusing), and Save then Undo through the worker,
// comparing the whole file with its copy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir_test.h"
#include "work_edit.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own copy of a sample frame in the temp directory, a work loaded from that
// copy, and a worker of its own.
class WorkEditTest : public TempDirTest {
protected:
    std::string          path;
    std::vector<uint8_t> original;
    work_t               work{};
    worker_t            *worker = nullptr;

    void SetUp() override
    {
        TempDirTest::SetUp();
        path = dir + "/frame.dpx";
        original = read_file(std::string(DPXQ_SAMPLES_DIR) + "/ffmpeg_rgb16_be.dpx");
        // The tests edit offsets up to 1556, so a sample no larger than 2048 bytes stops the test
        // here.
        ASSERT_GT(original.size(), 2048u);
        std::ofstream(path, std::ios::binary).write((const char *)original.data(), (std::streamsize)original.size());
        // Points XDG_STATE_HOME at the temp directory before work_init, so whatever the code keeps
        // under that variable stays inside this test's directory.
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        work_init(&work, path.c_str());
        ASSERT_TRUE(work.header_valid);
        worker = worker_open(nullptr);
        ASSERT_NE(nullptr, worker);
    }

    void TearDown() override
    {
        // The work's edit is released against the worker while both still exist; only then is the
        // work finished and the worker closed.
        work_edit_release(worker, &work);
        work_fini(&work);
        worker_close(worker);
        TempDirTest::TearDown();
    }

    // Steps the work until its save or undo is taken, for at most 10 s.
    void finish()
    {
        testing::internal::CaptureStdout();
        // The comma operator steps the work first and then tests whether it is still busy, so each
        // round makes progress before the check; 1000 rounds with 10 ms sleeps bound the wait at
        // about 10 s.
        for (int i = 0; i < 1000 && (work_edit_step(worker, &work), work_edit_busy(&work)); i++)
            usleep(10000);
        // Stdout is kept so tests can look for the journal line the save prints.
        console = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(work_edit_busy(&work));
    }
    std::string console;
};

TEST_F(WorkEditTest, EditableRowsAreTheCataloguesWithinTheHeader)
{
    const struct {
        uint32_t    offset;
        const char *name; // null: not editable
    } cases[] = {
        {160, "creator"},          {0, nullptr},      // magic number
        {772, nullptr},             // pixels per line
        {780 + 72 + 40, "description_of_image_element"},
        {1556, "input_device_name"},
        {1920, nullptr},            // time code: beyond this frame's header (image data at 1664)
        {161, nullptr},             // inside a field
    };
    for (const auto &c : cases) {
        const dpx_field_ref_t ref = work_edit_field_at(&work, c.offset);
        if (c.name == nullptr) {
            EXPECT_EQ(nullptr, ref.field) << c.offset;
        } else {
            ASSERT_NE(nullptr, ref.field) << c.offset;
            EXPECT_STREQ(c.name, ref.field->name);
        }
    }
    // Besides the field, the reference carries which image element the offset falls in.
    EXPECT_EQ(2, work_edit_field_at(&work, 780 + 72 + 40).element);
}

TEST_F(WorkEditTest, StagingChangesOnlyTheCopyAndRefusesBadValues)
{
    const dpx_field_ref_t creator = work_edit_field_at(&work, 160);
    std::string reason;
    // A 101-character creator is refused with a reason naming the 100 limit, nothing is staged,
    // and the work still shows its own header.
    EXPECT_FALSE(work_edit_stage(&work, creator, std::string(101, 'x'), &reason));
    EXPECT_NE(std::string::npos, reason.find("100")) << reason;
    EXPECT_FALSE(work_edit_staged(&work, 160));
    EXPECT_EQ(&work.header, work_edit_header(&work));

    ASSERT_TRUE(work_edit_stage(&work, creator, "Example Archive", &reason)) << reason;
    EXPECT_TRUE(work_edit_staged(&work, 160));
    EXPECT_STREQ("Example Archive", work_edit_header(&work)->file_information.creator);
    EXPECT_EQ("Example Archive", work_edit_value_text(&work, creator));
    EXPECT_EQ(0, memcmp(work.buffer, original.data(), work.length)); // the work's own bytes stay
    // Staging the creator may touch only bytes 160 to 259 of the copy; every other byte must match
    // the work's buffer.
    for (size_t i = 0; i < work.length; i++)
        if (i < 160 || i >= 260) {
            ASSERT_EQ(work.buffer[i], work.edit->bytes[i]) << i;
        }
    EXPECT_EQ(original, read_file(path)); // nothing written

    reason.clear();
    // This value is refused with a non-empty reason and leaves field 1556 unstaged; revert then
    // drops the earlier creator edit too.
    EXPECT_FALSE(work_edit_stage(&work, work_edit_field_at(&work, 1556), "caf\xc3\xa9", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(work_edit_staged(&work, 1556));
    work_edit_revert(&work);
    EXPECT_FALSE(work_edit_staged(&work, 160));
    EXPECT_EQ(&work.header, work_edit_header(&work));
}

TEST_F(WorkEditTest, SaveWritesOnlyTheFieldAndUndoRestoresTheFile)
{
    std::string reason;
    ASSERT_TRUE(work_edit_stage(&work, work_edit_field_at(&work, 160), "Example Archive", &reason)) << reason;
    // Setting the flag only asks for the save; finish drives it through the worker.
    work.edit->save_wanted = true;
    finish();
    EXPECT_NE(std::string::npos, console.find("journal: ")) << console;
    ASSERT_FALSE(work.edit->journal.empty()) << console;
    EXPECT_TRUE(work.edit->values.empty());
    std::vector<uint8_t> now = read_file(path);
    ASSERT_EQ(original.size(), now.size());
    // On disk too, only the creator's 100 bytes may differ from the original.
    for (size_t i = 0; i < now.size(); i++)
        if (i < 160 || i >= 260) {
            ASSERT_EQ(original[i], now[i]) << i;
        }
    EXPECT_STREQ("Example Archive", work.header.file_information.creator); // the work took the new bytes

    // Undo must restore the file byte for byte, empty the journal and put the original bytes back
    // in the work.
    work.edit->undo_wanted = true;
    finish();
    EXPECT_EQ(original, read_file(path)) << console;
    EXPECT_TRUE(work.edit->journal.empty());
    EXPECT_EQ(0, memcmp(work.buffer, original.data(), work.length));
}

} // namespace
