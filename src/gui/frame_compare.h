// frame_compare.h - two frames of a sequence side by side: the header
// fields whose values differ, as the inspector window shows them.
//
// The two headers are read on a worker thread (the drawing thread never
// reads a frame); the comparison itself runs on the decoded headers. Fields
// that differ from frame to frame by nature (the time code, the frame
// position, the file names and the dates) are told apart, so that a window
// can say when nothing else differs.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dpx_frame.h"
#include "dpx_header.h"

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

struct frame_compare_t {
    std::thread          worker;
    std::atomic<bool>    ready{false};
    frame_compare_side_t side[2];
    // Made by frame_compare_rows once ready.
    std::vector<frame_compare_row_t> rows;
};

// Starts reading the headers of the frames at path_a and path_b; wake (may
// be null) is called when both are in.
frame_compare_t *frame_compare_start(const std::string &path_a, const std::string &path_b, void (*wake)());

// True once both headers have been read (or found unreadable).
bool frame_compare_ready(const frame_compare_t *compare);

// Fills rows with every field whose shown value differs. Returns true when
// all of them count frames (or none differ).
bool frame_compare_rows(const DPX_HEADER *a, const DPX_HEADER *b, std::vector<frame_compare_row_t> *rows);

// Waits for the worker and frees everything.
void frame_compare_free(frame_compare_t *compare);
