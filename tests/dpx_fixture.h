// dpx_fixture.h - builds DPX header bytes for tests, field by field, at
// literal file offsets and in either byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct fixture_t {
    std::vector<uint8_t> bytes;
    bool                 little_endian;
};

inline void fixture_put_u32(fixture_t *f, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        f->bytes[offset + (f->little_endian ? i : 3 - i)] = uint8_t(v >> (8 * i));
}

inline void fixture_put_u16(fixture_t *f, size_t offset, uint16_t v)
{
    for (int i = 0; i < 2; i++)
        f->bytes[offset + (f->little_endian ? i : 1 - i)] = uint8_t(v >> (8 * i));
}

inline void fixture_put_u8(fixture_t *f, size_t offset, uint8_t v)
{
    f->bytes[offset] = v;
}

inline void fixture_put_r32(fixture_t *f, size_t offset, float v)
{
    uint32_t bits;
    memcpy(&bits, &v, 4);
    fixture_put_u32(f, offset, bits);
}

// Copies text into a field of width bytes; the rest of the field is zero.
inline void fixture_put_text(fixture_t *f, size_t offset, const std::string &text, size_t width)
{
    memset(&f->bytes[offset], 0, width);
    memcpy(&f->bytes[offset], text.data(), text.size() < width ? text.size() : width);
}

// A zero-filled file of size bytes with the magic number of its byte order.
inline fixture_t fixture_empty(size_t size, bool little_endian)
{
    fixture_t f{std::vector<uint8_t>(size, 0), little_endian};
    memcpy(f.bytes.data(), little_endian ? "XPDS" : "SDPX", 4);
    return f;
}

// A file of size bytes, zero but for the magic number and one image element
// of width x height pixels in the given layout whose data follows the
// 2048-byte header.
inline fixture_t fixture_image(size_t size, bool little_endian, uint32_t width, uint32_t height, uint8_t descriptor,
                               uint8_t bit_depth, uint16_t packing)
{
    fixture_t f = fixture_empty(size, little_endian);
    fixture_put_u32(&f, 4, 2048);        // offset to image data
    fixture_put_u16(&f, 770, 1);         // one element
    fixture_put_u32(&f, 772, width);
    fixture_put_u32(&f, 776, height);
    fixture_put_u8(&f, 780 + 20, descriptor);
    fixture_put_u8(&f, 780 + 23, bit_depth);
    fixture_put_u16(&f, 780 + 24, packing);
    fixture_put_u32(&f, 780 + 28, 2048); // offset to data
    return f;
}

// An ordinary 10-bit RGB header of 4 x 2 pixels with one image element whose
// data follows the 2048-byte header, and no user data.
inline fixture_t fixture_typical(bool little_endian)
{
    const uint32_t width = 4, height = 2, image_bytes = width * height * 4;
    fixture_t f = fixture_empty(2048 + image_bytes, little_endian);
    fixture_put_u32(&f, 4, 2048);                       // offset to image data
    fixture_put_text(&f, 8, "V2.0", 8);
    fixture_put_u32(&f, 16, 2048 + image_bytes);        // total image file size
    fixture_put_u32(&f, 20, 1);                         // ditto key
    fixture_put_u32(&f, 24, 1664);                      // generic section length
    fixture_put_u32(&f, 28, 384);                       // industry specific length
    fixture_put_u32(&f, 32, 0);                         // user-defined length
    fixture_put_text(&f, 36, "frame.0001.dpx", 100);
    fixture_put_text(&f, 136, "2026:12:16:10:00:00Z", 24);
    fixture_put_text(&f, 160, "fixture", 100);
    fixture_put_u32(&f, 660, 0xFFFFFFFF);               // encryption key
    fixture_put_u16(&f, 768, 0);                        // orientation
    fixture_put_u16(&f, 770, 1);                        // one element
    fixture_put_u32(&f, 772, width);
    fixture_put_u32(&f, 776, height);
    fixture_put_u32(&f, 780 + 0, 0);                    // data sign
    fixture_put_u32(&f, 780 + 4, 0);
    fixture_put_r32(&f, 780 + 8, 0.0f);
    fixture_put_u32(&f, 780 + 12, 1023);
    fixture_put_r32(&f, 780 + 16, 2.047f);
    fixture_put_u8(&f, 780 + 20, 50);                   // R, G, B
    fixture_put_u8(&f, 780 + 21, 1);                    // printing density
    fixture_put_u8(&f, 780 + 22, 1);
    fixture_put_u8(&f, 780 + 23, 10);
    fixture_put_u16(&f, 780 + 24, 1);                   // filled, method A
    fixture_put_u16(&f, 780 + 26, 0);
    fixture_put_u32(&f, 780 + 28, 2048);                // offset to data
    fixture_put_u32(&f, 780 + 32, 0);
    fixture_put_u32(&f, 780 + 36, 0);
    fixture_put_r32(&f, 1940, 24.0f);                   // frame rate
    fixture_put_u32(&f, 1920, 0x01020304);              // time code
    return f;
}

// Frame i (0-99) of a clean sequence: the typical frame with time code
// 01:00:00:i at 24 frames per second and undefined frame position.
inline std::vector<uint8_t> fixture_timed(int i)
{
    fixture_t f = fixture_typical(false);
    fixture_put_u32(&f, 1920, 0x01000000u | uint32_t((i / 10) << 4 | (i % 10)));
    fixture_put_r32(&f, 1940, 24.0f);
    fixture_put_u32(&f, 1712, 0xFFFFFFFF);
    return f.bytes;
}
