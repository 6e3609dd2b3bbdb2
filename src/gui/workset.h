// workset.h - the files opened in the graphical inspector.
//
// Every dropped path becomes one work: the first 2080 bytes of its file (the
// header and the user identification), the decoded header, its thumbnail
// texture and the state of its inspector window. Neither the image data nor
// the user data is kept: the worker reads them from the file when a window
// needs them (work_jobs.h), so a work costs little whatever its file holds.
// Works form a list behind a workset_t head, are numbered from 1 in order of
// creation and live until workset_close().
//
// The console lines of the work set print paths in their printable form
// (dpx_path_printable), so that a file name cannot forge a line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_frame.h"
#include "dpx_header.h"

#define WORK_HEADER_BYTES    DPX_FRAME_HEADER_BYTES // the header and the user identification
#define WORK_USER_DATA_SHOWN 65536 // the most user data a window shows

struct worker_job_t;
struct work_edit_t;

// The user data that the "User defined data" section shows, read from the
// file while the section is open.
struct work_user_data_t {
    char    *dump;    // the bytes shown as the report dumps them (dumptxt), NUL-terminated; owned
    uint64_t shown;   // bytes dumped: the first of the user data, at most WORK_USER_DATA_SHOWN
    uint64_t in_file; // bytes of the declared user data that the file holds
    int      error;   // errno of a failed open or read, 0 when there was none
};

struct work_t {
    int32_t              index;             // 1, 2, 3 ...; places the inspector window
    uint32_t             thumbnail_texture; // OpenGL texture name, 0 while there is none
    bool                 thumbnail_update;  // a thumbnail is wanted and not yet asked for
    bool                 thumbnail_making;  // asked for and not yet made: the window says so
    bool                 open;              // the inspector window is shown
    char                 path[1024];        // as dropped; identity and window title
    uint8_t             *buffer;            // the first WORK_HEADER_BYTES of the file at most, owned
    size_t               length;            // number of file bytes in buffer
    uint64_t             file_size;         // the file's real byte size, 0 when not opened
    bool                 opened;            // the path names something (stat succeeded)
    bool                 regular;           // it is a regular file, and was opened (only those are read)
    DPX_HEADER           header;            // points into buffer; image_data is not used
    DPX_HEADER_READ_INFO read_info;
    bool                 header_valid;      // header was decoded; unusable otherwise
    bool                 user_data_wanted;  // set by the window in each frame: its user data section is open
    bool                 user_data_reading; // asked for and not yet read
    bool                 user_data_ready;   // user_data holds what was read
    work_user_data_t     user_data;
    bool                 profile_data_wanted;  // set by the window in each frame: its profile check judges user data
    bool                 profile_data_ready;   // profile_data holds what was read
    dpx_frame_t          profile_data;         // the file loaded again with the user data a profile judges
    worker_job_t        *thumbnail_job;     // the jobs under way, kept by work_jobs
    worker_job_t        *user_data_job;
    worker_job_t        *profile_data_job;
    work_edit_t         *edit;              // the inspector's staged edits, null before the first (work_edit.h)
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
// even opened (dpx_load_open_regular): a FIFO without a writer would block
// the program, and opening a device may act on it.
work_t    *workset_setup(workset_t *set, const char *path);
void       workset_iterator(workset_t *set, void (*visitor)(work_t *work, void *user), void *user);
void       workset_close(workset_t *set);

// Fills the record, loads the first WORK_HEADER_BYTES of a regular file and
// decodes the header (dpx_frame_load: a frame of fewer than 2048 bytes
// without film and television headers too). Without a decoded header,
// header is all zero.
void       work_init(work_t *work, const char *path);
// Releases the bytes and the user data read (not the record). The jobs must
// have been released (work_jobs_release), and the edits (work_edit_release).
void       work_fini(work_t *work);
