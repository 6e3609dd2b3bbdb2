// seq_timecode.h - frame rates and SMPTE time code arithmetic.
//
// A DPX time code is four BCD bytes, hours first: HH MM SS FF. Besides the
// digits, the frames byte carries the drop-frame flag (bit 6) and the colour
// frame flag (bit 7), and the other bytes carry flag bits above their tens
// digit; the arithmetic here masks them off.
//
// Above 30 frames per second writers count in one of two ways, and a
// sequence is read in the one its frames show (seq_timecode_readings()):
//  - pairs (SMPTE): the frame digits count pairs of frames (0 to 29 at 59.94
//    and 60), and a flag marks the second frame of a pair: the field mark
//    above the seconds at 48, 59.94 and 60, above the hours at 50;
//  - frames: the frame digits count frames directly, 0 to 59 at 60. The
//    frame tens digit then needs three bits and takes bit 6, the drop-frame
//    flag's place, so no time code can tell drop-frame by itself: at 59.94
//    the whole sequence is read drop-frame or not, whichever its frames
//    follow (the reading with the fewer findings; without a difference,
//    not drop-frame).
// At 30 frames per second and below the digits count frames and bit 6 is
// the drop-frame flag of each time code.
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

enum seq_counting_t : uint8_t {
    SEQ_COUNT_FRAMES = 0, // the frame digits count frames
    SEQ_COUNT_PAIRS,      // the frame digits count pairs of frames (only at rates with a pair flag)
};

// How the time codes of a sequence are read.
struct seq_timecode_mode_t {
    uint8_t rate;     // row of seq_rates, 0 unknown
    uint8_t counting; // seq_counting_t
    bool    drop;     // counting frames above 30 fps: the sequence counts drop-frame
};

// Texts of the counting for the reports: "frames", "pairs".
extern const char *const seq_counting_texts[];

// What the time codes of a sequence tell of their counting, gathered code
// by code.
struct seq_timecode_hint_t {
    bool frame_digits_30; // a frame digit pair (bits 0 to 5) of 30 or more
    bool pair_flag;       // a pair flag set
};

void seq_timecode_hint_add(seq_timecode_hint_t *hint, uint32_t time_code, uint8_t rate);

// The readings a sequence at rate may have, the likeliest first: fills out
// (room for SEQ_READINGS_MAX) and returns how many. At a rate without a pair
// flag (and at an unknown rate) that is the one of counted frames; above 30
// frames per second pairs and frames, frames first when the hint has a frame
// digit of 30 or more or no pair flag, and at 59.94 frames drop-frame as well.
#define SEQ_READINGS_MAX 3
size_t seq_timecode_readings(uint8_t rate, const seq_timecode_hint_t *hint, seq_timecode_mode_t *out);

// True when time_code is read as drop-frame: its flag, or with frames
// counted above 30 fps the mode's drop.
bool seq_timecode_is_drop(uint32_t time_code, const seq_timecode_mode_t *mode);

// True when time_code exists in mode: every digit 9 or below, hours to 23,
// minutes and seconds to 59, the frame below the rate's frame count and not
// one that drop-frame counting skips. At an unknown rate only what holds at
// every rate is asked (digits, hours, minutes and seconds).
bool seq_timecode_valid(uint32_t time_code, const seq_timecode_mode_t *mode);

// Counts the frames from 00:00:00:00 to time_code, drop-frame when
// seq_timecode_is_drop() says so and the rate has a drop-frame count.
// Returns false for a time code that is not valid or an unknown rate.
bool seq_timecode_to_frames(uint32_t time_code, const seq_timecode_mode_t *mode, int64_t *frames);

// The time code of a frame count (taken modulo 24 hours), counted
// drop-frame when the rate has a drop-frame count and drop is set (with
// frames counted above 30 fps: when the mode's drop is set, whatever drop
// says). The drop-frame flag is set when drop is, except where bit 6 is a
// digit, so that a time code advanced keeps its flag even at a rate without
// a drop-frame count.
uint32_t seq_timecode_from_frames(int64_t frames, const seq_timecode_mode_t *mode, bool drop);

// time_code advanced by count frames (count may be negative), counted the
// way time_code itself counts. Returns false when time_code is not valid.
bool seq_timecode_advance(uint32_t time_code, const seq_timecode_mode_t *mode, int64_t count, uint32_t *result);

// The bits of a time code that tell a frame in mode: the digits, the
// drop-frame flag and, counting pairs, the pair flag; the other flags may
// change freely.
uint32_t seq_timecode_significant(const seq_timecode_mode_t *mode);

// The time code as stored, digit by digit ("00:00:00:1A" for a digit above
// 9), flag bits masked off: "HH:MM:SS:FF", "HH:MM:SS;FF" when read as
// drop-frame, and counting pairs ".1" behind the second frame of a pair.
// buf must hold SEQ_TIMECODE_TEXT_SIZE bytes. Returns buf.
#define SEQ_TIMECODE_TEXT_SIZE 16
char *seq_timecode_text(uint32_t time_code, const seq_timecode_mode_t *mode, char *buf);
