// dpx_io.h - decoding a DPX header from bytes already loaded in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_header.h"

// Decodes the header at the start of buffer, which holds length loaded bytes.
// Returns 0 when the header was decoded and 1 when it was not (fewer than 2048
// bytes, no "SDPX"/"XPDS" magic, or user data announced in fewer than 2080
// bytes); after 1, read_info is {0, 0} and header must not be used.
// Nothing outside the first length bytes is read and nothing is allocated;
// the pointers left in header point into buffer.
int32_t dpx_io_header_read(const uint8_t *buffer, size_t length, DPX_HEADER *header,
                           DPX_HEADER_READ_INFO *read_info);

