// dpx_print.cpp - texts of coded header values, the field formatters and
// dumps, and the full header report.
//
// Every field line of the report has its "=" in column 44 (counting from 0)
// and its value from column 46; the line heads below are written out in full
// so that the columns can be checked by eye.
#include "dpx_print.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Texts of coded values

// One row of a code table: the codes low to high (inclusive) share text.
template <typename T>
struct text_row_t {
    // Bounds are inclusive: a row such as {10, 49, ...} covers codes 10 to 49, and a single code
    // has low equal to high.
    T           low;
    T           high;
    const char *text;
};

// Copies the text of the first row that holds code, or "" when none does.
template <typename T, size_t N>
char *text_lookup(const text_row_t<T> (&list)[N], T code, char *buf)
{
    // Rows are tried in table order and the first row that contains code wins; a code in no row,
    // such as descriptor 5 or 255, gives an empty text.
    for (const text_row_t<T> &row : list) {
        if (row.low <= code && code <= row.high) {
            // strcpy copies without a size, so buf must hold the table's longest text and its NUL;
            // the calls in this file pass 512-byte buffers.
            strcpy(buf, row.text);
            return buf;
        }
    }
    buf[0] = '\0';
    return buf;
}

// Yields N at compile time, so each static_assert below pins its table's row count, and a row
// added or dropped stops the build until the count is updated.
template <typename T, size_t N>
constexpr size_t row_count(const text_row_t<T> (&)[N]) { return N; }


// A time code byte holds two decimal digits, one per nibble. Nibbles above 9
// are not rejected; they enter the sum as they are (0x1A gives 20).
int time_code_digits(uint32_t byte)
{
    // Example: byte 0x45 gives 4 * 10 + 5 = 45.
    return int((byte >> 4) * 10 + (byte & 0x0F));
}

} // namespace

// Only the two exact magic values are named; any other word reads "Illegal Header".
char *dpx_print_get_endian_text(uint32_t magic_number, char *buf)
{
    const char *text = "Illegal Header";
    if (magic_number == DPX_MAGIC_BIG_ENDIAN)
        text = "Big Endian";
    else if (magic_number == DPX_MAGIC_LITTLE_ENDIAN)
        text = "Little Endian";
    // The longest of the three texts, "Illegal Header", needs 15 bytes with its NUL.
    strcpy(buf, text);
    return buf;
}

char *dpx_print_get_descriptor_text(uint8_t code, char *buf)
{
    // Codes 5 and 255 lie in no row, so they produce an empty text rather than a reserved label.
    static const text_row_t<uint8_t> list[] = {
        {0, 0, "User defined (or unspecified single component)"},
        {1, 1, "Red (R)"},
        {2, 2, "Green (G)"},
        {3, 3, "Blue (B)"},
        {4, 4, "Alpha (matte)"},
        {6, 6, "Luma (Y)"},
        {7, 7, "Color Difference (Cb, Cr, subsampled by two)"},
        {8, 8, "Depth (Z)"},
        {9, 9, "Composite video"},
        {10, 49, "Reserved for future single components"},
        {50, 50, "R, G, B"},
        {51, 51, "R, G, B, Alpha"},
        {52, 52, "A, B, G, R"},
        {53, 99, "Reserved for future RGB ++ formats"},
        {100, 100, "Cb, Y, Cr, Y (4:2:2)"},
        {101, 101, "Cb, Y, A, Cr, Y, A (4:2:2:4)"},
        {102, 102, "Cb, Y, Cr (4:4:4)"},
        {103, 103, "Cb, Y, Cr, A (4:4:4:4)"},
        {104, 149, "Reserved for future CbYCr ++ formats"},
        {150, 150, "User-defined 2-component element"},
        {151, 151, "User-defined 3-component element"},
        {152, 152, "User-defined 4-component element"},
        {153, 153, "User-defined 5-component element"},
        {154, 154, "User-defined 6-component element"},
        {155, 155, "User-defined 7-component element"},
        {156, 156, "User-defined 8-component element"},
        {157, 254, "Reserved for future formats"},
    };
    static_assert(row_count(list) == 27, "descriptor table");
    return text_lookup(list, code, buf);
}

char *dpx_print_get_transfer_characteristic_text(uint8_t code, char *buf)
{
    // Codes 14 to 254 share one label; 255 lies in no row and gives an empty text.
    static const text_row_t<uint8_t> list[] = {
        {0, 0, "User defined"},
        {1, 1, "Printing density"},
        {2, 2, "Linear"},
        {3, 3, "Logarithmic"},
        {4, 4, "Unspecified video"},
        {5, 5, "SMPTE 274M"},
        {6, 6, "ITU-R 709-4"},
        {7, 7, "ITU-R 601-5 system B or G (625)"},
        {8, 8, "ITU-R 601-5 system M (525)"},
        {9, 9, "Composite video (NTSC)"},
        {10, 10, "Composite video (PAL)"},
        {11, 11, "Z (depth) - linear"},
        {12, 12, "Z (depth) - homogeneous"},
        {13, 13, "SMPTE ST 2065-3 Academy Density Exchange Encoding (ADX)"},
        {14, 254, "Reserved for future use"},
    };
    static_assert(row_count(list) == 15, "transfer characteristic table");
    return text_lookup(list, code, buf);
}

char *dpx_print_get_colorimetric_specification_text(uint8_t code, char *buf)
{
    // Codes 2, 3, 11 and 12 share one text but keep a row each, so the table holds one row per
    // defined code and the asserted count includes them.
    static const text_row_t<uint8_t> list[] = {
        {0, 0, "User defined"},
        {1, 1, "Printing density"},
        {2, 2, "Not applicable"},
        {3, 3, "Not applicable"},
        {4, 4, "Unspecified video"},
        {5, 5, "SMPTE 274M"},
        {6, 6, "ITU-R 709-4"},
        {7, 7, "ITU-R 601-5 system B or G (625)"},
        {8, 8, "ITU-R 601-5 system M (525)"},
        {9, 9, "Composite video (NTSC)"},
        {10, 10, "Composite video (PAL)"},
        {11, 11, "Not applicable"},
        {12, 12, "Not applicable"},
        {13, 13, "SMPTE ST 2065-3 Academy Density Exchange Encoding (ADX)"},
        {14, 254, "Reserved for future use"},
    };
    static_assert(row_count(list) == 15, "colorimetric specification table");
    return text_lookup(list, code, buf);
}

char *dpx_print_get_image_orientation_code_text(uint16_t code, char *buf)
{
    // The code is 16-bit, so every code from 255 up, the all-ones 0xFFFF included, matches no row
    // and gives an empty text.
    static const text_row_t<uint16_t> list[] = {
        {0, 0, "Left to right / Top to bottom"},
        {1, 1, "Right to left / Top to bottom"},
        {2, 2, "Left to right / Bottom to top"},
        {3, 3, "Right to left / Bottom to top"},
        {4, 4, "Top to bottom / Left to right"},
        {5, 5, "Top to bottom / Right to left"},
        {6, 6, "Bottom to top / Left to right"},
        {7, 7, "Bottom to top / Right to left"},
        {8, 254, "Reserved for future use"},
    };
    static_assert(row_count(list) == 9, "image orientation table");
    return text_lookup(list, code, buf);
}

char *dpx_print_get_packing_text(uint16_t code, char *buf)
{
    // Codes from 8 up, 0xFFFF included, match no row and give an empty text.
    static const text_row_t<uint16_t> list[] = {
        {0, 0, "Packed into 32-bit words"},
        {1, 1, "Filled to 32-bit words, method A"},
        {2, 2, "Filled to 32-bit words, method B"},
        {3, 7, "Reserved for future use"},
    };
    static_assert(row_count(list) == 4, "packing table");
    return text_lookup(list, code, buf);
}

// Each byte gives one pair of digits, most significant byte first: 0x01023045 prints
// "01:02:30.45".
char *dpx_print_get_smpte_time_code_text(uint32_t time_code, char *buf)
{
    // The all-ones word marks the field undefined; the text is then empty, so the report line
    // reads "(Undefined) ''".
    if (time_code == DPX_UNDEFINED_U32) {
        buf[0] = '\0';
        return buf;
    }
    // The longest text is 15 characters ("165:165:165.164").
    snprintf(buf, 16, "%02d:%02d:%02d.%02d",
             time_code_digits(time_code >> 24), time_code_digits((time_code >> 16) & 0xFF),
             time_code_digits((time_code >> 8) & 0xFF), time_code_digits(time_code & 0xFF));
    return buf;
}

char *dpx_print_get_smpte_user_bits_text(uint32_t user_bits, char *buf)
{
    if (user_bits == DPX_UNDEFINED_U32) {
        buf[0] = '\0';
        return buf;
    }
    // Lowercase hex, most significant byte first: 0x12AB34CD becomes "0x12ab34cd", ten characters,
    // and the size 11 leaves room for the NUL.
    snprintf(buf, 11, "0x%02x%02x%02x%02x", unsigned(user_bits >> 24), unsigned((user_bits >> 16) & 0xFF),
             unsigned((user_bits >> 8) & 0xFF), unsigned(user_bits & 0xFF));
    return buf;
}

char *dpx_print_get_video_signal_standard_text(uint8_t code, char *buf)
{
    // Codes between the listed ranges do not exist here, but 255 lies in no row and gives an empty
    // text.
    static const text_row_t<uint8_t> list[] = {
        {0, 0, "Undefined"},
        {1, 1, "NTSC"},
        {2, 2, "PAL"},
        {3, 3, "PAL-M"},
        {4, 4, "SECAM"},
        {5, 49, "Reserved for other composite video"},
        {50, 50, "YCbCr ITU-R 601-5 525-line, 2:1 interlace, 4:3 aspect ratio"},
        {51, 51, "YCbCr ITU-R 601-5 625-line, 2:1 interlace, 4:3 aspect ratio"},
        {52, 99, "Reserved for future component video"},
        {100, 100, "YCbCr ITU-R 601-5 525-line, 2:1 interlace, 16:9 aspect ratio"},
        {101, 101, "YCbCr ITU-R 601-5 625-line, 2:1 interlace, 16:9 aspect ratio"},
        {102, 149, "Reserved for future widescreen"},
        {150, 150, "YCbCr 1050-line, 2:1 interlace, 16:9 aspect ratio"},
        {151, 151, "YCbCr 1125-line, 2:1 interlace, 16:9 aspect ratio (SMPTE 274M)"},
        {152, 152, "YCbCr 1250-line, 2:1 interlace, 16:9 aspect ratio"},
        {153, 153, "YCbCr 1125-line, 2:1 interlace, 16:9 aspect ratio (SMPTE 240M)"},
        {154, 199, "Reserved for future high-definition interlace"},
        {200, 200, "YCBCR 525-line, 1:1 progressive, 16:9 aspect ratio"},
        {201, 201, "YCBCR 625-line, 1:1 progressive, 16:9 aspect ratio"},
        {202, 202, "YCBCR 750-line, 1:1 progressive, 16:9 aspect ratio (SMPTE 296M)"},
        {203, 203, "YCBCR 1125-line, 1:1 progressive, 16:9 aspect ratio (SMPTE 274M)"},
        {204, 254, "Reserved for future high-definition progressive"},
    };
    static_assert(row_count(list) == 22, "video signal standard table");
    return text_lookup(list, code, buf);
}

namespace {

// ---------------------------------------------------------------------------
// Field formatters: each writes at most size bytes (NUL included) into dst
// and returns dst. All-ones values are shown as "(Undefined)".

// Printable as in the "C" locale, whatever locale the process runs in.
bool is_printable(unsigned char c)
{
    // A fixed range instead of isprint(), whose answer follows the current locale; bytes from 0x80
    // up count as unprintable, so what is printed stays ASCII.
    return c >= 0x20 && c <= 0x7E;
}

// The value in decimal, or "(Undefined)" when it is the all-ones value of
// its field's width.
char *form_unsigned(char *dst, size_t size, uint32_t value, uint32_t undefined)
{
    // undefined is the all-ones value of the field's own width, so a uint8 of 255 reads
    // "(Undefined)" while a uint32 holding 255 prints "255".
    if (value == undefined)
        snprintf(dst, size, "(Undefined)");
    else
        snprintf(dst, size, "%u", unsigned(value));
    return dst;
}

} // namespace

// Each wrapper names the all-ones value of its own width, because after widening to uint32 a uint8
// of 0xFF no longer equals 0xFFFFFFFF.
char *form_uint32(char *dst, size_t size, uint32_t value) { return form_unsigned(dst, size, value, 0xFFFFFFFFu); }
char *form_uint16(char *dst, size_t size, uint16_t value) { return form_unsigned(dst, size, value, 0xFFFF); }
char *form_uint8(char *dst, size_t size, uint8_t value)   { return form_unsigned(dst, size, value, 0xFF); }

// The undefined R32 value is one NaN pattern, so it is found by its bits;
// every other NaN and the infinities print as "%f" writes them.
char *form_float(char *dst, size_t size, float value)
{
    // The longest text, -FLT_MAX's, has 47 characters; a smaller dst gets
    // its beginning, cut as snprintf cuts.
    char text[64];
    // Matched by bit pattern because a NaN compares unequal to every value, itself included, so no
    // float comparison could single out this one pattern.
    if (dpx_float_bits(value) == 0xFFFFFFFFu)
        snprintf(text, sizeof(text), "(Undefined)");
    else
        snprintf(text, sizeof(text), "%f", double(value));
    // The text is built in full first and cut afterwards; with size 0 nothing is written, not even
    // a NUL.
    if (size == 0)
        return dst;
    // n is the text length or size - 1, whichever is smaller: "3.500000" into size 5 keeps "3.50"
    // and the NUL.
    size_t n = strlen(text) < size ? strlen(text) : size - 1;
    memcpy(dst, text, n);
    dst[n] = '\0';
    return dst;
}

// The text of a fixed-width field up to its first NUL, never more than width
// characters, with unprintable bytes shown as ".".
char *form_ascii(char *dst, size_t size, const char *src, size_t width)
{
    // With size 0 nothing is written; for any other size the result ends with a NUL.
    if (size == 0)
        return dst;
    // Clamping width keeps a byte for the NUL: a 200-byte field fits whole in 512 bytes, while
    // into 100 bytes it is cut to 99 characters.
    if (width > size - 1)
        width = size - 1;
    size_t i = 0;
    // Stops at the first NUL or after width bytes, whichever comes first, so a field filled to its
    // full width without a terminator is still bounded; "AB\x01C" of width 8 gives "AB.C".
    for (; i < width && src[i] != '\0'; i++)
        dst[i] = is_printable(static_cast<unsigned char>(src[i])) ? src[i] : '.';
    dst[i] = '\0';
    return dst;
}

// ---------------------------------------------------------------------------
// Dumps

// Prints size bytes in rows of columns bytes: prefix, "%02X " per byte, "-- "
// for each column a short last row lacks, then "| " and the characters of the
// row (unprintable ones and the missing columns as "."). Counts of columns
// outside 1 to 255 print nothing. Each row is built in a buffer and written
// with one call.
void dumptxt(FILE *stream, const char *prefix, const void *src, size_t size, size_t columns)
{
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char *bytes = static_cast<const unsigned char *>(src);
    char hexes[255 * 3];
    char text[256];

    // text holds at most 255 characters and the NUL, and hexes holds three characters per column,
    // so a count of 0 or of 256 and more returns before any row is built.
    if (columns == 0 || columns >= sizeof(text))
        return;
    // Example with 16 columns and 20 bytes: one full row, then a row of 4 bytes followed by 12 "--
    // " cells and 12 dots, so both rows are equally wide.
    for (size_t row = 0; row < size; row += columns) {
        for (size_t n = 0; n < columns; n++) {
            bool present = row + n < size;
            // A missing cell reads byte 0 only to give c a value; present alone decides what that
            // cell shows.
            unsigned char c = present ? bytes[row + n] : 0;
            hexes[3 * n] = present ? hex[c >> 4] : '-';
            hexes[3 * n + 1] = present ? hex[c & 15] : '-';
            hexes[3 * n + 2] = ' ';
            text[n] = present && is_printable(c) ? char(c) : '.';
        }
        // hexes holds no NUL; the precision 3 * columns in the format bounds what fprintf reads of
        // it.
        text[columns] = '\0';
        fprintf(stream, "%s%.*s| %s\n", prefix, int(3 * columns), hexes, text);
    }
}

namespace {

// One rule line serves as the top of the user data table, the rule under its heading row and its
// bottom.
const char USER_DATA_FRAME[] = "| +------------+-------------------------------------------------+\n";

// Prints size bytes as a framed table of 16 bytes a row, each row led by the
// offset of its first byte. A short last row is not padded: each of its
// bytes is followed by a blank and the row by a newline, without the bar.
void user_defined_data_dump(FILE *stream, const void *src, size_t size)
{
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char *bytes = static_cast<const unsigned char *>(src);
    // Room for 16 cells of three characters, the closing bar and one spare byte; no NUL is stored,
    // since the print uses a precision.
    char data[16 * 3 + 2];

    fprintf(stream, "%s", USER_DATA_FRAME);
    fprintf(stream, "| | Address    | Data                                            |\n");
    fprintf(stream, "%s", USER_DATA_FRAME);
    for (size_t row = 0; row < size; row += 16) {
        // n is the number of bytes left for this row, at most 16: 20 bytes give a row of 16 closed
        // by its bar, then a row of 4 without one.
        size_t n = size - row < 16 ? size - row : 16, k = 0;
        for (size_t i = 0; i < n; i++) {
            data[k++] = hex[bytes[row + i] >> 4];
            data[k++] = hex[bytes[row + i] & 15];
            data[k++] = ' ';
        }
        if (n == 16)
            data[k++] = '|';
        // The address is the offset of the row within src, starting at 0, not its position in the
        // file.
        fprintf(stream, "| | 0x%08X | %.*s\n", unsigned(row), int(k), data);
    }
    fprintf(stream, "%s", USER_DATA_FRAME);
}

// ---------------------------------------------------------------------------
// The report

static_assert(sizeof(DPX_PRINT_SEPARATOR) == 114 + 2, "the separator is 114 hyphens and a newline");

// Row prefixes of the character dumps: 46 characters, so that the bytes
// start under the values.
const char MAIN_DUMP[]    = "|                                             ";
// Under an element's block the second "| " takes the place of two blanks, so this prefix also
// stays 46 characters wide.
const char ELEMENT_DUMP[] = "| |                                           ";
// Both prefixes have 46 characters and the NUL, so sizeof gives 47; a prefix of another length
// stops the build before it shifts the dump columns.
static_assert(sizeof(MAIN_DUMP) == 47 && sizeof(ELEMENT_DUMP) == 47, "dump prefixes are 46 characters");

// Scratch size of every value and text of a line; the longest, a 200-byte
// text field, needs 201.
const size_t SCRATCH = 512;

// The separator ends with its own newline, so each section opens with a rule and its heading
// starts a fresh line.
void print_section(FILE *stream, const char *heading)
{
    fprintf(stream, "%s%s\n", DPX_PRINT_SEPARATOR, heading);
}

// A character field: its line with the text between single quotes, then the
// dump of all width bytes. head is the line up to and including "= ".
void print_text_field(FILE *stream, const char *head, const char *dump_prefix, const char *field, size_t width)
{
    // form_ascii stops at the first NUL, but the dump that follows shows all width bytes, so bytes
    // behind that NUL are still visible.
    char value[SCRATCH];
    fprintf(stream, "%s'%s'\n", head, form_ascii(value, sizeof(value), field, width));
    // Rows of 16 bytes: 48 hex characters after the 46-character prefix, then the bar and the
    // characters.
    dumptxt(stream, dump_prefix, field, width, 16);
}

// number counts elements from 1, and in_use only picks the words of the heading; every field is
// printed either way.
void dpx_print_data_structure(FILE *stream, const DPX_HEADER_DATA_STRUCTURE *ds, int number, int in_use)
{
    // Two buffers, because the lines that carry a code print its number from v and its table text
    // from t in the same fprintf.
    char v[SCRATCH], t[SCRATCH];
    const size_t n = SCRATCH;

    fprintf(stream, "| [Data structure for image element %d] (%s)\n", number, in_use ? "in use" : "not in use");
    fprintf(stream, "| | Data sign                               = %s\n", form_uint32(v, n, ds->data_sign));
    fprintf(stream, "| | Reference low data code value           = %s\n", form_uint32(v, n, ds->reference_low_data_code_value));
    fprintf(stream, "| | Reference low quantity represented      = %s\n", form_float(v, n, ds->reference_low_quantity_represented));
    fprintf(stream, "| | Reference high data code value          = %s\n", form_uint32(v, n, ds->reference_high_data_code_value));
    fprintf(stream, "| | Reference high quantity represented     = %s\n", form_float(v, n, ds->reference_high_quantity_represented));
    // Descriptor, transfer characteristic, colorimetric specification and packing show the code
    // followed by its table text; a code in no table row shows ''.
    fprintf(stream, "| | Descriptor                              = %s '%s'\n", form_uint8(v, n, ds->descriptor),
            dpx_print_get_descriptor_text(ds->descriptor, t));
    fprintf(stream, "| | Transfer characteristic                 = %s '%s'\n", form_uint8(v, n, ds->transfer_characteristic),
            dpx_print_get_transfer_characteristic_text(ds->transfer_characteristic, t));
    fprintf(stream, "| | Colorimetric specification              = %s '%s'\n", form_uint8(v, n, ds->colorimetric_specification),
            dpx_print_get_colorimetric_specification_text(ds->colorimetric_specification, t));
    fprintf(stream, "| | Bit depth                               = %s\n", form_uint8(v, n, ds->bit_depth));
    fprintf(stream, "| | Packing                                 = %s '%s'\n", form_uint16(v, n, ds->packing),
            dpx_print_get_packing_text(ds->packing, t));
    // Encoding prints as a plain number, with 0xFFFF as "(Undefined)".
    fprintf(stream, "| | Encoding                                = %s\n", form_uint16(v, n, ds->encoding));
    fprintf(stream, "| | Offset to data                          = %s\n", form_uint32(v, n, ds->offset_to_data));
    fprintf(stream, "| | End-of-line padding                     = %s\n", form_uint32(v, n, ds->end_of_line_padding));
    fprintf(stream, "| | End-of-image padding                    = %s\n", form_uint32(v, n, ds->end_of_image_padding));
    // The description is the only character field of an element and is dumped with the indented
    // prefix.
    print_text_field(stream, "| | Description of image element            = ", ELEMENT_DUMP,
                     ds->description_of_image_element, sizeof(ds->description_of_image_element));
}

void print_file_information(FILE *stream, const DPX_HEADER_FILE_INFORMATION *fi)
{
    char v[SCRATCH], t[SCRATCH];
    const size_t n = SCRATCH;
    const uint32_t magic = fi->magic_number;

    print_section(stream, "[File information header]");
    // Beside its hex, the magic value prints its four bytes as characters, most significant byte
    // first, and then the byte-order text.
    fprintf(stream, "| Magic number (SDPX ASCII)                 = 0x%08X (%c%c%c%c) '%s'\n", unsigned(magic),
            char(magic >> 24), char(magic >> 16), char(magic >> 8), char(magic), dpx_print_get_endian_text(magic, t));
    fprintf(stream, "| Offset to image data in bytes             = %s\n", form_uint32(v, n, fi->offset_to_image_data));
    print_text_field(stream, "| Version number of header format           = ", MAIN_DUMP,
                     fi->version_number, sizeof(fi->version_number));
    fprintf(stream, "| Total image file size in bytes            = %s\n", form_uint32(v, n, fi->total_image_file_size));
    // The ditto key and the encryption key print in hex with no undefined check, so all ones shows
    // as 0xFFFFFFFF.
    fprintf(stream, "| Ditto key                                 = 0x%08X\n", unsigned(fi->ditto_key));
    fprintf(stream, "| Generic section header length in bytes    = %s\n", form_uint32(v, n, fi->generic_section_header_length));
    fprintf(stream, "| Industry specific header length in bytes  = %s\n", form_uint32(v, n, fi->industry_specific_header_length));
    fprintf(stream, "| User-defined header length in bytes       = %s\n", form_uint32(v, n, fi->user_defined_header_length));
    print_text_field(stream, "| Image filename                            = ", MAIN_DUMP,
                     fi->image_filename, sizeof(fi->image_filename));
    print_text_field(stream, "| Creation date/time                        = ", MAIN_DUMP,
                     fi->creation_datetime, sizeof(fi->creation_datetime));
    print_text_field(stream, "| Creator                                   = ", MAIN_DUMP,
                     fi->creator, sizeof(fi->creator));
    print_text_field(stream, "| Project name                              = ", MAIN_DUMP,
                     fi->project_name, sizeof(fi->project_name));
    print_text_field(stream, "| Right to use or copyright statement       = ", MAIN_DUMP,
                     fi->right_to_use_or_copyright, sizeof(fi->right_to_use_or_copyright));
    fprintf(stream, "| Encryption key                            = 0x%08X\n", unsigned(fi->encryption_key));
}

void print_image_information(FILE *stream, const DPX_HEADER_IMAGE_INFORMATION *ii)
{
    char v[SCRATCH], t[SCRATCH];
    const size_t n = SCRATCH;

    print_section(stream, "[Image information header]");
    fprintf(stream, "| Image orientation                         = %s '%s'\n", form_uint16(v, n, ii->image_orientation),
            dpx_print_get_image_orientation_code_text(ii->image_orientation, t));
    // With a count of 2, blocks 1 and 2 are headed in use and 3 to 8 are not; an undefined count,
    // 0xFFFF, heads all eight in use.
    fprintf(stream, "| Number of image elements                  = %s\n", form_uint16(v, n, ii->number_of_image_elements));
    fprintf(stream, "| Pixels per line                           = %s\n", form_uint32(v, n, ii->pixels_per_line));
    fprintf(stream, "| Lines per image element                   = %s\n", form_uint32(v, n, ii->lines_per_image_element));
    // All eight blocks are printed; the count only decides the heading word.
    for (unsigned k = 1; k <= 8; k++)
        dpx_print_data_structure(stream, &ii->data_structure[k - 1], int(k), k <= ii->number_of_image_elements);
}

void print_image_source_information(FILE *stream, const DPX_HEADER_IMAGE_SOURCE_INFORMATION *si)
{
    // Four buffers, because the border validity line formats four values in one fprintf and each
    // result must stay intact until that call prints them.
    char v[4][SCRATCH];
    const size_t n = SCRATCH;

    print_section(stream, "[Image source information header]");
    // The lines with one value reuse v[0]; each fprintf has printed it before the next line
    // overwrites it.
    fprintf(stream, "| X offset                                  = %s\n", form_uint32(v[0], n, si->x_offset));
    fprintf(stream, "| Y offset                                  = %s\n", form_uint32(v[0], n, si->y_offset));
    fprintf(stream, "| X center                                  = %s\n", form_float(v[0], n, si->x_center));
    fprintf(stream, "| Y center                                  = %s\n", form_float(v[0], n, si->y_center));
    fprintf(stream, "| X original size                           = %s\n", form_uint32(v[0], n, si->x_original_size));
    fprintf(stream, "| Y original size                           = %s\n", form_uint32(v[0], n, si->y_original_size));
    print_text_field(stream, "| Source image filename                     = ", MAIN_DUMP,
                     si->source_image_filename, sizeof(si->source_image_filename));
    print_text_field(stream, "| Source image date/time                    = ", MAIN_DUMP,
                     si->source_image_datetime, sizeof(si->source_image_datetime));
    print_text_field(stream, "| Input device name                         = ", MAIN_DUMP,
                     si->input_device_name, sizeof(si->input_device_name));
    print_text_field(stream, "| Input device serial number                = ", MAIN_DUMP,
                     si->input_device_serial_number, sizeof(si->input_device_serial_number));
    fprintf(stream, "| Border validity                           = XL(%s) XR(%s) YT(%s) YB(%s)\n",
            form_uint16(v[0], n, si->border_validity[0]), form_uint16(v[1], n, si->border_validity[1]),
            form_uint16(v[2], n, si->border_validity[2]), form_uint16(v[3], n, si->border_validity[3]));
    // The pixel aspect ratio prints its two parts as they stand, separated by a blank, without
    // dividing them.
    fprintf(stream, "| Pixel aspect ratio                        = %s %s\n",
            form_uint32(v[0], n, si->pixel_aspect_ratio[0]), form_uint32(v[1], n, si->pixel_aspect_ratio[1]));
    fprintf(stream, "| X scanned size                            = %s\n", form_float(v[0], n, si->x_scanned_size));
    fprintf(stream, "| Y scanned size                            = %s\n", form_float(v[0], n, si->y_scanned_size));
}

void print_motion_picture_film_information(FILE *stream, const DPX_HEADER_MOTION_PICTURE_FILM_INFORMATION *mp)
{
    char v[SCRATCH];
    const size_t n = SCRATCH;

    print_section(stream, "[Motion-picture film information header]");
    print_text_field(stream, "| Film mfg. ID code                         = ", MAIN_DUMP,
                     mp->film_mfg_id_code, sizeof(mp->film_mfg_id_code));
    print_text_field(stream, "| Film type                                 = ", MAIN_DUMP,
                     mp->film_type, sizeof(mp->film_type));
    // Offset in perfs, prefix and count are character fields, shown as text and dumped rather than
    // read as numbers.
    print_text_field(stream, "| Offset in perfs                           = ", MAIN_DUMP,
                     mp->offset_in_perfs, sizeof(mp->offset_in_perfs));
    print_text_field(stream, "| Prefix                                    = ", MAIN_DUMP,
                     mp->prefix, sizeof(mp->prefix));
    print_text_field(stream, "| Count                                     = ", MAIN_DUMP,
                     mp->count, sizeof(mp->count));
    print_text_field(stream, "| Format                                    = ", MAIN_DUMP,
                     mp->format, sizeof(mp->format));
    fprintf(stream, "| Frame position in sequence                = %s\n", form_uint32(v, n, mp->frame_position_in_sequence));
    fprintf(stream, "| Sequence length                           = %s\n", form_uint32(v, n, mp->sequence_length));
    fprintf(stream, "| Held count                                = %s\n", form_uint32(v, n, mp->held_count));
    fprintf(stream, "| Frame rate of original                    = %s\n", form_float(v, n, mp->frame_rate_of_original));
    fprintf(stream, "| Shutter angle of camera in degrees        = %s\n", form_float(v, n, mp->shutter_angle));
    print_text_field(stream, "| Frame identification                      = ", MAIN_DUMP,
                     mp->frame_identification, sizeof(mp->frame_identification));
    print_text_field(stream, "| Slate information                         = ", MAIN_DUMP,
                     mp->slate_information, sizeof(mp->slate_information));
}

void print_television_information(FILE *stream, const DPX_HEADER_TELEVISION_INFORMATION *tv)
{
    char v[SCRATCH], t[SCRATCH];
    const size_t n = SCRATCH;

    print_section(stream, "[Television information header]");
    // The time code and the user bits show the raw word in decimal first, then its decoded text in
    // quotes.
    fprintf(stream, "| SMPTE time code                           = %s '%s'\n", form_uint32(v, n, tv->smpte_time_code),
            dpx_print_get_smpte_time_code_text(tv->smpte_time_code, t));
    fprintf(stream, "| SMPTE user bits                           = %s '%s'\n", form_uint32(v, n, tv->smpte_user_bits),
            dpx_print_get_smpte_user_bits_text(tv->smpte_user_bits, t));
    // Interlace and field number print as plain numbers, with 255 as "(Undefined)".
    fprintf(stream, "| Interlace                                 = %s\n", form_uint8(v, n, tv->interlace));
    fprintf(stream, "| Field number                              = %s\n", form_uint8(v, n, tv->field_number));
    fprintf(stream, "| Video signal standard                     = %s '%s'\n", form_uint8(v, n, tv->video_signal_standard),
            dpx_print_get_video_signal_standard_text(tv->video_signal_standard, t));
    // Each rate, time, level and gain prints with "%f", six decimals; the all-ones bit pattern
    // prints "(Undefined)".
    fprintf(stream, "| Horizontal sampling rate (Hz)             = %s\n", form_float(v, n, tv->horizontal_sampling_rate));
    fprintf(stream, "| Vertical sampling rate (Hz)               = %s\n", form_float(v, n, tv->vertical_sampling_rate));
    fprintf(stream, "| Temporal sampling rate or frame rate (Hz) = %s\n", form_float(v, n, tv->temporal_sampling_rate));
    fprintf(stream, "| Time offset from sync to first pixel (ms) = %s\n", form_float(v, n, tv->time_offset_from_sync));
    fprintf(stream, "| Gamma                                     = %s\n", form_float(v, n, tv->gamma));
    fprintf(stream, "| Black level code value                    = %s\n", form_float(v, n, tv->black_level_code_value));
    fprintf(stream, "| Black gain                                = %s\n", form_float(v, n, tv->black_gain));
    fprintf(stream, "| Breakpoint                                = %s\n", form_float(v, n, tv->breakpoint));
    fprintf(stream, "| Reference white level code value          = %s\n", form_float(v, n, tv->reference_white_level_code_value));
    fprintf(stream, "| Integration time (s)                      = %s\n", form_float(v, n, tv->integration_time));
}

// The user data follows the 32-byte identification at file offset 2080. The
// header alone sets how many bytes it declares; only those of them that were
// loaded are dumped, and a line says so when that is fewer.
void print_user_defined_data(FILE *stream, const DPX_HEADER *header, size_t length)
{
    // The declared length counts the 32-byte identification as well as the data that follows it.
    const uint32_t declared_length = header->file_information.user_defined_header_length;
    // The 2048 bytes of the header plus the 32-byte identification: where the data begins, both in
    // the file and in the buffer loaded from its first byte.
    const size_t user_data_offset = 2080;

    print_section(stream, "[User defined data]");
    // Both 0 and all ones mean there is no user block; then not even the identification is
    // printed.
    if (declared_length == 0 || declared_length == DPX_UNDEFINED_U32) {
        fprintf(stream, "| User defined data                         = (none)\n");
        return;
    }
    const DPX_HEADER_USER_DEFINED_DATA *ud = &header->user_defined_data;
    print_text_field(stream, "| User identification                       = ", MAIN_DUMP,
                     ud->user_identification, sizeof(ud->user_identification));

    // Example: a declared length of 100 leaves 68 bytes of data; a length below 32 leaves none,
    // and only the identification is shown.
    const uint32_t declared = declared_length >= 32 ? declared_length - 32 : 0;
    if (declared == 0)
        return;
    // length counts the bytes loaded from the start of the file: with length 2100 and 68 bytes
    // declared, 20 are present and the shortfall line is printed.
    size_t present = length > user_data_offset ? length - user_data_offset : 0;
    if (present > declared)
        present = declared;
    // Without a data pointer nothing is dumped, and the shortfall line then reports 0 bytes in the
    // file.
    if (ud->data == nullptr)
        present = 0;
    fprintf(stream, "| User defined data                         = %u bytes\n", unsigned(declared));
    if (present < declared)
        fprintf(stream, "| User defined data in file                 = %u bytes (file ends before the declared length)\n",
                unsigned(present));
    // The table is framed even when present is 0: its heading rows and closing rule print with no
    // data rows between them.
    user_defined_data_dump(stream, ud->data, present);
}

} // namespace

// length is the number of file bytes loaded from the first byte; only the user data section uses
// it, to bound its dump.
void dpx_print(FILE *stream, const DPX_HEADER *header, size_t length)
{
    // The sections print in the order the header holds them, each opened by the separator line.
    print_file_information(stream, &header->file_information);
    print_image_information(stream, &header->image_information);
    print_image_source_information(stream, &header->image_source_information);
    print_motion_picture_film_information(stream, &header->motion_picture_film_information);
    print_television_information(stream, &header->television_information);
    print_user_defined_data(stream, header, length);
    // Flushes so that the whole report has left the stream's buffer when this returns.
    fflush(stream);
}
