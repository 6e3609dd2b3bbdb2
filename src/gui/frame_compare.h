// frame_compare.h - two frames of a sequence side by side: the header
// fields whose values differ, as the inspector window shows them.
//
// The two headers are read as one job of the program's worker (worker.h);
// the drawing thread asks for a pair and picks up the result in a later
// frame, never waiting. A newer request supersedes the one before: a read
// still queued is dropped, one running is asked to stop and its result is
// dropped, so that only the pair asked for last is ever shown. The
// comparison itself runs on the decoded headers. Fields that differ from
// frame to frame by nature (the time code, the frame position, the file
// names and the dates) are told apart, so that a window can say when
// nothing else differs.
#pragma once

#include <string>
#include <vector>

#include "dpx_frame.h"
#include "dpx_header.h"
#include "worker.h"

struct frame_compare_side_t {
    std::string path;
    dpx_frame_t frame;  // the frame as loaded: the bytes the header points into
    DPX_HEADER  header; // the frame's header, all zero when it was not decoded
    bool        valid;  // the header was decoded
};

struct frame_compare_row_t {
    std::string label; // "Image element 1: Bit depth" for the element fields, else the window's label
    std::string a, b;  // the values as shown
    bool        counts_frames;
};

// One Compare section: the read under way and the pair last read. Starts
// as constructed; owned by the drawing thread.
struct frame_compare_t {
    worker_job_t                    *job = nullptr; // the read asked for last, until its result is taken
    bool                             ready = false; // side holds the result of the read asked for last
    frame_compare_side_t             side[2] = {};  // A and B as read, once ready
    std::vector<frame_compare_row_t> rows;          // made from side when ready and both are valid
    bool                             only_counting = false; // what frame_compare_rows returned for rows
};

// Asks worker to read the headers of the frames at path_a and path_b,
// superseding a read asked for before (see above). Until its result is
// taken, compare is not ready. Returns false when out of memory (nothing is
// asked for; compare is not ready).
bool frame_compare_request(worker_t *worker, frame_compare_t *compare, const std::string &path_a,
                           const std::string &path_b);

// Called on the drawing thread: takes the result of the read once the worker
// is done with it, without waiting, and makes the rows when both headers
// were decoded. Returns true when it took one (compare has just become
// ready).
bool frame_compare_step(worker_t *worker, frame_compare_t *compare);

// Fills rows with every field whose shown value differs. Returns true when
// all of them count frames (or none differ).
bool frame_compare_rows(const DPX_HEADER *a, const DPX_HEADER *b, std::vector<frame_compare_row_t> *rows);

// Releases the read under way and the frames read: compare is as new.
// Before worker_close.
void frame_compare_clear(worker_t *worker, frame_compare_t *compare);
