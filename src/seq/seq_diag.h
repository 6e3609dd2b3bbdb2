// seq_diag.h - the lines in which the engine names what it could not use.
//
// A path that cannot be read, a manifest line that makes no sense, a
// destination that is refused: each is one line on the stream the caller
// hands in, "PROGRAM: PATH: REASON". The program's name is the driver's to
// set once at start (dpxquoseq, dpxquoedit); without one (the GUI's folder
// window) a line starts with the path, as a window shows it.
#pragma once

#include <cstdio>

// The name that begins every line, or null for none.
extern const char *seq_diag_program;

// Writes one line to err: the program's name and ": " when set, then the
// formatted text (which ends with its own newline).
void seq_diag(FILE *err, const char *format, ...) __attribute__((format(printf, 2, 3)));
