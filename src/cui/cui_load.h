// cui_load.h - loading the bytes of one file for the header reader.
#pragma once

#include <cstddef>
#include <cstdint>

// The most that is loaded of one file, and the largest size that is shown.
#define CUI_LOAD_LIMIT ((size_t)536870912)

struct cui_load_t {
    uint8_t *buffer;    // the loaded bytes, from the first byte of the file
    size_t   length;    // number of bytes held in buffer
    size_t   file_size; // the file's byte size, cut at CUI_LOAD_LIMIT
};

// Opens path and loads what the header reader, the report and the check use:
// of a regular file the header and the user-defined block behind it, of
// anything else all there is. Returns 0 on success (even when nothing could
// be read) and 1 when the file cannot be opened or no buffer can be obtained.
int32_t cui_load(const char *path, cui_load_t *load);

// Releases the buffer of a successful cui_load().
void cui_load_release(cui_load_t *load);
