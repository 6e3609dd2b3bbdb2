// seq_fixity.h - what the checksums tell of one sequence: frames that do
// not match the manifest, files the manifest lists that are not on disk,
// frames it does not list, and runs of repeated pictures.
//
// A repeat is two or more frames of consecutive numbers whose image data
// (from the first element's offset to data to the end of the file) has the
// same size and the same hash: a scanner that stalled, a copy that wrote
// one frame twice. A missing number ends a run; of duplicate numbers the
// first file counts, as everywhere in the analysis.
#pragma once

#include <cstdint>
#include <vector>

#include "seq_group.h"

struct seq_run_t;

// A frame whose checksum is not the manifest's.
struct seq_mismatch_t {
    uint64_t frame;
    uint32_t file;
    uint32_t entry; // row of seq_manifest_t::entries
};

// Frames first to last are copies of first's picture.
struct seq_repeat_t {
    uint64_t first;
    uint64_t last;
};

struct seq_fixity_t {
    bool                        checked = false; // the run computed checksums
    uint64_t                    summed = 0;      // files with a checksum
    std::vector<seq_mismatch_t> mismatched;
    std::vector<uint32_t>       missing;         // rows of seq_manifest_t::entries, by frame number
    std::vector<uint32_t>       unlisted;        // files
    std::vector<seq_repeat_t>   repeated;
    uint64_t                    problems = 0;    // repeats count unless the run allows them
};

// Fills fixity for the sequence group of run; nothing when the run
// computed no checksums.
void seq_fixity_analyse(const seq_run_t *run, const seq_group_t &group, seq_fixity_t *fixity);

// The files that only the manifest names (run->others): how many were read
// and compared, and those that do not match or could not be read.
struct seq_fixity_others_t {
    uint64_t              verified = 0;  // read and compared, mismatches included
    std::vector<uint32_t> mismatched;    // files
    std::vector<uint32_t> unreadable;    // files
};

void seq_fixity_others(const seq_run_t *run, seq_fixity_others_t *others);

// The problems of the manifest's entries that belong to no sequence: files
// missing from disk, other files that do not match or cannot be read.
uint64_t seq_fixity_orphans(const seq_run_t *run);
