// Speed of the thumbnail conversion on a 2048 x 1556 frame, one benchmark per
// supported layout, reported as pixels per second.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "pixconv.h"

namespace {

const uint32_t WIDTH = 2048, HEIGHT = 1556;

struct layout_t {
    const char *name;
    uint8_t     descriptor;
    uint8_t     bit_depth;
    uint16_t    packing;
    bool        little_endian;
    size_t      pixel_bytes;
};

const layout_t layouts[] = {
    {"d050_b08_p0_le", 50, 8, 0, true, 3},   {"d050_b08_p0_be", 50, 8, 0, false, 3},
    {"d050_b08_p1_le", 50, 8, 1, true, 3},   {"d050_b08_p1_be", 50, 8, 1, false, 3},
    {"d050_b10_p1_le", 50, 10, 1, true, 4},  {"d050_b10_p1_be", 50, 10, 1, false, 4},
    {"d050_b12_p1_le", 50, 12, 1, true, 6},  {"d050_b12_p1_be", 50, 12, 1, false, 6},
    {"d050_b16_p0_le", 50, 16, 0, true, 6},  {"d050_b16_p0_be", 50, 16, 0, false, 6},
    {"d050_b16_p1_le", 50, 16, 1, true, 6},  {"d050_b16_p1_be", 50, 16, 1, false, 6},
    {"d100_b08_p1_le", 100, 8, 1, true, 2},
};

void convert_frame(benchmark::State &state, const layout_t *layout)
{
    const size_t pixels = size_t(WIDTH) * HEIGHT;
    fixture_t f = fixture_empty(2048 + pixels * layout->pixel_bytes, layout->little_endian);
    fixture_put_u32(&f, 772, WIDTH);
    fixture_put_u32(&f, 776, HEIGHT);
    fixture_put_u8(&f, 780 + 20, layout->descriptor);
    fixture_put_u8(&f, 780 + 23, layout->bit_depth);
    fixture_put_u16(&f, 780 + 24, layout->packing);
    fixture_put_u32(&f, 780 + 28, 2048);
    for (size_t i = 2048; i < f.bytes.size(); i++)
        f.bytes[i] = uint8_t(i * 2654435761u >> 13);

    DPX_HEADER header;
    DPX_HEADER_READ_INFO info;
    if (dpx_io_header_read(f.bytes.data(), f.bytes.size(), &header, &info) != 0) {
        state.SkipWithError("header not decoded");
        return;
    }
    std::vector<uint8_t> rgba(pixels * 4);
    for (auto _ : state) {
        bool supported = pixconv_execute(&header, rgba.data(), f.bytes.size());
        benchmark::DoNotOptimize(supported);
        benchmark::ClobberMemory();
    }
    // Shown with a metric prefix: "pixels=850M/s" is 850 megapixels per second.
    state.counters["pixels"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char **argv)
{
    for (const layout_t &layout : layouts)
        benchmark::RegisterBenchmark(layout.name, convert_frame, &layout)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
