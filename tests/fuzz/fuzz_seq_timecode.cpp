// Fuzz target: dpxquoseq's time code arithmetic on any time codes, rates and
// frame counts, and a sequence of frames holding those time codes analysed
// with both reports. Input: a rate byte, a byte of flags, an eight-byte
// frame count, then four bytes per time code.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_seq.h"
#include "seq_timecode.h"

namespace {

void check(bool holds)
{
    if (!holds)
        abort();
}

// What must hold for one time code in one reading.
void check_code(uint32_t code, const seq_timecode_mode_t *mode, int64_t count)
{
    char   text[SEQ_TIMECODE_TEXT_SIZE];
    size_t length = strlen(seq_timecode_text(code, mode, text));
    check(length == 11 || length == 13);

    const bool valid = seq_timecode_valid(code, mode);
    int64_t    frames = -1;
    check(seq_timecode_to_frames(code, mode, &frames) == (valid && mode->rate != 0));
    if (!valid || mode->rate == 0)
        return;
    const int64_t  day = int64_t(24) * 3600 * seq_rates[mode->rate].nominal;
    const uint32_t significant = seq_timecode_significant(mode);
    check(frames >= 0 && frames < day);

    // Advancing keeps the time code valid, and going back returns to it.
    uint32_t same = 0, on = 0, back = 0;
    check(seq_timecode_advance(code, mode, 0, &same));
    check((same & significant) == (code & significant));
    check(seq_timecode_advance(code, mode, count, &on));
    check(seq_timecode_valid(on, mode));
    check(seq_timecode_advance(on, mode, -count, &back));
    check((back & significant) == (code & significant));
    uint32_t made = seq_timecode_from_frames(frames, mode, seq_timecode_is_drop(code, mode));
    check((made & significant) == (code & significant));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    const uint8_t rate = data[0] % SEQ_RATE_COUNT;
    const uint8_t flags = data[1];
    int64_t       count;
    memcpy(&count, data + 2, 8);
    count %= int64_t(1) << 40; // a million years of frames: far past any wrap
    std::vector<uint32_t> codes;
    for (size_t i = 10; i + 4 <= size && codes.size() < 128; i += 4)
        codes.push_back(uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | data[i + 3]);

    seq_timecode_hint_t hint = {};
    for (uint32_t code : codes)
        seq_timecode_hint_add(&hint, code, rate);
    seq_timecode_mode_t modes[SEQ_READINGS_MAX];
    const size_t        readings = seq_timecode_readings(rate, &hint, modes);
    check(readings >= 1 && readings <= SEQ_READINGS_MAX);
    for (size_t m = 0; m < readings; m++) {
        check(modes[m].rate == rate);
        for (uint32_t code : codes)
            check_code(code, &modes[m], count);
        // Any frame count makes a valid time code.
        if (rate != 0)
            check(seq_timecode_valid(seq_timecode_from_frames(count, &modes[m], flags & 1), &modes[m]));
    }

    // The first codes as the frames of a sequence; the flags leave some
    // undefined and every other frame number out.
    codes.resize(codes.size() < 32 ? codes.size() : 32);
    seq_run_t run;
    fuzz_seq_files(&run, codes.size(), (flags & 16) ? 2 : 1);
    seq_facts_init(&run.facts);
    seq_format_t format = {};
    run.facts.formats.push_back(format);
    run.frames.resize(codes.size());
    for (size_t i = 0; i < codes.size(); i++) {
        seq_frame_t *f = &run.frames[i];
        seq_frame_fail(f, SEQ_FRAME_OK, 0, 4096);
        f->format = 0;
        f->needed = 4096;
        f->timecode = (flags & 2) && i % 7 == 3 ? DPX_UNDEFINED_U32 : codes[i];
        f->frame_position = (flags & 4) ? uint32_t(i) : DPX_UNDEFINED_U32;
        f->rate = rate;
    }
    run.strict = flags & 8;
    fuzz_seq_reports(&run);
    return 0;
}
