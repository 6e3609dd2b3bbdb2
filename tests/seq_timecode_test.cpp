// Time code arithmetic of dpxquoseq: frame rates, drop-frame counting at
// 29.97 and 59.94 across minute boundaries, both ways of counting above 30
// frames per second, wrapping at midnight, validity and the texts.
#include <cstring>
#include <initializer_list>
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

const uint8_t R23976 = seq_rate_find(23.976f), R24 = seq_rate_find(24.0f), R25 = seq_rate_find(25.0f),
              R2997 = seq_rate_find(29.97f), R30 = seq_rate_find(30.0f), R50 = seq_rate_find(50.0f),
              R5994 = seq_rate_find(59.94f), R60 = seq_rate_find(60.0f);

// Readings: frames counted (bit 6 the drop-frame flag at 30 fps and below),
// pairs, and frames counted above 30 fps drop-frame.
seq_timecode_mode_t frames(uint8_t rate) { return {rate, SEQ_COUNT_FRAMES, false}; }
seq_timecode_mode_t pairs(uint8_t rate) { return {rate, SEQ_COUNT_PAIRS, false}; }
seq_timecode_mode_t frames_drop(uint8_t rate) { return {rate, SEQ_COUNT_FRAMES, true}; }

std::string text(uint32_t time_code, seq_timecode_mode_t mode = frames(0))
{
    char buf[SEQ_TIMECODE_TEXT_SIZE];
    return seq_timecode_text(time_code, &mode, buf);
}

std::string advanced(uint32_t time_code, seq_timecode_mode_t mode, int64_t count)
{
    uint32_t result = 0;
    if (!seq_timecode_advance(time_code, &mode, count, &result))
        return "invalid";
    return text(result, mode);
}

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
        uint32_t            from;
        seq_timecode_mode_t mode;
        int64_t             count;
        const char         *expected;
    };
    const row_t rows[] = {
        {tc(0, 0, 59, 29, true), frames(R2997), 1, "00:01:00;02"},
        {tc(0, 1, 0, 2, true), frames(R2997), -1, "00:00:59;29"},
        {tc(0, 9, 59, 29, true), frames(R2997), 1, "00:10:00;00"},
        {tc(0, 10, 59, 29, true), frames(R2997), 1, "00:11:00;02"},
        {tc_pairs(0, 0, 59, 59, true), pairs(R5994), 1, "00:01:00;02"}, // frame 4: pair 2
        {tc_pairs(0, 1, 0, 4, true), pairs(R5994), -1, "00:00:59;29.1"},
        {tc_pairs(0, 19, 59, 59, true), pairs(R5994), 1, "00:20:00;00"},
        {tc_pairs(0, 0, 59, 58), pairs(R5994), 1, "00:00:59:29.1"},
        {tc(0, 0, 59, 24) | 0x80000000u, pairs(R50), 1, "00:01:00:00"}, // 49 at 50: pair 24, marked
        {tc(0, 0, 0, 0, true), frames(R2997), 17982, "00:10:00;00"},   // 10 minutes = 17982 frames
        {tc(0, 0, 0, 0, true), frames(R2997), 107892, "01:00:00;00"},  // an hour = 107892 frames
        {tc(0, 0, 0, 0, true), pairs(R5994), 215784, "01:00:00;00"},
        // Frames counted directly above 30 fps: the tens digit takes bit 6.
        {tc(1, 0, 0, 59), frames(R60), 1, "01:00:01:00"},
        {tc(1, 0, 0, 39), frames(R60), 1, "01:00:00:40"},
        {tc(0, 0, 59, 59), frames(R5994), 1, "00:01:00:00"},
        {tc(0, 0, 59, 59), frames_drop(R5994), 1, "00:01:00;04"},
        {tc(0, 1, 0, 4), frames_drop(R5994), -1, "00:00:59;59"},
        {tc(0, 0, 0, 0), frames_drop(R5994), 215784, "01:00:00;00"},
        {tc(0, 0, 59, 49), frames(R50), 1, "00:01:00:00"},
        // Without the flag, 29.97 counts every number.
        {tc(0, 0, 59, 29), frames(R2997), 1, "00:01:00:00"},
        {tc(0, 0, 59, 23), frames(R24), 1, "00:01:00:00"},
        {tc(0, 0, 59, 24), frames(R25), 1, "00:01:00:00"},
        {tc(23, 59, 59, 23), frames(R24), 1, "00:00:00:00"}, // midnight
        {tc(0, 0, 0, 0), frames(R24), -1, "23:59:59:23"},
        {tc(23, 59, 59, 29, true), frames(R2997), 1, "00:00:00;00"},
        {tc(23, 59, 59, 59), frames_drop(R5994), 1, "00:00:00;00"},
    };
    for (const row_t &row : rows)
        EXPECT_EQ(advanced(row.from, row.mode, row.count), row.expected)
            << text(row.from, row.mode) << " + " << row.count;
}

TEST(SeqTimecode, CountingRoundTripsOverTwentyMinutes)
{
    for (seq_timecode_mode_t mode : {frames(R2997), pairs(R5994), frames(R24), pairs(R50), frames(R60),
                                     frames(R5994), frames_drop(R5994)}) {
        for (int64_t count = 0; count < 20 * 60 * 60; count++) {
            uint32_t code = seq_timecode_from_frames(count, &mode, true);
            int64_t  back = -1;
            ASSERT_TRUE(seq_timecode_valid(code, &mode)) << text(code, mode);
            ASSERT_TRUE(seq_timecode_to_frames(code, &mode, &back)) << text(code, mode);
            ASSERT_EQ(back, count) << text(code, mode);
        }
    }
}

// Each time code is valid or not in a reading; at an unknown rate only
// what holds at every rate is asked.
TEST(SeqTimecode, TimeCodesThatDoNotExistAreRefused)
{
    const struct {
        uint32_t            code;
        seq_timecode_mode_t mode;
        bool                valid;
    } rows[] = {
        {tc(0, 1, 0, 0, true), frames(R2997), false},  // a number drop-frame skips
        {tc(0, 10, 0, 0, true), frames(R2997), true},  // but not in the tenth minute
        {tc_pairs(0, 1, 0, 3, true), pairs(R5994), false},
        {tc(0, 0, 0, 30), pairs(R5994), false},        // pairs go to 29
        {tc(0, 0, 0, 30), frames(R5994), true},        // frames to 59
        {tc(0, 0, 0, 59), frames(R60), true},
        {tc(0, 0, 0, 60), frames(R60), false},
        {tc(0, 1, 0, 2), frames_drop(R5994), false},   // drop-frame read for the whole sequence
        {tc(0, 1, 0, 2), frames(R5994), true},
        {tc(0, 0, 0, 24), frames(R24), false},         // frame out of range
        {tc(0, 0, 0, 25), frames(R25), false},
        {0x0000001A, frames(R24), false},              // digit above 9
        {0x0000001A, frames(0), false},
        {0x00000A00, frames(0), false},
        {tc(24, 0, 0, 0), frames(R24), false},
        {tc(25, 0, 0, 1), frames(0), false},
        {tc(0, 60, 0, 0), frames(0), false},
        {tc(0, 0, 60, 0), frames(0), false},
        {tc(23, 59, 59, 39), frames(0), true},         // some rate may have it
        {tc(1, 2, 3, 4) | 0x80808080u, frames(R25), true}, // flag bits above the tens digits are not digits
    };
    for (const auto &row : rows) {
        EXPECT_EQ(seq_timecode_valid(row.code, &row.mode), row.valid) << text(row.code, row.mode);
        int64_t count = -1;
        EXPECT_EQ(seq_timecode_to_frames(row.code, &row.mode, &count), row.valid && row.mode.rate != 0);
    }
    int64_t count = 0;
    seq_timecode_mode_t m = frames(R25);
    ASSERT_TRUE(seq_timecode_to_frames(tc(1, 2, 3, 4) | 0x80808080u, &m, &count));
    EXPECT_EQ(count, ((60 + 2) * 60 + 3) * 25 + 4);
}

// The digits as the file holds them; the flags tell only the separator and
// the second frame of a pair.
TEST(SeqTimecode, TextShowsTheDigitsAsStored)
{
    const struct {
        uint32_t            code;
        seq_timecode_mode_t mode;
        const char         *text;
    } rows[] = {
        {tc(1, 2, 3, 4), frames(0), "01:02:03:04"},
        {tc(1, 2, 3, 4, true), frames(0), "01:02:03;04"},
        {tc(23, 59, 59, 29) | 0x80808080u, frames(0), "23:59:59:29"},
        {0, frames(0), "00:00:00:00"},
        {0x0000001A, frames(R24), "00:00:00:1A"},
        {0x25000001, frames(R25), "25:00:00:01"},
        {0x3FFFFFFF, frames(0), "3F:7F:7F;3F"},
        {tc(1, 0, 0, 1), frames(R60), "01:00:00:01"},
        {tc(1, 0, 0, 1), pairs(R60), "01:00:00:01"},
        {tc_pairs(1, 0, 0, 1), pairs(R60), "01:00:00:00.1"},
        {tc_pairs(1, 0, 0, 1), frames(R60), "01:00:00:00"},
        {tc(0, 0, 1, 45), frames(R5994), "00:00:01:45"},  // bit 6 is a digit
        {tc(0, 0, 1, 45), frames_drop(R5994), "00:00:01;45"},
        {tc(0, 0, 1, 45), pairs(R5994), "00:00:01;05"},   // bit 6 is the drop-frame flag
        {tc_pairs(0, 0, 1, 59, true), pairs(R5994), "00:00:01;29.1"},
        {tc(0, 0, 1, 24) | 0x80000000u, pairs(R50), "00:00:01:24.1"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(text(row.code, row.mode), row.text);
}

// The likeliest reading first: frames when a frame digit reaches 30 or no
// pair flag is set, pairs otherwise; drop-frame only at 59.94.
TEST(SeqTimecode, ReadingsFollowWhatTheFramesShow)
{
    auto readings = [](uint8_t rate, std::initializer_list<uint32_t> codes) {
        seq_timecode_hint_t hint = {};
        for (uint32_t code : codes)
            seq_timecode_hint_add(&hint, code, rate);
        seq_timecode_mode_t modes[SEQ_READINGS_MAX];
        size_t              n = seq_timecode_readings(rate, &hint, modes);
        std::string         list;
        for (size_t i = 0; i < n; i++)
            list += std::string(i ? " " : "") + seq_counting_texts[modes[i].counting] + (modes[i].drop ? "-drop" : "");
        return list;
    };
    EXPECT_EQ(readings(R24, {tc(0, 0, 0, 1)}), "frames");
    EXPECT_EQ(readings(0, {tc(0, 0, 0, 1)}), "frames");
    EXPECT_EQ(readings(R60, {tc(0, 0, 0, 0), tc_pairs(0, 0, 0, 1)}), "pairs frames");
    EXPECT_EQ(readings(R60, {tc(0, 0, 0, 0), tc(0, 0, 0, 1)}), "frames pairs");
    EXPECT_EQ(readings(R60, {tc_pairs(0, 0, 0, 1), tc(0, 0, 0, 31)}), "frames pairs");
    EXPECT_EQ(readings(R5994, {tc_pairs(0, 0, 0, 1)}), "pairs frames frames-drop");
    EXPECT_EQ(readings(R5994, {tc(0, 0, 0, 35)}), "frames frames-drop pairs");
    EXPECT_EQ(readings(R50, {tc(0, 0, 0, 0) | 0x80000000u}), "pairs frames");
}

} // namespace
