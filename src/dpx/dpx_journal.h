// dpx_journal.h - the journal of an edit: what every frame held before and
// holds after, written and on disk before the first frame is touched.
//
// A journal is text, one record per line, streamed as frames are prepared
// so that it is never held in memory:
//   dpxquoedit journal 1
//   frame DEVICE INODE SIZE MTIME_SECONDS MTIME_NANOSECONDS PATH
//   range OFFSET OLD_HEX NEW_HEX          (one per changed byte run of the frame above)
//   ready FRAMES                          (all frames listed, on disk: writing may start)
//   complete | undone                     (the edit, or its undo, is on disk)
// The path is absolute, with '%' followed by two hex digits for a byte that is
// a blank, a control character, '%' or not ASCII. A journal without its
// "ready" line belongs to an edit that never wrote a frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dpx_edit.h"

struct dpx_journal_t {
    FILE       *file = nullptr;
    std::string path;
    uint64_t    frames = 0; // frames added
};

// The journal's default place: $XDG_STATE_HOME/dpxquorvelix/journals/ (else
// ~/.local/state/dpxquorvelix/journals/), made when missing, and a name of
// the date and time (YYYYMMDD-HHMMSS.journal, "-2" and on when taken).
// Returns false with the reason in *error.
bool dpx_journal_default_path(std::string *path, std::string *error);

// Creates the journal at path, which must not exist yet, and writes its
// first line. False with the reason in *error.
bool dpx_journal_create(const std::string &path, dpx_journal_t *journal, std::string *error);

// Appends a frame with its ranges.
bool dpx_journal_add(dpx_journal_t *journal, const dpx_edit_frame_t &frame, std::string *error);

// Writes the "ready" line, flushes the journal to disk (the file and its
// directory) and closes it. Only after true may a frame be written.
bool dpx_journal_seal(dpx_journal_t *journal, std::string *error);

// Closes and removes a journal that was never sealed: no frame was written.
void dpx_journal_discard(dpx_journal_t *journal);

// Appends a state line ("complete", "undone") and flushes it to disk.
bool dpx_journal_mark(const std::string &path, const char *state, std::string *error);

// Reading a journal back, frame by frame.
struct dpx_journal_reader_t {
    FILE       *file = nullptr;
    std::string path;
    bool        ready = false; // the "ready" line is there: frames may have been written
    std::string state;         // the last state line: "", "complete", "undone"
    uint64_t    line  = 0;     // of the last line read
    std::string pending;       // a "frame" line read ahead
};

// Opens the journal and reads its state (one pass over it). False with the
// reason in *error: not a journal, cannot be read.
bool dpx_journal_open(const std::string &path, dpx_journal_reader_t *reader, std::string *error);

// The next frame with its ranges (frame->error stays empty). Returns 1 for a
// frame, 0 at the end, -1 with the reason in *error for a line that is not
// the journal's.
int dpx_journal_next(dpx_journal_reader_t *reader, dpx_edit_frame_t *frame, std::string *error);

void dpx_journal_close(dpx_journal_reader_t *reader);
