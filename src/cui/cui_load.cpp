// cui_load.cpp - loading one file for the header reader.
//
// The report and the check use only the 2048-byte header and the
// user-defined block behind it, so of a regular file only those bytes are
// read, and its size comes from the file system. Whatever is printed is the
// same as after a read of the whole file: the reader, the report and the
// check see the same bytes of the header and user data, and the same size.
// Anything else (a pipe, a device, a file whose size the file system does
// not give) is read whole, up to the limit.
//
// The buffer of a whole read is taken with malloc and only the bytes read
// are written, so the untouched rest of it costs address space, not memory.
#include "cui_load.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_io.h"

namespace {

#ifdef CUI_LOAD_WHOLE_FILE
const bool load_whole_file_always = true; // test build: the reference for the partial load
#else
const bool load_whole_file_always = false;
#endif

const size_t HEADER_SIZE      = 2048;
const size_t USER_HEADER_SIZE = 2080; // with the 32-byte user identification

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

// Reads the whole file, up to the limit, into a fresh buffer of the limit's
// size. Returns 1 when the buffer cannot be obtained.
int32_t load_whole(int fd, cui_load_t *load)
{
    load->buffer = static_cast<uint8_t *>(malloc(CUI_LOAD_LIMIT));
    if (load->buffer == nullptr)
        return 1;
    load->length    = load_read(fd, load->buffer, CUI_LOAD_LIMIT);
    load->file_size = load->length;
    return 0;
}

// Loads the header and the user-defined block of a file of size bytes (at
// most the limit) into a buffer of just that many bytes. The user
// identification comes with the first read, and the header is decoded once
// here to learn the declared length of the block. Returns 1 when no buffer
// can be obtained.
int32_t load_used(int fd, size_t size, cui_load_t *load)
{
    size_t want = size < USER_HEADER_SIZE ? size : USER_HEADER_SIZE;
    load->buffer = static_cast<uint8_t *>(malloc(want));
    if (load->buffer == nullptr)
        return 1;
    size_t got = load_read(fd, load->buffer, want);

    DPX_HEADER           header;
    DPX_HEADER_READ_INFO read_info;
    if (got == want && dpx_io_header_read(load->buffer, got, &header, &read_info) == 0 &&
        header.user_defined_data.data != nullptr) {
        uint64_t end = HEADER_SIZE + uint64_t(header.file_information.user_defined_header_length);
        if (end > size)
            end = size;
        if (end > got) {
            uint8_t *larger = static_cast<uint8_t *>(realloc(load->buffer, size_t(end)));
            if (larger == nullptr) {
                free(load->buffer);
                return 1;
            }
            load->buffer = larger;
            want         = size_t(end);
            got += load_read(fd, load->buffer + got, want - got);
        }
    }
    load->length = got;
    // A short read means the file ended early (it shrank since it was
    // measured): the bytes read are then all there is, as with a whole read.
    load->file_size = got < want ? got : size;
    return 0;
}

} // namespace

int32_t cui_load(const char *path, cui_load_t *load)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 1;
    // A regular file of size 0 may still hold bytes (files of /proc do), so
    // only a positive size is trusted.
    struct stat st;
    int32_t     result;
    if (!load_whole_file_always && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        result = load_used(fd, uint64_t(st.st_size) < CUI_LOAD_LIMIT ? size_t(st.st_size) : CUI_LOAD_LIMIT, load);
    else
        result = load_whole(fd, load);
    close(fd);
    return result;
}

void cui_load_release(cui_load_t *load)
{
    free(load->buffer);
    load->buffer = nullptr;
}
