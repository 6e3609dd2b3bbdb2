// seq_find.h - finding the files to check: paths given on the command line
// or in a list, directories searched recursively for names ending in ".dpx".
// The other files met in the same search are kept too (name and size), so
// that a report accounts for every file under a searched directory and a
// manifest can cover them, without a second pass over the tree.
//
// A million names are kept compactly: every directory once, and the names
// back to back in one block.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "seq_diag.h"

struct seq_file_t {
    uint64_t name; // offset of the NUL-terminated name in seq_files_t::names
    uint32_t dir;  // index in seq_files_t::dirs
};

// A file under a searched directory whose name does not end in ".dpx".
struct seq_other_t {
    uint64_t name; // offset of the NUL-terminated name in seq_files_t::names
    uint32_t dir;  // index in seq_files_t::dirs
    uint64_t size; // bytes, SEQ_OTHER_NO_SIZE when it is not a regular file (a FIFO, a dangling link)
};
#define SEQ_OTHER_NO_SIZE UINT64_MAX

// A path given, or a directory under one, that could not be searched or
// read: the report names it, and it counts as a problem.
struct seq_not_checked_t {
    std::string path;
    std::string reason; // "cannot read: No such file or directory"
};

struct seq_files_t {
    std::vector<std::string> dirs;  // as first reached from the paths given; "" is the working directory
    std::vector<char>        names; // NUL-terminated names
    std::vector<seq_file_t>  files;
    std::unordered_map<std::string, uint32_t> dir_index; // dirs by text, every spelling reached
    // Dirs by device and inode: "reel", "reel/" and a link to reel are one
    // directory, so a file reached through each is one file.
    std::unordered_map<std::string, uint32_t> dir_identity;
    std::vector<seq_not_checked_t>            not_checked;
    // The other files, directory by directory, each directory's in name
    // order (letter case aside); a directory reached twice gives them once.
    std::vector<seq_other_t> others;
    std::vector<bool>        others_listed; // by dir: its other files are in others
};

// Adds path: a file is taken whatever its name; a directory is searched
// recursively for files whose name ends in ".dpx" in any case, without
// following symbolic links to directories. The other files found there
// (anything but a directory or a link to one) go to files->others. Paths that cannot be read,
// directories under them that cannot be read, and a directory without any
// DPX file go to files->not_checked and are handed to sink with the reason.
// Returns 0, or 1 when something could not be read or nothing was found.
int seq_find_path(seq_files_t *files, const std::string &path, const seq_diag_sink_t &sink);

// The same for a driver on another thread: once *stop is set the search
// ends at the next directory entry, with what it found so far.
int seq_find_path_stoppable(seq_files_t *files, const std::string &path, const seq_diag_sink_t &sink,
                            const std::atomic<bool> *stop);

// Adds every path of list_path, one per line ("-": standard input); empty
// lines are skipped. Returns 0, 1 when one of its paths could not be read,
// or 2 when the list itself could not be read (handed to sink): the paths
// given are then unknown.
int seq_find_list(seq_files_t *files, const std::string &list_path, const seq_diag_sink_t &sink);

// The file's name and its full path (directory, "/", name).
const char *seq_files_name(const seq_files_t *files, size_t index);
void        seq_files_path(const seq_files_t *files, size_t index, std::string *path);

// The other file's name and its full path.
const char *seq_files_other_name(const seq_files_t *files, size_t index);
void        seq_files_other_path(const seq_files_t *files, size_t index, std::string *path);

// Adds every other file that is a regular file to files->files, to be read
// and checksummed like the frames (the manifest of every file of a
// delivery), unless files already holds a file of that directory and name.
// Returns the file of each, in the order the reports list them: the
// directories in path order, each one's files in name order.
std::vector<uint32_t> seq_find_take_others(seq_files_t *files);

// True when name ends in ".dpx" in any case.
bool seq_find_is_dpx_name(const char *name);
