// seq_output.h - what the report files (HTML, CSV) share: a file written
// whole or not at all, and text that is always valid UTF-8.
//
// A report file is written to a temporary file beside its destination,
// synced and renamed over the destination at the end, so that the
// destination never holds a part of a report. The temporary file is made
// before the long work starts: a destination that cannot be written is
// known at once, not after an hour of checking.
#pragma once

#include <cstdio>
#include <string>

struct seq_output_t {
    std::string path;      // the destination, as given
    std::string temporary; // beside it; empty once renamed or removed
    FILE       *file = nullptr;
};

// Checks the destination path and opens a temporary file beside it. A
// path that names a directory or another kind of file than a regular one,
// or a DPX file (*.dpx), is refused rather than replaced. Returns true, or
// false with the reason in *error.
bool seq_output_open(const std::string &path, seq_output_t *out, std::string *error);

// Flushes and syncs the temporary file and renames it to the destination.
// Returns true, or false with the reason in *error and the temporary file
// removed.
bool seq_output_commit(seq_output_t *out, std::string *error);

// Closes and removes the temporary file of an output that will not be
// committed; nothing for one already committed.
void seq_output_abandon(seq_output_t *out);

// Appends text to out with every byte that is not part of a valid UTF-8
// sequence, every control byte (below 0x20, and 0x7F) and the backslash
// written as "\xNN" (the backslash as "\x5C"), so that the result is valid
// UTF-8 and the original bytes can be told back from it.
void seq_output_utf8(const char *text, size_t size, std::string *out);
