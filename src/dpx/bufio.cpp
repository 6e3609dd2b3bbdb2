// bufio.cpp - byte-order aware element readers.
#include "bufio.h"

#include <cstring>

// The flag is kept as it is, and every reader later tests it against 0.
void bufio_init(int32_t *state, int32_t flag)
{
    *state = flag;
}

// Example: for the bytes 12 34 56 78, state 0 gives 0x12345678 and any other state gives
// 0x78563412.
static uint32_t assemble32(const int32_t *state, const uint8_t *b)
{
    if (*state == 0)
        return (uint32_t(b[0]) << 24) + (uint32_t(b[1]) << 16) + (uint32_t(b[2]) << 8) + b[3];
    return (uint32_t(b[3]) << 24) + (uint32_t(b[2]) << 16) + (uint32_t(b[1]) << 8) + b[0];
}

size_t bufio_uint32_read(const int32_t *state, const uint8_t *src, uint32_t *dst, size_t count)
{
    // src must hold count * 4 bytes, because nothing here checks its length.
    for (size_t i = 0; i < count; i++)
        dst[i] = assemble32(state, src + i * 4);
    return count * 4;
}

size_t bufio_uint16_read(const int32_t *state, const uint8_t *src, uint16_t *dst, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const uint8_t *b = src + i * 2;
        // The bytes are promoted to int before shifting, and the cast keeps the low 16 bits.
        dst[i] = uint16_t(*state == 0 ? (b[0] << 8) + b[1] : (b[1] << 8) + b[0]);
    }
    return count * 2;
}

// Single bytes have no order, so the state is ignored and the bytes are copied as they are.
size_t bufio_uint8_read(const int32_t *, const uint8_t *src, uint8_t *dst, size_t count)
{
    memcpy(dst, src, count);
    return count;
}

// The bit pattern is kept as it is: no numeric conversion takes place.
size_t bufio_float_read(const int32_t *state, const uint8_t *src, float *dst, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint32_t bits = assemble32(state, src + i * 4);
        // memcpy puts the assembled bits into the float without reading a uint32_t through a float
        // pointer.
        memcpy(&dst[i], &bits, sizeof(bits));
    }
    return count * 4;
}
