// seq_timecode.h - frame rates and SMPTE time code arithmetic.
//
// A DPX time code is four BCD bytes, hours first: HH MM SS FF. Besides the
// digits, the frames byte carries the drop-frame flag (bit 6) and the colour
// frame flag (bit 7), and the other bytes carry flag bits above their tens
// digit; the arithmetic here masks them off.
//
// Above 30 frames per second the frame digits count pairs of frames (0 to
// 29 at 59.94 and 60), and a flag marks the second frame of a pair: the
// field mark above the seconds at 48, 59.94 and 60, above the hours at 50.
#pragma once

#include <cstddef>
#include <cstdint>

// The frame rates a sequence can have. nominal is the frame count of one
// time code second; drop is how many frame numbers each minute skips when
// the time code is counted drop-frame (0: the rate has no drop-frame count).
struct seq_rate_t {
    float       fps;
    int         nominal;
    int         drop;
    uint32_t    pair_flag; // the second frame of a pair, 0 at 30 frames per second and below
    const char *text;
};

// Row 0 is "unknown"; rows 1 to SEQ_RATE_COUNT - 1 are the known rates.
extern const seq_rate_t seq_rates[];
#define SEQ_RATE_COUNT 10

// The row of the known rate within 0.01 of fps, or 0.
uint8_t seq_rate_find(float fps);

// True when the time code's drop-frame flag is set.
bool seq_timecode_is_drop(uint32_t time_code);

// Counts the frames from 00:00:00:00 to time_code at rate (a row of
// seq_rates), drop-frame when drop is set and the rate has a drop-frame
// count. Returns false for a time code that does not exist at that rate
// (a digit above 9, a field out of range, a frame number that drop-frame
// counting skips).
bool seq_timecode_to_frames(uint32_t time_code, uint8_t rate, bool drop, int64_t *frames);

// The time code of a frame count (taken modulo 24 hours), with the
// drop-frame flag set when drop is set and the rate has a drop-frame count.
uint32_t seq_timecode_from_frames(int64_t frames, uint8_t rate, bool drop);

// time_code advanced by count frames (count may be negative), counted the
// way time_code itself counts. Returns false when time_code does not exist.
bool seq_timecode_advance(uint32_t time_code, uint8_t rate, int64_t count, uint32_t *result);

// The bits of a time code that tell a frame at rate: the digits, the
// drop-frame flag and the pair flag; the other flags may change freely.
uint32_t seq_timecode_significant(uint8_t rate);

// "HH:MM:SS:FF", or "HH:MM:SS;FF" when the drop-frame flag is set, from the
// digits as stored (flag bits masked off); at a rate that counts pairs, FF
// is the frame, not the pair. buf must hold 12 bytes. Returns buf.
char *seq_timecode_text(uint32_t time_code, uint8_t rate, char *buf);
