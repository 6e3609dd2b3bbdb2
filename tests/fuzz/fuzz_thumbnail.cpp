// Fuzz target: arbitrary bytes as a dropped file through the header reader
// and the thumbnail conversion, on a destination of exactly the header's
// size when that size is reasonable.
#include <cstdint>
#include <vector>

#include "dpx_io.h"
#include "pixconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DPX_HEADER header;
    DPX_HEADER_READ_INFO read_info;
    if (dpx_io_header_read(data, size, &header, &read_info) != 0)
        return 0;
    int32_t width = int32_t(header.image_information.pixels_per_line);
    int32_t height = int32_t(header.image_information.lines_per_image_element);
    if (width <= 0 || height <= 0 || int64_t(width) * height > 1 << 22)
        return 0;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    pixconv_execute(&header, rgba.data(), size);
    return 0;
}
