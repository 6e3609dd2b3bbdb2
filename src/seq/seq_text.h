// seq_text.h - the text report: a block per sequence with what is wrong,
// a verdict per sequence, and a summary line for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seq_result.h"

// "2048 x 1556, RGB 10-bit filled A, big-endian"; elements after the first
// follow with " + ", a writer's convention with ", lines run on (Scanity)".
// Writes into buf and returns it; a buffer of SEQ_TEXT_FORMAT_SIZE bytes
// holds any format whole (eight elements of the longest descriptor text,
// packing and encoding, and the convention).
#define SEQ_TEXT_FORMAT_SIZE 1280
char *seq_text_format(const seq_format_t *format, char *buf, size_t size);

// The value of a format field as the reports show it ("big-endian" for the
// byte order, "lines run on" or "none" for the convention, the number
// otherwise). Writes into buf and returns it.
char *seq_text_field_value(dpx_format_key_id_t field, int64_t value, char *buf, size_t size);

// Every field a change names, as the reports show it: "width 1920 (not
// 2048), height 1080 (not 1556)", element fields as "element 1 bit_depth 16
// (not 10)". Writes into text and returns it.
const std::string &seq_text_change(const seq_change_t *change, std::string *text);

// "01:00:00:00" for a time code read in mode, "86400" for a frame position.
char *seq_text_step_value(seq_step_field_t field, uint32_t value, const seq_timecode_mode_t *mode, char *buf,
                          size_t size);

// A rule's name, with " (element N)" where the name does not tell the
// element (the ADX rules of the image and the matte element share names).
char *seq_text_rule_label(const seq_rule_t *rule, char *buf, size_t size);

// The block of one sequence as lines without their ends: the pattern
// (printable), the report lines (its frames and format, a line a finding
// with long lists cut, what changed since the last check, the checksums,
// the comparison of --against) and the verdict ("Verdict: 3 problems").
struct seq_text_block_t {
    std::string              pattern;
    std::vector<std::string> lines;
    size_t                   since_from = 0; // lines[since_from] to lines[since_to - 1]: what changed
    size_t                   since_to = 0;   // since the last check (--db); none when equal
    std::string              verdict;
};
void seq_text_block(const seq_run_t *run, const seq_result_t *result, seq_text_block_t *block);

// The block written to out, with an empty line after the verdict.
void seq_text_sequence(FILE *out, const seq_run_t *run, const seq_result_t *result);

// With --db, what changed since the last check, as the sequence's block
// gives it: "  since the last check on DATE:" and one line a kind of change
// ("    added: 2 frames: 9-10 (not counted without --strict)"), or " nothing
// changed" on the first line; nothing when the store held no frame of it.
void seq_text_since(FILE *out, const seq_result_t *r);

// The paths that could not be checked ("not checked: PATH: REASON"), then
// the summary line, which counts them as problems.
void seq_text_summary(FILE *out, const seq_run_t *run, const std::vector<seq_result_t> &results);

// With --against, the sequences of the earlier delivery that no sequence
// of this run matched ("against OTHER: only there: PATTERN (N frames)").
void seq_text_against_unmatched(FILE *out, const seq_run_t *run);
