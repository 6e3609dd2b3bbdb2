// dpx_check.cpp - the header quality checker.
//
// Four groups of rules, always in this order: the file information, the
// unused image element slots, the ADX rules (only when the first element
// declares ADX), and the offset of the image data. Every rule gives exactly
// one result; printing is a separate step over the results.
//
// R32 fields are judged by their 32-bit pattern: zero is 0x00000000 (so a
// negative zero is not zero) and undefined is 0xFFFFFFFF, a NaN that no float
// comparison would find.
#include "dpx_check.h"

#include <cstdio>
#include <cstring>

#include "dpx_print.h"

namespace {

// The one-byte television fields are undefined when all eight bits are set; check_adx compares
// interlace, field number and video signal standard against this value.
const uint8_t ADX_CODE     = 13; // ADX in both the transfer and the colorimetric codes
const uint8_t UNDEFINED_U8 = 0xFF;

// Where the results go while a header is judged: the group and element that
// the next results belong to.
struct check_t {
    // Results are appended to this record, and check_rule also keeps its passed and failed counts.
    dpx_check_t      *out;
    // Each group function sets group and element before judging, and check_rule copies both into
    // every result it writes.
    dpx_check_group_t group;
    // Slot number 1 to 8 for element rules, 0 for rules about no element, such as the file
    // information and the television fields.
    uint8_t           element;
};

// Where each group's rules sit in the catalogue, in the order judged.
const uint8_t RULES_FILE        = 0;  // 8 rules
// Slot s starts at row 8 + 5 x (s - 1), so slot 8 ends at row 47.
const uint8_t RULES_SLOTS       = 8;  // 5 per slot, slots 1 to 8
// A single row, the number of image elements, judged before any ADX element rule.
const uint8_t RULE_ADX_ELEMENTS = 48;
const uint8_t RULES_ADX_IMAGE   = 49; // 10 rules
const uint8_t RULES_ADX_MATTE   = 59; // 10 rules
// Rows 69 to 71 are the interlace, field number and video signal standard bytes; rows 72 to 81 are
// the ten R32 fields.
const uint8_t RULES_ADX_TV      = 69; // 3 one-byte fields, then 10 R32 fields
// The last row is 82, so the catalogue holds 83 rows, which is DPX_CHECK_RULE_COUNT; a group that
// grows must move every start after it.
const uint8_t RULE_OFFSET       = 82;
const uint8_t SLOT_RULES        = 5;

// Declared ahead so that catalogue() can build the rows on its first call; the tables it reads are
// defined further down.
dpx_check_rule_t *catalogue_build();

const dpx_check_rule_t *catalogue()
{
    // A function-local static is initialised once, even when several threads judge frames at the
    // same time, so every caller sees the same rows.
    static const dpx_check_rule_t *rules = catalogue_build(); // built once, thread-safe
    return rules;
}

// Records the result of catalogue rule `rule` and counts it.
void check_rule(check_t *c, bool ok, uint8_t rule)
{
    dpx_check_t *out = c->out;
    if (out->count >= DPX_CHECK_RESULTS_MAX) // cannot happen: the rules are fewer
        return;
    // The result's id points into this static row, so it stays valid after the check record is
    // copied or the header is gone.
    const dpx_check_rule_t *row = &catalogue()[rule];
    // The count grows only after the bound test above, so at most DPX_CHECK_RESULTS_MAX results
    // are written.
    dpx_check_result_t *r = &out->results[out->count++];
    r->group = c->group;
    r->element = c->element;
    r->passed = ok;
    r->rule = rule;
    r->id = row->id;
    // A plain copy: this runs for every rule of every frame of a sequence.
    size_t length = strnlen(row->name, sizeof(r->name) - 1);
    memcpy(r->name, row->name, length);
    r->name[length] = '\0';
    r->explanation = row->explanation;
    // Every recorded result moves exactly one of the two counters, so passed plus failed always
    // equals count.
    if (ok)
        out->passed++;
    else
        out->failed++;
}

// The fields of an image element as 32-bit values, R32 fields as their bits.
uint32_t ds_data_sign(const DPX_HEADER_DATA_STRUCTURE *d)     { return d->data_sign; }
uint32_t ds_low_code(const DPX_HEADER_DATA_STRUCTURE *d)      { return d->reference_low_data_code_value; }
uint32_t ds_low_quantity(const DPX_HEADER_DATA_STRUCTURE *d)  { return dpx_float_bits(d->reference_low_quantity_represented); }
uint32_t ds_high_code(const DPX_HEADER_DATA_STRUCTURE *d)     { return d->reference_high_data_code_value; }
uint32_t ds_high_quantity(const DPX_HEADER_DATA_STRUCTURE *d) { return dpx_float_bits(d->reference_high_quantity_represented); }
uint32_t ds_descriptor(const DPX_HEADER_DATA_STRUCTURE *d)    { return d->descriptor; }
uint32_t ds_transfer(const DPX_HEADER_DATA_STRUCTURE *d)      { return d->transfer_characteristic; }
uint32_t ds_colorimetric(const DPX_HEADER_DATA_STRUCTURE *d)  { return d->colorimetric_specification; }
uint32_t ds_bit_depth(const DPX_HEADER_DATA_STRUCTURE *d)     { return d->bit_depth; }
uint32_t ds_packing(const DPX_HEADER_DATA_STRUCTURE *d)       { return d->packing; }

// A rule on one image element field: it passes when the field holds one of
// the first `count` values.
struct element_rule_t {
    const char *id;
    const char *name;
    const char *explanation;
    // Each field is read as a 32-bit value, R32 fields as their bits, so one equality loop serves
    // integer and float fields alike.
    uint32_t (*field)(const DPX_HEADER_DATA_STRUCTURE *d);
    // Only the first count entries of values are compared; the rest stay zero from aggregate
    // initialisation and are never looked at.
    int      count;
    uint32_t values[4];
};

// Every field of a slot that the header does not use must be 0 or undefined.
// The names take the slot number.
const element_rule_t unused_slot_rules[] = {
    {"data_sign", "DS No.%d, Data sign", "This field shall be 0 or Undefined.", ds_data_sign, 2, {0, DPX_UNDEFINED_U32}},
    {"reference_low_data_code_value", "DS No.%d, Ref. low data code value", "This field shall be 0 or Undefined.", ds_low_code, 2, {0, DPX_UNDEFINED_U32}},
    {"reference_low_quantity_represented", "DS No.%d, Ref. low quantity represented", "This field shall be 0 or Undefined.", ds_low_quantity, 2, {0, DPX_UNDEFINED_U32}},
    {"reference_high_data_code_value", "DS No.%d, Ref. high data code value", "This field shall be 0 or Undefined.", ds_high_code, 2, {0, DPX_UNDEFINED_U32}},
    {"reference_high_quantity_represented", "DS No.%d, Ref. high quantity represented", "This field shall be 0 or Undefined.", ds_high_quantity, 2, {0, DPX_UNDEFINED_U32}},
};

// ADX: the picture element (the first one).
const element_rule_t adx_image_rules[] = {
    {"adx.data_sign", "[ADX] Data sign", "Data Sign shall be Unsigned", ds_data_sign, 1, {0}},
    {"adx.reference_low_data_code_value", "[ADX] Reference low data code value", "Reference low data code value shall be 0", ds_low_code, 1, {0}},
    {"adx.reference_low_quantity_represented", "[ADX] Reference low quantity represented", "Reference low quantity represented shall be Undefined", ds_low_quantity, 1, {DPX_UNDEFINED_U32}},
    {"adx.reference_high_data_code_value", "[ADX] Reference high data code value", "Reference high data code value for ADX16 shall be 65535, for ADX10 shall be 1023", ds_high_code, 2, {65535, 1023}},
    {"adx.reference_high_quantity_represented", "[ADX] Reference high quantity represented", "Reference high quantity represented shall be Undefined", ds_high_quantity, 1, {DPX_UNDEFINED_U32}},
    {"adx.descriptor", "[ADX] Descriptor", "Descriptor shall be R, G, B", ds_descriptor, 1, {50}},
    {"adx.transfer_characteristic", "[ADX] Transfer characteristic", "Transfer characteristic shall be ADX", ds_transfer, 1, {ADX_CODE}},
    {"adx.colorimetric_specification", "[ADX] Colorimetric specification", "Colorimetric specification shall be ADX", ds_colorimetric, 1, {ADX_CODE}},
    {"adx.bit_depth", "[ADX] Bit depth", "Bit depth shall be 16 for ADX16 and 10 for ADX10", ds_bit_depth, 2, {10, 16}},
    {"adx.packing", "[ADX] Packing", "Packing shall be 0 or 1", ds_packing, 2, {0, 1}},
};

// ADX: the matte element (the second one, when there are exactly two).
const element_rule_t adx_matte_rules[] = {
    {"adx.matte.data_sign", "[ADX] Data sign", "Data Sign shall be Unsigned", ds_data_sign, 1, {0}},
    {"adx.matte.reference_low_data_code_value", "[ADX] Reference low data code value", "Reference low data code value shall be 0", ds_low_code, 1, {0}},
    {"adx.matte.reference_low_quantity_represented", "[ADX] Reference low quantity represented", "Reference low quantity represented shall be Undefined", ds_low_quantity, 1, {DPX_UNDEFINED_U32}},
    {"adx.matte.reference_high_data_code_value", "[ADX] Reference high data code value", "Reference high data code value shall be 1, 255, 1023 or 65535", ds_high_code, 4, {1, 255, 1023, 65535}},
    {"adx.matte.reference_high_quantity_represented", "[ADX] Reference high quantity represented", "Reference high quantity represented shall be Undefined", ds_high_quantity, 1, {DPX_UNDEFINED_U32}},
    {"adx.matte.descriptor", "[ADX] Descriptor", "Descriptor shall be Alpha (matte)", ds_descriptor, 1, {4}},
    {"adx.matte.transfer_characteristic", "[ADX] Transfer characteristic", "Transfer characteristic shall be User defined", ds_transfer, 1, {0}},
    {"adx.matte.colorimetric_specification", "[ADX] Colorimetric specification", "Colorimetric specification shall be User defined", ds_colorimetric, 1, {0}},
    {"adx.matte.bit_depth", "[ADX] Bit depth", "Bit Depth shall be 1, 8, 10, or 16", ds_bit_depth, 4, {1, 8, 10, 16}},
    {"adx.matte.packing", "[ADX] Packing", "Packing shall be 0 or 1", ds_packing, 2, {0, 1}},
};

// ADX: the television R32 fields must all be undefined.
struct television_rule_t {
    const char *id;
    const char *name;
    // A pointer to the float member, read with tv->*field in check_adx, so one loop covers all ten
    // fields.
    float DPX_HEADER_TELEVISION_INFORMATION::*field;
};

// These rows carry no explanation of their own: catalogue_build gives all ten the same text. Their
// order fixes catalogue rows 72 to 81.
const television_rule_t adx_television_rules[] = {
    {"adx.horizontal_sampling_rate", "[ADX] Horizontal sampling rate", &DPX_HEADER_TELEVISION_INFORMATION::horizontal_sampling_rate},
    {"adx.vertical_sampling_rate", "[ADX] Vertical sampling rate", &DPX_HEADER_TELEVISION_INFORMATION::vertical_sampling_rate},
    {"adx.temporal_sampling_rate", "[ADX] Temporal sampling rate or frame rate", &DPX_HEADER_TELEVISION_INFORMATION::temporal_sampling_rate},
    {"adx.time_offset_from_sync", "[ADX] Time offset from sync to first pixel", &DPX_HEADER_TELEVISION_INFORMATION::time_offset_from_sync},
    {"adx.gamma", "[ADX] Gamma", &DPX_HEADER_TELEVISION_INFORMATION::gamma},
    {"adx.black_level_code_value", "[ADX] Black level code value", &DPX_HEADER_TELEVISION_INFORMATION::black_level_code_value},
    {"adx.black_gain", "[ADX] Black gain", &DPX_HEADER_TELEVISION_INFORMATION::black_gain},
    {"adx.breakpoint", "[ADX] Breakpoint", &DPX_HEADER_TELEVISION_INFORMATION::breakpoint},
    {"adx.reference_white_level_code_value", "[ADX] Reference white level code value", &DPX_HEADER_TELEVISION_INFORMATION::reference_white_level_code_value},
    {"adx.integration_time", "[ADX] Integration time", &DPX_HEADER_TELEVISION_INFORMATION::integration_time},
};

// The rules of the file information, in the order judged.
struct text_rule_t {
    const char *id;
    const char *name;
    const char *explanation;
};

// The order here must match the ok array in check_file_information, because the same index picks
// both the catalogue row and the result.
const text_rule_t file_rules[] = {
    {"file.magic_number", "Magic number", "The value shall be 'SDPX' or 'XPDS'."},
    {"file.offset_to_image_data", "Offset to image data in bytes", "The value shall be no zero or undefined value."},
    {"file.version_number", "Version number", "The value shall be 'V1.0' or 'V2.0'."},
    {"file.total_image_file_size", "Total image file size", "The value shall be same as the actual file byte size."},
    {"file.ditto_key", "Ditto key", "The value shall be 0 or 1 or undefined."},
    {"file.generic_section_header_length", "Generic section header length in bytes",
     "The value shall be 768 or 1408 or 1664."},
    {"file.industry_specific_header_length", "Industry specific header length in bytes",
     "The value shall be 256 or 384."},
    {"file.user_defined_header_length", "User-defined header length in bytes",
     "The value shall be 0 or undefined or less than 1MB."},
};

// Catalogue rows 69 to 71, judged before the ten R32 television fields.
const text_rule_t adx_byte_rules[] = {
    {"adx.interlace", "[ADX] Interlace", "This field shall be Undefined"},
    {"adx.field_number", "[ADX] Field number", "This field shall be Undefined"},
    {"adx.video_signal_standard", "[ADX] Video signal standard", "This field shall be Undefined"},
};

// Catalogue row 48, the first rule of the ADX group.
const text_rule_t adx_elements_rule = {"adx.number_of_elements", "[ADX] Number of image elements",
                                       "Image Elements shall be 1 or 2"};
// Catalogue row 82, the last rule judged for every header.
const text_rule_t offset_rule = {"offset.offset_to_data", "Offset to data",
                                 "Offset to data shall be same as the actual offset"};

// snprintf cuts id and name to 47 characters and always ends them with a NUL; the explanation
// pointer is kept as given, so it points at the same static text.
void catalogue_put(dpx_check_rule_t *row, const char *id, const char *name, const char *explanation,
                   dpx_check_group_t group, uint8_t element)
{
    snprintf(row->id, sizeof(row->id), "%s", id);
    snprintf(row->name, sizeof(row->name), "%s", name);
    row->explanation = explanation;
    row->group = group;
    row->element = element;
}

dpx_check_rule_t *catalogue_build()
{
    // One static array for the whole program: catalogue() keeps this pointer and every result's id
    // points into it.
    static dpx_check_rule_t rules[DPX_CHECK_RULE_COUNT];
    for (size_t i = 0; i < sizeof(file_rules) / sizeof(file_rules[0]); i++)
        catalogue_put(&rules[RULES_FILE + i], file_rules[i].id, file_rules[i].name, file_rules[i].explanation,
                      DPX_CHECK_GROUP_FILE_INFORMATION, 0);
    // Slot numbers run from 1 here while data_structure indexes from 0. Slot 3, rule 2 lands on
    // row 8 + 2 x 5 + 2 = 20, with id element3.reference_low_quantity_represented and name DS
    // No.3, Ref. low quantity represented.
    for (int slot = 1; slot <= 8; slot++) {
        for (int k = 0; k < SLOT_RULES; k++) {
            const element_rule_t &rule = unused_slot_rules[k];
            // The longest id, element8. followed by the 35 characters of
            // reference_high_quantity_represented, is 44 characters and fits as well.
            char id[48], name[48]; // the longest name, 39 characters, fits
            snprintf(id, sizeof(id), "element%d.%s", slot, rule.id);
            // The rule's name is the format string, its %d taking the slot number.
            snprintf(name, sizeof(name), rule.name, slot);
            catalogue_put(&rules[RULES_SLOTS + (slot - 1) * SLOT_RULES + k], id, name, rule.explanation,
                          DPX_CHECK_GROUP_UNUSED_ELEMENTS, uint8_t(slot));
        }
    }
    catalogue_put(&rules[RULE_ADX_ELEMENTS], adx_elements_rule.id, adx_elements_rule.name,
                  adx_elements_rule.explanation, DPX_CHECK_GROUP_ADX, 0);
    // 10 is the length of both the image and the matte tables, so one loop fills rows 49 to 58 and
    // 59 to 68.
    for (int k = 0; k < 10; k++) {
        catalogue_put(&rules[RULES_ADX_IMAGE + k], adx_image_rules[k].id, adx_image_rules[k].name,
                      adx_image_rules[k].explanation, DPX_CHECK_GROUP_ADX, 1);
        catalogue_put(&rules[RULES_ADX_MATTE + k], adx_matte_rules[k].id, adx_matte_rules[k].name,
                      adx_matte_rules[k].explanation, DPX_CHECK_GROUP_ADX, 2);
    }
    for (int k = 0; k < 3; k++)
        catalogue_put(&rules[RULES_ADX_TV + k], adx_byte_rules[k].id, adx_byte_rules[k].name,
                      adx_byte_rules[k].explanation, DPX_CHECK_GROUP_ADX, 0);
    for (int k = 0; k < 10; k++)
        catalogue_put(&rules[RULES_ADX_TV + 3 + k], adx_television_rules[k].id, adx_television_rules[k].name,
                      "This field shall be Undefined", DPX_CHECK_GROUP_ADX, 0);
    // Element 1 matches the element dpx_check_run sets before judging this rule.
    catalogue_put(&rules[RULE_OFFSET], offset_rule.id, offset_rule.name, offset_rule.explanation,
                  DPX_CHECK_GROUP_OFFSET_TO_DATA, 1);
    return rules;
}

// Stops at the first listed value equal to the field; a rule whose count is 0 never passes.
bool element_rule_passes(const element_rule_t *rule, const DPX_HEADER_DATA_STRUCTURE *d)
{
    uint32_t value = rule->field(d);
    for (int i = 0; i < rule->count; i++)
        if (value == rule->values[i])
            return true;
    return false;
}

// Judges the rules of one element; the first of them is catalogue rule `first`.
void check_element(check_t *c, const element_rule_t *rules, size_t count, uint8_t first,
                   const DPX_HEADER_DATA_STRUCTURE *d)
{
    // Rule i of the table is catalogue row first + i, so first must be the row where the table's
    // rules start.
    for (size_t i = 0; i < count; i++)
        check_rule(c, element_rule_passes(&rules[i], d), uint8_t(first + i));
}

void check_file_information(check_t *c, const DPX_HEADER_FILE_INFORMATION *f, uint64_t actual_file_size)
{
    c->group = DPX_CHECK_GROUP_FILE_INFORMATION;
    c->element = 0;
    const char *v = f->version_number;
    // All eight results are computed before any is recorded; index i is catalogue row i. The
    // user-defined length passes below 0x100000, so 1048575 passes and 1048576 fails unless all
    // its bits are set. Only the first four version characters are compared, so the field need not
    // end in a NUL.
    const bool ok[] = {
        f->magic_number == DPX_MAGIC_LITTLE_ENDIAN || f->magic_number == DPX_MAGIC_BIG_ENDIAN,
        f->offset_to_image_data != 0 && f->offset_to_image_data != DPX_UNDEFINED_U32,
        strncmp(v, "V1.0", 4) == 0 || strncmp(v, "V2.0", 4) == 0,
        f->total_image_file_size == actual_file_size,
        f->ditto_key == 0 || f->ditto_key == 1 || f->ditto_key == DPX_UNDEFINED_U32,
        f->generic_section_header_length == 768 || f->generic_section_header_length == 1408 ||
            f->generic_section_header_length == 1664,
        f->industry_specific_header_length == 256 || f->industry_specific_header_length == 384,
        f->user_defined_header_length == DPX_UNDEFINED_U32 || f->user_defined_header_length < 0x100000,
    };
    for (size_t i = 0; i < sizeof(ok) / sizeof(ok[0]); i++)
        check_rule(c, ok[i], uint8_t(RULES_FILE + i));
}

void check_unused_slots(check_t *c, const DPX_HEADER_IMAGE_INFORMATION *info)
{
    c->group = DPX_CHECK_GROUP_UNUSED_ELEMENTS;
    // Slots from the element count up to the eighth are judged as unused. With 2 elements, slots 2
    // to 7 give elements 3 to 8, rows 18 to 47 and 30 results; with 0 all eight are judged, and a
    // count of 8 or more judges none.
    for (uint32_t slot = info->number_of_image_elements; slot < 8; slot++) {
        // The result's element is the 1-based slot number, as in the catalogue rows.
        c->element = uint8_t(slot + 1);
        check_element(c, unused_slot_rules, SLOT_RULES, uint8_t(RULES_SLOTS + slot * SLOT_RULES),
                      &info->data_structure[slot]);
    }
}

void check_adx(check_t *c, const DPX_HEADER *h)
{
    const DPX_HEADER_IMAGE_INFORMATION      *info = &h->image_information;
    const DPX_HEADER_TELEVISION_INFORMATION *tv   = &h->television_information;
    uint16_t elements = info->number_of_image_elements;

    c->group = DPX_CHECK_GROUP_ADX;
    c->element = 0;
    // Judged whatever the count, and a failing count does not stop the image element from being
    // judged below.
    check_rule(c, elements == 1 || elements == 2, RULE_ADX_ELEMENTS);
    c->element = 1;
    check_element(c, adx_image_rules, sizeof(adx_image_rules) / sizeof(adx_image_rules[0]), RULES_ADX_IMAGE,
                  &info->data_structure[0]);
    // The matte element is judged only for exactly two elements; with one, or with three or more,
    // rows 59 to 68 give no results. One element thus yields 24 ADX results, two yield 34.
    if (elements == 2) {
        c->element = 2;
        check_element(c, adx_matte_rules, sizeof(adx_matte_rules) / sizeof(adx_matte_rules[0]), RULES_ADX_MATTE,
                      &info->data_structure[1]);
    }
    // The television rules concern no element, so the element goes back to 0, as in their
    // catalogue rows.
    c->element = 0;
    check_rule(c, tv->interlace == UNDEFINED_U8, RULES_ADX_TV);
    check_rule(c, tv->field_number == UNDEFINED_U8, RULES_ADX_TV + 1);
    check_rule(c, tv->video_signal_standard == UNDEFINED_U8, RULES_ADX_TV + 2);
    for (size_t k = 0; k < sizeof(adx_television_rules) / sizeof(adx_television_rules[0]); k++)
        check_rule(c, dpx_float_bits(tv->*adx_television_rules[k].field) == DPX_UNDEFINED_U32,
                   uint8_t(RULES_ADX_TV + 3 + k));
}

} // namespace

// The counters are reset first, so one record can be reused frame after frame; results are
// appended in rising catalogue row order.
void dpx_check_run(const DPX_HEADER *header, uint64_t actual_file_size, dpx_check_t *check)
{
    check->count = 0;
    check->passed = 0;
    check->failed = 0;
    check_t c = {check, DPX_CHECK_GROUP_FILE_INFORMATION, 0};
    // The ADX decision looks only at the first data structure, whatever the number of elements
    // says.
    const DPX_HEADER_DATA_STRUCTURE *first = &header->image_information.data_structure[0];

    check_file_information(&c, &header->file_information, actual_file_size);
    check_unused_slots(&c, &header->image_information);
    // Either code set to 13 is enough to judge the ADX rules.
    if (first->transfer_characteristic == ADX_CODE || first->colorimetric_specification == ADX_CODE)
        check_adx(&c, header);
    // The first element's data must start where the header reader stopped:
    // right after the header, or after the user identification.
    c.group = DPX_CHECK_GROUP_OFFSET_TO_DATA;
    c.element = 1;
    // Every header gives at least the 8 file results and this one, so the score's divisor is never
    // zero.
    check_rule(&c, header->image_data.data == header->image_data.position, RULE_OFFSET);

    // The score is computed in single precision on purpose: its rounding is
    // part of the printed result.
    check->score = float(check->passed) * 100.0f / float(check->passed + check->failed);
}

// The first call, here, in dpx_check_rule_find or in a run, builds the rows; later calls return
// the same pointer.
const dpx_check_rule_t *dpx_check_rules()
{
    return catalogue();
}

int32_t dpx_check_rule_find(const char *id)
{
    // A linear search over all 83 rows: offset.offset_to_data gives 82, element1.data_sign gives
    // 8, and an unknown id gives -1.
    for (int32_t i = 0; i < DPX_CHECK_RULE_COUNT; i++)
        if (strcmp(catalogue()[i].id, id) == 0)
            return i;
    return -1;
}

char *dpx_check_get_score_text(const dpx_check_t *check, char *buffer, size_t size)
{
    // The float score is widened to double for the format and rounded to one decimal; snprintf
    // cuts the text to size and always ends it with a NUL.
    snprintf(buffer, size, "%.1f%% (%d passed, %d failed)", double(check->score), check->passed, check->failed);
    return buffer;
}

void dpx_check_print(FILE *stream, const dpx_check_t *check)
{
    fputs(DPX_PRINT_SEPARATOR, stream);
    fputs("[DPX Header Quality Checker]\n", stream);
    for (int32_t i = 0; i < check->count; i++) {
        const dpx_check_result_t *r = &check->results[i];
        // %-40.40s pads short names and cuts long ones to 40 characters, so the explanations start
        // in one column.
        fprintf(stream, r->passed ? "| + Passed : %-40.40s | %s\n" : "| - Failed : %-40.40s | %s\n", r->name,
                r->explanation);
    }
    // 64 bytes hold the score text with room to spare; snprintf would cut anything longer.
    char score[64];
    fprintf(stream, "| Quality score  = %s\n", dpx_check_get_score_text(check, score, sizeof(score)));
}

int32_t dpx_header_quality_check(FILE *stream, const DPX_HEADER *header, uint64_t actual_file_size,
                                 int32_t *passed, int32_t *failed)
{
    // dpx_check_run sets the counts and the score; only the first count results are read
    // afterwards.
    dpx_check_t check;
    dpx_check_run(header, actual_file_size, &check);
    dpx_check_print(stream, &check);
    *passed = check.passed;
    *failed = check.failed;
    // count equals passed plus failed, since each recorded result moves exactly one counter.
    return check.count;
}
