// workset.h - the files opened in the graphical inspector.
//
// Every dropped path becomes one work: its header and user-defined block, the
// decoded header, its thumbnail texture and the state of its inspector
// window. The image data is not kept: the thumbnail is made from the file.
// Works form a list behind a workset_t head, are numbered from 1 in order of
// creation and live until workset_close().
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_header.h"

struct work_t {
    int32_t              index;             // 1, 2, 3 ...; places the inspector window
    uint32_t             thumbnail_texture; // OpenGL texture name, 0 while there is none
    bool                 thumbnail_update;  // make the thumbnail at the next draw
    bool                 open;              // the inspector window is shown
    char                 path[1024];        // as dropped; identity and window title
    uint8_t             *buffer;            // the header and user-defined block, owned by the work
    size_t               length;            // number of bytes in buffer
    uint64_t             file_size;         // the file's real byte size, 0 when not opened
    bool                 opened;            // the path could be opened
    bool                 regular;           // it is a regular file (only those are read)
    DPX_HEADER           header;            // points into buffer; image_data is not used
    DPX_HEADER_READ_INFO read_info;
    bool                 header_valid;      // header was decoded; unusable otherwise
    work_t              *next;
};

struct workset_t {
    int32_t index; // always 0
    work_t *next;  // first work, null while empty
};

// Returns a new, empty set, or null when out of memory.
workset_t *workset_open();
// Returns the work of path, creating and loading it on first sight, or null
// when path does not fit work_t::path or no record can be allocated (a
// message goes to standard error). A file that cannot be opened or read still
// becomes a work, with no bytes and header_valid false; so does anything
// that is not a regular file (a FIFO, a device, a directory), which is never
// read: a FIFO without a writer would block the program.
work_t    *workset_setup(workset_t *set, const char *path);
void       workset_iterator(workset_t *set, void (*visitor)(work_t *work, void *user), void *user);
void       workset_close(workset_t *set);

// Fills the record, loads the header and user-defined block of a regular
// file and decodes the header. Without a decoded header, header is all zero.
void       work_init(work_t *work, const char *path);
// Releases the bytes (not the record).
void       work_fini(work_t *work);
