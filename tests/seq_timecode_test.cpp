// Time code arithmetic of dpxquoseq: frame rates, drop-frame counting at
// 29.97 and 59.94 across minute boundaries, wrapping at midnight, and the
// texts.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "seq_timecode.h"

namespace {

// A BCD time code from its four fields; drop sets the drop-frame flag.
uint32_t tc(int h, int m, int s, int f, bool drop = false)
{
    auto bcd = [](int v) { return uint32_t((v / 10) << 4 | (v % 10)); };
    return bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | bcd(f) | (drop ? 0x40u : 0u);
}

// Above 30 frames per second the digits count pairs; the field mark above
// the seconds marks the second frame of a pair.
uint32_t tc_pairs(int h, int m, int s, int f, bool drop = false)
{
    return tc(h, m, s, f / 2, drop) | (f % 2 ? 0x8000u : 0u);
}

std::string text(uint32_t time_code, uint8_t rate = 0)
{
    char buf[12];
    return seq_timecode_text(time_code, rate, buf);
}

std::string advanced(uint32_t time_code, uint8_t rate, int64_t count)
{
    uint32_t result = 0;
    if (!seq_timecode_advance(time_code, rate, count, &result))
        return "invalid";
    return text(result, rate);
}

const uint8_t R23976 = seq_rate_find(23.976f), R24 = seq_rate_find(24.0f), R25 = seq_rate_find(25.0f),
              R2997 = seq_rate_find(29.97f), R30 = seq_rate_find(30.0f), R5994 = seq_rate_find(59.94f);

TEST(SeqTimecode, RatesAreFoundWithinAHundredth)
{
    EXPECT_EQ(seq_rates[seq_rate_find(23.98f)].nominal, 24);
    EXPECT_EQ(seq_rates[R2997].drop, 2);
    EXPECT_EQ(seq_rates[R5994].drop, 4);
    EXPECT_EQ(seq_rates[R30].drop, 0);
    EXPECT_NE(R23976, R24);
    EXPECT_EQ(seq_rate_find(0.0f), 0);
    EXPECT_EQ(seq_rate_find(26.0f), 0);
    uint32_t undefined = 0xFFFFFFFF;
    float    nan;
    memcpy(&nan, &undefined, 4);
    EXPECT_EQ(seq_rate_find(nan), 0);
}

TEST(SeqTimecode, DropFrameSkipsTheFirstNumbersOfEachMinuteButTheTenth)
{
    struct row_t {
        uint32_t    from;
        uint8_t     rate;
        int64_t     count;
        const char *expected;
    };
    const row_t rows[] = {
        {tc(0, 0, 59, 29, true), R2997, 1, "00:01:00;02"},
        {tc(0, 1, 0, 2, true), R2997, -1, "00:00:59;29"},
        {tc(0, 9, 59, 29, true), R2997, 1, "00:10:00;00"},
        {tc(0, 10, 59, 29, true), R2997, 1, "00:11:00;02"},
        {tc_pairs(0, 0, 59, 59, true), R5994, 1, "00:01:00;04"},
        {tc_pairs(0, 1, 0, 4, true), R5994, -1, "00:00:59;59"},
        {tc_pairs(0, 19, 59, 59, true), R5994, 1, "00:20:00;00"},
        {tc_pairs(0, 0, 59, 58), R5994, 1, "00:00:59:59"},
        {tc(0, 0, 59, 24) | 0x80000000u, seq_rate_find(50.0f), 1, "00:01:00:00"}, // 49 at 50: pair 24, marked
        {tc(0, 0, 0, 0, true), R2997, 17982, "00:10:00;00"},   // 10 minutes = 17982 frames
        {tc(0, 0, 0, 0, true), R2997, 107892, "01:00:00;00"},  // an hour = 107892 frames
        {tc(0, 0, 0, 0, true), R5994, 215784, "01:00:00;00"},
        // Without the flag, 29.97 counts every number.
        {tc(0, 0, 59, 29), R2997, 1, "00:01:00:00"},
        {tc(0, 0, 59, 23), R24, 1, "00:01:00:00"},
        {tc(0, 0, 59, 24), R25, 1, "00:01:00:00"},
        {tc(23, 59, 59, 23), R24, 1, "00:00:00:00"}, // midnight
        {tc(0, 0, 0, 0), R24, -1, "23:59:59:23"},
        {tc(23, 59, 59, 29, true), R2997, 1, "00:00:00;00"},
    };
    for (const row_t &row : rows)
        EXPECT_EQ(advanced(row.from, row.rate, row.count), row.expected) << text(row.from) << " + " << row.count;
}

TEST(SeqTimecode, CountingRoundTripsOverTwentyMinutes)
{
    for (uint8_t rate : {R2997, R5994, R24, seq_rate_find(50.0f)}) {
        for (int64_t frames = 0; frames < 20 * 60 * 60; frames++) {
            uint32_t code = seq_timecode_from_frames(frames, rate, true);
            int64_t  back = -1;
            ASSERT_TRUE(seq_timecode_to_frames(code, rate, true, &back)) << text(code, rate);
            ASSERT_EQ(back, frames) << text(code, rate);
        }
    }
}

TEST(SeqTimecode, TimeCodesThatDoNotExistAreRefused)
{
    int64_t frames;
    EXPECT_FALSE(seq_timecode_to_frames(tc(0, 1, 0, 0, true), R2997, true, &frames)); // dropped number
    EXPECT_FALSE(seq_timecode_to_frames(tc_pairs(0, 1, 0, 3, true), R5994, true, &frames));
    EXPECT_FALSE(seq_timecode_to_frames(tc(0, 0, 0, 30), R5994, false, &frames)); // pairs go to 29
    EXPECT_TRUE(seq_timecode_to_frames(tc(0, 10, 0, 0, true), R2997, true, &frames));
    EXPECT_FALSE(seq_timecode_to_frames(tc(0, 0, 0, 24), R24, false, &frames));      // frame out of range
    EXPECT_FALSE(seq_timecode_to_frames(0x0000001A, R24, false, &frames));           // digit above 9
    EXPECT_FALSE(seq_timecode_to_frames(tc(24, 0, 0, 0), R24, false, &frames));
    EXPECT_FALSE(seq_timecode_to_frames(tc(0, 0, 0, 0), 0, false, &frames));          // unknown rate
    // Flag bits above the tens digits are not digits.
    EXPECT_TRUE(seq_timecode_to_frames(tc(1, 2, 3, 4) | 0x80808080u, R25, false, &frames));
    EXPECT_EQ(frames, ((60 + 2) * 60 + 3) * 25 + 4);
}

TEST(SeqTimecode, TextShowsTheDropFrameFlagWithASemicolon)
{
    EXPECT_EQ(text(tc(1, 2, 3, 4)), "01:02:03:04");
    EXPECT_EQ(text(tc(1, 2, 3, 4, true)), "01:02:03;04");
    EXPECT_EQ(text(tc(23, 59, 59, 29) | 0x80808080u), "23:59:59:29");
    EXPECT_EQ(text(0), "00:00:00:00");
    EXPECT_EQ(text(tc_pairs(0, 0, 1, 59, true), R5994), "00:00:01;59");
}

} // namespace
