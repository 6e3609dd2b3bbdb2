// seq_timecode.cpp - frame rates and SMPTE time code arithmetic.
#include "seq_timecode.h"

#include <cmath>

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

const char *const seq_counting_texts[] = {"frames", "pairs"};

namespace {

const uint32_t DROP_FLAG = 0x40; // bit 6 of the frames byte

// True when the frame tens digit takes three bits, bit 6 among them: frames
// counted directly above 30 frames per second.
bool wide_frames(const seq_timecode_mode_t *mode)
{
    return mode->counting == SEQ_COUNT_FRAMES && seq_rates[mode->rate].pair_flag != 0;
}

// True when the frame digits count pairs: a mode counting pairs at a rate
// with a pair flag.
bool pairs(const seq_timecode_mode_t *mode)
{
    return mode->counting == SEQ_COUNT_PAIRS && seq_rates[mode->rate].pair_flag != 0;
}

// The mask of the digit bits of byte i (0: hours ... 3: frames): the flags
// sit above the tens digit (hours and frames tens go to 3, minutes and
// seconds to 7, frames tens to 7 when counted wide).
uint32_t digit_mask(int i, const seq_timecode_mode_t *mode)
{
    static const uint32_t masks[4] = {0x3F, 0x7F, 0x7F, 0x3F};
    return i == 3 && wide_frames(mode) ? 0x7F : masks[i];
}

uint32_t field_byte(uint32_t time_code, int i, const seq_timecode_mode_t *mode)
{
    return (time_code >> (24 - 8 * i)) & digit_mask(i, mode);
}

// The two BCD digits of byte i, flag bits masked off; -1 when the units
// digit is above 9 (a tens digit above 9 does not fit its bits).
int bcd_field(uint32_t time_code, int i, const seq_timecode_mode_t *mode)
{
    uint32_t byte = field_byte(time_code, i, mode);
    uint32_t tens = byte >> 4, units = byte & 0x0F;
    if (units > 9)
        return -1;
    return int(tens * 10 + units);
}

uint32_t bcd_byte(int value)
{
    return uint32_t((value / 10) << 4 | (value % 10));
}

// The frame within its second: the digits, or counting pairs, twice the
// digits plus the pair flag. -1 when a digit is above 9.
int frame_field(uint32_t time_code, const seq_timecode_mode_t *mode)
{
    int f = bcd_field(time_code, 3, mode);
    if (f < 0 || !pairs(mode))
        return f;
    return f * 2 + ((time_code & seq_rates[mode->rate].pair_flag) ? 1 : 0);
}

bool counts_drop(const seq_timecode_mode_t *mode, bool drop)
{
    return drop && seq_rates[mode->rate].drop != 0;
}

int64_t frames_per_day(const seq_timecode_mode_t *mode, bool drop)
{
    const seq_rate_t &r = seq_rates[mode->rate];
    int64_t frames = int64_t(24) * 3600 * r.nominal;
    if (counts_drop(mode, drop))
        frames -= int64_t(24) * 6 * 9 * r.drop; // 9 dropping minutes in every 10
    return frames;
}

// The fields of a time code that exists at every rate: false otherwise.
bool fields_valid(uint32_t time_code, const seq_timecode_mode_t *mode, int *h, int *m, int *s, int *f)
{
    *h = bcd_field(time_code, 0, mode);
    *m = bcd_field(time_code, 1, mode);
    *s = bcd_field(time_code, 2, mode);
    *f = frame_field(time_code, mode);
    return *h >= 0 && *m >= 0 && *s >= 0 && *f >= 0 && *h <= 23 && *m <= 59 && *s <= 59;
}

} // namespace

uint8_t seq_rate_find(float fps)
{
    for (uint8_t i = 1; i < SEQ_RATE_COUNT; i++)
        if (std::fabs(fps - seq_rates[i].fps) < 0.01f)
            return i;
    return 0;
}

void seq_timecode_hint_add(seq_timecode_hint_t *hint, uint32_t time_code, uint8_t rate)
{
    const uint32_t pair_flag = seq_rates[rate].pair_flag;
    if ((time_code & 0x30) == 0x30)
        hint->frame_digits_30 = true;
    if (pair_flag != 0 && (time_code & pair_flag) != 0)
        hint->pair_flag = true;
}

size_t seq_timecode_readings(uint8_t rate, const seq_timecode_hint_t *hint, seq_timecode_mode_t *out)
{
    if (rate >= SEQ_RATE_COUNT)
        rate = 0;
    if (seq_rates[rate].pair_flag == 0) {
        out[0] = {rate, SEQ_COUNT_FRAMES, false};
        return 1;
    }
    size_t n = 0;
    const bool frames_first = hint->frame_digits_30 || !hint->pair_flag;
    if (!frames_first)
        out[n++] = {rate, SEQ_COUNT_PAIRS, false};
    out[n++] = {rate, SEQ_COUNT_FRAMES, false};
    if (seq_rates[rate].drop != 0)
        out[n++] = {rate, SEQ_COUNT_FRAMES, true};
    if (frames_first)
        out[n++] = {rate, SEQ_COUNT_PAIRS, false};
    return n;
}

bool seq_timecode_is_drop(uint32_t time_code, const seq_timecode_mode_t *mode)
{
    return wide_frames(mode) ? mode->drop : (time_code & DROP_FLAG) != 0;
}

bool seq_timecode_valid(uint32_t time_code, const seq_timecode_mode_t *mode)
{
    int h, m, s, f;
    if (!fields_valid(time_code, mode, &h, &m, &s, &f))
        return false;
    if (mode->rate == 0)
        return true;
    int64_t frames;
    return seq_timecode_to_frames(time_code, mode, &frames);
}

bool seq_timecode_to_frames(uint32_t time_code, const seq_timecode_mode_t *mode, int64_t *frames)
{
    const seq_rate_t &r = seq_rates[mode->rate];
    int h, m, s, f;
    if (mode->rate == 0 || !fields_valid(time_code, mode, &h, &m, &s, &f) || f >= r.nominal)
        return false;
    int64_t minutes = int64_t(h) * 60 + m;
    int64_t count = (minutes * 60 + s) * r.nominal + f;
    if (counts_drop(mode, seq_timecode_is_drop(time_code, mode))) {
        // The first frame numbers of every minute but each tenth are skipped.
        if (s == 0 && f < r.drop && m % 10 != 0)
            return false;
        count -= int64_t(r.drop) * (minutes - minutes / 10);
    }
    *frames = count;
    return true;
}

uint32_t seq_timecode_from_frames(int64_t frames, const seq_timecode_mode_t *mode, bool drop)
{
    const seq_rate_t &r = seq_rates[mode->rate];
    if (mode->rate == 0)
        return 0;
    if (wide_frames(mode))
        drop = mode->drop;
    int64_t day = frames_per_day(mode, drop);
    frames %= day;
    if (frames < 0)
        frames += day;
    if (counts_drop(mode, drop)) {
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
    if (pairs(mode))
        tc |= bcd_byte(int(f / 2)) | (f % 2 ? r.pair_flag : 0);
    else
        tc |= bcd_byte(int(f));
    if (drop && !wide_frames(mode)) // kept where the time code holds it, counted or not
        tc |= DROP_FLAG;
    return tc;
}

bool seq_timecode_advance(uint32_t time_code, const seq_timecode_mode_t *mode, int64_t count, uint32_t *result)
{
    int64_t frames;
    if (!seq_timecode_to_frames(time_code, mode, &frames))
        return false;
    *result = seq_timecode_from_frames(frames + count, mode, seq_timecode_is_drop(time_code, mode));
    return true;
}

uint32_t seq_timecode_significant(const seq_timecode_mode_t *mode)
{
    return 0x3F7F7F7F | (pairs(mode) ? seq_rates[mode->rate].pair_flag : 0);
}

char *seq_timecode_text(uint32_t time_code, const seq_timecode_mode_t *mode, char *buf)
{
    static const char hex[] = "0123456789ABCDEF";
    char *p = buf;
    for (int i = 0; i < 4; i++) {
        uint32_t byte = field_byte(time_code, i, mode);
        if (i > 0)
            *p++ = i == 3 && seq_timecode_is_drop(time_code, mode) ? ';' : ':';
        *p++ = hex[byte >> 4];
        *p++ = hex[byte & 0x0F];
    }
    if (pairs(mode) && (time_code & seq_rates[mode->rate].pair_flag) != 0) {
        *p++ = '.';
        *p++ = '1';
    }
    *p = '\0';
    return buf;
}
