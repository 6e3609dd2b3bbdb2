// Colour matrix lookup: exact names only, whole rows copied, misses untouched.
#include <cstring>

#include <gtest/gtest.h>

#include "mtxcoe.h"

namespace {

// Compares every field of the copied row (the name, the description, the nine levels and all
// eighteen matrix values), so a partial copy fails.
TEST(MtxcoeRead, CopiesTheNamedRow)
{
    mtxcoe_t out;
    ASSERT_EQ(0, mtxcoe_read("SMPTE 274M", &out));
    EXPECT_STREQ("SMPTE 274M", out.name);
    EXPECT_STREQ("Rec.ITU-R BT.1361, Rec.ITU-R BT.709-3, BTA S-001B, SMPTE 274M", out.description);
    const int32_t levels[9] = {16, 64, 256, 1, 4, 16, 254, 1019, 4079};
    EXPECT_EQ(0, memcmp(levels, out.levels, sizeof(levels)));
    const double matrix[18] = {0.7154, 0.0721, 0.2125, -0.3855, 0.5001, -0.1145, -0.4542, -0.0458, 0.5,
                               1.0, -0.187, -0.4679, 1.0, 1.8556, 0.0, 1.0, 0.0, 1.5751};
    // EXPECT_EQ on doubles demands exact equality, so the row must hold these values as written
    // rather than computing them.
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(matrix[i], out.matrix[i]) << "element " << i;

    // The same out is reused, so this read must overwrite each checked field; for example,
    // levels[0] goes from 16 to 0.
    ASSERT_EQ(0, mtxcoe_read("StEM CRT", &out));
    EXPECT_STREQ("StEM for CRT Monitor", out.description);
    EXPECT_EQ(0, out.levels[0]);
    EXPECT_EQ(-0.0257, out.matrix[9]);
    EXPECT_EQ(0.0, out.matrix[17]);
}

TEST(MtxcoeRead, EveryNameIsFound)
{
    mtxcoe_t out;
    for (const char *name : {"SMPTE 274M", "ITU-R601", "S001B 1080", "S001B 1035", "DLP CINEMA", "StEM DLP", "StEM CRT"}) {
        EXPECT_EQ(0, mtxcoe_read(name, &out)) << name;
        EXPECT_STREQ(name, out.name);
    }
}

TEST(MtxcoeRead, UnknownNameLeavesOutputUntouched)
{
    mtxcoe_t out;
    // Filling with 0x5A lets the final loop catch any byte written by a failed lookup, padding
    // included.
    memset(&out, 0x5A, sizeof(out));
    // Near misses: wrong case, a missing character, a trailing space and the empty string must all
    // return -1.
    for (const char *name : {"smpte 274M", "SMPTE 274", "SMPTE 274M ", ""})
        EXPECT_EQ(-1, mtxcoe_read(name, &out)) << "'" << name << "'";
    for (size_t i = 0; i < sizeof(out); i++)
        ASSERT_EQ(0x5A, reinterpret_cast<const uint8_t *>(&out)[i]);
}

} // namespace
