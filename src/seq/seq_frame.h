// seq_frame.h - the facts of one frame that the sequence analysis needs.
//
// A frame is kept as a compact record: its size, the bytes its image needs,
// its time code and frame position, and two numbers that stand for its
// format and its set of failed rules. Formats and rule sets are kept once
// in a table shared by all frames, since a sequence has few of either.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dpx_header.h"
#include "dpx_profile.h"

// Why a frame could not be read; SEQ_FRAME_OK for a frame whose header was
// decoded.
enum seq_status_t : uint8_t {
    SEQ_FRAME_OK = 0,
    SEQ_FRAME_OPEN_FAILED, // the file cannot be opened (errno kept)
    SEQ_FRAME_NOT_REGULAR, // a directory, a device, a pipe
    SEQ_FRAME_READ_FAILED, // reading failed (errno kept)
    SEQ_FRAME_EMPTY,       // 0 bytes
    SEQ_FRAME_SHORT,       // fewer bytes than a header
    SEQ_FRAME_NOT_DPX,     // no "SDPX" or "XPDS" magic number
    SEQ_FRAME_USER_CUT,    // user-defined data announced but cut short
    SEQ_FRAME_REPLACED,    // the path named another file when it was opened than when it was examined
    SEQ_FRAME_CHANGED,     // its size or modification time changed while it was read whole
    SEQ_FRAME_CHANGING,    // still being written when a watch ended: never read, never judged
};

// Why the size the image of a readable frame needs is not known, so that
// the frame cannot be checked for truncation; SEQ_CHECKED when it is known.
enum seq_unchecked_code_t : uint8_t {
    SEQ_CHECKED = 0,
    SEQ_UNCHECKED_WIDTH,      // width 0 or undefined
    SEQ_UNCHECKED_HEIGHT,     // height 0 or undefined
    SEQ_UNCHECKED_NO_ELEMENT, // the number of image elements is 0
    SEQ_UNCHECKED_LAYOUT,     // descriptor, bit depth or packing without a layout
    SEQ_UNCHECKED_ENCODING,   // run-length encoded or another encoding: the size is the data's
    SEQ_UNCHECKED_OFFSET,     // offset to data undefined
};

// The fields of an image element that every frame of a sequence must share.
struct seq_element_format_t {
    uint32_t data_sign;
    uint32_t offset_to_data;
    uint16_t packing;
    uint16_t encoding;
    uint8_t  descriptor;
    uint8_t  bit_depth;
    uint8_t  transfer;
    uint8_t  colorimetric;
};

// The frame format: what must not change along a sequence. Elements past
// number_of_elements (and past 8) are all zero.
struct seq_format_t {
    uint32_t             width;
    uint32_t             height;
    uint16_t             orientation;
    uint16_t             number_of_elements;
    uint8_t              byte_order; // 1 big-endian, 2 little-endian
    uint8_t              convention; // the writer's convention the header names (dpx_convention_match_t)
    uint8_t              convention_writer;
    uint8_t              unused;
    seq_element_format_t element[8];
};

// A rule by name and element: the ADX rules of the image and the matte
// element share their names.
struct seq_rule_t {
    std::string name;
    uint8_t     element;
    uint8_t     position; // where the checker judges it, for the order of the reports
    uint8_t     rule;     // row of dpx_check_rules(): its id
};

#define SEQ_NONE UINT32_MAX

// The compact record of one frame.
struct seq_frame_t {
    uint64_t size;           // the file's real size
    uint64_t needed;         // bytes the first element's layout needs, 0 unknown
    uint32_t format;         // row of seq_facts_t::formats, SEQ_NONE when unreadable
    uint32_t rules;          // row of seq_facts_t::rule_sets
    uint32_t timecode;       // SMPTE time code, DPX_UNDEFINED_U32 when undefined or absent
    uint32_t frame_position; // film frame position, DPX_UNDEFINED_U32 when undefined or absent
    int32_t  error;          // errno of SEQ_FRAME_OPEN_FAILED and SEQ_FRAME_READ_FAILED; what SEQ_FRAME_NOT_DPX begins like
    uint8_t  status;         // seq_status_t
    uint8_t  rate;           // row of seq_rates, 0 unknown
    uint8_t  unchecked;      // seq_unchecked_code_t: why needed is 0 for a readable frame
    uint32_t profile;        // row of seq_facts_t::profile_sets, 0 when every profile rule passed
};

// The tables of distinct formats and failed-rule sets, filled by all
// reader threads at once.
struct seq_facts_t {
    std::mutex                          lock;
    std::vector<seq_format_t>           formats;
    std::vector<seq_rule_t>             rules;     // every rule that failed somewhere
    std::vector<std::vector<uint16_t>>  rule_sets; // rows of rules; row 0 is the empty set
    std::unordered_map<std::string, uint32_t> format_index;   // by the format's bytes
    std::unordered_map<std::string, uint32_t> rule_index;     // by name and element
    std::unordered_map<std::string, uint32_t> rule_set_index; // by the rule numbers
    // The delivery profile every frame is judged against, or null; set
    // before the scan. Its failed-rule sets are kept like the checker's.
    const dpx_profile_t                *profile = nullptr;
    // Rows of the profile's rules that failed or could not be judged (see
    // seq_profile_entry_t); row 0 is the empty set.
    std::vector<std::vector<uint64_t>>  profile_sets;
    std::unordered_map<std::string, uint32_t> profile_set_index;
    // The distinct values that failed rules found, up to a bound; then full.
    std::vector<std::string>                  profile_values;
    std::unordered_map<std::string, uint32_t> profile_value_index;
    std::atomic<bool>                         profile_values_full{false};
};

// What one reader thread remembers between frames: the last format and
// rule set it looked up, so that a run of like frames does not take the lock.
struct seq_facts_cache_t {
    uint32_t                 format = SEQ_NONE;
    seq_format_t             format_value;
    uint32_t                 rule_set = SEQ_NONE;
    std::vector<std::string> rule_set_value; // name and element of each failed rule
    uint32_t                 profile_set = SEQ_NONE;
    std::string              profile_set_key; // the entries of the profile rules that did not pass
    dpx_profile_check_t      profile_check;   // kept for its storage
};

void seq_facts_init(seq_facts_t *facts);

// The row of format in facts->formats, and of the set of rules in
// facts->rule_sets (rules added to facts->rules when new), added when new:
// for facts that come from elsewhere than a header (a store of earlier
// checks). Take the facts' lock.
uint32_t seq_facts_add_format(seq_facts_t *facts, const seq_format_t &format);
uint32_t seq_facts_add_rule_set(seq_facts_t *facts, const std::vector<seq_rule_t> &rules);

// Judges the loaded bytes of one frame (length bytes from the start of a
// file of size bytes, called name) and fills frame: the status, and for a
// readable header its format, failed rules, needed bytes (or why they are
// unknown), time code, frame position and rate, and the failed rules of the
// facts' profile. A file shorter than a header is still a frame when its
// generic header (1664 bytes) is whole, its industry header length is 0 and
// its image data starts behind the generic header within the file, as
// FFmpeg writes small frames.
void seq_frame_judge(const uint8_t *bytes, size_t length, uint64_t size, const char *name, seq_facts_t *facts,
                     seq_facts_cache_t *cache, seq_frame_t *frame);

// The frame's rate as a row of seq_rates (0 unknown): the television
// header's rate when it is a known one, else the film header's.
uint8_t seq_frame_rate(const DPX_HEADER *header);

// Sets frame to an unreadable one with status and error.
void seq_frame_fail(seq_frame_t *frame, seq_status_t status, int error, uint64_t size);

// Opens name in the directory open as dir_fd (or AT_FDCWD) for reading,
// only when it is a regular file: a device, a FIFO or a socket that carries
// a frame's name is never opened. The name is examined first (following
// links), and what was opened is confirmed to be that same file, so a name
// swapped for a device in between is not read either. Returns the
// descriptor with the file's status in st, or -1 with frame failed.
int seq_frame_open(int dir_fd, const char *name, seq_frame_t *frame, struct stat *st);

// Why the frame is unreadable, in words ("not a DPX file: ..."). Writes
// into buf and returns it.
char *seq_frame_reason_text(const seq_frame_t *frame, char *buf, size_t size);

// Why a readable frame was not checked for truncation, in words ("image
// size unknown for descriptor 9, 10-bit"), from its unchecked code and its
// format (a row of the facts). Writes into buf and returns it.
char *seq_frame_unchecked_text(const seq_frame_t *frame, const seq_format_t *format, char *buf, size_t size);

// True when the film and television headers of header hold fields: the
// industry header has a length, and the image data does not start inside it.
bool seq_frame_has_industry_header(const DPX_HEADER *header);
