// dpx_check.h - judging a decoded header against the DPX rules.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dpx_header.h"

// Prints one passed/failed line per rule and the quality score to stream.
// header must come from a successful dpx_io_header_read(); actual_file_size
// is the file's real byte size. Stores the counts through passed and failed
// and returns their sum.
int32_t dpx_header_quality_check(FILE *stream, const DPX_HEADER *header, uint32_t actual_file_size,
                                 int32_t *passed, int32_t *failed);
