// seq_diag.h - how the engine names what it could not use.
//
// A path that cannot be read, a manifest line that makes no sense, a
// destination that is refused: each is a record (the path, the reason)
// handed to the sink the caller gives, as it is said. A caller that prints
// them prints each as one line, "PROGRAM: PATH: REASON", through
// seq_diag_print. The program's name is the driver's to set once at start
// (dpxquoedit); without one (dpxquoseq and the GUI's folder window) a line
// starts with the path, and the caller that wants a name before it prints
// to a stream of seq_diag_lines() that adds it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One thing the engine could not use.
struct seq_diag_t {
    std::string path;     // printable (control bytes shown as '?'); empty when the reason names no one path
    unsigned    line = 0; // the line of path it concerns (a manifest's), 0 for none
    std::string reason;   // what is wrong
};

// Where a piece of the engine hands each record, on the thread that runs
// it, as it is said. A piece that keeps the sink (a store's wait) needs
// context to outlive it.
struct seq_diag_sink_t {
    void (*said)(const seq_diag_t &diag, void *context) = nullptr;
    void *context = nullptr;
};

// Hands the record (path, line, reason) to sink.
void seq_diag_say(const seq_diag_sink_t &sink, const std::string &path, const std::string &reason,
                  unsigned line = 0);

// The text of a record: "PATH: REASON", "PATH:LINE: REASON", or the
// reason alone.
std::string seq_diag_text(const seq_diag_t &diag);

// Writes diag to err as one line: the program's name and ": " when set,
// then its text and a newline.
void seq_diag_print(FILE *err, const seq_diag_t &diag);

// A sink that writes every record to err (seq_diag_print).
seq_diag_sink_t seq_diag_printer(FILE *err);

// A sink that appends every record to kept.
seq_diag_sink_t seq_diag_keeper(std::vector<seq_diag_t> *kept);

// The name that begins every line, or null for none.
extern const char *seq_diag_program;

// Writes one line to err: the program's name and ": " when set, then the
// formatted text (which ends with its own newline).
void seq_diag(FILE *err, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A stream that hands every line written to it to line (its text without
// the newline), as soon as the line is complete; fclose() hands a last line
// that has no newline. Null when no stream can be made.
FILE *seq_diag_lines(void (*line)(const std::string &text, void *context), void *context);
