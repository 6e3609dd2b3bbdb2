// seq_timecode.cpp - frame rates and SMPTE time code arithmetic.
#include "seq_timecode.h"

#include <cmath>
#include <cstdio>

const seq_rate_t seq_rates[SEQ_RATE_COUNT] = {
    {0.0f, 0, 0, 0, "unknown"},
    {23.976f, 24, 0, 0, "23.976"},
    {24.0f, 24, 0, 0, "24"},
    {25.0f, 25, 0, 0, "25"},
    {29.97f, 30, 2, 0, "29.97"},
    {30.0f, 30, 0, 0, "30"},
    {48.0f, 48, 0, 0x00008000, "48"},
    {50.0f, 50, 0, 0x80000000, "50"},
    {59.94f, 60, 4, 0x00008000, "59.94"},
    {60.0f, 60, 0, 0x00008000, "60"},
};

namespace {

const uint32_t DROP_FLAG = 0x40; // bit 6 of the frames byte

// Masks of the digit bits in each byte, hours first: the flags sit above
// the tens digit (hours and frames tens go to 2, minutes and seconds to 5).
const uint32_t digit_masks[4] = {0x3F, 0x7F, 0x7F, 0x3F};

// The two BCD digits of byte i (0: hours ... 3: frames), flag bits masked
// off; -1 when a digit is above 9.
int bcd_field(uint32_t time_code, int i)
{
    uint32_t byte = (time_code >> (24 - 8 * i)) & digit_masks[i];
    uint32_t tens = byte >> 4, units = byte & 0x0F;
    if (units > 9)
        return -1;
    return int(tens * 10 + units);
}

uint32_t bcd_byte(int value)
{
    return uint32_t((value / 10) << 4 | (value % 10));
}

// The frame within its second: the digits, or at a rate that counts pairs,
// twice the digits plus the pair flag. -1 when a digit is above 9.
int frame_field(uint32_t time_code, uint8_t rate)
{
    int f = bcd_field(time_code, 3);
    if (f < 0 || seq_rates[rate].pair_flag == 0)
        return f;
    return f * 2 + ((time_code & seq_rates[rate].pair_flag) ? 1 : 0);
}

bool counts_drop(uint8_t rate, bool drop)
{
    return drop && seq_rates[rate].drop != 0;
}

int64_t frames_per_day(uint8_t rate, bool drop)
{
    const seq_rate_t &r = seq_rates[rate];
    int64_t frames = int64_t(24) * 3600 * r.nominal;
    if (counts_drop(rate, drop))
        frames -= int64_t(24) * 6 * 9 * r.drop; // 9 dropping minutes in every 10
    return frames;
}

} // namespace

uint8_t seq_rate_find(float fps)
{
    for (uint8_t i = 1; i < SEQ_RATE_COUNT; i++)
        if (std::fabs(fps - seq_rates[i].fps) < 0.01f)
            return i;
    return 0;
}

bool seq_timecode_is_drop(uint32_t time_code)
{
    return (time_code & DROP_FLAG) != 0;
}

bool seq_timecode_to_frames(uint32_t time_code, uint8_t rate, bool drop, int64_t *frames)
{
    const seq_rate_t &r = seq_rates[rate];
    int h = bcd_field(time_code, 0), m = bcd_field(time_code, 1), s = bcd_field(time_code, 2),
        f = frame_field(time_code, rate);
    if (rate == 0 || h < 0 || m < 0 || s < 0 || f < 0 || h > 23 || m > 59 || s > 59 || f >= r.nominal)
        return false;
    int64_t minutes = int64_t(h) * 60 + m;
    int64_t count = (minutes * 60 + s) * r.nominal + f;
    if (counts_drop(rate, drop)) {
        // The first frame numbers of every minute but each tenth are skipped.
        if (s == 0 && f < r.drop && m % 10 != 0)
            return false;
        count -= int64_t(r.drop) * (minutes - minutes / 10);
    }
    *frames = count;
    return true;
}

uint32_t seq_timecode_from_frames(int64_t frames, uint8_t rate, bool drop)
{
    const seq_rate_t &r = seq_rates[rate];
    int64_t day = frames_per_day(rate, drop);
    frames %= day;
    if (frames < 0)
        frames += day;
    if (counts_drop(rate, drop)) {
        // Put the skipped frame numbers back in: drop per minute, except
        // in the first minute of every ten.
        int64_t per_ten = int64_t(r.nominal) * 600 - 9 * r.drop;
        int64_t per_minute = int64_t(r.nominal) * 60 - r.drop;
        int64_t tens = frames / per_ten, rest = frames % per_ten;
        frames += 9 * r.drop * tens;
        if (rest >= r.drop)
            frames += r.drop * ((rest - r.drop) / per_minute);
    }
    int64_t f = frames % r.nominal, seconds = frames / r.nominal;
    uint32_t tc = bcd_byte(int(seconds / 3600)) << 24 | bcd_byte(int(seconds / 60 % 60)) << 16 |
                  bcd_byte(int(seconds % 60)) << 8;
    if (r.pair_flag != 0)
        tc |= bcd_byte(int(f / 2)) | (f % 2 ? r.pair_flag : 0);
    else
        tc |= bcd_byte(int(f));
    if (counts_drop(rate, drop))
        tc |= DROP_FLAG;
    return tc;
}

bool seq_timecode_advance(uint32_t time_code, uint8_t rate, int64_t count, uint32_t *result)
{
    bool    drop = seq_timecode_is_drop(time_code);
    int64_t frames;
    if (!seq_timecode_to_frames(time_code, rate, drop, &frames))
        return false;
    *result = seq_timecode_from_frames(frames + count, rate, drop);
    return true;
}

uint32_t seq_timecode_significant(uint8_t rate)
{
    return 0x3F7F7F7F | seq_rates[rate].pair_flag;
}

char *seq_timecode_text(uint32_t time_code, uint8_t rate, char *buf)
{
    unsigned fields[4];
    for (int i = 0; i < 4; i++) {
        // Shown as stored: a digit above 9 enters with its value (0x1A as 20).
        uint32_t byte = (time_code >> (24 - 8 * i)) & digit_masks[i];
        fields[i] = unsigned((byte >> 4) * 10 + (byte & 0x0F)) % 100;
    }
    if (seq_rates[rate].pair_flag != 0)
        fields[3] = (fields[3] * 2 + ((time_code & seq_rates[rate].pair_flag) ? 1 : 0)) % 100;
    snprintf(buf, 12, "%02u:%02u:%02u%c%02u", fields[0], fields[1], fields[2],
             seq_timecode_is_drop(time_code) ? ';' : ':', fields[3]);
    return buf;
}
