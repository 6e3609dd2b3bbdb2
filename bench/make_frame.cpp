// make_frame - writes a DPX file for the benchmarks: one image element of
// the given layout and size, word-aligned lines of patterned data, or only
// the header and some bytes when the file is to claim more than it holds.
// The data is a pattern, or every byte FILL.
//
//   make_frame PATH DESCRIPTOR BIT_DEPTH PACKING WIDTH HEIGHT [FILE_SIZE [FILL]]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dpx_fixture.h"
#include "dpx_layout.h"

int main(int argc, char **argv)
{
    if (argc < 7 || argc > 9) {
        fprintf(stderr, "usage: make_frame PATH DESCRIPTOR BIT_DEPTH PACKING WIDTH HEIGHT [FILE_SIZE [FILL]]\n");
        return 2;
    }
    DPX_HEADER_DATA_STRUCTURE element = {};
    element.descriptor = uint8_t(atoi(argv[2]));
    element.bit_depth = uint8_t(atoi(argv[3]));
    element.packing = uint16_t(atoi(argv[4]));
    const uint32_t width = uint32_t(strtoul(argv[5], nullptr, 10)), height = uint32_t(strtoul(argv[6], nullptr, 10));
    dpx_layout_t layout;
    if (dpx_layout_get(&element, width, height, &layout) != 0) {
        fprintf(stderr, "make_frame: unknown layout\n");
        return 1;
    }
    uint64_t size = 2048 + dpx_layout_bytes_aligned(&layout);
    if (argc >= 8 && strtoull(argv[7], nullptr, 10) > 0)
        size = strtoull(argv[7], nullptr, 10);
    const int fill = argc == 9 ? atoi(argv[8]) : -1;

    fixture_t f = fixture_image(2048, false, width, height, element.descriptor, element.bit_depth, element.packing);
    fixture_put_u32(&f, 16, uint32_t(size));
    FILE *out = fopen(argv[1], "wb");
    if (!out)
        return 1;
    fwrite(f.bytes.data(), 1, 2048, out);
    std::vector<uint8_t> block(1 << 20);
    for (uint64_t done = 2048; done < size;) {
        for (size_t i = 0; i < block.size(); i++)
            block[i] = fill >= 0 ? uint8_t(fill) : uint8_t((done + i) * 2654435761u >> 13);
        const size_t n = size - done < block.size() ? size_t(size - done) : block.size();
        fwrite(block.data(), 1, n, out);
        done += n;
    }
    return fclose(out) == 0 ? 0 : 1;
}
