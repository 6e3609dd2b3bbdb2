// dpx_field.cpp - the catalogue of header fields and the field writer.
#include "dpx_field.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dpx_print.h"

namespace {

// The texts of the coded values, by the code as the field holds it.
char *orientation_text(uint32_t code, char *buf) { return dpx_print_get_image_orientation_code_text(uint16_t(code), buf); }
// Each wrapper narrows the code to the width its printer takes, so every row can hold the same
// pointer type taking a uint32_t.
char *descriptor_text(uint32_t code, char *buf) { return dpx_print_get_descriptor_text(uint8_t(code), buf); }
char *transfer_text(uint32_t code, char *buf) { return dpx_print_get_transfer_characteristic_text(uint8_t(code), buf); }
char *colorimetric_text(uint32_t code, char *buf) { return dpx_print_get_colorimetric_specification_text(uint8_t(code), buf); }
char *packing_text(uint32_t code, char *buf) { return dpx_print_get_packing_text(uint16_t(code), buf); }
char *video_signal_text(uint32_t code, char *buf) { return dpx_print_get_video_signal_standard_text(uint8_t(code), buf); }

const dpx_field_edit_t OK     = DPX_EDIT_ALLOWED;
const dpx_field_edit_t LAYOUT = DPX_EDIT_LAYOUT;
const dpx_field_edit_t FIXED  = DPX_EDIT_FIXED;
const dpx_field_show_t DEC    = DPX_SHOW_DECIMAL;
const dpx_field_show_t HEX    = DPX_SHOW_HEX;

// Offsets are the file's: the header record's members sit where the file has them.
#define NAMED(name, label, section, type, edit, show, code, path)                                        \
    {name, label, section, uint16_t(offsetof(DPX_HEADER, path)), type, uint16_t(sizeof(((DPX_HEADER *)0)->path)), \
     false, edit, DPX_FORM_PLAIN, show, code}
// FI and FH differ only in how the value is shown, FH in hex; NAMED takes offset and width from
// the header record member, so a row's width always matches the member's size, and its element
// flag is false.
#define FI(label, type, edit, m)        NAMED(#m, label, DPX_SECTION_FILE, type, edit, DEC, nullptr, file_information.m)
#define FH(label, type, edit, m)        NAMED(#m, label, DPX_SECTION_FILE, type, edit, HEX, nullptr, file_information.m)
#define II(label, type, edit, code, m)  NAMED(#m, label, DPX_SECTION_IMAGE, type, edit, DEC, code, image_information.m)
#define SI(label, type, m)              NAMED(#m, label, DPX_SECTION_SOURCE, type, OK, DEC, nullptr, image_source_information.m)
#define MP(label, type, m)              NAMED(#m, label, DPX_SECTION_FILM, type, OK, DEC, nullptr, motion_picture_film_information.m)
#define TV(label, type, code, m)        NAMED(#m, label, DPX_SECTION_TELEVISION, type, OK, DEC, code, television_information.m)
// EL rows hold the offset inside one image element entry and set the element flag;
// dpx_field_offset adds the entry's place, so one row serves all eight elements.
#define EL(label, type, edit, code, m)                                                                   \
    {#m, label, DPX_SECTION_IMAGE, uint16_t(offsetof(DPX_HEADER_DATA_STRUCTURE, m)), type,               \
     uint16_t(sizeof(DPX_HEADER_DATA_STRUCTURE::m)), true, edit, DPX_FORM_PLAIN, DEC, code}

// dpx_field_find returns the first row whose name and element flag match, and names come from the
// member names, so element and plain rows may share a name. LAYOUT and FIXED rows are refused by
// dpx_field_refusal; the time code and user data rows are written by hand because their form or
// width is not the member's.
const dpx_field_t rows[] = {
    FH("Magic number (SDPX ASCII)", DPX_FIELD_U32, LAYOUT, magic_number),
    FI("Offset to image data in bytes", DPX_FIELD_U32, LAYOUT, offset_to_image_data),
    FI("Version number of header format", DPX_FIELD_TEXT, FIXED, version_number),
    FI("Total image file size in bytes", DPX_FIELD_U32, LAYOUT, total_image_file_size),
    FH("Ditto key", DPX_FIELD_U32, FIXED, ditto_key),
    FI("Generic section header length in bytes", DPX_FIELD_U32, LAYOUT, generic_section_header_length),
    FI("Industry specific header length in bytes", DPX_FIELD_U32, LAYOUT, industry_specific_header_length),
    FI("User-defined header length in bytes", DPX_FIELD_U32, LAYOUT, user_defined_header_length),
    FI("Image filename", DPX_FIELD_TEXT, OK, image_filename),
    FI("Creation date/time", DPX_FIELD_TEXT, OK, creation_datetime),
    FI("Creator", DPX_FIELD_TEXT, OK, creator),
    FI("Project name", DPX_FIELD_TEXT, OK, project_name),
    FI("Right to use or copyright statement", DPX_FIELD_TEXT, OK, right_to_use_or_copyright),
    FH("Encryption key", DPX_FIELD_U32, LAYOUT, encryption_key), // encrypted image data is read otherwise
    II("Image orientation", DPX_FIELD_U16, LAYOUT, orientation_text, image_orientation),
    II("Number of image elements", DPX_FIELD_U16, LAYOUT, nullptr, number_of_image_elements),
    II("Pixels per line", DPX_FIELD_U32, LAYOUT, nullptr, pixels_per_line),
    II("Lines per image element", DPX_FIELD_U32, LAYOUT, nullptr, lines_per_image_element),
    SI("X offset", DPX_FIELD_U32, x_offset),
    SI("Y offset", DPX_FIELD_U32, y_offset),
    SI("X center", DPX_FIELD_R32, x_center),
    SI("Y center", DPX_FIELD_R32, y_center),
    SI("X original size", DPX_FIELD_U32, x_original_size),
    SI("Y original size", DPX_FIELD_U32, y_original_size),
    SI("Source image filename", DPX_FIELD_TEXT, source_image_filename),
    SI("Source image date/time", DPX_FIELD_TEXT, source_image_datetime),
    SI("Input device name", DPX_FIELD_TEXT, input_device_name),
    SI("Input device serial number", DPX_FIELD_TEXT, input_device_serial_number),
    NAMED("border_validity_xl", "Border validity (XL)", DPX_SECTION_SOURCE, DPX_FIELD_U16, OK, DEC, nullptr,
          image_source_information.border_validity[0]),
    NAMED("border_validity_xr", "Border validity (XR)", DPX_SECTION_SOURCE, DPX_FIELD_U16, OK, DEC, nullptr,
          image_source_information.border_validity[1]),
    NAMED("border_validity_yt", "Border validity (YT)", DPX_SECTION_SOURCE, DPX_FIELD_U16, OK, DEC, nullptr,
          image_source_information.border_validity[2]),
    NAMED("border_validity_yb", "Border validity (YB)", DPX_SECTION_SOURCE, DPX_FIELD_U16, OK, DEC, nullptr,
          image_source_information.border_validity[3]),
    NAMED("pixel_aspect_ratio_horizontal", "Pixel aspect ratio (horizontal)", DPX_SECTION_SOURCE, DPX_FIELD_U32, OK,
          DEC, nullptr, image_source_information.pixel_aspect_ratio[0]),
    NAMED("pixel_aspect_ratio_vertical", "Pixel aspect ratio (vertical)", DPX_SECTION_SOURCE, DPX_FIELD_U32, OK, DEC,
          nullptr, image_source_information.pixel_aspect_ratio[1]),
    SI("X scanned size", DPX_FIELD_R32, x_scanned_size),
    SI("Y scanned size", DPX_FIELD_R32, y_scanned_size),
    MP("Film mfg. ID code", DPX_FIELD_TEXT, film_mfg_id_code),
    MP("Film type", DPX_FIELD_TEXT, film_type),
    MP("Offset in perfs", DPX_FIELD_TEXT, offset_in_perfs),
    MP("Prefix", DPX_FIELD_TEXT, prefix),
    MP("Count", DPX_FIELD_TEXT, count),
    MP("Format", DPX_FIELD_TEXT, format),
    MP("Frame position in sequence", DPX_FIELD_U32, frame_position_in_sequence),
    MP("Sequence length", DPX_FIELD_U32, sequence_length),
    MP("Held count", DPX_FIELD_U32, held_count),
    MP("Frame rate of original", DPX_FIELD_R32, frame_rate_of_original),
    MP("Shutter angle of camera in degrees", DPX_FIELD_R32, shutter_angle),
    MP("Frame identification", DPX_FIELD_TEXT, frame_identification),
    MP("Slate information", DPX_FIELD_TEXT, slate_information),
    {"smpte_time_code", "SMPTE time code", DPX_SECTION_TELEVISION, 1920, DPX_FIELD_U32, 4, false, OK, DPX_FORM_TIMECODE,
     HEX, dpx_print_get_smpte_time_code_text},
    NAMED("smpte_user_bits", "SMPTE user bits", DPX_SECTION_TELEVISION, DPX_FIELD_U32, OK, HEX,
          dpx_print_get_smpte_user_bits_text, television_information.smpte_user_bits),
    TV("Interlace", DPX_FIELD_U8, nullptr, interlace),
    TV("Field number", DPX_FIELD_U8, nullptr, field_number),
    TV("Video signal standard", DPX_FIELD_U8, video_signal_text, video_signal_standard),
    TV("Horizontal sampling rate (Hz)", DPX_FIELD_R32, nullptr, horizontal_sampling_rate),
    TV("Vertical sampling rate (Hz)", DPX_FIELD_R32, nullptr, vertical_sampling_rate),
    TV("Temporal sampling rate or frame rate (Hz)", DPX_FIELD_R32, nullptr, temporal_sampling_rate),
    TV("Time offset from sync to first pixel (ms)", DPX_FIELD_R32, nullptr, time_offset_from_sync),
    TV("Gamma", DPX_FIELD_R32, nullptr, gamma),
    TV("Black level code value", DPX_FIELD_R32, nullptr, black_level_code_value),
    TV("Black gain", DPX_FIELD_R32, nullptr, black_gain),
    TV("Breakpoint", DPX_FIELD_R32, nullptr, breakpoint),
    TV("Reference white level code value", DPX_FIELD_R32, nullptr, reference_white_level_code_value),
    TV("Integration time (s)", DPX_FIELD_R32, nullptr, integration_time),
    NAMED("user_identification", "User identification", DPX_SECTION_USER, DPX_FIELD_TEXT, FIXED, DEC, nullptr,
          user_defined_data.user_identification),
    {"user_defined_data", "User defined data", DPX_SECTION_USER, 2080, DPX_FIELD_USER_DATA, 0, false, FIXED,
     DPX_FORM_PLAIN, DEC, nullptr},
    EL("Data sign", DPX_FIELD_U32, LAYOUT, nullptr, data_sign),
    EL("Reference low data code value", DPX_FIELD_U32, FIXED, nullptr, reference_low_data_code_value),
    EL("Reference low quantity represented", DPX_FIELD_R32, FIXED, nullptr, reference_low_quantity_represented),
    EL("Reference high data code value", DPX_FIELD_U32, FIXED, nullptr, reference_high_data_code_value),
    EL("Reference high quantity represented", DPX_FIELD_R32, FIXED, nullptr, reference_high_quantity_represented),
    EL("Descriptor", DPX_FIELD_U8, LAYOUT, descriptor_text, descriptor),
    EL("Transfer characteristic", DPX_FIELD_U8, FIXED, transfer_text, transfer_characteristic),
    EL("Colorimetric specification", DPX_FIELD_U8, FIXED, colorimetric_text, colorimetric_specification),
    EL("Bit depth", DPX_FIELD_U8, LAYOUT, nullptr, bit_depth),
    EL("Packing", DPX_FIELD_U16, LAYOUT, packing_text, packing),
    EL("Encoding", DPX_FIELD_U16, LAYOUT, nullptr, encoding),
    EL("Offset to data", DPX_FIELD_U32, LAYOUT, nullptr, offset_to_data),
    EL("End-of-line padding", DPX_FIELD_U32, LAYOUT, nullptr, end_of_line_padding),
    EL("End-of-image padding", DPX_FIELD_U32, LAYOUT, nullptr, end_of_image_padding),
    EL("Description of image element", DPX_FIELD_TEXT, OK, nullptr, description_of_image_element),
};
const size_t row_count = sizeof(rows) / sizeof(rows[0]);

// NAMED does not derive the time code row's offset, so this guards the 1920 written into it.
static_assert(offsetof(DPX_HEADER, television_information.smpte_time_code) == 1920, "time code offset");
// dpx_field_offset places element fields from these two constants, not from the record, so the
// record's layout must match them.
static_assert(offsetof(DPX_HEADER, image_information.data_structure) == DPX_FIELD_ELEMENT_BASE
                  && sizeof(DPX_HEADER_DATA_STRUCTURE) == DPX_FIELD_ELEMENT_SIZE,
              "the header record keeps the element entries at their file offsets");

// The all-ones value of the type's width: dpx_field_text shows it as undefined, and the encoder
// takes it as the largest number. U32, R32 and the other types fall to 32 bits.
uint64_t type_max(dpx_field_type_t type)
{
    switch (type) {
    case DPX_FIELD_U8: return 0xFF;
    case DPX_FIELD_U16: return 0xFFFF;
    default: return 0xFFFFFFFFu;
    }
}

// Stores the low width bytes of value in byte order.
void put_number(uint64_t value, size_t width, int byte_order, uint8_t *out)
{
    for (size_t i = 0; i < width; i++) {
        // byte_order 1 puts the most significant byte first; any other value puts the least
        // significant first. Example: 0x01020304 in 4 bytes gives 01 02 03 04 with order 1,
        // otherwise 04 03 02 01.
        const size_t shift = 8 * (byte_order == 1 ? width - 1 - i : i);
        out[i]             = uint8_t(value >> shift);
    }
}

uint64_t get_number(const uint8_t *bytes, size_t width, int byte_order)
{
    // The same byte order rule as put_number, so a value stored and read back with the same order
    // and width comes back unchanged.
    uint64_t value = 0;
    for (size_t i = 0; i < width; i++) {
        const size_t shift = 8 * (byte_order == 1 ? width - 1 - i : i);
        value |= uint64_t(bytes[i]) << shift;
    }
    return value;
}

// The value as the messages quote it: at most 24 characters.
std::string quoted(const std::string &value)
{
    // Values of up to 24 characters are quoted whole; a longer one shows its first 20 characters
    // and an ellipsis.
    if (value.size() <= 24)
        return "'" + value + "'";
    return "'" + value.substr(0, 20) + "\u2026'";
}

bool two_digits(const char *p, int max, int *value)
{
    // Both characters must be decimal digits, and the value must not exceed max: '24' with max 23
    // fails, though *value is still set.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return false;
    *value = (p[0] - '0') * 10 + (p[1] - '0');
    return *value <= max;
}

uint32_t bcd(int value)
{
    // Two decimal digits go into one byte, tens in the high nibble: 59 gives 0x59. Callers pass
    // only values that two_digits has bounded.
    return uint32_t((value / 10) << 4 | (value % 10));
}

} // namespace

// The table has static storage, so the pointer stays valid for the life of the program.
const dpx_field_t *dpx_field_rows(size_t *count)
{
    *count = row_count;
    return rows;
}

dpx_field_ref_t dpx_field_find(const char *name)
{
    dpx_field_ref_t ref = {nullptr, 0};
    bool element = false;
    // Only element1. to element8. select the element rows; 'element9.data_sign' keeps its prefix
    // and is looked up as a plain name, which then finds nothing.
    if (strncmp(name, "element", 7) == 0 && name[7] >= '1' && name[7] <= '8' && name[8] == '.') {
        element     = true;
        ref.element = name[7] - '0';
        name += 9;
    }
    // The element flag must match as well, so 'data_sign' alone and 'element1.creator' both find
    // nothing.
    for (size_t i = 0; i < row_count; i++)
        if (rows[i].element == element && strcmp(rows[i].name, name) == 0) {
            ref.field = &rows[i];
            return ref;
        }
    // An unknown name gives a null field; dpx_field_offset and dpx_field_name use the field
    // without testing it.
    return {nullptr, 0};
}

uint32_t dpx_field_offset(const dpx_field_ref_t &ref)
{
    // ref.element counts from 1, as dpx_field_find sets it: element 2's data_sign lies one element
    // entry past DPX_FIELD_ELEMENT_BASE, plus the member's offset in the entry.
    if (ref.field->element)
        return DPX_FIELD_ELEMENT_BASE + DPX_FIELD_ELEMENT_SIZE * uint32_t(ref.element - 1) + ref.field->offset;
    return ref.field->offset;
}

void dpx_field_name(const dpx_field_ref_t &ref, std::string *name)
{
    name->clear();
    // The name is rebuilt in the form dpx_field_find takes, so it finds the same row again.
    if (ref.field->element)
        *name = "element" + std::to_string(ref.element) + ".";
    *name += ref.field->name;
}

const char *dpx_field_type_text(dpx_field_type_t type)
{
    static const char *const texts[] = {"text", "u8", "u16", "u32", "r32", "user data"};
    // Each text's position is the type's value.
    return texts[type];
}

const char *dpx_field_refusal(const dpx_field_t *field)
{
    // Only rows marked allowed give null; dpx_edit_prepare stops on any refusal before it encodes
    // a value.
    switch (field->edit) {
    case DPX_EDIT_LAYOUT: return "decides where or how the image data is read and is never edited";
    case DPX_EDIT_FIXED: return "is not an editable field";
    default: return nullptr;
    }
}

bool dpx_field_timecode_parse(const char *text, uint32_t *time_code)
{
    int hours, minutes, seconds, frames;
    // The text must be exactly 11 characters, HH:MM:SS then ':' or ';' then FF; the separator
    // before the frames chooses drop-frame.
    if (strlen(text) != 11 || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';'))
        return false;
    const bool drop = text[8] == ';';
    // Drop-frame frames run 00 to 29, others 00 to 59. Example: '01:02:03;04' gives 0x01020344,
    // BCD hours, minutes, seconds and frames, with bit 0x40 set for drop-frame.
    if (!two_digits(text, 23, &hours) || !two_digits(text + 3, 59, &minutes) || !two_digits(text + 6, 59, &seconds)
        || !two_digits(text + 9, drop ? 29 : 59, &frames))
        return false;
    *time_code = bcd(hours) << 24 | bcd(minutes) << 16 | bcd(seconds) << 8 | bcd(frames) | (drop ? 0x40u : 0u);
    return true;
}

void dpx_field_timecode_text(uint32_t time_code, std::string *text)
{
    char buf[16];
    // The BCD nibbles print as hex digits, so 0x23 reads '23'; the masks drop the bits above each
    // field, and bit 0x40 chooses ';'. Example: 0x01020344 gives '01:02:03;04', since 0x44 masked
    // with 0x3F is 0x04.
    snprintf(buf, sizeof(buf), "%02X:%02X:%02X%c%02X", unsigned(time_code >> 24 & 0x3F),
             unsigned(time_code >> 16 & 0x7F), unsigned(time_code >> 8 & 0x7F), (time_code & 0x40) ? ';' : ':',
             unsigned(time_code & 0x3F));
    *text = buf;
}

bool dpx_field_encode(const dpx_field_t *field, const std::string &value, int byte_order, uint8_t *out,
                      std::string *error)
{
    const size_t width = field->width;
    // User data rows have width 0 and are refused before any other value is looked at.
    if (field->type == DPX_FIELD_USER_DATA) {
        *error = "holds the user data and is not written";
        return false;
    }
    // Text fields get zeros and number fields all ones, which dpx_field_text reads back as empty
    // text and as 'undefined'.
    if (value == "undefined") {
        memset(out, field->type == DPX_FIELD_TEXT ? 0x00 : 0xFF, width);
        return true;
    }
    if (field->type == DPX_FIELD_TEXT) {
        // Bytes outside 0x20 to 0x7E, such as NUL, newline or any UTF-8 byte, are refused before
        // the length is checked.
        for (unsigned char c : value)
            if (c < 0x20 || c > 0x7E) {
                *error = quoted(value) + " is not printable ASCII";
                return false;
            }
        if (value.size() > width) {
            *error = quoted(value) + " is " + std::to_string(value.size()) + " bytes; the field holds "
                     + std::to_string(width);
            return false;
        }
        // The rest of the field is zeroed, so a shorter value ends in NULs and a value of exactly
        // the width has none; dpx_field_text stops at the first NUL or at the width.
        memset(out, 0, width);
        memcpy(out, value.data(), value.size());
        return true;
    }
    // The time code form is tested before the number types, so that row, though U32, takes
    // HH:MM:SS:FF and not a number.
    if (field->form == DPX_FORM_TIMECODE) {
        uint32_t time_code;
        if (!dpx_field_timecode_parse(value.c_str(), &time_code)) {
            *error = quoted(value) + " is not a time code HH:MM:SS:FF (HH:MM:SS;FF for drop-frame)";
            return false;
        }
        put_number(time_code, width, byte_order, out);
        return true;
    }
    const char *text = value.c_str();
    char       *end  = nullptr;
    // errno is cleared so that ERANGE can only come from this conversion.
    errno            = 0;
    if (field->type == DPX_FIELD_R32) {
        const float number = strtof(text, &end);
        // strtof also takes leading spaces, 'inf' and 'nan'; the finiteness test refuses the last
        // two, 1e50 fails with ERANGE, and an empty value is refused outright.
        if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(number)) {
            *error = quoted(value) + " is not a finite single-precision number";
            return false;
        }
        put_number(dpx_float_bits(number), width, byte_order, out);
        return true;
    }
    // Unsigned integers, in decimal or with 0x in hex; the largest is the
    // undefined pattern, which `undefined` also writes.
    const bool               digits = !value.empty() && value[0] >= '0' && value[0] <= '9';
    // Base 0 also reads a leading 0 as octal: '010' gives 8, and '08' stops at the 8 and is
    // refused.
    const unsigned long long number = strtoull(text, &end, 0);
    // Example: '256' for a U8 row is above 0xFF and is refused; '0xFF' is accepted and writes the
    // undefined pattern.
    if (!digits || *end != '\0' || errno == ERANGE || number > type_max(field->type)) {
        *error = quoted(value) + " is not a whole number from 0 to " + std::to_string(type_max(field->type));
        return false;
    }
    put_number(number, width, byte_order, out);
    return true;
}

void dpx_field_text(const dpx_field_t *field, const uint8_t *bytes, int byte_order, std::string *text)
{
    text->clear();
    if (field->type == DPX_FIELD_TEXT) {
        // Text stops at the first NUL or at the width, and any byte outside printable ASCII
        // appears as a \xNN escape, so the result is always printable.
        for (size_t i = 0; i < field->width && bytes[i] != 0; i++) {
            if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) {
                text->push_back(char(bytes[i]));
            } else {
                char buf[8];
                snprintf(buf, sizeof(buf), "\\x%02X", bytes[i]);
                *text += buf;
            }
        }
        return;
    }
    // User data rows give empty text.
    if (field->type == DPX_FIELD_USER_DATA)
        return;
    const uint64_t number = get_number(bytes, field->width, byte_order);
    // The all-ones pattern is tested first, so an undefined time code or float shows as
    // 'undefined' rather than as digits or NaN.
    if (number == type_max(field->type)) {
        *text = "undefined";
    } else if (field->form == DPX_FORM_TIMECODE) {
        dpx_field_timecode_text(uint32_t(number), text);
    } else if (field->type == DPX_FIELD_R32) {
        // The stored bits are copied into a float; nine significant digits are enough for strtof
        // to read back the same float.
        const uint32_t bits = uint32_t(number);
        float          value;
        memcpy(&value, &bits, sizeof(value));
        char buf[32];
        snprintf(buf, sizeof(buf), "%.9g", double(value));
        *text = buf;
    } else {
        *text = std::to_string(number);
    }
}
