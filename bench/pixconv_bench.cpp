// Speed of making a thumbnail of a 4096 x 3112 frame held in memory, one
// benchmark per layout: reading the lines in chunks, unpacking, the box
// filter down to 1024 x 778, and the colour of each thumbnail pixel.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "dpx_layout.h"
#include "thumbnail.h"

namespace {

// Registers one Google Benchmark for each entry of the layouts table and runs them with the usual
// command-line filters. Each benchmark builds a whole DPX file in memory for its layout and fills
// the image data with a fixed pattern. It decodes the header once, and then times only
// thumbnail_make_from_memory and thumbnail_release on each iteration. A layout that dpx_layout_get
// does not know, or a header that cannot be decoded, skips that benchmark with an error instead of
// timing it.
const uint32_t WIDTH = 4096, HEIGHT = 3112;

struct layout_t {
    const char *name;
    uint8_t     descriptor;
    uint8_t     bit_depth;
    uint16_t    packing;
    bool        little_endian;
};

// Each entry's descriptor, bit depth and packing go to dpx_layout_get and the fixture unchanged,
// and little_endian picks the byte order of the fixture.
const layout_t layouts[] = {
    {"rgb8_le", 50, 8, 0, true},          {"rgb10_filled_le", 50, 10, 1, true},
    {"rgb10_filled_be", 50, 10, 1, false}, {"rgb10_methodb_be", 50, 10, 2, false},
    {"rgb10_packed_le", 50, 10, 0, true}, {"rgb12_filled_be", 50, 12, 1, false},
    {"rgb12_methodb_le", 50, 12, 2, true}, {"rgb12_packed_be", 50, 12, 0, false},
    {"rgb16_le", 50, 16, 0, true},        {"rgb16_be", 50, 16, 1, false},
    {"rgb_float_le", 50, 32, 1, true},    {"rgba8_le", 51, 8, 0, true},
    {"rgba10_filled_be", 51, 10, 1, false}, {"rgba16_le", 51, 16, 1, true},
    {"rgba16_be", 51, 16, 1, false},      {"rgba_float_be", 51, 32, 0, false},
    {"abgr8_be", 52, 8, 1, false},        {"abgr16_le", 52, 16, 1, true},
    {"luma1_le", 6, 1, 0, true},          {"luma8_be", 6, 8, 0, false},
    {"luma10_filled_le", 6, 10, 1, true}, {"luma10_packed_be", 6, 10, 0, false},
    {"luma12_filled_be", 6, 12, 1, false}, {"luma16_le", 6, 16, 1, true},
    {"red10_filled_be", 1, 10, 1, false}, {"cbycry8_le", 100, 8, 1, true},
    {"cbycry10_be", 100, 10, 1, false},   {"cbyacrya8_le", 101, 8, 1, true},
    {"cbycr8_be", 102, 8, 1, false},      {"cbycr10_le", 102, 10, 1, true},
    {"cbycra8_le", 103, 8, 1, true},      {"cbycra10_be", 103, 10, 2, false},
};

void make_thumbnail(benchmark::State &state, const layout_t *layout)
{
    DPX_HEADER_DATA_STRUCTURE element = {};
    element.descriptor = layout->descriptor;
    element.bit_depth = layout->bit_depth;
    element.packing = layout->packing;
    dpx_layout_t lines;
    if (dpx_layout_get(&element, WIDTH, HEIGHT, &lines) != 0) {
        state.SkipWithError("unknown layout");
        return;
    }
    // The buffer is the 2048-byte header followed by the aligned size of all lines, so the
    // thumbnail code finds every line it reads.
    fixture_t f = fixture_image(2048 + dpx_layout_bytes_aligned(&lines), layout->little_endian, WIDTH, HEIGHT,
                                layout->descriptor, layout->bit_depth, layout->packing);
    // Each data byte is a fixed function of its offset, so every run and every layout converts the
    // same kind of data.
    for (size_t i = 2048; i < f.bytes.size(); i++)
        f.bytes[i] = uint8_t(i * 2654435761u >> 13);

    DPX_HEADER header;
    DPX_HEADER_READ_INFO info;
    // Decoding the header here, outside the timed loop, keeps its cost out of the figures.
    if (dpx_io_header_read(f.bytes.data(), 2048, &header, &info) != 0) {
        state.SkipWithError("header not decoded");
        return;
    }
    for (auto _ : state) {
        thumbnail_t t;
        thumbnail_make_from_memory(&header, f.bytes.data(), f.bytes.size(), &t);
        // The iteration still finishes after SkipWithError, so the thumbnail is released either
        // way.
        if (!t.converted)
            state.SkipWithError("not converted");
        benchmark::DoNotOptimize(t.pixels);
        thumbnail_release(&t);
    }
    // Shown with a metric prefix: "pixels=850M/s" is 850 megapixels per second.
    state.counters["pixels"] =
        benchmark::Counter(double(WIDTH) * HEIGHT, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char **argv)
{
    // The benchmark keeps a pointer to its entry, which stays valid because the table lives for
    // the whole program.
    for (const layout_t &layout : layouts)
        benchmark::RegisterBenchmark(layout.name, make_thumbnail, &layout)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    // Any argument that Initialize did not take ends the program with status 1 before anything
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
