// work_sequence_edit.h - the folder window's "Edit sequence...": header
// fields written over every frame of one sequence, on the worker.
//
// The form holds what dpxquoedit's options hold for one sequence: the
// sequence-aware edits (time code from a start, frame position from the
// number, sequence length, image file name from the name) and any number of
// FIELD=VALUE sets, the fields named as the catalogue names its editable
// ones. "Preview" runs the edit engine (seq_edit_run) as a dry run over the
// sequence's frames on the worker and keeps the lines it prints; "Edit" runs
// the same form for real, with a journal in the default place, counting the
// frames validated and written for a progress bar. Its report goes to the
// console, as the inspector's Save does. What the engine says of faults is
// kept apart, without the program's name. Nothing here draws.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seq_edit.h"
#include "seq_analyse.h"
#include "worker.h"

// One FIELD=VALUE row of the form.
struct work_sequence_edit_set_t {
    int  field      = 0;  // index in work_sequence_edit_fields()
    char value[256] = ""; // as dpxquoedit --set takes it
};

// The form, as the window's inputs hold it.
struct work_sequence_edit_form_t {
    bool                                  timecode          = false; // --timecode-from
    char                                  timecode_from[32] = "";    // HH:MM:SS:FF, HH:MM:SS;FF for drop-frame
    char                                  rate[16]          = "";    // --rate; empty: each sequence's first frame's
    bool                                  frame_position    = false; // --frame-position from-number
    bool                                  sequence_length   = false; // --sequence-length count
    bool                                  image_filename    = false; // --image-filename from-name
    std::vector<work_sequence_edit_set_t> sets;
};

struct work_sequence_edit_job_t;

struct work_sequence_edit_t {
    std::string                pattern; // the sequence, printable, for the form's title line
    std::vector<std::string>   paths;   // its frames
    work_sequence_edit_form_t  form;    // kept by the window
    work_sequence_edit_form_t  previewed;    // the form of the last preview that found frames to write
    bool                       can_edit = false; // previewed holds such a form
    bool                       editing  = false; // the job under way (or last taken) is the edit, not a preview
    std::vector<std::string>   lines;   // what the last preview or edit printed
    std::vector<std::string>   errors;  // why the form or the engine refused, or frames left alone
    std::string                journal; // of the last edit that wrote, empty before one
    work_sequence_edit_job_t  *job = nullptr; // the preview or edit under way
};

// The names of the fields the form may set: every editable field of the
// catalogue, an image element's for each of the eight elements.
const std::vector<std::string> &work_sequence_edit_fields();

// The form of sequence i of a finished folder run, with its frames' paths.
// Null when out of memory.
work_sequence_edit_t *work_sequence_edit_new(const seq_run_t *run, size_t i, const std::string &pattern);

// True when the form as it is now was previewed and the preview found
// frames to write: only then may it be edited.
bool work_sequence_edit_ready(const work_sequence_edit_t *edit);

// Checks the form and submits its dry run (preview) or its edit (only when
// ready) to the worker. A form that is refused stays with the reasons in
// edit->errors and nothing is submitted. Returns true when a job was
// submitted.
bool work_sequence_edit_submit(worker_t *worker, work_sequence_edit_t *edit, bool preview);

// True while a preview or an edit is under way.
bool work_sequence_edit_busy(const work_sequence_edit_t *edit);

// The counts of the job under way; zeros when there is none.
seq_edit_progress_t work_sequence_edit_progress(const work_sequence_edit_t *edit);

// Asks the job under way to stop: a preview stops at once, an edit stops
// before it writes anything; an edit already writing runs to its end.
void work_sequence_edit_stop(work_sequence_edit_t *edit);

// Called on the drawing thread once a frame: takes the result of a
// finished job. An edit's report lines go to console. Returns true when
// an edit ended that may have written frames: the folder is worth checking
// again.
bool work_sequence_edit_step(worker_t *worker, work_sequence_edit_t *edit, FILE *console);

// Releases the job under way (it stops as above) and frees the form.
// Accepts null.
void work_sequence_edit_free(worker_t *worker, work_sequence_edit_t *edit);
