// dpx_path.h - paths as the programs print them.
#pragma once

#include <cstddef>

// Copies path into buffer with every control byte (0x01 to 0x1F and 0x7F)
// shown as '?', as a terminal listing does, so that a file name cannot add
// lines or escape sequences to what is printed. All other bytes stay, so
// UTF-8 names stay readable. A path longer than size - 1 bytes is cut; the
// buffer always ends with a NUL. Returns buffer.
char *dpx_path_printable(const char *path, char *buffer, size_t size);
