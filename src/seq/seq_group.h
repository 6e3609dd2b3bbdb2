// seq_group.h - grouping files into sequences by their names.
//
// The files of one directory whose names differ only in the last run of
// digits form a sequence, that run being the frame number: scan_0086400.dpx
// is frame 86400 of scan_#######.dpx. A name without digits (or with a run
// too long to be a number) is a sequence of one, frame 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "seq_find.h"

// The longest run of digits taken as a frame number.
#define SEQ_GROUP_DIGITS_MAX 18

struct seq_name_t {
    uint64_t number;  // the frame number, 0 without one
    uint16_t prefix;  // bytes before the digits (the whole name without a number)
    uint16_t digits;  // length of the run of digits, 0 without a number
};

// Splits name at its last run of digits.
seq_name_t seq_group_parse(const char *name);

// One sequence: entries begin to end of seq_groups_t::order.
struct seq_group_t {
    size_t begin;
    size_t end;
};

// Sequences of one directory whose names differ only in a version or take
// token ("v003", "take2") or in the letter case of the extension: versions
// of one shot side by side, which a delivery seldom means to hold.
struct seq_versions_t {
    uint32_t                 dir;    // index in seq_files_t::dirs
    std::vector<uint32_t>    groups; // rows of seq_groups_t::groups, two or more
    std::vector<std::string> parts;  // the parts of their names that differ, each once: "v003", "v004"
};

struct seq_groups_t {
    std::vector<seq_name_t>     names;    // per file, as parsed
    std::vector<uint32_t>       order;    // file indexes, sequence after sequence
    std::vector<seq_group_t>    groups;   // in path order
    std::vector<seq_versions_t> versions; // in path order
};

// Parses every name and sorts the files into sequences: sequences in the
// order of their directory and pattern, frames in number order, names of the
// same number (duplicates) in name order. A path given twice counts once.
// Then finds the directories that hold versions of a sequence.
void seq_group_run(const seq_files_t *files, seq_groups_t *groups);

// The pattern of a sequence: the first file's path with its digits shown as
// '#' (reel1/scan_#######.dpx). Writes into pattern.
void seq_group_pattern(const seq_files_t *files, const seq_groups_t *groups, const seq_group_t &group,
                       std::string *pattern);
