// seq_frame_profile.h - a delivery profile over one frame.
//
// Every frame is judged against the profile while it is read; its failed
// profile rules, and those that could not be judged, are kept as a row of a
// shared table, like its failed checker rules, since a sequence has few
// distinct sets. This is the half of profile judging that needs only the
// frame and the facts' tables: the scan, the store and the single-file
// inspector use it. The sequence's half (counting the rows along a
// sequence, the rules of the whole sequence) is seq_profile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dpx_profile.h"
#include "seq_frame.h"

// The distinct values that failed rules found which the facts keep for the
// reports; past them a rule's value is not kept.
#define SEQ_PROFILE_VALUES_MAX 4096

// An entry of a row of seq_facts_t::profile_sets: the rule's number in the
// profile, and above it the dpx_profile_reason_t why it could not be
// judged, 0 for a failed rule; above them the row of the value it found
// in seq_facts_t::profile_values, SEQ_NONE for none.
typedef uint64_t seq_profile_entry_t;
inline uint32_t seq_profile_entry_rule(seq_profile_entry_t e) { return uint32_t(e & 0xFFFF); }
inline uint8_t  seq_profile_entry_reason(seq_profile_entry_t e) { return uint8_t(e >> 16); }
inline uint32_t seq_profile_entry_value(seq_profile_entry_t e) { return uint32_t(e >> 32); }
// The rule and reason of an entry, as result->profile_undecided keeps them.
inline uint32_t seq_profile_entry_key(seq_profile_entry_t e) { return uint32_t(e & 0xFFFFFFFF); }

// What a frame is besides its header, as the profile sees it: the base name
// of name, the digits of its frame number, its rate as the sequence engine
// finds it, and loaded bytes from the file's start.
void seq_profile_frame(const char *name, const DPX_HEADER *header, size_t loaded, dpx_profile_frame_t *frame);

// Judges a decoded header against facts->profile and returns the row of
// its set of rules that did not pass in facts->profile_sets (0: all passed).
uint32_t seq_profile_judge(seq_facts_t *facts, seq_facts_cache_t *cache, const DPX_HEADER *header,
                           const DPX_HEADER_READ_INFO *info, const char *name, size_t loaded);

// The key of row of facts->profile_sets: for each entry its rule and
// reason (4 bytes), the length of its value and the value; what
// seq_profile_set_add() takes back.
std::string seq_profile_set_key(const seq_facts_t *facts, uint32_t row);

// The row of the set of key (from seq_profile_set_key) in
// facts->profile_sets, added when new. Takes the facts' lock.
uint32_t seq_profile_set_add(seq_facts_t *facts, const std::string &key);

// How many bytes of a frame to load, given the got bytes already loaded
// from its start: more than got only when the profile reads the user
// data, up to the end of the user-defined block and at most 1 MiB of it.
size_t seq_profile_load_size(const seq_facts_t *facts, const uint8_t *bytes, size_t got);

// The bytes of a frame to judge, given the *got bytes already read from the
// start of fd: bytes itself, or, when the profile reads more of the user
// data, more holding them and the rest read from fd (*got and *error
// updated).
const uint8_t *seq_profile_load(int fd, const seq_facts_t *facts, const uint8_t *bytes, size_t *got,
                                std::vector<uint8_t> *more, int *error);
