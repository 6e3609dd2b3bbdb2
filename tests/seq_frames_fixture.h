// seq_frames_fixture.h - small sequences of frames written to disk for the
// tests of the sequence engine: eight typical frames with time codes, into
// which a test plants one fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dpx_fixture.h"

inline const uint32_t UNDEFINED = 0xFFFFFFFF;

// A BCD time code; drop sets the drop-frame flag.
inline uint32_t tc(int h, int m, int s, int f, bool drop = false)
{
    auto bcd = [](int v) { return uint32_t((v / 10) << 4 | (v % 10)); };
    return bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | bcd(f) | (drop ? 0x40u : 0u);
}

// The time code of frame index i from 01:00:00:00 at 24 frames per second.
inline uint32_t tc24(int i)
{
    return tc(1, i / (24 * 60), i / 24 % 60, i % 24);
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    if (std::filesystem::path(path).has_parent_path())
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A frame: the typical 4 x 2 RGB 10-bit header (2080 bytes with its image),
// a time code and 24 frames per second in the television header.
inline fixture_t frame(uint32_t timecode)
{
    fixture_t f = fixture_typical(false);
    fixture_put_u32(&f, 1920, timecode);
    fixture_put_r32(&f, 1940, 24.0f);
    fixture_put_u32(&f, 1712, UNDEFINED); // frame position
    return f;
}

// Writes frames 1 to 8 of dir/f####.dpx; edit may change frame i (1..8)
// before it is written and returns false to leave it out.
template <typename Edit>
inline void sequence(const std::string &dir, Edit edit)
{
    for (int i = 1; i <= 8; i++) {
        fixture_t f = frame(tc24(i - 1));
        char      name[32];
        snprintf(name, sizeof(name), "/f%04d.dpx", i);
        if (edit(i, &f))
            write_file(dir + name, f.bytes);
    }
}

inline void clean(const std::string &dir)
{
    sequence(dir, [](int, fixture_t *) { return true; });
}

// The bytes of the file at path; none when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

