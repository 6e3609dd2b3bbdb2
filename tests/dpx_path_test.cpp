// Printable paths: control bytes become '?', everything else stays, and the
// buffer is never overrun.
#include <cstring>

#include <gtest/gtest.h>

#include "dpx_path.h"

TEST(DpxPathTest, ControlBytesBecomeQuestionMarks)
{
    // Newline, escape, DEL and other control bytes each become one '?'; multibyte and 0xFF bytes
    // pass unchanged, and an empty path stays empty.
    const struct { const char *path, *shown; } rows[] = {
        {"frames/scan_0001.dpx", "frames/scan_0001.dpx"},
        {"ok.dpx\n>>>[evil.dpx] Read failed\n<<<[evil.dpx]", "ok.dpx?>>>[evil.dpx] Read failed?<<<[evil.dpx]"},
        {"\x1b[31mred\x7f\x01\x1f.dpx", "?[31mred???.dpx"},
        {"sp ace/\xc3\xa4\xe2\x82\xac\xff.dpx", "sp ace/\xc3\xa4\xe2\x82\xac\xff.dpx"}, // UTF-8 and high bytes stay
        {"", ""},
    };
    char buffer[128];
    for (const auto &row : rows)
        EXPECT_STREQ(dpx_path_printable(row.path, buffer, sizeof(buffer)), row.shown) << row.shown;
}

TEST(DpxPathTest, LongPathsAreCutInsideTheBuffer)
{
    char buffer[8];
    // The 'x' fill shows the NUL lands at the cut: eight bytes keep seven characters, ending after
    // "def"; one byte keeps only the NUL, and a null buffer gives null.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_STREQ(dpx_path_printable("abc\tdefghij", buffer, sizeof(buffer)), "abc?def");
    char one[1] = {'x'};
    EXPECT_STREQ(dpx_path_printable("abc", one, 1), "");
    EXPECT_EQ(dpx_path_printable("abc", nullptr, 0), nullptr);
}
