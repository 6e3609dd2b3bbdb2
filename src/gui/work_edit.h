// work_edit.h - the inspector's edits of one file: staged on a copy of its
// header bytes, written only by "Save".
//
// A value typed into a row is encoded by the field catalogue (dpx_field.h)
// into a staged copy of the work's header bytes, which is decoded again so
// that the window shows, checks and judges the staged header at once. A
// value the catalogue refuses stages nothing and gives the reason. Saving
// hands the staged values to the edit engine (seq_edit_run over the one
// file, with a journal in the default place) on the worker; undoing applies
// the journal of the last save back. After either, the worker reads the
// file's header bytes again and the work takes them. Nothing here draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dpx_edit.h"
#include "worker.h"
#include "workset.h"

struct work_edit_job_t;

struct work_edit_t {
    std::vector<dpx_edit_value_t> values;        // staged, one per field, in the order first staged
    std::vector<uint8_t>          bytes;         // the work's header bytes with the values written in
    DPX_HEADER                    header;        // decoded from bytes
    DPX_HEADER_READ_INFO          read_info;
    std::string                   journal;       // of the last save, empty before one
    bool                          save_wanted = false; // set by the window; work_edit_step submits
    bool                          undo_wanted = false;
    work_edit_job_t              *job = nullptr; // the save or undo under way
    // The row being typed into, kept by the window.
    uint32_t                      input_offset = 0; // file offset of its field, 0 when none
    char                          input[256] = "";
    std::string                   reason;        // why the last value typed was refused, empty when it was not
};

// The field whose bytes start at the file offset, when it may be edited and
// lies within the header the work's file has; ref.field is null otherwise.
dpx_field_ref_t work_edit_field_at(const work_t *work, uint32_t offset);

// The value of the field as an edit gives it (dpx_field_text), from the
// staged bytes when there are staged values.
std::string work_edit_value_text(const work_t *work, const dpx_field_ref_t &ref);

// Stages value for the field: encodes it into the staged bytes (made from
// the work's bytes on the first value) and decodes them. Returns true, or
// false with the reason in *reason; nothing is staged then.
bool work_edit_stage(work_t *work, const dpx_field_ref_t &ref, const std::string &value, std::string *reason);

// True when a value is staged for the field at the file offset.
bool work_edit_staged(const work_t *work, uint32_t offset);

// The header the window shows: the staged one when values are staged, else
// the work's own.
const DPX_HEADER *work_edit_header(const work_t *work);

// Drops every staged value.
void work_edit_revert(work_t *work);

// True while a save or an undo is under way.
bool work_edit_busy(const work_t *work);

// Called on the drawing thread once a frame for the work: submits a wanted
// save or undo to the worker, and takes the result of a finished one: its
// report lines go to standard output (the console), the file's new header
// bytes become the work's, the staged values are dropped. Returns true when
// something the window shows changed.
bool work_edit_step(worker_t *worker, work_t *work);

// Releases the work's edit job and staging (before work_fini).
void work_edit_release(worker_t *worker, work_t *work);
