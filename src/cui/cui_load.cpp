// cui_load.cpp - loading one file into a fresh 512 MiB buffer.
//
// The buffer is taken with malloc and only the bytes read are written, so
// the untouched rest of it costs address space, not memory.
#include "cui_load.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads up to size bytes; stops early at the end of the file or on an error.
// Returns the number of bytes read.
size_t load_read(int fd, uint8_t *dst, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, dst + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

} // namespace

int32_t cui_load(const char *path, cui_load_t *load)
{
    load->buffer = static_cast<uint8_t *>(malloc(CUI_LOAD_LIMIT));
    if (load->buffer == nullptr)
        return 1;
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        free(load->buffer);
        return 1;
    }
    load->length    = load_read(fd, load->buffer, CUI_LOAD_LIMIT);
    load->file_size = load->length;
    close(fd);
    return 0;
}

void cui_load_release(cui_load_t *load)
{
    free(load->buffer);
    load->buffer = nullptr;
}
