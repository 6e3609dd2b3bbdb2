// Fuzz target: any bytes as the loaded start of a frame, judged as dpxquoseq
// judges it for a file of several sizes (the bytes' own length, a size from
// the last eight bytes, a bare header), then three such frames analysed as a
// sequence with both reports. The frame record must agree with itself: a
// readable frame has a format and a rule set of the shared tables, the
// bytes its image needs or a reason why they are unknown, and texts that fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_seq.h"
#include "seq_frame.h"
#include "seq_text.h"

namespace {

const size_t LOAD_SIZE = 2080; // what dpxquoseq reads of a frame

void check_frame(const seq_run_t *run, const seq_frame_t *f)
{
    char text[SEQ_TEXT_FORMAT_SIZE];
    seq_frame_reason_text(f, text, sizeof(text));
    if (f->status != SEQ_FRAME_OK) {
        if (f->format != SEQ_NONE)
            abort();
        return;
    }
    if (f->format >= run->facts.formats.size() || f->rules >= run->facts.rule_sets.size())
        abort();
    const seq_format_t *format = &run->facts.formats[f->format];
    if (strlen(seq_text_format(format, text, sizeof(text))) >= sizeof(text) - 1)
        abort(); // cut
    if ((f->needed == 0) != (f->unchecked != SEQ_CHECKED))
        abort();
    if (f->needed != 0 && f->needed < format->element[0].offset_to_data)
        abort();
    if (f->unchecked != SEQ_CHECKED && strlen(seq_frame_unchecked_text(f, format, text, sizeof(text))) < 20)
        abort();
    if (f->rate >= SEQ_RATE_COUNT)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const size_t length = size < LOAD_SIZE ? size : LOAD_SIZE;
    uint64_t     tail_size = size;
    if (size >= LOAD_SIZE + 8)
        memcpy(&tail_size, data + size - 8, 8);
    const uint64_t sizes[3] = {size, tail_size, 2048};

    seq_run_t run;
    fuzz_seq_files(&run, 3);
    seq_facts_init(&run.facts);
    run.frames.resize(3);
    seq_facts_cache_t cache;
    for (size_t i = 0; i < 3; i++) {
        // A frame's loaded bytes never pass its size.
        size_t loaded = sizes[i] < length ? size_t(sizes[i]) : length;
        seq_frame_judge(data, loaded, sizes[i], "f0001.dpx", &run.facts, &cache, &run.frames[i]);
        check_frame(&run, &run.frames[i]);
    }
    run.strict = size % 2 == 1;
    fuzz_seq_reports(&run);
    return 0;
}
