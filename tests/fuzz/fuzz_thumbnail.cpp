// Fuzz target: arbitrary bytes as a dropped file through the header reader
// and the thumbnail, whose size must stay within the bound whatever the
// header claims.
#include <cstdint>
#include <cstdlib>

#include "dpx_io.h"
#include "thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DPX_HEADER header;
    DPX_HEADER_READ_INFO read_info;
    if (dpx_io_header_read(data, size, &header, &read_info) != 0)
        return 0;
    thumbnail_t thumbnail;
    if (thumbnail_make_from_memory(&header, data, size, &thumbnail)) {
        if (thumbnail.width < 1 || thumbnail.width > THUMBNAIL_SIDE || thumbnail.height < 1 ||
            thumbnail.height > THUMBNAIL_SIDE || !thumbnail.pixels)
            abort();
        for (int32_t i = 0; i < thumbnail.width * thumbnail.height; i++)
            if (thumbnail.pixels[i * 4 + 3] != 255)
                abort();
    }
    thumbnail_release(&thumbnail);
    return 0;
}
