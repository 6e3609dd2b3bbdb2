// The field catalogue: every field of the header record, and the
// writer's encoding of values (bytes in either order) and its refusals.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dpx_field.h"
#include "dpx_header.h"

// Every field by the header record's member, written out independently of
// the catalogue: profiles read a field at its catalogue offset in the
// header record, so the record must keep each field at its file offset.
namespace record_table {
// Tags for this table only, used as indices into the types array of the first test, so their order
// must stay matched to it: F_TEXT to DPX_FIELD_TEXT, on to F_USER_DATA to DPX_FIELD_USER_DATA.
enum field_type_t : uint8_t { F_TEXT, F_U8, F_U16, F_U32, F_R32, F_USER_DATA };

// One row per catalogue field, named as an edit names it but without any element prefix; when
// element is true the offset is measured inside one image element rather than the whole header.
struct field_t {
    const char  *name;
    field_type_t type;
    size_t       offset; // in DPX_HEADER, or in DPX_HEADER_DATA_STRUCTURE for element fields
    // The member's size from sizeof, compared with the catalogue's width for every row but user
    // data.
    size_t       size;
    bool         element;
};

// Offset and size come from the record type itself; the null pointer sits only in sizeof's
// unevaluated operand, so no object is needed. The name is passed separately so array members such
// as border_validity[0] can carry a name of their own.
#define F(type, name, path) {name, type, offsetof(DPX_HEADER, path), sizeof(((DPX_HEADER *)0)->path), false}
// Element rows stringize the member for their name and measure it against
// DPX_HEADER_DATA_STRUCTURE, not DPX_HEADER.
#define E(type, member)                                                                                    \
    {#member, type, offsetof(DPX_HEADER_DATA_STRUCTURE, member), sizeof(DPX_HEADER_DATA_STRUCTURE::member), true}

// These add the section path, so FI(F_U32, magic_number) gives {"magic_number", F_U32,
// offsetof(DPX_HEADER, file_information.magic_number), its sizeof, false}.
#define FI(type, m)  F(type, #m, file_information.m)
#define II(type, m)  F(type, #m, image_information.m)
#define SI(type, m)  F(type, #m, image_source_information.m)
#define MP(type, m)  F(type, #m, motion_picture_film_information.m)
#define TV(type, m)  F(type, #m, television_information.m)

// The order of rows matters: the first test requires each row's index to equal the catalogue row's
// index. The user_defined_data row holds zero offset and size because those checks skip it.
const field_t fields[] = {
    FI(F_U32, magic_number), FI(F_U32, offset_to_image_data), FI(F_TEXT, version_number),
    FI(F_U32, total_image_file_size), FI(F_U32, ditto_key), FI(F_U32, generic_section_header_length),
    FI(F_U32, industry_specific_header_length), FI(F_U32, user_defined_header_length),
    FI(F_TEXT, image_filename), FI(F_TEXT, creation_datetime), FI(F_TEXT, creator), FI(F_TEXT, project_name),
    FI(F_TEXT, right_to_use_or_copyright), FI(F_U32, encryption_key),
    II(F_U16, image_orientation), II(F_U16, number_of_image_elements), II(F_U32, pixels_per_line),
    II(F_U32, lines_per_image_element),
    SI(F_U32, x_offset), SI(F_U32, y_offset), SI(F_R32, x_center), SI(F_R32, y_center),
    SI(F_U32, x_original_size), SI(F_U32, y_original_size), SI(F_TEXT, source_image_filename),
    SI(F_TEXT, source_image_datetime), SI(F_TEXT, input_device_name), SI(F_TEXT, input_device_serial_number),
    F(F_U16, "border_validity_xl", image_source_information.border_validity[0]),
    F(F_U16, "border_validity_xr", image_source_information.border_validity[1]),
    F(F_U16, "border_validity_yt", image_source_information.border_validity[2]),
    F(F_U16, "border_validity_yb", image_source_information.border_validity[3]),
    F(F_U32, "pixel_aspect_ratio_horizontal", image_source_information.pixel_aspect_ratio[0]),
    F(F_U32, "pixel_aspect_ratio_vertical", image_source_information.pixel_aspect_ratio[1]),
    SI(F_R32, x_scanned_size), SI(F_R32, y_scanned_size),
    MP(F_TEXT, film_mfg_id_code), MP(F_TEXT, film_type), MP(F_TEXT, offset_in_perfs), MP(F_TEXT, prefix),
    MP(F_TEXT, count), MP(F_TEXT, format), MP(F_U32, frame_position_in_sequence), MP(F_U32, sequence_length),
    MP(F_U32, held_count), MP(F_R32, frame_rate_of_original), MP(F_R32, shutter_angle),
    MP(F_TEXT, frame_identification), MP(F_TEXT, slate_information),
    TV(F_U32, smpte_time_code), TV(F_U32, smpte_user_bits), TV(F_U8, interlace), TV(F_U8, field_number),
    TV(F_U8, video_signal_standard), TV(F_R32, horizontal_sampling_rate), TV(F_R32, vertical_sampling_rate),
    TV(F_R32, temporal_sampling_rate), TV(F_R32, time_offset_from_sync), TV(F_R32, gamma),
    TV(F_R32, black_level_code_value), TV(F_R32, black_gain), TV(F_R32, breakpoint),
    TV(F_R32, reference_white_level_code_value), TV(F_R32, integration_time),
    F(F_TEXT, "user_identification", user_defined_data.user_identification),
    {"user_defined_data", F_USER_DATA, 0, 0, false},
    // The fields of an image element, as element<N>.<member>.
    E(F_U32, data_sign), E(F_U32, reference_low_data_code_value), E(F_R32, reference_low_quantity_represented),
    E(F_U32, reference_high_data_code_value), E(F_R32, reference_high_quantity_represented),
    E(F_U8, descriptor), E(F_U8, transfer_characteristic), E(F_U8, colorimetric_specification),
    E(F_U8, bit_depth), E(F_U16, packing), E(F_U16, encoding), E(F_U32, offset_to_data),
    E(F_U32, end_of_line_padding), E(F_U32, end_of_image_padding), E(F_TEXT, description_of_image_element),
};
// Compared with the catalogue's row count; together with the per-row index check this makes the
// table and the catalogue the same list.
const int field_count = int(sizeof(fields) / sizeof(fields[0]));
}

namespace {

// Lowercase hex, two digits per byte in buffer order, high nibble first: {0x41, 0x42} gives
// "4142", the form of the expected bytes in the encoding test.
std::string hex(const uint8_t *bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string       text;
    for (size_t i = 0; i < size; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Each row is looked up by its edit name, then its catalogue position, type, width and offset are
// checked against what the record itself reports.
TEST(DpxField, EveryRecordFieldIsInTheCatalogueAlike)
{
    using namespace record_table;
    // Indexed by the table's field_type_t, so its order must follow that enum's.
    const dpx_field_type_t types[] = {DPX_FIELD_TEXT, DPX_FIELD_U8, DPX_FIELD_U16, DPX_FIELD_U32, DPX_FIELD_R32,
                                      DPX_FIELD_USER_DATA};
    size_t count;
    // This call only fills count; the row pointer it returns is fetched again below as the base
    // for index arithmetic.
    dpx_field_rows(&count);
    EXPECT_EQ(size_t(field_count), count);
    for (const field_t &row : fields) {
        // Element rows are looked up as element 3, and below their offset is taken from the
        // catalogue row itself, which is relative to the element, rather than from
        // dpx_field_offset, which resolves a whole-header position.
        const std::string     name = std::string(row.element ? "element3." : "") + row.name;
        const dpx_field_ref_t ref  = dpx_field_find(name.c_str());
        ASSERT_NE(ref.field, nullptr) << name;
        // Profiles keep a rule's field as its row: rows in the record's order.
        EXPECT_EQ(ref.field - dpx_field_rows(&count), &row - fields) << name;
        EXPECT_EQ(ref.field->type, types[row.type]) << name;
        // User data has no fixed width or offset to compare.
        if (row.type == F_USER_DATA)
            continue;
        EXPECT_EQ(ref.field->width, row.size) << name;
        // The header record keeps every field at its file offset.
        EXPECT_EQ(row.element ? ref.field->offset : dpx_field_offset(ref), row.offset) << name;
    }
}

TEST(DpxField, FindsFieldsByTheirEditNames)
{
    // The expected 892 is the first element's start at 780, plus 72 to reach the second element,
    // plus 40 for the description inside it.
    dpx_field_ref_t ref = dpx_field_find("element2.description_of_image_element");
    ASSERT_NE(ref.field, nullptr);
    EXPECT_EQ(ref.element, 2);
    EXPECT_EQ(dpx_field_offset(ref), 780u + 72 + 40);
    std::string name;
    dpx_field_name(ref, &name);
    EXPECT_EQ(name, "element2.description_of_image_element");
    // Each must fail: an element number past the range, an element prefix on a non-element field,
    // an element field with no prefix, an unknown name and the empty name.
    for (const char *unknown : {"element9.descriptor", "element1.creator", "descriptor", "nosuch", ""})
        EXPECT_EQ(dpx_field_find(unknown).field, nullptr) << unknown;
    ASSERT_NE(dpx_field_find("smpte_time_code").field, nullptr);
    // A non-element field's catalogue offset is its file offset; 1920 is where fixture_typical
    // writes the time code.
    EXPECT_EQ(dpx_field_find("smpte_time_code").field->offset, 1920);
}

// The first list must all be layout fields with a refusal message; the second list must have none,
// which is how an editable field shows.
TEST(DpxField, LayoutFieldsAreNeverEditable)
{
    for (const char *name : {"magic_number", "offset_to_image_data", "total_image_file_size",
                             "generic_section_header_length", "industry_specific_header_length",
                             "user_defined_header_length", "pixels_per_line", "lines_per_image_element",
                             "number_of_image_elements", "image_orientation", "element1.descriptor",
                             "element1.bit_depth", "element1.packing", "element1.encoding", "element1.data_sign",
                             "element1.offset_to_data", "element1.end_of_line_padding",
                             "element1.end_of_image_padding"}) {
        const dpx_field_ref_t ref = dpx_field_find(name);
        ASSERT_NE(ref.field, nullptr) << name;
        EXPECT_EQ(ref.field->edit, DPX_EDIT_LAYOUT) << name;
        EXPECT_NE(dpx_field_refusal(ref.field), nullptr) << name;
    }
    for (const char *name : {"creator", "input_device_name", "slate_information", "element1.description_of_image_element",
                             "frame_position_in_sequence", "smpte_time_code", "x_offset", "gamma", "interlace"})
        EXPECT_EQ(dpx_field_refusal(dpx_field_find(name).field), nullptr) << name;
}

// The frame format's keys name catalogue fields of their kind; all but the
// colour codes decide how the image data is read.
TEST(DpxField, FormatKeysAreCatalogueFields)
{
    // Keys with no field are skipped; element keys are checked against element 1.
    for (const dpx_format_key_t &key : dpx_format_keys) {
        if (key.field == nullptr)
            continue;
        const dpx_field_ref_t ref = dpx_field_find((std::string(key.element ? "element1." : "") + key.field).c_str());
        ASSERT_NE(ref.field, nullptr) << key.name;
        // Only the transfer and colorimetric keys may be editable; every other key must name a
        // layout field.
        const bool colour = strcmp(key.name, "transfer") == 0 || strcmp(key.name, "colorimetric") == 0;
        EXPECT_EQ(ref.field->edit == DPX_EDIT_LAYOUT, !colour) << key.name;
    }
}

// Order 1 writes the most significant byte first and order 2 the least, as 258 gives 00000102 and
// 02010000. Text written as "undefined" becomes zeros, numbers become ffffffff. Time codes are
// packed two decimal digits per byte, and the expected 0x69 for frames 29 after ';' is 0x29 with
// the 0x40 bit set.
TEST(DpxField, EncodesValuesInTheFilesByteOrder)
{
    const struct {
        const char *field, *value;
        int         order;
        const char *bytes; // hex, or empty when refused
        const char *error;
    } rows[] = {
        {"film_type", "AB", 1, "4142", ""},
        {"prefix", "X", 2, "580000000000", ""},
        {"prefix", "", 1, "000000000000", ""},
        {"prefix", "undefined", 1, "000000000000", ""},
        {"prefix", "ABCDEFG", 1, "", "'ABCDEFG' is 7 bytes; the field holds 6"},
        {"prefix", "caf\xc3\xa9", 1, "", "is not printable ASCII"},
        {"prefix", "a\tb", 1, "", "is not printable ASCII"},
        {"frame_position_in_sequence", "258", 1, "00000102", ""},
        {"frame_position_in_sequence", "258", 2, "02010000", ""},
        {"frame_position_in_sequence", "0x10", 1, "00000010", ""},
        {"frame_position_in_sequence", "4294967295", 1, "ffffffff", ""},
        {"frame_position_in_sequence", "4294967296", 1, "", "is not a whole number from 0 to 4294967295"},
        {"frame_position_in_sequence", "-1", 1, "", "is not a whole number"},
        {"frame_position_in_sequence", "12a", 1, "", "is not a whole number"},
        {"frame_position_in_sequence", "undefined", 2, "ffffffff", ""},
        {"border_validity_xl", "65535", 2, "ffff", ""},
        {"border_validity_xl", "65536", 2, "", "from 0 to 65535"},
        {"interlace", "1", 1, "01", ""},
        {"interlace", "256", 1, "", "from 0 to 255"},
        {"frame_rate_of_original", "24", 1, "41c00000", ""},
        {"frame_rate_of_original", "24", 2, "0000c041", ""},
        {"frame_rate_of_original", "nan", 1, "", "is not a finite single-precision number"},
        {"frame_rate_of_original", "1e39", 1, "", "is not a finite"},
        {"frame_rate_of_original", "undefined", 1, "ffffffff", ""},
        {"smpte_time_code", "01:02:03:04", 1, "01020304", ""},
        {"smpte_time_code", "01:02:03:04", 2, "04030201", ""},
        {"smpte_time_code", "23:59:59;29", 1, "23595969", ""},
        {"smpte_time_code", "24:00:00:00", 1, "", "is not a time code"},
        {"smpte_time_code", "00:60:00:00", 1, "", "is not a time code"},
        {"smpte_time_code", "00:00:00;30", 1, "", "is not a time code"},
        {"smpte_time_code", "1:00:00:00", 1, "", "is not a time code"},
        {"smpte_time_code", "undefined", 1, "ffffffff", ""},
    };
    for (const auto &row : rows) {
        const dpx_field_ref_t ref = dpx_field_find(row.field);
        ASSERT_NE(ref.field, nullptr) << row.field;
        uint8_t     out[256];
        std::string error;
        const bool  ok = dpx_field_encode(ref.field, row.value, row.order, out, &error);
        // A non-empty bytes column means the encode must succeed; the error column is then unused.
        if (row.bytes[0] != '\0') {
            ASSERT_TRUE(ok) << row.field << " " << row.value << ": " << error;
            EXPECT_EQ(hex(out, ref.field->width), row.bytes) << row.field << " " << row.value;
            // Read back as an edit gives it, the value encodes to the same bytes.
            std::string text;
            // Round trip: the display text of the encoded bytes, such as that of "0x10" or
            // "undefined", must encode back to the very same bytes.
            dpx_field_text(ref.field, out, row.order, &text);
            uint8_t again[256];
            ASSERT_TRUE(dpx_field_encode(ref.field, text, row.order, again, &error)) << text;
            EXPECT_EQ(hex(again, ref.field->width), row.bytes) << text;
        } else {
            // For a refusal only the error text is checked, by substring, so a row can name just
            // part of the message; the output buffer is not examined.
            EXPECT_FALSE(ok) << row.field << " " << row.value;
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
}

// A text field filled to its full width with no terminating zero is shown whole, and a byte
// outside printable ASCII is shown as a \x escape of two hex digits.
TEST(DpxField, ShowsAFullTextFieldAndOddBytes)
{
    const dpx_field_t *film = dpx_field_find("film_type").field;
    std::string        text;
    const uint8_t      full[2] = {'A', 'B'}, odd[2] = {0x01, 'B'};
    dpx_field_text(film, full, 1, &text);
    EXPECT_EQ(text, "AB");
    dpx_field_text(film, odd, 1, &text);
    EXPECT_EQ(text, "\\x01B");
}

} // namespace
