// dpx_edit.h - editing header fields in place: only the bytes asked for.
//
// An edit goes in two steps. Preparing a frame opens it (regular files
// only), reads its header, encodes every value in the file's byte order and
// finds the byte runs that change; nothing is written. Applying a sealed
// journal (dpx_journal.h) writes those runs with positioned writes, after
// checking that the file is still the one prepared (device, inode, size) and
// that each run still holds what the journal expects; the file is never
// truncated, re-created or renamed, and no byte outside the header the file
// really has (dpx_extent_header_end) is ever written. Afterwards the changed
// files are flushed to disk and the journal is marked. Undoing is applying
// the same journal back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dpx_field.h"

// A value for one field of one frame.
struct dpx_edit_value_t {
    dpx_field_ref_t ref;
    std::string     text; // as dpx_field_encode() takes it
};

// One run of bytes that changes.
struct dpx_edit_range_t {
    uint32_t             offset;    // in the file
    std::vector<uint8_t> old_bytes; // what the file holds
    std::vector<uint8_t> new_bytes; // what the edit writes, as many
};

// A field whose value changes, for the report.
struct dpx_edit_change_t {
    size_t      value;    // index of the value handed to dpx_edit_prepare()
    std::string old_text; // as dpx_field_text() gives it
    std::string new_text;
};

// What identifies the file prepared.
struct dpx_edit_identity_t {
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    int64_t  mtime_seconds;
    int64_t  mtime_nanoseconds;
};

struct dpx_edit_frame_t {
    std::string                    path;     // absolute
    dpx_edit_identity_t            identity; // as prepared
    std::vector<dpx_edit_range_t>  ranges;   // in offset order, none when nothing changes
    std::vector<dpx_edit_change_t> changes;  // in the order of the values
    std::string                    error;    // why the frame cannot be edited, empty when it can
};

// Prepares the frame at path for the values. Returns true when it can be
// edited (frame->ranges may still be empty: every field already holds its
// value), false with the reason in frame->error: it cannot be opened, is not
// a regular file, its header cannot be read or is cut short, it is marked
// read-only (no write permission bit) or cannot be opened for writing, a
// field lies beyond the header it has, a value cannot be encoded.
bool dpx_edit_prepare(const char *path, const dpx_edit_value_t *values, size_t count, dpx_edit_frame_t *frame);

enum dpx_edit_way_t : uint8_t {
    DPX_EDIT_FORWARD = 0, // old bytes to new: the edit, or its resumption
    DPX_EDIT_BACK,        // new bytes to old: the undo
};

struct dpx_edit_outcome_t {
    bool                     started = false; // the journal was sealed: the edit may have written frames
    uint64_t                 frames  = 0; // in the journal
    uint64_t                 written = 0; // frames written now
    uint64_t                 already = 0; // frames that held the wanted bytes already
    std::vector<std::string> left;        // frames left alone: "PATH: reason"
};

// Applies the journal at path the given way: a frame whose ranges each hold
// either side is brought wholly to the wanted side; a frame replaced (other
// device, inode or size) or whose bytes are neither is left alone and
// listed. A journal never sealed is left as it is (no frame was written:
// outcome->started is false). Then every changed file system is flushed to disk and the journal
// is marked "complete" (forward) or "undone" (back). The frames are written
// by jobs threads (dpx_batch.h), in no set order; done, when not null, is
// called on the calling thread after each frame with the count so far, and
// outcome->left lists the frames in the journal's order. Returns true, or
// false with the reason in *error when the journal cannot be used or the
// flush failed (the journal is then not marked).
bool dpx_edit_apply(const std::string &path, dpx_edit_way_t way, dpx_edit_outcome_t *outcome, std::string *error,
                    void (*done)(void *context, uint64_t frames) = nullptr, void *context = nullptr,
                    int jobs = 1);
