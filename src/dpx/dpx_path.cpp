// dpx_path.cpp - paths as the programs print them.
#include "dpx_path.h"

// Bytes 0x80 and above pass unchanged because c is unsigned, so UTF-8 sequences survive; only C0
// controls and DEL become '?'.
char *dpx_path_printable(const char *path, char *buffer, size_t size)
{
    if (size == 0)
        return buffer;
    size_t i = 0;
    for (; path[i] != '\0' && i + 1 < size; i++) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        buffer[i] = (c < 0x20 || c == 0x7F) ? '?' : path[i];
    }
    buffer[i] = '\0';
    return buffer;
}
