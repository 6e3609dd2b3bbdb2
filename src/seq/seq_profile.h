// seq_profile.h - a delivery profile over a sequence.
//
// The analysis counts the profile rows of the frames (seq_frame_profile.h)
// along a sequence: each failed rule with the frames it failed on, each rule
// not judged with its frames and reason, and judges the rules that need the
// whole sequence: the first frame's number and time code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dpx_profile.h"
#include "seq_frame.h"
#include "seq_frame_profile.h"

struct seq_run_t;
struct seq_result_t;
struct seq_rule_count_t;

// The profile's rules of a sequence while the analysis counts them.
struct seq_profile_tally_t {
    std::vector<uint32_t>              rows;   // rule -> row of result->profile_failed, SEQ_NONE
    std::vector<std::vector<uint32_t>> values; // per row: the values found, in frame order
};
void seq_profile_tally_init(const seq_run_t *run, seq_profile_tally_t *tally);

// The severity of a failed checker rule in the reports.
dpx_severity_t seq_profile_rule_severity(const seq_run_t *run, const seq_rule_t *rule);

// Counts the failed profile rules of one frame (the first file of number)
// into result->profile_failed, and those not judged into
// result->profile_undecided, in tally (from seq_profile_tally_init).
void seq_profile_count(const seq_run_t *run, const seq_frame_t *frame, uint64_t number, seq_profile_tally_t *tally,
                       seq_result_t *result);

// Judges the rules of the whole sequence, orders the failed rules (and those
// not judged) as the profile does and sets what each failed rule found.
void seq_profile_finish(const seq_run_t *run, seq_profile_tally_t *tally, seq_result_t *result);

// What a failed profile rule found, for its message: "1920", "'x' on frame 86400
// and 3 other values".
std::string seq_profile_found_text(const seq_rule_count_t *row);
