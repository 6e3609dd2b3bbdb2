// seq_against.h - this delivery compared with an earlier one frame by frame
// (--against OTHER): the frames whose picture changed, the frames whose
// header changed and in which fields, and the frames present on one side
// only. For a re-delivery: which frames the vendor actually changed.
//
// OTHER is a JSON report of dpxquoseq made with --frames --image-hash (or
// --frames --against), or a folder that a check with --db --image-hash
// recorded in the store (seq_store_against(), seq_store.h). Then every frame is read whole and its record
// carries two hashes (XXH3-128) that between them cover every byte of the
// file: "image_hash" of the image data (from the first element's offset to
// data to the end) and "header_hash" of every byte before it (header, user
// data, padding).
// The header fields, by the names of the field catalogue (dpx_field.h),
// are given once per sequence ("header": the fields of its first frame
// whose header is readable) and in each frame record only where they differ
// from those ("header": an object, null for a frame whose header is not
// readable), so that a report of a million frames stays small.
//
// A frame is compared by its hashes: equal hashes, equal bytes. Where the
// header hashes differ, the field values tell which fields changed; where
// none of them did, the bytes outside the catalogue's fields did (reserved
// bytes, user data), named "other bytes before the image". A frame without
// both hashes on either side (not readable, no image data) is "not
// compared", never called unchanged.
//
// Sequences are matched by the name part of their pattern (scan_####.dpx,
// whatever folder holds it), in order; a sequence of this run that finds no
// match is paired with OTHER's when each side holds exactly one sequence (a
// reel renamed between deliveries). Frames are matched by frame number; of
// two files of one number the first in name order counts, as everywhere in
// the analysis.
//
// The differences are what the user asked to see, not faults: they are
// listed and never counted as problems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "seq_result.h"

// The largest report read as OTHER.
#define SEQ_AGAINST_LIMIT ((size_t)1 << 30)

// What a header change names when the hash of the bytes before the image
// differs though no field of the catalogue does.
#define SEQ_AGAINST_OTHER_BYTES "other bytes before the image"

// A header field's value as dpx_field_text() gives it.
struct seq_field_value_t {
    std::string name;  // as the catalogue spells it: "creator", "element1.descriptor"
    std::string value; // "2048", "undefined", "01:00:00:00", a text
};
typedef std::vector<seq_field_value_t> seq_field_values_t;

// One frame of OTHER.
struct seq_against_frame_t {
    uint64_t           number;
    bool               hashed;     // both hashes are given
    bool               readable;   // its header fields are given
    uint8_t            image[16];  // XXH3-128 of the image data
    uint8_t            head[16];   // XXH3-128 of the bytes before it
    seq_field_values_t fields;     // those that differ from its sequence's header
};

// One sequence of OTHER.
struct seq_against_sequence_t {
    std::string                                  pattern;   // as OTHER gives it
    std::string                                  name;      // its last path component
    std::string                                  directory;
    std::unordered_map<std::string, std::string> header;    // field name -> value
    std::vector<seq_against_frame_t>             frames;    // by number, one per number
};

struct seq_against_other_t {
    std::string                         path; // as given
    std::vector<seq_against_sequence_t> sequences;
};

// The frames of one set of changed fields.
struct seq_header_change_t {
    std::vector<std::string> fields; // in catalogue order
    seq_ranges_t             frames;
};

// One sequence of this run against its match.
struct seq_against_result_t {
    seq_group_t                      group;           // the sequence of this run
    uint32_t                         other;           // row of other.sequences, SEQ_NONE without a match
    bool                             renamed;         // matched though its name differs (one sequence each side)
    seq_ranges_t                     picture_changed;
    std::vector<seq_header_change_t> header_changed;  // in order of their first frame
    seq_ranges_t                     only_here;
    seq_ranges_t                     only_other;
    seq_ranges_t                     not_compared;    // a hash missing on one side
    uint64_t                         unchanged;       // frames whose hashes are equal
};

// The whole comparison, for the reports.
struct seq_against_t {
    seq_against_other_t               other;
    std::vector<seq_against_result_t> results;   // indexed like the run's results
    std::vector<uint32_t>             unmatched; // rows of other.sequences no sequence took
};

// Reads OTHER into *other. Returns true, or false with the reason in
// *error, a line without the program's name: OTHER cannot be read (larger
// than SEQ_AGAINST_LIMIT too), is not JSON, is not a report of dpxquoseq,
// was made without --frames or without --image-hash.
bool seq_against_load(const std::string &path, seq_against_other_t *other, std::string *error);

// Puts the frames of sequence in number order; of two frames of one number
// the first (in the order they were added) counts, the other goes.
void seq_against_sort(seq_against_sequence_t *sequence);

// The header fields of a frame's kept bytes (SEQ_SUM_HEADER of them, in
// byte order 1 big-endian or 2 little-endian): every field of the
// catalogue but the user data, the element fields for all 8 elements.
void seq_against_fields(const uint8_t *header, int byte_order, seq_field_values_t *values);

// The fields of file of run, when the run kept its header bytes and its
// header is readable; false otherwise (values left empty).
bool seq_against_file_fields(const seq_run_t *run, uint32_t file, seq_field_values_t *values);

// The file of a sequence whose fields are its "header": the first, in
// number order, whose fields seq_against_file_fields() gives; SEQ_NONE
// without one.
uint32_t seq_against_base(const seq_run_t *run, const seq_group_t &group);

// Compares every sequence of results (the run must have kept its header
// bytes: seq_sums_keep_headers()) with its match in against->other, filling
// against->results and against->unmatched.
void seq_against_compare(const seq_run_t *run, const std::vector<seq_result_t> &results, seq_against_t *against);
