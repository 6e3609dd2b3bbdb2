// Which paths the inspector takes, and command-line paths made absolute.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "drop_path.h"

namespace {

// A path is taken when ".dpx" follows a dot anywhere in it, in any case, even before another
// suffix or in a directory name; "adpx" without the dot and the empty path are refused.
TEST(DropPath, TakesDpxInAnyCaseAnywhere)
{
    const struct {
        const char *path;
        bool        taken;
    } cases[] = {
        {"/scans/frame.0001.dpx", true}, {"/scans/FRAME_0001.DPX", true}, {"/scans/a.Dpx", true},
        {"/scans/a.dpx.bak", true},      {"/x.dpx/notes.txt", true},      {"/scans/notes.txt", false},
        {"/scans/adpx", false},          {"/scans/a.dp", false},          {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drop_path_accepted(c.path), c.taken) << c.path;
}

TEST(DropPath, MakesPathsAbsoluteAndClean)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // At the root the working directory is cleared, so "a.dpx" is expected as "/a.dpx" rather than
    // "//a.dpx".
    const std::string here = std::string(cwd) == "/" ? "" : cwd;
    const struct {
        const char *path;
        std::string absolute;
    } cases[] = {
        {"/scans/a.dpx", "/scans/a.dpx"},
        {"a.dpx", here + "/a.dpx"},
        {"./a.dpx", here + "/a.dpx"},
        {"sub//./b.DPX", here + "/sub/b.DPX"},
        {"../up.dpx", here + "/../up.dpx"}, // ".." stays: a link may stand before it
        {"//scans/./a.dpx", "/scans/a.dpx"},
        {"name with space ä.dpx", here + "/name with space ä.dpx"},
        {"/", "/"},
    };
    for (const auto &c : cases) {
        // Twice the size of cwd, so the working directory joined with any case's path fits.
        char buf[8192];
        ASSERT_NE(drop_path_absolute(c.path, buf, sizeof(buf)), nullptr) << c.path;
        EXPECT_EQ(std::string(buf), c.absolute) << c.path;
    }
    char small[8];
    // "/scans/a.dpx" needs 13 bytes with its NUL, more than the 8 given, so the call must return
    // null.
    EXPECT_EQ(drop_path_absolute("/scans/a.dpx", small, sizeof(small)), nullptr) << "does not fit";
}

} // namespace
