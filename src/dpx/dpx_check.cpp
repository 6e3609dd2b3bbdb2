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

#include <cstring>

#include "dpx_print.h"

namespace {

const uint8_t ADX_CODE     = 13; // ADX in both the transfer and the colorimetric codes
const uint8_t UNDEFINED_U8 = 0xFF;

// Where the results go while a header is judged: the group and element that
// the next results belong to.
struct check_t {
    dpx_check_t      *out;
    dpx_check_group_t group;
    uint8_t           element;
};

// Records one result and counts it.
void check_rule(check_t *c, bool ok, const char *name, const char *explanation)
{
    dpx_check_t *out = c->out;
    if (out->count >= DPX_CHECK_RESULTS_MAX) // cannot happen: the rules are fewer
        return;
    dpx_check_result_t *r = &out->results[out->count++];
    r->group = c->group;
    r->element = c->element;
    r->passed = ok;
    // A plain copy: this runs for every rule of every frame of a sequence.
    size_t length = strnlen(name, sizeof(r->name) - 1);
    memcpy(r->name, name, length);
    r->name[length] = '\0';
    r->explanation = explanation;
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
    const char *name;
    const char *explanation;
    uint32_t (*field)(const DPX_HEADER_DATA_STRUCTURE *d);
    int      count;
    uint32_t values[4];
};

// Every field of a slot that the header does not use must be 0 or undefined.
// The names take the slot number.
const element_rule_t unused_slot_rules[] = {
    {"DS No.%d, Data sign", "This field shall be 0 or Undefined.", ds_data_sign, 2, {0, DPX_UNDEFINED_U32}},
    {"DS No.%d, Ref. low data code value", "This field shall be 0 or Undefined.", ds_low_code, 2, {0, DPX_UNDEFINED_U32}},
    {"DS No.%d, Ref. low quantity represented", "This field shall be 0 or Undefined.", ds_low_quantity, 2, {0, DPX_UNDEFINED_U32}},
    {"DS No.%d, Ref. high data code value", "This field shall be 0 or Undefined.", ds_high_code, 2, {0, DPX_UNDEFINED_U32}},
    {"DS No.%d, Ref. high quantity represented", "This field shall be 0 or Undefined.", ds_high_quantity, 2, {0, DPX_UNDEFINED_U32}},
};

// ADX: the picture element (the first one).
const element_rule_t adx_image_rules[] = {
    {"[ADX] Data sign", "Data Sign shall be Unsigned", ds_data_sign, 1, {0}},
    {"[ADX] Reference low data code value", "Reference low data code value shall be 0", ds_low_code, 1, {0}},
    {"[ADX] Reference low quantity represented", "Reference low quantity represented shall be Undefined", ds_low_quantity, 1, {DPX_UNDEFINED_U32}},
    {"[ADX] Reference high data code value", "Reference high data code value for ADX16 shall be 65535, for ADX10 shall be 1023", ds_high_code, 2, {65535, 1023}},
    {"[ADX] Reference high quantity represented", "Reference high quantity represented shall be Undefined", ds_high_quantity, 1, {DPX_UNDEFINED_U32}},
    {"[ADX] Descriptor", "Descriptor shall be R, G, B", ds_descriptor, 1, {50}},
    {"[ADX] Transfer characteristic", "Transfer characteristic shall be ADX", ds_transfer, 1, {ADX_CODE}},
    {"[ADX] Colorimetric specification", "Colorimetric specification shall be ADX", ds_colorimetric, 1, {ADX_CODE}},
    {"[ADX] Bit depth", "Bit depth shall be 16 for ADX16 and 10 for ADX10", ds_bit_depth, 2, {10, 16}},
    {"[ADX] Packing", "Packing shall be 0 or 1", ds_packing, 2, {0, 1}},
};

// ADX: the matte element (the second one, when there are exactly two).
const element_rule_t adx_matte_rules[] = {
    {"[ADX] Data sign", "Data Sign shall be Unsigned", ds_data_sign, 1, {0}},
    {"[ADX] Reference low data code value", "Reference low data code value shall be 0", ds_low_code, 1, {0}},
    {"[ADX] Reference low quantity represented", "Reference low quantity represented shall be Undefined", ds_low_quantity, 1, {DPX_UNDEFINED_U32}},
    {"[ADX] Reference high data code value", "Reference high data code value shall be 1, 255, 1023 or 65535", ds_high_code, 4, {1, 255, 1023, 65535}},
    {"[ADX] Reference high quantity represented", "Reference high quantity represented shall be Undefined", ds_high_quantity, 1, {DPX_UNDEFINED_U32}},
    {"[ADX] Descriptor", "Descriptor shall be Alpha (matte)", ds_descriptor, 1, {4}},
    {"[ADX] Transfer characteristic", "Transfer characteristic shall be User defined", ds_transfer, 1, {0}},
    {"[ADX] Colorimetric specification", "Colorimetric specification shall be User defined", ds_colorimetric, 1, {0}},
    {"[ADX] Bit depth", "Bit Depth shall be 1, 8, 10, or 16", ds_bit_depth, 4, {1, 8, 10, 16}},
    {"[ADX] Packing", "Packing shall be 0 or 1", ds_packing, 2, {0, 1}},
};

// ADX: the television R32 fields must all be undefined.
struct television_rule_t {
    const char *name;
    float DPX_HEADER_TELEVISION_INFORMATION::*field;
};

const television_rule_t adx_television_rules[] = {
    {"[ADX] Horizontal sampling rate", &DPX_HEADER_TELEVISION_INFORMATION::horizontal_sampling_rate},
    {"[ADX] Vertical sampling rate", &DPX_HEADER_TELEVISION_INFORMATION::vertical_sampling_rate},
    {"[ADX] Temporal sampling rate or frame rate", &DPX_HEADER_TELEVISION_INFORMATION::temporal_sampling_rate},
    {"[ADX] Time offset from sync to first pixel", &DPX_HEADER_TELEVISION_INFORMATION::time_offset_from_sync},
    {"[ADX] Gamma", &DPX_HEADER_TELEVISION_INFORMATION::gamma},
    {"[ADX] Black level code value", &DPX_HEADER_TELEVISION_INFORMATION::black_level_code_value},
    {"[ADX] Black gain", &DPX_HEADER_TELEVISION_INFORMATION::black_gain},
    {"[ADX] Breakpoint", &DPX_HEADER_TELEVISION_INFORMATION::breakpoint},
    {"[ADX] Reference white level code value", &DPX_HEADER_TELEVISION_INFORMATION::reference_white_level_code_value},
    {"[ADX] Integration time", &DPX_HEADER_TELEVISION_INFORMATION::integration_time},
};

bool element_rule_passes(const element_rule_t *rule, const DPX_HEADER_DATA_STRUCTURE *d)
{
    uint32_t value = rule->field(d);
    for (int i = 0; i < rule->count; i++)
        if (value == rule->values[i])
            return true;
    return false;
}

void check_element(check_t *c, const element_rule_t *rules, size_t count, const DPX_HEADER_DATA_STRUCTURE *d)
{
    for (size_t i = 0; i < count; i++)
        check_rule(c, element_rule_passes(&rules[i], d), rules[i].name, rules[i].explanation);
}

void check_file_information(check_t *c, const DPX_HEADER_FILE_INFORMATION *f, uint64_t actual_file_size)
{
    c->group = DPX_CHECK_GROUP_FILE_INFORMATION;
    c->element = 0;
    const char *v = f->version_number;
    check_rule(c, f->magic_number == DPX_MAGIC_LITTLE_ENDIAN || f->magic_number == DPX_MAGIC_BIG_ENDIAN,
               "Magic number", "The value shall be 'SDPX' or 'XPDS'.");
    check_rule(c, f->offset_to_image_data != 0 && f->offset_to_image_data != DPX_UNDEFINED_U32,
               "Offset to image data in bytes", "The value shall be no zero or undefined value.");
    check_rule(c, strncmp(v, "V1.0", 4) == 0 || strncmp(v, "V2.0", 4) == 0,
               "Version number", "The value shall be 'V1.0' or 'V2.0'.");
    check_rule(c, f->total_image_file_size == actual_file_size,
               "Total image file size", "The value shall be same as the actual file byte size.");
    check_rule(c, f->ditto_key == 0 || f->ditto_key == 1 || f->ditto_key == DPX_UNDEFINED_U32,
               "Ditto key", "The value shall be 0 or 1 or undefined.");
    check_rule(c, f->generic_section_header_length == 768 || f->generic_section_header_length == 1408 ||
                      f->generic_section_header_length == 1664,
               "Generic section header length in bytes", "The value shall be 768 or 1408 or 1664.");
    check_rule(c, f->industry_specific_header_length == 256 || f->industry_specific_header_length == 384,
               "Industry specific header length in bytes", "The value shall be 256 or 384.");
    check_rule(c, f->user_defined_header_length == DPX_UNDEFINED_U32 || f->user_defined_header_length < 0x100000,
               "User-defined header length in bytes", "The value shall be 0 or undefined or less than 1MB.");
}

void check_unused_slots(check_t *c, const DPX_HEADER_IMAGE_INFORMATION *info)
{
    char name[sizeof(dpx_check_result_t::name)]; // the longest, 39 characters, fits
    c->group = DPX_CHECK_GROUP_UNUSED_ELEMENTS;
    for (uint32_t slot = info->number_of_image_elements; slot < 8; slot++) {
        c->element = uint8_t(slot + 1);
        for (const element_rule_t &rule : unused_slot_rules) {
            snprintf(name, sizeof(name), rule.name, int(slot + 1));
            check_rule(c, element_rule_passes(&rule, &info->data_structure[slot]), name, rule.explanation);
        }
    }
}

void check_adx(check_t *c, const DPX_HEADER *h)
{
    const DPX_HEADER_IMAGE_INFORMATION      *info = &h->image_information;
    const DPX_HEADER_TELEVISION_INFORMATION *tv   = &h->television_information;
    uint16_t elements = info->number_of_image_elements;

    c->group = DPX_CHECK_GROUP_ADX;
    c->element = 0;
    check_rule(c, elements == 1 || elements == 2, "[ADX] Number of image elements", "Image Elements shall be 1 or 2");
    c->element = 1;
    check_element(c, adx_image_rules, sizeof(adx_image_rules) / sizeof(adx_image_rules[0]), &info->data_structure[0]);
    if (elements == 2) {
        c->element = 2;
        check_element(c, adx_matte_rules, sizeof(adx_matte_rules) / sizeof(adx_matte_rules[0]), &info->data_structure[1]);
    }
    c->element = 0;
    check_rule(c, tv->interlace == UNDEFINED_U8, "[ADX] Interlace", "This field shall be Undefined");
    check_rule(c, tv->field_number == UNDEFINED_U8, "[ADX] Field number", "This field shall be Undefined");
    check_rule(c, tv->video_signal_standard == UNDEFINED_U8, "[ADX] Video signal standard", "This field shall be Undefined");
    for (const television_rule_t &rule : adx_television_rules)
        check_rule(c, dpx_float_bits(tv->*rule.field) == DPX_UNDEFINED_U32, rule.name, "This field shall be Undefined");
}

} // namespace

void dpx_check_run(const DPX_HEADER *header, uint64_t actual_file_size, dpx_check_t *check)
{
    check->count = 0;
    check->passed = 0;
    check->failed = 0;
    check_t c = {check, DPX_CHECK_GROUP_FILE_INFORMATION, 0};
    const DPX_HEADER_DATA_STRUCTURE *first = &header->image_information.data_structure[0];

    check_file_information(&c, &header->file_information, actual_file_size);
    check_unused_slots(&c, &header->image_information);
    if (first->transfer_characteristic == ADX_CODE || first->colorimetric_specification == ADX_CODE)
        check_adx(&c, header);
    // The first element's data must start where the header reader stopped:
    // right after the header, or after the user identification.
    c.group = DPX_CHECK_GROUP_OFFSET_TO_DATA;
    c.element = 1;
    check_rule(&c, header->image_data.data == header->image_data.position,
               "Offset to data", "Offset to data shall be same as the actual offset");

    // The score is computed in single precision on purpose: its rounding is
    // part of the printed result.
    check->score = float(check->passed) * 100.0f / float(check->passed + check->failed);
}

char *dpx_check_get_score_text(const dpx_check_t *check, char *buffer, size_t size)
{
    snprintf(buffer, size, "%.1f%% (%d passed, %d failed)", double(check->score), check->passed, check->failed);
    return buffer;
}

void dpx_check_print(FILE *stream, const dpx_check_t *check)
{
    fputs(DPX_PRINT_SEPARATOR, stream);
    fputs("[DPX Header Quality Checker]\n", stream);
    for (int32_t i = 0; i < check->count; i++) {
        const dpx_check_result_t *r = &check->results[i];
        fprintf(stream, r->passed ? "| + Passed : %-40.40s | %s\n" : "| - Failed : %-40.40s | %s\n", r->name,
                r->explanation);
    }
    char score[64];
    fprintf(stream, "| Quality score  = %s\n", dpx_check_get_score_text(check, score, sizeof(score)));
}

int32_t dpx_header_quality_check(FILE *stream, const DPX_HEADER *header, uint64_t actual_file_size,
                                 int32_t *passed, int32_t *failed)
{
    dpx_check_t check;
    dpx_check_run(header, actual_file_size, &check);
    dpx_check_print(stream, &check);
    *passed = check.passed;
    *failed = check.failed;
    return check.count;
}
