// dpx_load.cpp - loading the bytes of one file that the header reader, the
// report and the rules use.
//
// Whatever is printed of a regular file is the same as after a read of the
// whole file: the reader, the report and the rules see the same bytes of the
// header and user data, and the same size.
#include "dpx_load.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_io.h"

namespace {

const size_t USER_HEADER_SIZE = DPX_HEADER_SIZE + DPX_USER_ID_SIZE;
const size_t FIRST_BLOCK      = 65536; // the first block of a read whole; each next one doubles the buffer

// Reads up to size bytes from where fd stands (a pipe has no offsets); stops
// early at the end of the file or on an error, whose errno goes to
// load->error. Returns the number of bytes read.
size_t load_read(int fd, uint8_t *dst, size_t size, dpx_load_t *load)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, dst + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            load->error = errno;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

// Reads the file whole, up to the limit. The buffer grows as bytes arrive, so
// a small file through a pipe needs little memory.
int32_t load_stream(int fd, dpx_load_t *load)
{
    size_t capacity = 0;
    while (load->length < DPX_LOAD_LIMIT) {
        if (load->length == capacity) {
            size_t larger = capacity == 0 ? FIRST_BLOCK : capacity * 2;
            if (larger > DPX_LOAD_LIMIT)
                larger = DPX_LOAD_LIMIT;
            uint8_t *grown = static_cast<uint8_t *>(realloc(load->buffer, larger));
            if (grown == nullptr) {
                dpx_load_release(load);
                load->error = ENOMEM;
                return 1;
            }
            load->buffer = grown;
            capacity     = larger;
        }
        size_t got = load_read(fd, load->buffer + load->length, capacity - load->length, load);
        load->length += got;
        if (load->length < capacity) // the end of the file, or an error
            break;
    }
    load->file_size = load->length;
    return 0;
}

// Loads the header and the user-defined block of a regular file of size
// bytes into a buffer of just that many bytes. The user identification comes
// with the first read, and the header is decoded once here to learn the
// declared length of the block, which is read up to the limit.
int32_t load_used(int fd, uint64_t size, dpx_load_t *load)
{
    size_t want  = size < USER_HEADER_SIZE ? size_t(size) : USER_HEADER_SIZE;
    load->buffer = static_cast<uint8_t *>(malloc(want));
    if (load->buffer == nullptr) {
        load->error = ENOMEM;
        return 1;
    }
    size_t got = dpx_load_read_at(fd, 0, load->buffer, want, &load->error);

    DPX_HEADER           header;
    DPX_HEADER_READ_INFO read_info;
    if (got == want && dpx_io_header_read(load->buffer, got, &header, &read_info) == 0 &&
        header.user_defined_data.data != nullptr) {
        uint64_t end = DPX_HEADER_SIZE + uint64_t(header.file_information.user_defined_header_length);
        if (end > size)
            end = size;
        if (end > DPX_LOAD_LIMIT)
            end = DPX_LOAD_LIMIT;
        if (end > got) {
            uint8_t *larger = static_cast<uint8_t *>(realloc(load->buffer, size_t(end)));
            if (larger == nullptr) {
                dpx_load_release(load);
                load->error = ENOMEM;
                return 1;
            }
            load->buffer = larger;
            want         = size_t(end);
            got += dpx_load_read_at(fd, got, load->buffer + got, want - got, &load->error);
        }
    }
    load->length = got;
    // A short read means the file ended early (it shrank since it was
    // measured) or could not be read further: the bytes read are then all
    // there is, as with a whole read.
    load->file_size = got < want ? got : size;
    return 0;
}

} // namespace

size_t dpx_load_read_at(int fd, uint64_t offset, uint8_t *dst, size_t size, int *error)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd, dst + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && error != nullptr)
            *error = errno;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

int32_t dpx_load_fd(int fd, dpx_load_t *load)
{
    *load = dpx_load_t{nullptr, 0, 0, false, 0};
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        load->regular = true;
        // A regular file of size 0 may still hold bytes (files of /proc
        // do), so only a positive size is trusted.
        if (st.st_size > 0)
            return load_used(fd, uint64_t(st.st_size), load);
    }
    return load_stream(fd, load);
}

int dpx_load_open_regular(const char *path, struct stat *st, int *error)
{
    return dpx_load_open_regular_at(AT_FDCWD, path, st, error);
}

int dpx_load_open_regular_at(int dir_fd, const char *name, struct stat *st, int *error)
{
    return dpx_load_open_regular_flags_at(dir_fd, name, O_RDONLY, st, error);
}

int dpx_load_open_regular_flags_at(int dir_fd, const char *name, int flags, struct stat *st, int *error)
{
    *error = 0;
    if (fstatat(dir_fd, name, st, 0) != 0) {
        *error = errno;
        return -1;
    }
    if (!S_ISREG(st->st_mode))
        return -1;
    const int fd = openat(dir_fd, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != st->st_dev || opened.st_ino != st->st_ino) {
        close(fd);
        return -1;
    }
    *st = opened; // the size as it is now
    return fd;
}

int32_t dpx_load_path(const char *path, dpx_load_t *load)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        *load = dpx_load_t{nullptr, 0, 0, false, errno};
        return 1;
    }
    int32_t result = dpx_load_fd(fd, load);
    close(fd);
    return result;
}

void dpx_load_release(dpx_load_t *load)
{
    free(load->buffer);
    load->buffer = nullptr;
    load->length = 0;
}

namespace {

// "16 MiB", "1 GiB": a limit as the messages give it.
std::string load_size_text(size_t bytes)
{
    char text[64];
    if (bytes >= (size_t(1) << 30) && bytes % (size_t(1) << 30) == 0)
        snprintf(text, sizeof(text), "%zu GiB", bytes >> 30);
    else if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
        snprintf(text, sizeof(text), "%zu MiB", bytes >> 20);
    else
        snprintf(text, sizeof(text), "%zu bytes", bytes);
    return text;
}

} // namespace

bool dpx_load_text(const char *path, size_t limit, std::string *text, std::string *reason)
{
    text->clear();
    struct stat st;
    if (stat(path, &st) != 0) {
        *reason = strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *reason = strerror(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *reason = "not a regular file or a FIFO";
        return false;
    }
    const std::string too_large = "larger than " + load_size_text(limit);
    if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
        *reason = too_large;
        return false;
    }
    // A regular file is opened without blocking in case it has become a
    // FIFO meanwhile; fstat() then tells.
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | (S_ISFIFO(st.st_mode) ? 0 : O_NONBLOCK));
    if (fd < 0) {
        *reason = strerror(errno);
        return false;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
        (opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
        *reason = "replaced while being opened";
        close(fd);
        return false;
    }
    if (S_ISREG(opened.st_mode))
        text->reserve(size_t(opened.st_size));
    char block[65536];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *reason = strerror(errno);
            break;
        }
        if (got == 0) {
            close(fd);
            return true;
        }
        if (text->size() + size_t(got) > limit) {
            *reason = too_large;
            break;
        }
        text->append(block, size_t(got));
    }
    close(fd);
    text->clear();
    return false;
}
