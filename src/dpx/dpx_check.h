// dpx_check.h - judging a decoded header against the DPX rules.
//
// Judging yields data: one result per rule, in the report's order, and the
// counts behind the score. The text report prints that list; other programs
// draw it or count it. Every rule text lives once, in dpx_check.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dpx_header.h"

// The groups of rules, always judged in this order.
enum dpx_check_group_t : uint8_t {
    DPX_CHECK_GROUP_FILE_INFORMATION = 1, // file information, 8 rules
    DPX_CHECK_GROUP_UNUSED_ELEMENTS  = 2, // 5 rules per image element slot not in use
    DPX_CHECK_GROUP_ADX              = 3, // only when the first element declares ADX
    DPX_CHECK_GROUP_OFFSET_TO_DATA   = 4, // 1 rule
};

// The most results one header can give: 8 + 8 x 5 + 1 + 10 + 13 + 1 = 73
// (no element in use), or 8 + 6 x 5 + 1 + 2 x 10 + 13 + 1 = 73 (two).
#define DPX_CHECK_RESULTS_MAX 80

// Every rule the checker can judge, in the order it judges them: the 8 of
// the file information, the 5 of each unused slot (slots 1 to 8), the ADX
// rules (the number of elements, 10 of the image element, 10 of the matte
// element, 13 of the television header) and the offset to data.
#define DPX_CHECK_RULE_COUNT 83

// A rule of the catalogue. Its id is stable: profiles and reports name the
// rule by it. Ids are the group and the field: "file.<field>" for the file
// information, "element<N>.<field>" for the unused slots,
// "adx.<field>" for the ADX rules of the image element and the television
// header, "adx.matte.<field>" for those of the matte element, and
// "offset.offset_to_data". The fields are the header record's member names.
struct dpx_check_rule_t {
    char              id[48];
    char              name[48];    // as in the results
    const char       *explanation; // a static text
    dpx_check_group_t group;
    uint8_t           element;     // as in the results
};

struct dpx_check_result_t {
    dpx_check_group_t group;
    uint8_t           element;     // the image element (1..8) the rule is about, 0 for none
    bool              passed;
    uint8_t           rule;        // row of dpx_check_rules()
    const char       *id;          // the rule's id, a static text
    char              name[48];    // full name; the text report cuts it at 40 characters
    const char       *explanation; // what the rule asks, a static text
};

struct dpx_check_t {
    int32_t            count; // number of results
    int32_t            passed;
    int32_t            failed;
    float              score; // percentage of passed rules, in single precision as printed
    dpx_check_result_t results[DPX_CHECK_RESULTS_MAX];
};

// Judges header, which must come from a successful dpx_io_header_read();
// actual_file_size is the file's real byte size (a file of 4 GiB or more
// never matches the header's 32-bit total size).
void dpx_check_run(const DPX_HEADER *header, uint64_t actual_file_size, dpx_check_t *check);

// The catalogue: DPX_CHECK_RULE_COUNT rules, built on first use.
const dpx_check_rule_t *dpx_check_rules();

// The row of the rule with id in the catalogue, or -1.
int32_t dpx_check_rule_find(const char *id);

// Writes "97.7% (43 passed, 1 failed)" into buffer and returns buffer.
char *dpx_check_get_score_text(const dpx_check_t *check, char *buffer, size_t size);

// Prints the separator, the title, one passed/failed line per result and the
// score line.
void dpx_check_print(FILE *stream, const dpx_check_t *check);

// Judges and prints in one step. Stores the counts through passed and failed
// and returns their sum.
int32_t dpx_header_quality_check(FILE *stream, const DPX_HEADER *header, uint64_t actual_file_size,
                                 int32_t *passed, int32_t *failed);
