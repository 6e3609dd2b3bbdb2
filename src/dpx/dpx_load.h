// dpx_load.h - loading the bytes of one file that the header reader, the
// report and the rules use.
//
// Of a regular file only the 2048-byte header and the user-defined block
// behind it are read, and its size comes from the file system. Anything else
// (a pipe, a device, a file whose size the file system does not give) is read
// whole, in growing blocks, up to DPX_LOAD_LIMIT bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>

// The most that is read of a file that is not regular, and of a user-defined
// block.
#define DPX_LOAD_LIMIT ((size_t)536870912)

struct dpx_load_t {
    uint8_t *buffer;    // the loaded bytes, from the first byte of the file
    size_t   length;    // number of bytes held in buffer
    uint64_t file_size; // the file's byte size: of a regular file its real size
    bool     regular;   // the file is a regular file
    int      error;     // errno of a failed open or read, 0 when there was none
};

// Opens path for reading, loads it as dpx_load_fd() does and closes it.
// Returns 1 when the file cannot be opened (error says why), else as
// dpx_load_fd().
int32_t dpx_load_path(const char *path, dpx_load_t *load);

// Loads from fd, an open file positioned at its start; fd stays open. Returns
// 0 when a buffer holds what could be read, even when a read failed (error
// says why) or nothing could be read, and 1 when no buffer could be obtained
// (error is ENOMEM). After 0 the caller releases the load.
int32_t dpx_load_fd(int fd, dpx_load_t *load);

// Reads up to size bytes at offset of a regular file, with as many reads as
// it takes; stops early at the end of the file or on an error, whose errno
// goes to *error when error is not null. Returns the number of bytes read.
size_t dpx_load_read_at(int fd, uint64_t offset, uint8_t *dst, size_t size, int *error);

// Opens path for reading only when it names a regular file, after following
// links: stat() first, so that a FIFO, a device or a directory is never
// opened; then open() (without blocking, in case the path has become a FIFO
// meanwhile); then fstat() confirms that the descriptor is the regular file
// that was looked at (same device and inode). Returns the descriptor, which
// the caller closes, with *st describing the file; or -1 with *error set to
// the errno of the call that failed, or to 0 when the path exists but is not
// a regular file (or another file took its place). *st is then as stat()
// left it.
int dpx_load_open_regular(const char *path, struct stat *st, int *error);

// As dpx_load_open_regular(), for name in the directory open as dir_fd
// (AT_FDCWD: the working directory): fstatat(), openat(), fstat(). After -1
// with *error 0, S_ISREG(st->st_mode) tells a file that is not regular (false)
// from one that another file replaced (true).
int dpx_load_open_regular_at(int dir_fd, const char *name, struct stat *st, int *error);

// As dpx_load_open_regular_at(), opening with flags (O_RDONLY, O_RDWR; the
// others are added) instead of O_RDONLY: a file that is to be written is
// then checked for writing by the open itself.
int dpx_load_open_regular_flags_at(int dir_fd, const char *name, int flags, struct stat *st, int *error);

// Releases the buffer of a successful load.
void dpx_load_release(dpx_load_t *load);

// Reads the whole of a small file that a program is given to read (a
// manifest, a profile) into *text. Only a regular file or a FIFO is read:
// stat() first, so that a device or a directory is never opened; a FIFO is
// opened blocking, so that its writer may come later (a pipe of the shell's
// "<(...)"). Nothing is read of a regular file larger than limit bytes, and
// a FIFO that carries more is read no further. Returns true, or false with
// *reason saying why in a few words ("No such file or directory", "not a
// regular file or a FIFO", "larger than 16 MiB").
bool dpx_load_text(const char *path, size_t limit, std::string *text, std::string *reason);
