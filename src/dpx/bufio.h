// bufio.h - byte-order aware element readers.
//
// The state selects the byte order of the source: 0 is most significant byte
// first (big-endian), anything else least significant first. Values are built
// from single bytes, so neither the host's byte order nor the alignment of
// the source matters. Every reader returns the number of bytes it consumed.
#pragma once

#include <cstddef>
#include <cstdint>

void   bufio_init(int32_t *state, int32_t flag);

size_t bufio_uint32_read(const int32_t *state, const uint8_t *src, uint32_t *dst, size_t count);
size_t bufio_uint16_read(const int32_t *state, const uint8_t *src, uint16_t *dst, size_t count);
size_t bufio_uint8_read(const int32_t *state, const uint8_t *src, uint8_t *dst, size_t count);
size_t bufio_float_read(const int32_t *state, const uint8_t *src, float *dst, size_t count);

