// dpx_frame.h - one DPX frame loaded from a file for a reader: the header
// decoded, the bytes that were read, where the user-defined data lies, and
// which file it was.
//
// Every reader of single frames (the inspector's works, the filmstrip,
// Compare, the inspector's profile check) loads through here, so that they
// all take the same bytes for a header: a frame of fewer than 2048 bytes
// without film and television headers (as FFmpeg writes small frames) is a
// frame, as dpxquoseq judges it (dpx_extent_header_read). Only a regular
// file is ever opened (dpx_load_open_regular_at): a FIFO without a writer
// would block the reader, and opening a device may act on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_header.h"

#define DPX_FRAME_HEADER_BYTES 2080 // the header and the 32-byte user identification

// How much of the file the caller needs.
enum dpx_frame_need_t : uint8_t {
    DPX_FRAME_HEADER,    // the header and the user identification: DPX_FRAME_HEADER_BYTES at most
    DPX_FRAME_USER_DATA, // and the user-defined block behind the header, up to the bound
    DPX_FRAME_WHOLE,     // the whole file, up to the bound
};

// Which file was read, as it was when it was opened.
struct dpx_frame_identity_t {
    uint64_t device;
    uint64_t inode;
    uint64_t size;       // its byte size; of a file whose size the file system gives as 0, the bytes read
    int64_t  mtime_sec;  // the modification time
    int64_t  mtime_nsec;
};

struct dpx_frame_t {
    uint8_t             *buffer;     // the bytes read from the first of the file, owned; room for 2048 at least
    size_t               length;     // file bytes in buffer
    DPX_HEADER           header;     // points into buffer; all zero when not decoded
    DPX_HEADER_READ_INFO read_info;  // {0, 0} when not decoded
    bool                 valid;      // the header was decoded
    uint64_t             user_offset;   // where the user-defined block starts: 2048
    uint64_t             user_declared; // its bytes as the header declares them (user identification
                                        // included), 0 without a decoded header or when none or undefined
    uint64_t             user_in_file;  // of those, bytes that the file holds
    uint64_t             user_loaded;   // of those, bytes in buffer
    dpx_frame_identity_t identity;      // valid when regular
    bool                 found;      // the name is there (its stat succeeded)
    bool                 regular;    // it is a regular file and was opened; nothing else is read
    bool                 replaced;   // it was a regular file, but another file took its place while it was opened
    int                  error;      // errno of the stat, open or read that failed; 0 when none did
};

// Loads what need asks of the file name in the directory open as dir_fd
// (AT_FDCWD: the working directory, or name is a path). bound is the most
// bytes loaded of the user-defined block (DPX_FRAME_USER_DATA) or of the
// whole file (DPX_FRAME_WHOLE); it is not used with DPX_FRAME_HEADER. A
// regular file whose size the file system gives as 0 (files of /proc) is
// read up to the same bounds. Always fills frame, which the caller releases
// with dpx_frame_release(); says in it what went wrong. Returns frame->valid.
bool dpx_frame_load_at(int dir_fd, const char *name, dpx_frame_need_t need, uint64_t bound, dpx_frame_t *frame);

// The same for a path.
bool dpx_frame_load(const char *path, dpx_frame_need_t need, uint64_t bound, dpx_frame_t *frame);

// Releases the bytes; the frame is then empty, its header not valid.
void dpx_frame_release(dpx_frame_t *frame);
