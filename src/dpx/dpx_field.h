// dpx_field.h - the catalogue of header fields, and turning a value's text
// into a field's bytes.
//
// Every field of the 2048-byte header (and the user identification behind
// it) is one row: its name as profiles and edits spell it (the header
// record's member name; an image element's fields as element<N>.<member>),
// its section, its file offset, its type and width, and what an edit may do
// with it, and how a program that lists fields labels and shows it. A
// field that decides where or how the image data is read (the
// offsets, sizes, width, height, descriptor, bit depth, packing, ...) is
// never editable: changing it would re-interpret the picture.
//
// Values are written in the file's own byte order; a text is printable
// ASCII, NUL-filled to the field's width and never cut; `undefined` writes
// the field's undefined pattern (all ones for a number, all NUL for a text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dpx_header.h"

enum dpx_field_type_t : uint8_t {
    DPX_FIELD_TEXT = 0,  // ASCII, width bytes
    DPX_FIELD_U8,
    DPX_FIELD_U16,
    DPX_FIELD_U32,
    DPX_FIELD_R32,       // IEEE single precision
    DPX_FIELD_USER_DATA, // the user data behind 2080, of the length the header gives
};

enum dpx_field_section_t : uint8_t {
    DPX_SECTION_FILE = 0,   // file information, 0 to 767
    DPX_SECTION_IMAGE,      // image information, 768 to 1407 (with the image elements)
    DPX_SECTION_SOURCE,     // image source information, 1408 to 1663
    DPX_SECTION_FILM,       // motion-picture film information, 1664 to 1919
    DPX_SECTION_TELEVISION, // television information, 1920 to 2047
    DPX_SECTION_USER,       // user-defined data, from 2048
};

// What an edit may do with a field.
enum dpx_field_edit_t : uint8_t {
    DPX_EDIT_ALLOWED = 0, // may be edited
    DPX_EDIT_LAYOUT,      // decides where or how the image data is read: never edited
    DPX_EDIT_FIXED,       // not a field an edit mends (version, keys, colour references, user data)
};

// How a value's text is read for a field.
enum dpx_field_form_t : uint8_t {
    DPX_FORM_PLAIN = 0, // as its type says
    DPX_FORM_TIMECODE,  // HH:MM:SS:FF, HH:MM:SS;FF for drop-frame; stored as BCD
};

// How a program that lists the fields shows a number (the inspector window
// and Compare; the text report writes its own lines).
enum dpx_field_show_t : uint8_t {
    DPX_SHOW_DECIMAL = 0, // in decimal
    DPX_SHOW_HEX,         // as 0x%08X
};

// The text of a coded value into buf (65 bytes are enough), "" for a code
// without one; the dpx_print_get_..._text functions.
typedef char *(*dpx_field_code_text_t)(uint32_t code, char *buf);

struct dpx_field_t {
    const char         *name;    // "creator", or the member of an element field ("descriptor")
    const char         *label;   // "Creator": the field as the report and the inspector window name it
    dpx_field_section_t section;
    uint16_t            offset;  // in the file; of an element field: in the 72-byte element entry
    dpx_field_type_t    type;
    uint16_t            width;   // bytes
    bool                element; // a field of each of the 8 image elements
    dpx_field_edit_t    edit;
    dpx_field_form_t    form;
    dpx_field_show_t    show;
    dpx_field_code_text_t code;  // the text of a coded value, null for a field without coded values
};

// The file offset of the first image element entry, and the size of one.
#define DPX_FIELD_ELEMENT_BASE 780
#define DPX_FIELD_ELEMENT_SIZE 72

// The catalogue, in file order (the element fields after the others).
const dpx_field_t *dpx_field_rows(size_t *count);

// A field named as edits name it: "creator", "element2.description_of_image_element".
struct dpx_field_ref_t {
    const dpx_field_t *field;   // null when the name is unknown
    int                element; // 1..8 for an element field, else 0
};

// Finds a field by name; ref->field is null when there is none.
dpx_field_ref_t dpx_field_find(const char *name);

// The field's offset in the file.
uint32_t dpx_field_offset(const dpx_field_ref_t &ref);

// The field's name as edits spell it ("element2.descriptor"). Writes into name.
void dpx_field_name(const dpx_field_ref_t &ref, std::string *name);

// "text", "u8", "u16", "u32", "r32", "user data".
const char *dpx_field_type_text(dpx_field_type_t type);

// Why a field may not be edited, a static text; null when it may.
const char *dpx_field_refusal(const dpx_field_t *field);

// Encodes the value's text into out (field->width bytes) in byte order
// (1 big-endian, 2 little-endian). Returns true, or false with the reason
// in *error (without the field's name): a text too long or not printable
// ASCII, a number out of the type's range or not a number, a time code that
// is not one. Knows nothing of the file: ask dpx_field_refusal() and the
// file's extent first.
bool dpx_field_encode(const dpx_field_t *field, const std::string &value, int byte_order, uint8_t *out,
                      std::string *error);

// The value of the field's bytes (field->width of them, in byte order) as
// an edit would give it, so that encoding it again gives the same bytes
// where it can: a text up to its first NUL (bytes outside printable ASCII
// as \xNN), a number in decimal, "undefined" for all ones, a time code as
// HH:MM:SS:FF. Writes into text.
void dpx_field_text(const dpx_field_t *field, const uint8_t *bytes, int byte_order, std::string *text);

// The BCD time code of "HH:MM:SS:FF" ("HH:MM:SS;FF": the drop-frame flag,
// bit 6 of the frames byte, is set). False when text is not one (hours to
// 23, minutes and seconds to 59, frames to 59).
bool dpx_field_timecode_parse(const char *text, uint32_t *time_code);

// The text of a BCD time code, ';' before the frames when the drop-frame
// flag is set; digits above 9 shown as they are (as hex).
void dpx_field_timecode_text(uint32_t time_code, std::string *text);

// The frame format: the values that decide how a frame's image data is read
// (with the transfer and colorimetric codes and the writer's convention),
// which a sequence keeps from frame to frame. Profiles' [format] tables and
// the sequence engine's format changes name them by these keys, in this
// order. Most are one header field; byte_order is the magic number's byte
// order and convention the writer's convention the header names.
enum dpx_format_key_id_t : uint8_t {
    DPX_FORMAT_BYTE_ORDER = 0,
    DPX_FORMAT_WIDTH,
    DPX_FORMAT_HEIGHT,
    DPX_FORMAT_ORIENTATION,
    DPX_FORMAT_NUMBER_OF_ELEMENTS,
    DPX_FORMAT_CONVENTION,
    DPX_FORMAT_DESCRIPTOR, // the first of an element's keys
    DPX_FORMAT_BIT_DEPTH,
    DPX_FORMAT_PACKING,
    DPX_FORMAT_ENCODING,
    DPX_FORMAT_TRANSFER,
    DPX_FORMAT_COLORIMETRIC,
    DPX_FORMAT_DATA_SIGN,
    DPX_FORMAT_OFFSET_TO_DATA,
    DPX_FORMAT_KEY_COUNT
};

struct dpx_format_key_t {
    const char *name;    // "width"
    const char *field;   // the catalogue name of its header field ("pixels_per_line"); null for convention
    bool        element; // a value of each image element
};

// Constant, so that other tables can take their rows from it at compile time.
inline constexpr dpx_format_key_t dpx_format_keys[DPX_FORMAT_KEY_COUNT] = {
    {"byte_order", "magic_number", false},
    {"width", "pixels_per_line", false},
    {"height", "lines_per_image_element", false},
    {"orientation", "image_orientation", false},
    {"number_of_elements", "number_of_image_elements", false},
    {"convention", nullptr, false},
    {"descriptor", "descriptor", true},
    {"bit_depth", "bit_depth", true},
    {"packing", "packing", true},
    {"encoding", "encoding", true},
    {"transfer", "transfer_characteristic", true},
    {"colorimetric", "colorimetric_specification", true},
    {"data_sign", "data_sign", true},
    {"offset_to_data", "offset_to_data", true},
};
