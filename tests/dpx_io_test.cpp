// Header reader: field placement in both byte orders, byte order detection,
// version codes, user-defined data, pointers and the bounds of the read.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "bufio.h"
#include "dpx_fixture.h"
#include "dpx_io.h"

namespace {

// How a field is written and checked: U32, U16 and U8 as integers in the file's byte order, R32 as
// a 32-bit float compared by its bits, BYTES copied as they stand with no byte swap.
enum kind_t { U32, U16, U8, R32, BYTES };

// One header field: its file offset, kind and size, and where it lands in
// the record. Offsets are written down as literals from the DPX layout, not
// derived from the reader, so a misplaced or mis-sized field shows up here.
struct field_t {
    // Absolute file offset in header_fields, offset within one 72-byte element in element_fields.
    size_t      offset;
    kind_t      kind;
    size_t      size;
    const char *name;
    void *(*member)(void *record); // the member inside a DPX_HEADER or a DPX_HEADER_DATA_STRUCTURE
};

// The captureless lambda converts to the member function pointer; #m turns the field's path into
// its name for SCOPED_TRACE.
#define FIELD(off, kind, size, m) {off, kind, size, #m, [](void *r) -> void * { return &static_cast<DPX_HEADER *>(r)->m; }}

// Ordered by offset; with the eight elements it must cover each of the 2048 header bytes once,
// which FieldTableCoversTheWholeHeader checks.
const field_t header_fields[] = {
    FIELD(0, U32, 4, file_information.magic_number),
    FIELD(4, U32, 4, file_information.offset_to_image_data),
    FIELD(8, BYTES, 8, file_information.version_number),
    FIELD(16, U32, 4, file_information.total_image_file_size),
    FIELD(20, U32, 4, file_information.ditto_key),
    FIELD(24, U32, 4, file_information.generic_section_header_length),
    FIELD(28, U32, 4, file_information.industry_specific_header_length),
    FIELD(32, U32, 4, file_information.user_defined_header_length),
    FIELD(36, BYTES, 100, file_information.image_filename),
    FIELD(136, BYTES, 24, file_information.creation_datetime),
    FIELD(160, BYTES, 100, file_information.creator),
    FIELD(260, BYTES, 200, file_information.project_name),
    FIELD(460, BYTES, 200, file_information.right_to_use_or_copyright),
    FIELD(660, U32, 4, file_information.encryption_key),
    FIELD(664, BYTES, 104, file_information.reserved),
    FIELD(768, U16, 2, image_information.image_orientation),
    FIELD(770, U16, 2, image_information.number_of_image_elements),
    FIELD(772, U32, 4, image_information.pixels_per_line),
    FIELD(776, U32, 4, image_information.lines_per_image_element),
    // 780 to 1355: the eight image elements, see element_fields
    FIELD(1356, BYTES, 52, image_information.reserved),
    FIELD(1408, U32, 4, image_source_information.x_offset),
    FIELD(1412, U32, 4, image_source_information.y_offset),
    FIELD(1416, R32, 4, image_source_information.x_center),
    FIELD(1420, R32, 4, image_source_information.y_center),
    FIELD(1424, U32, 4, image_source_information.x_original_size),
    FIELD(1428, U32, 4, image_source_information.y_original_size),
    FIELD(1432, BYTES, 100, image_source_information.source_image_filename),
    FIELD(1532, BYTES, 24, image_source_information.source_image_datetime),
    FIELD(1556, BYTES, 32, image_source_information.input_device_name),
    FIELD(1588, BYTES, 32, image_source_information.input_device_serial_number),
    FIELD(1620, U16, 2, image_source_information.border_validity[0]),
    FIELD(1622, U16, 2, image_source_information.border_validity[1]),
    FIELD(1624, U16, 2, image_source_information.border_validity[2]),
    FIELD(1626, U16, 2, image_source_information.border_validity[3]),
    FIELD(1628, U32, 4, image_source_information.pixel_aspect_ratio[0]),
    FIELD(1632, U32, 4, image_source_information.pixel_aspect_ratio[1]),
    FIELD(1636, R32, 4, image_source_information.x_scanned_size),
    FIELD(1640, R32, 4, image_source_information.y_scanned_size),
    FIELD(1644, BYTES, 20, image_source_information.reserved),
    FIELD(1664, BYTES, 2, motion_picture_film_information.film_mfg_id_code),
    FIELD(1666, BYTES, 2, motion_picture_film_information.film_type),
    FIELD(1668, BYTES, 2, motion_picture_film_information.offset_in_perfs),
    FIELD(1670, BYTES, 6, motion_picture_film_information.prefix),
    FIELD(1676, BYTES, 4, motion_picture_film_information.count),
    FIELD(1680, BYTES, 32, motion_picture_film_information.format),
    FIELD(1712, U32, 4, motion_picture_film_information.frame_position_in_sequence),
    FIELD(1716, U32, 4, motion_picture_film_information.sequence_length),
    FIELD(1720, U32, 4, motion_picture_film_information.held_count),
    FIELD(1724, R32, 4, motion_picture_film_information.frame_rate_of_original),
    FIELD(1728, R32, 4, motion_picture_film_information.shutter_angle),
    FIELD(1732, BYTES, 32, motion_picture_film_information.frame_identification),
    FIELD(1764, BYTES, 100, motion_picture_film_information.slate_information),
    FIELD(1864, BYTES, 56, motion_picture_film_information.reserved),
    FIELD(1920, U32, 4, television_information.smpte_time_code),
    FIELD(1924, U32, 4, television_information.smpte_user_bits),
    FIELD(1928, U8, 1, television_information.interlace),
    FIELD(1929, U8, 1, television_information.field_number),
    FIELD(1930, U8, 1, television_information.video_signal_standard),
    FIELD(1931, U8, 1, television_information.zero),
    FIELD(1932, R32, 4, television_information.horizontal_sampling_rate),
    FIELD(1936, R32, 4, television_information.vertical_sampling_rate),
    FIELD(1940, R32, 4, television_information.temporal_sampling_rate),
    FIELD(1944, R32, 4, television_information.time_offset_from_sync),
    FIELD(1948, R32, 4, television_information.gamma),
    FIELD(1952, R32, 4, television_information.black_level_code_value),
    FIELD(1956, R32, 4, television_information.black_gain),
    FIELD(1960, R32, 4, television_information.breakpoint),
    FIELD(1964, R32, 4, television_information.reference_white_level_code_value),
    FIELD(1968, R32, 4, television_information.integration_time),
    FIELD(1972, BYTES, 76, television_information.reserved),
};

// Element k's fields, offsets relative to 780 + 72 * k.
#define ELEMENT(off, kind, size, m) \
    {off, kind, size, #m, [](void *r) -> void * { return &static_cast<DPX_HEADER_DATA_STRUCTURE *>(r)->m; }}

// Fifteen fields filling 72 bytes, the last ending at 40 + 32; eight elements span 780 to 780 + 8
// * 72 = 1356, where image_information.reserved begins.
const field_t element_fields[] = {
    ELEMENT(0, U32, 4, data_sign),
    ELEMENT(4, U32, 4, reference_low_data_code_value),
    ELEMENT(8, R32, 4, reference_low_quantity_represented),
    ELEMENT(12, U32, 4, reference_high_data_code_value),
    ELEMENT(16, R32, 4, reference_high_quantity_represented),
    ELEMENT(20, U8, 1, descriptor),
    ELEMENT(21, U8, 1, transfer_characteristic),
    ELEMENT(22, U8, 1, colorimetric_specification),
    ELEMENT(23, U8, 1, bit_depth),
    ELEMENT(24, U16, 2, packing),
    ELEMENT(26, U16, 2, encoding),
    ELEMENT(28, U32, 4, offset_to_data),
    ELEMENT(32, U32, 4, end_of_line_padding),
    ELEMENT(36, U32, 4, end_of_image_padding),
    ELEMENT(40, BYTES, 32, description_of_image_element),
};

// A flattened view: every field of the header with an absolute offset and
// the address of its member in a given record.
struct placed_t {
    size_t      offset;
    kind_t      kind;
    size_t      size;
    std::string name;
    void       *member;
};

// The member addresses point into h, so the result is usable only while h lives; index i in the
// result is the field number distinct_value uses, so writer and checker must flatten the same way.
std::vector<placed_t> place_fields(DPX_HEADER *h)
{
    std::vector<placed_t> all;
    for (const field_t &f : header_fields)
        all.push_back({f.offset, f.kind, f.size, f.name, f.member(h)});
    // Element k starts at 780 + 72 * k: element 7 at 1284, its description at 1324.
    for (int k = 0; k < 8; k++) {
        DPX_HEADER_DATA_STRUCTURE *ds = &h->image_information.data_structure[k];
        for (const field_t &f : element_fields)
            all.push_back({780 + 72 * size_t(k) + f.offset, f.kind, f.size,
                           "data_structure[" + std::to_string(k) + "]." + f.name,
                           f.member(ds)});
    }
    return all;
}

// A value for field number i that no other field holds, with unequal bytes
// so that a swapped byte order changes it.
uint32_t distinct_value(kind_t kind, size_t i)
{
    // U32 field 1 gets 0x10000000 + 0x00010203 = 0x10010203, whose four bytes all differ, so
    // reading it in the wrong order gives another number.
    switch (kind) {
    case U32: return 0x10000000u + uint32_t(i) * 0x00010203u;
    case R32: return 0x40000000u + uint32_t(i) * 0x00010307u;
    case U16: return 0x1000u + uint32_t(i) * 0x0103u;
    // U8 values: 37 is odd, so i * 37 + 11 takes a different byte for each of the first 256 field
    // numbers.
    default:  return uint32_t(i * 37 + 11) & 0xFF;
    }
}

// Every field gets its own value in the chosen byte order, then the fields the reader needs set
// plainly are written over: user length and version.
fixture_t distinct_header(bool little_endian, const std::vector<placed_t> &fields)
{
    // Offset 0 is skipped below, so the magic fixture_empty wrote for the byte order decides how
    // the rest is read.
    fixture_t f = fixture_empty(2048, little_endian);
    for (size_t i = 0; i < fields.size(); i++) {
        const placed_t &p = fields[i];
        if (p.offset == 0)
            continue; // the magic number stays
        switch (p.kind) {
        case U32: case R32: fixture_put_u32(&f, p.offset, distinct_value(p.kind, i)); break;
        case U16: fixture_put_u16(&f, p.offset, uint16_t(distinct_value(p.kind, i))); break;
        case U8:  fixture_put_u8(&f, p.offset, uint8_t(distinct_value(p.kind, i))); break;
        // Characters '!' + (i * 7 + j) % 90 run from 33 to 122, printable and never NUL, so a
        // reader that stops at the first NUL would leave bytes uncopied.
        case BYTES: // full width, no NUL
            for (size_t j = 0; j < p.size; j++)
                f.bytes[p.offset + j] = uint8_t('!' + (i * 7 + j) % 90);
            break;
        }
    }
    // Zero declares no user data, so nothing past 2048 is read; this and the version below replace
    // values set in the loop, which is why the check skips offsets 0, 8 and 32.
    fixture_put_u32(&f, 32, 0); // no user data
    // V2.0 written over the 8-byte version field, so the version code parses as 2.
    fixture_put_text(&f, 8, "V2.0", 8);
    return f;
}

TEST(DpxIoTest, FieldTableCoversTheWholeHeader)
{
    // h is never read here; only its member addresses are placed.
    DPX_HEADER h;
    std::vector<placed_t> fields = place_fields(&h);
    std::vector<int> covered(2048, 0);
    // Counting each byte a field claims finds both gaps (0) and overlaps (2 or more), reported by
    // file offset.
    for (const placed_t &p : fields)
        for (size_t j = 0; j < p.size; j++)
            covered[p.offset + j]++;
    for (size_t i = 0; i < covered.size(); i++)
        ASSERT_EQ(covered[i], 1) << "file offset " << i;
}

TEST(DpxIoTest, EveryFieldDecodesIntoItsOwnMember)
{
    for (bool little_endian : {false, true}) {
        SCOPED_TRACE(little_endian ? "little-endian" : "big-endian");
        DPX_HEADER h;
        // Filling with 0xAA first means a member the reader never writes keeps the fill rather
        // than the value its field was given.
        memset(&h, 0xAA, sizeof(h));
        std::vector<placed_t> fields = place_fields(&h);
        fixture_t f = distinct_header(little_endian, fields);
        DPX_HEADER_READ_INFO info;
        ASSERT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), 0);
        // byte_order is 1 for a big-endian file and 2 for a little-endian one.
        EXPECT_EQ(info.byte_order, little_endian ? 2 : 1);
        for (size_t i = 0; i < fields.size(); i++) {
            const placed_t &p = fields[i];
            if (p.offset == 0 || p.offset == 32 || p.offset == 8)
                continue; // overwritten above
            SCOPED_TRACE(p.name);
            switch (p.kind) {
            case U32: EXPECT_EQ(*static_cast<uint32_t *>(p.member), distinct_value(U32, i)); break;
            // R32 is checked by its bits, so the exact 32-bit pattern must arrive, not merely an
            // equal float.
            case R32: EXPECT_EQ(dpx_float_bits(*static_cast<float *>(p.member)), distinct_value(R32, i)); break;
            case U16: EXPECT_EQ(*static_cast<uint16_t *>(p.member), distinct_value(U16, i)); break;
            case U8:  EXPECT_EQ(*static_cast<uint8_t *>(p.member), distinct_value(U8, i)); break;
            // String and reserved fields must match the file bytes exactly, in either byte order.
            case BYTES: EXPECT_EQ(memcmp(p.member, &f.bytes[p.offset], p.size), 0); break;
            }
        }
    }
}

TEST(DpxIoTest, MagicNumberDecidesByteOrder)
{
    // A magic that is neither SDPX nor its byte-reversed XPDS fails with 1, including a case
    // change or a partial swap; the stored magic_number is its four bytes read most significant
    // first, not converted to the detected order.
    struct { const char *magic; int32_t result, byte_order; uint32_t stored; } cases[] = {
        {"SDPX", 0, 1, 0x53445058},
        {"XPDS", 0, 2, 0x58504453},
        {"SDPx", 1, 0, 0},
        {"XDPS", 1, 0, 0},
        {"\0\0\0\0", 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.magic);
        fixture_t f = fixture_typical(false);
        memcpy(f.bytes.data(), c.magic, 4);
        DPX_HEADER h;
        // Preset to 7 so the failing cases show the reader clears byte_order and version rather
        // than leaving them.
        DPX_HEADER_READ_INFO info = {7, 7};
        EXPECT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), c.result);
        EXPECT_EQ(info.byte_order, c.byte_order);
        if (c.result == 0) {
            EXPECT_EQ(h.file_information.magic_number, c.stored);
        } else {
            EXPECT_EQ(info.version, 0);
        }
    }
}

TEST(DpxIoTest, NumbersFollowTheFileByteOrder)
{
    for (bool little_endian : {false, true}) {
        fixture_t f = fixture_typical(little_endian);
        // The same two bytes 00 01 read as 1 in a big-endian file and 256 in a little-endian one.
        const uint8_t one_u16[2] = {0x00, 0x01};
        memcpy(&f.bytes[768], one_u16, 2);
        // 1.0f written in the file's own order, so both cases must decode to exactly 1.0.
        const uint8_t be_one[4] = {0x3F, 0x80, 0x00, 0x00}, le_one[4] = {0x00, 0x00, 0x80, 0x3F};
        memcpy(&f.bytes[1932], little_endian ? le_one : be_one, 4);
        // All ones: the undefined R32 value.
        memset(&f.bytes[1936], 0xFF, 4);
        DPX_HEADER h;
        DPX_HEADER_READ_INFO info;
        ASSERT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), 0);
        EXPECT_EQ(h.image_information.image_orientation, little_endian ? 256 : 1);
        EXPECT_EQ(h.television_information.horizontal_sampling_rate, 1.0f);
        // The undefined R32 is found by its bits only: as a float it is a NaN.
        float undefined = h.television_information.vertical_sampling_rate;
        EXPECT_EQ(dpx_float_bits(undefined), 0xFFFFFFFFu);
        EXPECT_TRUE(std::isnan(undefined));
        EXPECT_EQ(h.image_information.pixels_per_line, 4u);
    }
}

TEST(DpxIoTest, VersionCodeFromTheFirstFourBytes)
{
    // Only the first four bytes choose the code: bytes after V2.0 are ignored, while a lowercase
    // v, an unknown major version or all zeros give 0 and still let the read succeed.
    struct { const char bytes[8]; int32_t version; } cases[] = {
        {{'V', '1', '.', '0', 0, 0, 0, 0}, 1},
        {{'V', '2', '.', '0', 0, 0, 0, 0}, 2},
        {{'V', '2', '.', '0', 'x', 'y', 'z', '!'}, 2},
        {{'v', '2', '.', '0', 0, 0, 0, 0}, 0},
        {{'V', '3', '.', '0', 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        fixture_t f = fixture_typical(true);
        memcpy(&f.bytes[8], c.bytes, 8);
        DPX_HEADER h;
        DPX_HEADER_READ_INFO info;
        EXPECT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), 0);
        EXPECT_EQ(info.version, c.version) << std::string(c.bytes, 8);
        // The eight bytes are kept as they stand whatever the code.
        EXPECT_EQ(memcmp(h.file_information.version_number, c.bytes, 8), 0);
    }
}

TEST(DpxIoTest, UserDefinedDataLengths)
{
    // Zero and all ones both mean no user data; any other length, even 1 or 8, shorter than the
    // 32-byte identification, makes the reader take the identification and point data and
    // image_data.position at 2080.
    struct { uint32_t length; bool present; } cases[] = {
        {0, false}, {0xFFFFFFFF, false}, {1, true}, {8, true}, {32, true}, {100, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        fixture_t f = fixture_typical(false);
        // 2200 bytes leave room for the longest case, 2048 + 100.
        f.bytes.resize(2200, 0);
        fixture_put_u32(&f, 32, c.length);
        fixture_put_text(&f, 2048, "user identification text, full!!", 32);
        DPX_HEADER h;
        DPX_HEADER_READ_INFO info;
        ASSERT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), 0);
        const uint8_t *base = f.bytes.data();
        if (c.present) {
            EXPECT_EQ(memcmp(h.user_defined_data.user_identification, &f.bytes[2048], 32), 0);
            EXPECT_EQ(h.user_defined_data.data, base + 2080);
            EXPECT_EQ(h.image_data.position, base + 2080);
        } else {
            // Without user data the identification is zeroed and the image position is the end of
            // the 2048-byte header.
            const char zeros[32] = {};
            EXPECT_EQ(memcmp(h.user_defined_data.user_identification, zeros, 32), 0);
            EXPECT_EQ(h.user_defined_data.data, nullptr);
            EXPECT_EQ(h.image_data.position, base + 2048);
        }
    }
}

TEST(DpxIoTest, LoadedLengthBoundsTheRead)
{
    // Success needs 2048 bytes, and with user data 2080: the header plus the identification, not
    // the 2148 the declared 100 bytes would reach.
    struct { size_t length; uint32_t user_length; int32_t result; } cases[] = {
        {0, 0, 1}, {2047, 0, 1}, {2048, 0, 0}, {2048, 100, 1}, {2079, 100, 1}, {2080, 100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        fixture_t f = fixture_typical(true);
        fixture_put_u32(&f, 32, c.user_length);
        f.bytes.resize(2100, 0);
        // A copy of the first length bytes, so the reader sees no more than that.
        std::vector<uint8_t> loaded(f.bytes.begin(), f.bytes.begin() + long(c.length));
        DPX_HEADER h;
        // Preset to 9 so a failure shows it resets both fields to 0.
        DPX_HEADER_READ_INFO info = {9, 9};
        EXPECT_EQ(dpx_io_header_read(loaded.data(), loaded.size(), &h, &info), c.result);
        if (c.result != 0) {
            EXPECT_EQ(info.byte_order, 0);
            EXPECT_EQ(info.version, 0);
        }
    }
}

TEST(DpxIoTest, ImageDataFollowsTheFirstElementOffset)
{
    // image_data.data is base + offset_to_data of element 0 when that offset lies within the
    // loaded bytes, one past the end included (2048 of 2048), and null beyond; offset 0 points at
    // the buffer start.
    struct { size_t length; uint32_t offset_to_data; long expected; } cases[] = {
        {2048, 2048, 2048},                 // exactly at the end of the loaded bytes
        {4096, 2048, 2048},
        {4096, 4096, 4096},
        {4096, 4097, -1},                   // beyond the loaded bytes
        {4096, 0xFFFFFFFF, -1},
        {4096, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset_to_data);
        fixture_t f = fixture_typical(false);
        f.bytes.resize(c.length, 0);
        fixture_put_u32(&f, 4, 8192);           // offset_to_image_data plays no part
        fixture_put_u32(&f, 780 + 28, c.offset_to_data);
        fixture_put_u32(&f, 780 + 72 + 28, 3000); // nor does the second element
        DPX_HEADER h;
        DPX_HEADER_READ_INFO info;
        ASSERT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), 0);
        if (c.expected < 0) {
            EXPECT_EQ(h.image_data.data, nullptr);
        } else {
            EXPECT_EQ(h.image_data.data, f.bytes.data() + c.expected);
        }
        // position is where the header and any user data end, independent of the element offset.
        EXPECT_EQ(h.image_data.position, f.bytes.data() + 2048);
    }
}

// Every length from 0 to 2100, each in a buffer of exactly that size, so
// that AddressSanitizer sees any read beyond the loaded bytes.
TEST(DpxIoTest, NoReadOutsideTheLoadedBytesAtAnyLength)
{
    // User data of 100 and element 0's data at 2090 put the two thresholds at 2080, where the read
    // starts to succeed, and 2090, where data stops being null.
    for (bool little_endian : {false, true}) {
        fixture_t f = fixture_typical(little_endian);
        fixture_put_u32(&f, 32, 100);
        fixture_put_u32(&f, 780 + 28, 2090);
        f.bytes.resize(2100, 0x5A);
        for (size_t length = 0; length <= 2100; length++) {
            std::vector<uint8_t> loaded(f.bytes.begin(), f.bytes.begin() + long(length));
            DPX_HEADER h;
            DPX_HEADER_READ_INFO info;
            int32_t result = dpx_io_header_read(loaded.data(), length, &h, &info);
            ASSERT_EQ(result, length >= 2080 ? 0 : 1) << length;
            if (result == 0) {
                // At exactly 2090 the pointer is one past the end of the copy, which the reader
                // accepts.
                ASSERT_EQ(h.image_data.data, length >= 2090 ? loaded.data() + 2090 : nullptr) << length;
            }
        }
    }
}

} // namespace
