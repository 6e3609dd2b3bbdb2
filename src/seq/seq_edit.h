// seq_edit.h - editing header fields over whole sequences.
//
// The paths are found and grouped into sequences as the checker groups them
// (seq_find, seq_group). Every frame is prepared first (dpx_edit_prepare):
// the values for every frame, and those a frame takes from its place in its
// sequence (time code, frame position, sequence length, its own name). What
// would change is printed grouped per sequence and field:
//   reel/scan_#######.dpx
//     creator: '' -> 'USA, Example Archive': 96 frames: 1-96
// Only when every frame can be edited (or the bad ones are skipped) is the
// journal sealed and applied (dpx_edit_apply); a dry run stops before it.
// Frames are prepared and written on request.jobs threads (dpx_batch.h);
// what is printed and journaled keeps the order of the frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dpx_batch.h"
#include "dpx_edit.h"

struct seq_edit_request_t {
    std::vector<dpx_edit_value_t> sets;              // --set, --set-from: the same for every frame
    std::string                   timecode_from;     // --timecode-from HH:MM:SS:FF, empty without
    float                         rate = 0;          // --rate, 0: each sequence's first frame's
    bool                          frame_position = false;  // --frame-position from-number
    bool                          sequence_length = false; // --sequence-length count
    bool                          image_filename = false;  // --image-filename from-name
    std::string                   manifest;          // --manifest FILE, empty without
    bool                          update_manifest = false;
    bool                          dry_run  = false;
    bool                          skip_bad = false;
    std::string                   journal;           // --journal FILE, empty: the default place
    int                           jobs = DPX_BATCH_JOBS_DEFAULT; // --jobs: threads reading and writing frames
};

// How far an edit has got, for a progress bar.
struct seq_edit_progress_t {
    uint64_t total     = 0; // frames of the sequences, known once they are grouped
    uint64_t validated = 0; // frames prepared: read, checked, their changes found
    uint64_t changing  = 0; // frames that change, known once every frame is validated
    uint64_t written   = 0; // frames written so far (or found already written)
};

// Watching and stopping an edit from another thread.
struct seq_edit_control_t {
    // Called on the edit's thread once the frames are grouped, after each
    // frame validated, once all are, and after each frame written.
    void (*progress)(void *context, const seq_edit_progress_t &progress) = nullptr;
    void *context = nullptr;
    // Once true, the edit stops validating (frames a thread has begun are
    // finished, no other is): nothing is written. It is not looked at once
    // writing has begun, so that every sequence is left in one state; the
    // writing then runs to its end.
    const std::atomic<bool> *stop = nullptr;
};

// Adds FIELD=VALUE to values after checking that the field exists, may be
// edited, takes the value, and is not given twice. False with the reason in
// *error ("creator: ...").
bool seq_edit_add_set(const std::string &name, const std::string &value, std::vector<dpx_edit_value_t> *values,
                      std::string *error);

// False with the reason in *error when a field of request.sets is also
// written by one of its sequence edits.
bool seq_edit_check_placed(const seq_edit_request_t &request, std::string *error);

// Runs the edit over paths (files, or directories searched for DPX files),
// printing what changes to out and the faults to err. Returns the exit
// status: 0 done (or nothing to change), 1 frames were left alone (skipped
// as bad, or found replaced or changed when written), 2 nothing was written
// because a frame cannot be edited, a value is refused, the journal cannot
// be written or control's stop was set. control may be null.
int seq_edit_run(const seq_edit_request_t &request, const std::vector<std::string> &paths, FILE *out, FILE *err,
                 const seq_edit_control_t *control = nullptr);

// dpxquoedit --undo (DPX_EDIT_BACK) and --resume (DPX_EDIT_FORWARD): applies
// the journal and reports. Returns 0, 1 when frames were left alone (listed
// on err), 2 when the journal cannot be used.
int seq_edit_journal(const std::string &journal, dpx_edit_way_t way, FILE *out, FILE *err,
                     int jobs = DPX_BATCH_JOBS_DEFAULT);
