// seq_diag.h - the lines in which the engine names what it could not use.
//
// A path that cannot be read, a manifest line that makes no sense, a
// destination that is refused: each is one line on the stream the caller
// hands in, "PROGRAM: PATH: REASON". The program's name is the driver's to
// set once at start (dpxquoedit); without one (dpxquoseq and the GUI's
// folder window) a line starts with the path, and the caller that wants a
// name before it hands in a stream of seq_diag_lines() that adds it.
#pragma once

#include <cstdio>
#include <string>

// The name that begins every line, or null for none.
extern const char *seq_diag_program;

// Writes one line to err: the program's name and ": " when set, then the
// formatted text (which ends with its own newline).
void seq_diag(FILE *err, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A stream that hands every line written to it to line (its text without
// the newline), as soon as the line is complete; fclose() hands a last line
// that has no newline. Null when no stream can be made.
FILE *seq_diag_lines(void (*line)(const std::string &text, void *context), void *context);
