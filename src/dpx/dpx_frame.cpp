// dpx_frame.cpp - one DPX frame loaded from a file for a reader.
#include "dpx_frame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dpx_extent.h"
#include "dpx_load.h"

namespace {

// Makes the buffer hold size bytes, and room for a whole header besides
// (dpx_extent_header_read fills a short one up to 2048). Keeps the bytes it
// holds; false when no memory can be had.
bool frame_reserve(dpx_frame_t *frame, uint64_t size)
{
    const uint64_t room = size < DPX_HEADER_SIZE ? DPX_HEADER_SIZE : size;
    if (room > SIZE_MAX)
        return false;
    uint8_t *larger = static_cast<uint8_t *>(realloc(frame->buffer, size_t(room)));
    if (larger == nullptr)
        return false;
    frame->buffer = larger;
    return true;
}

// Reads the file from the end of what the buffer holds up to end bytes.
bool frame_read_to(int fd, uint64_t end, dpx_frame_t *frame)
{
    if (end <= frame->length)
        return true;
    if (!frame_reserve(frame, end)) {
        frame->error = ENOMEM;
        return false;
    }
    frame->length += dpx_load_read_at(fd, frame->length, frame->buffer + frame->length, size_t(end - frame->length),
                                      &frame->error);
    return true;
}

// Decodes the header of the bytes read; an empty header when it cannot.
void frame_decode(dpx_frame_t *frame)
{
    frame->valid = frame->length > 0 && dpx_extent_header_read(frame->buffer, frame->length, frame->identity.size,
                                                                &frame->header, &frame->read_info) == 0;
    if (!frame->valid) {
        // A rejected header is left half written by the reader.
        memset(&frame->header, 0, sizeof(frame->header));
        memset(&frame->read_info, 0, sizeof(frame->read_info));
    }
}

uint64_t frame_min(uint64_t a, uint64_t b)
{
    return a < b ? a : b;
}

} // namespace

bool dpx_frame_load_at(int dir_fd, const char *name, dpx_frame_need_t need, uint64_t bound, dpx_frame_t *frame)
{
    memset(frame, 0, sizeof(*frame));
    frame->user_offset = DPX_HEADER_SIZE;
    struct stat st;
    const int fd = dpx_load_open_regular_at(dir_fd, name, &st, &frame->error);
    frame->found = fd >= 0 || frame->error == 0; // error 0: there, but not a regular file
    if (fd < 0) {
        frame->replaced = frame->error == 0 && S_ISREG(st.st_mode);
        return false;
    }
    frame->regular = true;
    frame->identity = dpx_frame_identity_t{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                                           int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};

    // A size of 0 is not trusted (files of /proc hold bytes all the same):
    // such a file is read as far as its header.
    const uint64_t size = frame->identity.size;
    uint64_t       first = DPX_FRAME_HEADER_BYTES;
    if (size > 0)
        first = need == DPX_FRAME_WHOLE ? frame_min(size, bound) : frame_min(size, first);
    const bool read = frame_read_to(fd, first, frame);
    if (size == 0)
        frame->identity.size = frame->length;
    if (read)
        frame_decode(frame);

    const uint32_t declared = frame->header.file_information.user_defined_header_length;
    if (frame->valid && declared != 0 && declared != DPX_UNDEFINED_U32) {
        frame->user_declared = declared;
        const uint64_t in_file = frame->identity.size > DPX_HEADER_SIZE ? frame->identity.size - DPX_HEADER_SIZE : 0;
        frame->user_in_file = frame_min(declared, in_file);
        // The user data is read up to its bound; the header is decoded
        // again, since its pointers pointed into the buffer as it was.
        if (need == DPX_FRAME_USER_DATA && size > 0 &&
            frame_read_to(fd, DPX_HEADER_SIZE + frame_min(frame->user_in_file, bound), frame))
            frame_decode(frame);
        if (frame->length > DPX_HEADER_SIZE)
            frame->user_loaded = frame_min(frame->length - DPX_HEADER_SIZE, frame->user_in_file);
    }
    close(fd);
    return frame->valid;
}

bool dpx_frame_load(const char *path, dpx_frame_need_t need, uint64_t bound, dpx_frame_t *frame)
{
    return dpx_frame_load_at(AT_FDCWD, path, need, bound, frame);
}

void dpx_frame_release(dpx_frame_t *frame)
{
    free(frame->buffer);
    frame->buffer = nullptr;
    frame->length = 0;
    memset(&frame->header, 0, sizeof(frame->header));
    memset(&frame->read_info, 0, sizeof(frame->read_info));
    frame->valid = false;
    frame->user_loaded = 0;
}
