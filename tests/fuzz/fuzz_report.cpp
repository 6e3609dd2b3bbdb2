// Fuzz target: arbitrary bytes as a loaded file through the header reader,
// and on success through the report and the quality check, as the
// command-line analyser runs them.
#include <cstdint>
#include <cstdio>

#include "dpx_check.h"
#include "dpx_io.h"
#include "dpx_print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    DPX_HEADER header;
    DPX_HEADER_READ_INFO read_info;
    if (dpx_io_header_read(data, size, &header, &read_info) != 0)
        return 0;
    dpx_print(sink, &header, size);
    int32_t passed = 0, failed = 0;
    dpx_header_quality_check(sink, &header, uint32_t(size), &passed, &failed);
    return 0;
}
