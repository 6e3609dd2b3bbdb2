// Header report: texts of coded values, the field formatters and dumps, and
// whole reports compared with golden files.
//
// The user data dump and the report's pieces have internal linkage, so the
// printer's source is compiled into this test to reach them.
#include "dpx_print.cpp"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_field.h"
#include "dpx_fixture.h"
#include "dpx_io.h"

namespace {

// Everything print writes to a stream, as one string.
template <typename F>
std::string capture(F print)
{
    // open_memstream allocates and grows its own buffer; data and size hold the final text only
    // after fclose flushes the stream, so the copy into text must follow fclose, and free releases
    // that buffer once it is copied.
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    print(stream);
    fclose(stream);
    std::string text(data, size);
    free(data);
    return text;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    // getline strips each '\n', keeps a last line that has none and adds no empty element after a
    // final newline, so a report of N lines gives N strings.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

float float_of_bits(uint32_t bits)
{
    float value;
    // Copying the bits rather than converting lets the tests build exact patterns, such as the
    // all-ones 0xFFFFFFFF NaN, that no float literal can spell.
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// ---------------------------------------------------------------------------
// Texts of coded values

enum text_kind_t { ENDIAN, DESCRIPTOR, TRANSFER, COLORIMETRIC, ORIENTATION, PACKING, TIME_CODE, USER_BITS, VIDEO };

// Calls the text function of kind; the code is converted to the width of the
// function's parameter, as a caller holding a wider value does.
char *text_of(text_kind_t kind, uint32_t code, char *buf)
{
    // The endian, time code and user bits functions get all 32 bits; the others get the low 8 or
    // 16 bits, so 0x132 reaches the descriptor function as 0x32, which is 50, while 0x0101 reaches
    // orientation and packing as 257, not 1.
    switch (kind) {
    case ENDIAN:       return dpx_print_get_endian_text(code, buf);
    case DESCRIPTOR:   return dpx_print_get_descriptor_text(uint8_t(code), buf);
    case TRANSFER:     return dpx_print_get_transfer_characteristic_text(uint8_t(code), buf);
    case COLORIMETRIC: return dpx_print_get_colorimetric_specification_text(uint8_t(code), buf);
    case ORIENTATION:  return dpx_print_get_image_orientation_code_text(uint16_t(code), buf);
    case PACKING:      return dpx_print_get_packing_text(uint16_t(code), buf);
    case TIME_CODE:    return dpx_print_get_smpte_time_code_text(code, buf);
    case USER_BITS:    return dpx_print_get_smpte_user_bits_text(code, buf);
    case VIDEO:        return dpx_print_get_video_signal_standard_text(uint8_t(code), buf);
    }
    // Reached only for a value outside text_kind_t, since every enumerator returns from its own
    // case.
    return nullptr;
}

TEST(DpxPrintTextTest, CodesAtTheEdgesOfEveryTable)
{
    const char *const reserved = "Reserved for future use";
    const char *const adx = "SMPTE ST 2065-3 Academy Density Exchange Encoding (ADX)";
    // Each row sits at the edge of a range: the first and last code with its own text, the first
    // and last of a reserved run, and codes that give the empty text. Only the two exact magic
    // words name a byte order; 0x53445059 differs from one of them in the last bit and is an
    // illegal header.
    const struct {
        text_kind_t kind;
        uint32_t    code;
        const char *text;
    } cases[] = {
        {ENDIAN, 0x53445058, "Big Endian"},
        {ENDIAN, 0x58504453, "Little Endian"},
        {ENDIAN, 0, "Illegal Header"},
        {ENDIAN, 0xFFFFFFFF, "Illegal Header"},
        {ENDIAN, 0x53445059, "Illegal Header"},

        {DESCRIPTOR, 0, "User defined (or unspecified single component)"},
        {DESCRIPTOR, 4, "Alpha (matte)"},
        {DESCRIPTOR, 5, ""},
        {DESCRIPTOR, 6, "Luma (Y)"},
        {DESCRIPTOR, 9, "Composite video"},
        {DESCRIPTOR, 10, "Reserved for future single components"},
        {DESCRIPTOR, 49, "Reserved for future single components"},
        {DESCRIPTOR, 50, "R, G, B"},
        {DESCRIPTOR, 52, "A, B, G, R"},
        {DESCRIPTOR, 53, "Reserved for future RGB ++ formats"},
        {DESCRIPTOR, 99, "Reserved for future RGB ++ formats"},
        {DESCRIPTOR, 100, "Cb, Y, Cr, Y (4:2:2)"},
        {DESCRIPTOR, 103, "Cb, Y, Cr, A (4:4:4:4)"},
        {DESCRIPTOR, 104, "Reserved for future CbYCr ++ formats"},
        {DESCRIPTOR, 149, "Reserved for future CbYCr ++ formats"},
        {DESCRIPTOR, 150, "User-defined 2-component element"},
        {DESCRIPTOR, 156, "User-defined 8-component element"},
        {DESCRIPTOR, 157, "Reserved for future formats"},
        {DESCRIPTOR, 254, "Reserved for future formats"},
        {DESCRIPTOR, 255, ""},
        {DESCRIPTOR, 0x132, "R, G, B"}, // only the low 8 bits reach the function

        {TRANSFER, 0, "User defined"},
        {TRANSFER, 2, "Linear"},
        {TRANSFER, 3, "Logarithmic"},
        {TRANSFER, 11, "Z (depth) - linear"},
        {TRANSFER, 12, "Z (depth) - homogeneous"},
        {TRANSFER, 13, adx},
        {TRANSFER, 14, reserved},
        {TRANSFER, 254, reserved},
        {TRANSFER, 255, ""},

        {COLORIMETRIC, 0, "User defined"},
        {COLORIMETRIC, 1, "Printing density"},
        {COLORIMETRIC, 2, "Not applicable"},
        {COLORIMETRIC, 3, "Not applicable"},
        {COLORIMETRIC, 10, "Composite video (PAL)"},
        {COLORIMETRIC, 11, "Not applicable"},
        {COLORIMETRIC, 12, "Not applicable"},
        {COLORIMETRIC, 13, adx},
        {COLORIMETRIC, 14, reserved},
        {COLORIMETRIC, 254, reserved},
        {COLORIMETRIC, 255, ""},

        {ORIENTATION, 0, "Left to right / Top to bottom"},
        {ORIENTATION, 7, "Bottom to top / Right to left"},
        {ORIENTATION, 8, reserved},
        {ORIENTATION, 254, reserved},
        {ORIENTATION, 255, ""},
        {ORIENTATION, 0x0101, ""}, // 257, not its low byte 1
        {ORIENTATION, 65535, ""},

        {PACKING, 0, "Packed into 32-bit words"},
        {PACKING, 2, "Filled to 32-bit words, method B"},
        {PACKING, 3, reserved},
        {PACKING, 7, reserved},
        {PACKING, 8, ""},
        {PACKING, 0x0101, ""},
        {PACKING, 65535, ""},

        {VIDEO, 0, "Undefined"},
        {VIDEO, 4, "SECAM"},
        {VIDEO, 5, "Reserved for other composite video"},
        {VIDEO, 49, "Reserved for other composite video"},
        {VIDEO, 51, "YCbCr ITU-R 601-5 625-line, 2:1 interlace, 4:3 aspect ratio"},
        {VIDEO, 52, "Reserved for future component video"},
        {VIDEO, 99, "Reserved for future component video"},
        {VIDEO, 101, "YCbCr ITU-R 601-5 625-line, 2:1 interlace, 16:9 aspect ratio"},
        {VIDEO, 102, "Reserved for future widescreen"},
        {VIDEO, 149, "Reserved for future widescreen"},
        {VIDEO, 153, "YCbCr 1125-line, 2:1 interlace, 16:9 aspect ratio (SMPTE 240M)"},
        {VIDEO, 154, "Reserved for future high-definition interlace"},
        {VIDEO, 199, "Reserved for future high-definition interlace"},
        {VIDEO, 200, "YCBCR 525-line, 1:1 progressive, 16:9 aspect ratio"},
        {VIDEO, 203, "YCBCR 1125-line, 1:1 progressive, 16:9 aspect ratio (SMPTE 274M)"},
        {VIDEO, 204, "Reserved for future high-definition progressive"},
        {VIDEO, 254, "Reserved for future high-definition progressive"},
        {VIDEO, 255, ""},

        {TIME_CODE, 0x01020304, "01:02:03.04"},
        {TIME_CODE, 0x23595929, "23:59:59.29"},
        {TIME_CODE, 0, "00:00:00.00"},
        {TIME_CODE, 0x0000001A, "00:00:00.20"},
        {TIME_CODE, 0xFFFFFFFE, "165:165:165.164"},
        {TIME_CODE, 0xFFFFFFFF, ""},

        {USER_BITS, 0x1234ABCD, "0x1234abcd"},
        {USER_BITS, 0x00000001, "0x00000001"},
        {USER_BITS, 0xFFFFFFFE, "0xfffffffe"},
        {USER_BITS, 0xFFFFFFFF, ""},
    };
    // The time code rows show each byte as high nibble times ten plus low nibble, two digits wide:
    // 0x1A gives 1*10+10 = 20 and 0xFE gives 15*10+14 = 164, so 0xFFFFFFFE reads 165:165:165.164,
    // while all ones alone gives the empty text, as it does for user bits.
    for (const auto &c : cases) {
        // The kind prints as its enumerator number, so a failure names the table by its position
        // in text_kind_t.
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", code " << c.code);
        char buf[65]; // the longest text of all, 64 characters, and its NUL
        // Filling with 'X' makes a text left without its NUL run on into the fill, so STREQ fails;
        // the returned pointer must be buf itself.
        memset(buf, 'X', sizeof(buf));
        EXPECT_EQ(text_of(c.kind, c.code, buf), buf);
        EXPECT_STREQ(buf, c.text);
    }
}

// ---------------------------------------------------------------------------
// Formatters

TEST(DpxPrintFormTest, IntegersAreUndefinedOnlyWhenAllOnesAtTheirWidth)
{
    // A value is undefined only when every bit of the formatter's own width is set: 0xFFFF is
    // 65535 to form_uint32 but undefined to form_uint16, and 0xFF likewise between form_uint16 and
    // form_uint8.
    char buf[SCRATCH];
    EXPECT_STREQ(form_uint32(buf, sizeof(buf), 0xFFFFFFFF), "(Undefined)");
    EXPECT_STREQ(form_uint32(buf, sizeof(buf), 0xFFFFFFFE), "4294967294");
    EXPECT_STREQ(form_uint32(buf, sizeof(buf), 0xFFFF), "65535");
    EXPECT_STREQ(form_uint32(buf, sizeof(buf), 0), "0");
    EXPECT_STREQ(form_uint16(buf, sizeof(buf), 0xFFFF), "(Undefined)");
    EXPECT_STREQ(form_uint16(buf, sizeof(buf), 0xFFFE), "65534");
    EXPECT_STREQ(form_uint16(buf, sizeof(buf), 0xFF), "255");
    EXPECT_STREQ(form_uint8(buf, sizeof(buf), 0xFF), "(Undefined)");
    EXPECT_STREQ(form_uint8(buf, sizeof(buf), 0xFE), "254");
    EXPECT_STREQ(form_uint8(buf, sizeof(buf), 0), "0");
    // The result is the caller's buffer itself, not text held elsewhere.
    EXPECT_EQ(form_uint8(buf, sizeof(buf), 0), buf);
}

TEST(DpxPrintFormTest, FloatsAreUndefinedByTheirBitPatternOnly)
{
    char buf[SCRATCH], expected[SCRATCH];
    // Only the all-ones pattern is undefined; zero and negative zero keep their sign through "%f",
    // which prints six decimals.
    EXPECT_STREQ(form_float(buf, sizeof(buf), float_of_bits(0xFFFFFFFF)), "(Undefined)");
    EXPECT_STREQ(form_float(buf, sizeof(buf), 0.0f), "0.000000");
    EXPECT_STREQ(form_float(buf, sizeof(buf), -0.0f), "-0.000000");
    EXPECT_STREQ(form_float(buf, sizeof(buf), 1.5f), "1.500000");
    EXPECT_STREQ(form_float(buf, sizeof(buf), 24.0f), "24.000000");
    // Other NaNs are values like any other: they show as "%f" writes them.
    for (uint32_t bits : {0xFFFFFFFEu, 0x7FC00000u, 0x7F800001u}) {
        SCOPED_TRACE(bits);
        // The expected text comes from snprintf on the value widened to double, which is what a
        // float passed to "%f" through a variadic call becomes, so the platform's NaN spellings
        // need not be written out.
        snprintf(expected, sizeof(expected), "%f", double(float_of_bits(bits)));
        EXPECT_STREQ(form_float(buf, sizeof(buf), float_of_bits(bits)), expected);
        EXPECT_STRNE(buf, "(Undefined)");
    }
    // The longest text: sign, 39 digits, point and six decimals.
    EXPECT_STREQ(form_float(buf, sizeof(buf), -FLT_MAX), "-340282346638528859811704183484516925440.000000");
    // 47 = 1 sign + 39 integer digits + 1 point + 6 decimals, so the scratch buffer holds at least
    // 48 bytes with the NUL.
    EXPECT_EQ(strlen(buf), 47u);
    // A smaller buffer cuts the text instead of overrunning.
    char small[8];
    // Eight bytes keep the first seven characters and the NUL.
    EXPECT_STREQ(form_float(small, sizeof(small), -FLT_MAX), "-340282");
}

TEST(DpxPrintFormTest, TextFieldsStopAtNulAndHideUnprintableBytes)
{
    // Printable ASCII is kept and every other byte, here tab, DEL, 0xE9 and 0x80, becomes '.'; the
    // text ends at the first NUL or after width bytes. The literal is split so a hex escape such
    // as \x7F does not take the following letter as one more hex digit.
    const struct {
        const char *field;
        size_t      width;
        const char *text;
    } cases[] = {
        {"V2.0\0\0\0\0", 8, "V2.0"},
        {"ABCDEFGH", 8, "ABCDEFGH"},          // full width, no NUL in the field
        {"AB\0CD", 5, "AB"},                  // bytes after the NUL are not shown
        {"a\tb\x7F" "c\xE9" "d\x80", 8, "a.b.c.d."},
        {"\0xyz", 4, ""},
        {"xyz", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char buf[SCRATCH];
        // The 'X' fill shows whether a NUL is written right after the last kept character, also
        // for the empty results.
        memset(buf, 'X', sizeof(buf));
        EXPECT_EQ(form_ascii(buf, sizeof(buf), c.field, c.width), buf);
        EXPECT_STREQ(buf, c.text);
    }

    // A full 200-byte field gives all 200 characters; the field is read no
    // further than its width (an exact-size vector lets ASan see that).
    std::vector<char> field(200, 'p');
    char buf[SCRATCH];
    // Equality with 200 'p's shows SCRATCH holds at least 201 bytes.
    EXPECT_EQ(std::string(form_ascii(buf, sizeof(buf), field.data(), field.size())), std::string(200, 'p'));
    char small[10];
    // Ten bytes keep nine characters and the NUL.
    EXPECT_STREQ(form_ascii(small, sizeof(small), field.data(), field.size()), "ppppppppp");
}

// ---------------------------------------------------------------------------
// Dumps

TEST(DpxPrintDumpTest, CharacterDumpRows)
{
    // Each row is the prefix, one "XX " per column with "-- " past the data, "| " and one
    // character per column, '.' for bytes outside printable ASCII and for columns past the data:
    // eight bytes in 16 columns give eight hex pairs, eight dashes, four letters and twelve dots.
    EXPECT_EQ(capture([](FILE *s) { dumptxt(s, "P ", "V2.0\0\0\0\0", 8, 16); }),
              "P 56 32 2E 30 00 00 00 00 -- -- -- -- -- -- -- -- | V2.0............\n");
    // Eight bytes at four per row make two full rows; NUL, tab, DEL and 0xE9 all show as '.'.
    EXPECT_EQ(capture([](FILE *s) { dumptxt(s, "P ", "AB\0CD\t\x7F\xE9", 8, 4); }),
              "P 41 42 00 43 | AB.C\n"
              "P 44 09 7F E9 | D...\n");
    EXPECT_EQ(capture([](FILE *s) { dumptxt(s, "P ", "xy", 2, 1); }), "P 78 | x\nP 79 | y\n");
    // A zero size prints nothing at all, not even an empty row; a prefix holding % signs is
    // written as given, not used as a format.
    EXPECT_EQ(capture([](FILE *s) { dumptxt(s, "P ", "xy", 0, 16); }), "");
    EXPECT_EQ(capture([](FILE *s) { dumptxt(s, "%s%n", "x", 1, 2); }), "%s%n78 -- | x.\n"); // prefix printed as is

    // Bytes 1 to 255 cover control codes, the printable range and high bytes.
    std::vector<uint8_t> bytes(255);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i + 1);
    for (size_t size : {32, 100}) {
        SCOPED_TRACE(size);
        std::vector<std::string> rows = split_lines(capture([&](FILE *s) { dumptxt(s, ">", bytes.data(), size, 16); }));
        // Rows round up: 32 bytes give 2 rows and 100 bytes give 7, the last holding 4 bytes.
        ASSERT_EQ(rows.size(), (size + 15) / 16);
        for (const std::string &row : rows) {
            // A one-character prefix and 48 hex characters put the bar at column 49 and make every
            // row 67 characters, the last row padded like the others.
            EXPECT_EQ(row.size(), 1 + 16 * 3 + 2 + 16u);
            EXPECT_EQ(row.substr(49, 2), "| ");
        }
        if (size == 32) {
            // Row 1 holds 0x11 to 0x20: the fifteen control bytes show as dots and 0x20 as a
            // space.
            EXPECT_EQ(rows[1], ">11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 | " + std::string(15, '.') + " ");
        } else {
            // Row 6 holds bytes 97 to 100, which are printable, followed by twelve padded columns.
            EXPECT_EQ(rows[6], ">61 62 63 64 -- -- -- -- -- -- -- -- -- -- -- -- | abcd............");
        }
    }
    // The widest row the character column allows.
    std::vector<std::string> rows = split_lines(capture([&](FILE *s) { dumptxt(s, "", bytes.data(), 255, 255); }));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 255 * 3 + 2 + 255u);
}

TEST(DpxPrintDumpTest, UserDataTable)
{
    // The table opens with a rule, a title row and a rule, prints one row per 16-byte address step
    // and closes with one more rule; a short last row stops after its last byte with a trailing
    // space and no closing bar.
    const std::string head = "| +------------+-------------------------------------------------+\n"
                             "| | Address    | Data                                            |\n"
                             "| +------------+-------------------------------------------------+\n";
    const std::string frame = "| +------------+-------------------------------------------------+\n";
    const std::string row0 = "| | 0x00000000 | 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F |\n";
    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i);
    auto dump = [&](size_t size) { return capture([&](FILE *s) { user_defined_data_dump(s, bytes.data(), size); }); };

    // An empty block still prints the frame, with no rows.
    EXPECT_EQ(dump(0), head + frame);
    EXPECT_EQ(dump(16), head + row0 + frame);
    // 17 bytes need a second row at address 0x10 holding one byte.
    EXPECT_EQ(dump(17), head + row0 + "| | 0x00000010 | 10 \n" + frame);
    EXPECT_EQ(dump(20), head + row0 + "| | 0x00000010 | 10 11 12 13 \n" + frame);
    // A full row is 66 characters wide before its newline.
    EXPECT_EQ(row0.size(), 66 + 1u);
}

// ---------------------------------------------------------------------------
// Whole reports

// Header bytes are read back through the header reader, so the report sees
// exactly what the command-line analyser would.
std::string report_of(const fixture_t &f)
{
    // The read must return 0, and the printer gets the fixture's whole byte count as the file
    // size.
    DPX_HEADER header;
    DPX_HEADER_READ_INFO info;
    EXPECT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &header, &info), 0);
    return capture([&](FILE *s) { dpx_print(s, &header, f.bytes.size()); });
}

std::string read_file(const std::string &path)
{
    // Read in binary mode and whole, so golden text is compared byte for byte, line endings
    // included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Big-endian, ordinary values, one image element in use, no user data.
fixture_t report_be_fixture()
{
    // Each field is written at its header offset; fields not listed keep the values of the typical
    // fixture.
    fixture_t f = fixture_typical(false);
    fixture_put_text(&f, 36, "frame.0001.dpx", 100);
    // "frame.0001.dpx" is 14 characters, so its NUL falls at 50 and "old.dpx" starts at 51, after
    // the NUL, where the report must not show it.
    fixture_put_text(&f, 36 + 15, "old.dpx", 7);                  // hidden behind the NUL
    std::string project;
    for (int i = 0; i < 200; i++)
        project += char('a' + i % 26);
    fixture_put_text(&f, 260, project, 200);                       // full width, no NUL
    // Tab, 0xE9 and DEL test the '.' substitution inside a full report.
    fixture_put_text(&f, 460, "(c) test\tstudio \xE9t\xE9\x7F", 200);
    fixture_put_u32(&f, 660, 0);                                   // encryption key
    fixture_put_text(&f, 780 + 40, "RGB 10 bit", 32);
    // Element records are 72 bytes apart, 852 - 780, so 852 + 20 lies in the second element.
    fixture_put_u8(&f, 852 + 20, 4);                               // element 2, not in use:
    fixture_put_u8(&f, 852 + 23, 8);                               // its fields still print
    fixture_put_text(&f, 852 + 40, "matte", 32);
    fixture_put_u32(&f, 1408, 0);
    fixture_put_u32(&f, 1412, 0);
    fixture_put_r32(&f, 1416, 1.5f);
    fixture_put_r32(&f, 1420, -0.0f);
    fixture_put_u32(&f, 1424, 4096);
    fixture_put_u32(&f, 1428, 3112);
    fixture_put_text(&f, 1432, "scan.0001.dpx", 100);
    fixture_put_text(&f, 1532, "2026:12:16:09:59:59Z", 24);
    fixture_put_text(&f, 1556, "scanner", 32);
    fixture_put_text(&f, 1588, "SN-0042", 32);
    fixture_put_u16(&f, 1620, 1);
    fixture_put_u16(&f, 1622, 2);
    // One 16-bit field is left all ones, between ordinary values.
    fixture_put_u16(&f, 1624, 0xFFFF);
    fixture_put_u16(&f, 1626, 4);
    fixture_put_u32(&f, 1628, 16);
    fixture_put_u32(&f, 1632, 9);
    fixture_put_r32(&f, 1636, 24.89f);
    fixture_put_r32(&f, 1640, 18.67f);
    // "KD" and "01" fill their two bytes whole, while "2" is shorter than its field.
    fixture_put_text(&f, 1664, "KD", 2);
    fixture_put_text(&f, 1666, "01", 2);
    fixture_put_text(&f, 1668, "2", 2);
    fixture_put_text(&f, 1670, "123456", 6);
    fixture_put_text(&f, 1676, "0001", 4);
    fixture_put_text(&f, 1680, "Academy", 32);
    fixture_put_u32(&f, 1712, 1);
    fixture_put_u32(&f, 1716, 100);
    fixture_put_u32(&f, 1720, 1);
    fixture_put_r32(&f, 1724, 24.0f);
    fixture_put_r32(&f, 1728, 180.0f);
    fixture_put_text(&f, 1732, "A001C002", 32);
    fixture_put_text(&f, 1764, "Scene 1 Take 3", 100);
    fixture_put_u32(&f, 1924, 0x1234ABCD);                         // user bits
    fixture_put_u8(&f, 1928, 0);
    fixture_put_u8(&f, 1929, 1);
    fixture_put_u8(&f, 1930, 203);
    fixture_put_r32(&f, 1932, 74250000.0f);
    fixture_put_r32(&f, 1936, 24.0f);
    fixture_put_r32(&f, 1944, 0.5f);
    fixture_put_r32(&f, 1948, 2.2f);
    fixture_put_r32(&f, 1952, 64.0f);
    fixture_put_r32(&f, 1956, 1.0f);
    fixture_put_r32(&f, 1960, 0.0f);
    fixture_put_r32(&f, 1964, 940.0f);
    fixture_put_r32(&f, 1968, 0.02f);
    return f;
}

// Little-endian, every numeric field all ones (so all eight elements count
// as in use), text fields of 0xFF bytes, and 100 bytes of user data.
fixture_t report_le_fixture()
{
    // Bytes 4 to 2047 become 0xFF, leaving bytes 0 to 3 as fixture_empty wrote them.
    fixture_t f = fixture_empty(2080 + 100, true);
    memset(&f.bytes[4], 0xFF, 2048 - 4);
    // Text fields not written again stay 0xFF bytes, which the report shows as dots.
    fixture_put_text(&f, 8, "V1.0", 8);
    // The declared length 132 covers the 32-byte identification at 2048 and the 100 data bytes
    // from 2080.
    fixture_put_u32(&f, 32, 32 + 100);
    fixture_put_text(&f, 2048, "user data of the test", 32);
    for (size_t i = 0; i < 100; i++)
        f.bytes[2080 + i] = uint8_t(i * 3);
    return f;
}

TEST(DpxPrintReportTest, MatchesGoldenFiles)
{
    // Golden files are read relative to the working directory, so the test must run from the
    // directory holding data/.
    EXPECT_EQ(report_of(report_be_fixture()), read_file("data/report_be.txt"));
    EXPECT_EQ(report_of(report_le_fixture()), read_file("data/report_le.txt"));
}

// Every line of a report is one of a few kinds, and every field line has its
// "=" in column 44.
void expect_layout(const std::string &report)
{
    // Six 114-dash separators are expected; any other line is a bracketed section heading, an
    // element heading ending in ')', a dump row, a user data table line or a field line.
    const std::string separator(114, '-');
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), '\n');
    int separators = 0, fields = 0;
    for (const std::string &line : split_lines(report)) {
        SCOPED_TRACE(line);
        // Dump rows start with a 46-character prefix, MAIN_DUMP or ELEMENT_DUMP, and are 46 + 48 +
        // 2 + 16 = 112 characters with the bar at column 94.
        const std::string start = line.substr(0, 46);
        if (line == separator) {
            separators++;
        } else if (line[0] == '[') {
            EXPECT_EQ(line.back(), ']');
        } else if (line.rfind("| [Data structure for image element ", 0) == 0) {
            EXPECT_EQ(line.back(), ')');
        } else if (start == MAIN_DUMP || start == ELEMENT_DUMP) {
            EXPECT_EQ(line.size(), 46 + 16 * 3 + 2 + 16u);
            EXPECT_EQ(line.substr(46 + 48, 2), "| ");
        } else if (line.rfind("| +---", 0) == 0 || line.rfind("| | Address", 0) == 0 ||
                   line.rfind("| | 0x", 0) == 0) {
            // user data table
        } else {
            // Anything not matched above counts as a field line and must keep the " = " column, so
            // an unexpected kind of line fails here.
            fields++;
            // Labels are padded so " = " sits at columns 43 to 45 and the value starts at 46.
            EXPECT_EQ(line.find('='), 44u);
            EXPECT_EQ(line.substr(43, 3), " = ");
            EXPECT_TRUE(line.rfind("| ", 0) == 0);
        }
    }
    EXPECT_EQ(separators, 6);
    // 14 file, 4 image and 8 x 15 element, 14 source, 13 film and
    // 15 television lines, and at least one of the user data.
    EXPECT_GE(fields, 14 + 4 + 8 * 15 + 14 + 13 + 15 + 1);
}

TEST(DpxPrintReportTest, EveryLineKeepsTheLayout)
{
    expect_layout(report_of(report_be_fixture()));
    expect_layout(report_of(report_le_fixture()));
}

// The labels of a report's field lines, in order.
std::vector<std::string> report_labels(const std::string &report)
{
    std::vector<std::string> labels;
    for (const std::string &line : split_lines(report)) {
        // Element field lines carry a second "| " before the label, so their labels start at 4,
        // all others at 2.
        size_t start = line.rfind("| | ", 0) == 0 ? 4 : 2;
        // Only lines with " = " at 43 and a letter at the label start count; headings, dump rows
        // and table lines fall out.
        if (line.size() < 46 || line.rfind("| ", 0) != 0 || line.substr(43, 3) != " = " || !isalpha(line[start]))
            continue;
        // The last non-space at or before column 42 ends the label, so the padding before " = " is
        // trimmed off.
        const size_t end = line.find_last_not_of(' ', 42);
        labels.push_back(line.substr(start, end + 1 - start));
    }
    return labels;
}

// The labels the report should have by the field catalogue: its fields in
// file order (each element's after the image information's own), and a
// run of fields whose labels differ only in parentheses ("Border validity
// (XL)", "(XR)", ...) as one line under their common label.
std::vector<std::string> catalogue_labels()
{
    size_t count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    std::vector<std::pair<uint32_t, std::string>> fields;
    // A row marked element yields one field per element, e from 1 to 8; any other row yields one
    // field with e = 0.
    for (size_t i = 0; i < count; i++)
        for (int e = rows[i].element ? 1 : 0; e <= (rows[i].element ? 8 : 0); e++)
            fields.push_back({dpx_field_offset(dpx_field_ref_t{&rows[i], e}), rows[i].label});
    // Sorting by offset gives file order; the stable sort keeps catalogue order for fields that
    // share an offset.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> labels;
    for (size_t i = 0; i < fields.size();) {
        // With no " (" in the label, find gives npos and substr keeps the whole label as the base.
        const std::string base = fields[i].second.substr(0, fields[i].second.find(" ("));
        size_t next = i + 1;
        while (next < fields.size() && fields[next].second.substr(0, fields[next].second.find(" (")) == base)
            next++;
        // Two or more neighbours with the same base become one label, the base; a lone field keeps
        // its full label, parentheses and all.
        labels.push_back(next - i > 1 ? base : fields[i].second);
        i = next;
    }
    return labels;
}

// The report prints its own lines; its labels and their order are the
// catalogue's, which the inspector window and Compare show.
TEST(DpxPrintReportTest, LabelsAndOrderAreTheCatalogues)
{
    // The whole ordered list is compared, so a missing, extra or reordered label fails.
    EXPECT_EQ(report_labels(report_of(report_le_fixture())), catalogue_labels());
}

// Files from independent writers: the report keeps its layout and shows
// what the writer put in.
TEST(DpxPrintReportTest, SampleFilesFromOtherWriters)
{
    const struct {
        const char *name;
        const char *magic_line;
        const char *descriptor_line;
        const char *bit_depth_line;
    } cases[] = {
        {"imagemagick_rgb10_be", "0x53445058 (SDPX) 'Big Endian'", "50 'R, G, B'", "10"},
        {"imagemagick_gray8_be", "0x53445058 (SDPX) 'Big Endian'", "6 'Luma (Y)'", "8"},
        {"graphicsmagick_rgb12_le", "0x58504453 (XPDS) 'Little Endian'", "50 'R, G, B'", "12"},
        {"ffmpeg_rgb16_be", "0x53445058 (SDPX) 'Big Endian'", "50 'R, G, B'", "16"},
        {"ffmpeg_rgb10_le", "0x58504453 (XPDS) 'Little Endian'", "50 'R, G, B'", "10"},
        {"openimageio_rgb8_le", "0x58504453 (XPDS) 'Little Endian'", "50 'R, G, B'", "8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Samples are read from ../samples/ relative to the working directory.
        std::string bytes = read_file(std::string("../samples/") + c.name + ".dpx");
        // Each sample must be longer than 2048 bytes, where the user identification starts in the
        // fixtures above.
        ASSERT_GT(bytes.size(), 2048u);
        fixture_t f{std::vector<uint8_t>(bytes.begin(), bytes.end()), false};
        std::string report = report_of(f);
        expect_layout(report);
        // Each line is searched whole, padded label, value and newline, so a changed label width
        // or value text fails.
        EXPECT_NE(report.find(std::string("| Magic number (SDPX ASCII)                 = ") + c.magic_line + "\n"),
                  std::string::npos);
        EXPECT_NE(report.find(std::string("| | Descriptor                              = ") + c.descriptor_line + "\n"),
                  std::string::npos);
        EXPECT_NE(report.find(std::string("| | Bit depth                               = ") + c.bit_depth_line + "\n"),
                  std::string::npos);
        EXPECT_NE(report.find("| [Data structure for image element 1] (in use)\n"), std::string::npos);
    }
}

TEST(DpxPrintReportTest, ElementCountDecidesOnlyTheHeadingWord)
{
    const struct {
        uint16_t count;
        int      in_use;
    } cases[] = {{0, 0}, {1, 1}, {7, 7}, {8, 8}, {9, 8}, {0xFFFF, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        fixture_t f = fixture_typical(true);
        // The count is written as 16 bits at offset 770.
        fixture_put_u16(&f, 770, c.count);
        std::string report = report_of(f);
        for (int k = 1; k <= 8; k++) {
            std::string heading = "| [Data structure for image element " + std::to_string(k) + "] (" +
                                  (k <= c.in_use ? "in use" : "not in use") + ")\n";
            EXPECT_NE(report.find(heading), std::string::npos) << heading;
        }
    }
}

// The user data section alone: from its heading to the end of the report.
std::string user_data_section(const std::string &report)
{
    size_t at = report.find("[User defined data]\n");
    // An absent heading gives an empty string, which no expected section equals.
    return at == std::string::npos ? std::string() : report.substr(at);
}

TEST(DpxPrintReportTest, UserDataSectionByDeclaredLength)
{
    const std::string heading = "[User defined data]\n";
    const std::string none = "| User defined data                         = (none)\n";
    const std::string identification =
        "| User identification                       = 'user id'\n"
        "|                                             75 73 65 72 20 69 64 00 00 00 00 00 00 00 00 00 | user id.........\n"
        "|                                             00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | ................\n";
    // Declared lengths of 0 and all ones give "(none)"; 20 and 32 give the 32-byte identification
    // alone, shown in two dump rows; 49 adds 49 - 32 = 17 data bytes, one full table row and one
    // row of a single byte.
    const struct {
        uint32_t    length;
        std::string section;
    } cases[] = {
        {0, heading + none},
        {0xFFFFFFFF, heading + none},
        {20, heading + identification},
        {32, heading + identification},
        {49, heading + identification + "| User defined data                         = 17 bytes\n" +
                 "| +------------+-------------------------------------------------+\n"
                 "| | Address    | Data                                            |\n"
                 "| +------------+-------------------------------------------------+\n"
                 "| | 0x00000000 | A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF |\n"
                 "| | 0x00000010 | B0 \n"
                 "| +------------+-------------------------------------------------+\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        fixture_t f = fixture_typical(false);
        // The file ends exactly after 17 user data bytes, the most any case declares.
        f.bytes.resize(2080 + 17);
        fixture_put_u32(&f, 32, c.length);
        fixture_put_text(&f, 2048, "user id", 32);
        for (size_t i = 0; i < 17; i++)
            f.bytes[2080 + i] = uint8_t(0xA0 + i);
        EXPECT_EQ(user_data_section(report_of(f)), c.section);
    }
}

// The file holds fewer user data bytes than the header declares: the count
// line still gives the declared size, one more line gives what the file
// holds, and the dump shows those bytes only. Each file is an exact-size
// vector, so a read past its end is an AddressSanitizer error.
TEST(DpxPrintReportTest, UserDataCutShortByTheEndOfTheFile)
{
    // The dump shows the smaller of the declared data size, length minus 32, and the bytes the
    // file holds: 132 declared with 150 in the file dumps 100 and adds no line, while 40 in the
    // file dumps 40 and adds the cut-short line.
    const struct {
        uint32_t length;       // declared, identification included
        size_t   file_bytes;   // user data bytes in the file
        size_t   dumped;
        bool     cut_short;
    } cases[] = {
        {32 + 100, 100, 100, false},
        {32 + 100, 150, 100, false},        // more in the file than declared
        {32 + 100, 40, 40, true},
        {32 + 100, 0, 0, true},             // the file ends with the identification
        {0xFFFFFFFE, 17, 17, true},
        {0x7FFFFFFF, 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " declared, " << c.file_bytes << " in the file");
        fixture_t f = fixture_empty(2080 + c.file_bytes, false);
        fixture_put_u32(&f, 32, c.length);
        for (size_t i = 0; i < c.file_bytes; i++)
            f.bytes[2080 + i] = uint8_t(i);

        // The identification in these files is expected to be 32 zero bytes; its lines are built
        // with the printer's own print_text_field, so only the count and dump lines are spelled
        // out here.
        const char no_identification[32] = {};
        char line[200];
        std::string expected = capture([&](FILE *s) { print_text_field(s, "| User identification                       = ",
                                                                         MAIN_DUMP, no_identification, 32); });
        // The count subtracts the 32 identification bytes in unsigned arithmetic: 0xFFFFFFFE
        // declared prints 4294967262 bytes.
        snprintf(line, sizeof(line), "| User defined data                         = %u bytes\n", unsigned(c.length - 32));
        expected += line;
        if (c.cut_short) {
            snprintf(line, sizeof(line),
                     "| User defined data in file                 = %zu bytes (file ends before the declared length)\n",
                     c.dumped);
            expected += line;
        }
        // The dump covers only the bytes actually present from 2080.
        expected += capture([&](FILE *s) { user_defined_data_dump(s, f.bytes.data() + 2080, c.dumped); });
        std::string report = report_of(f);
        EXPECT_EQ(user_data_section(report), "[User defined data]\n" + expected);
        // Both the long count line and the cut-short line must still keep the " = " column.
        expect_layout(report);
    }
}

} // namespace
