// Quality checker: the rule lines of every group, each rule's condition,
// the group selection by element count and ADX codes, and the score.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dpx_check.h"
#include "dpx_fixture.h"
#include "dpx_io.h"

namespace {

// Element blocks are 72 bytes apart, so the fourth starts at 780 + 3 × 72 = 996. The tests reach
// fields inside a block by adding a byte offset to these bases, such as +21 for the transfer code
// and +28 for the offset to data.
const size_t DS0 = 780, DS1 = 852, DS3 = 996; // file offsets of elements 1, 2 and 4

// One checker call as the tests see it: everything it printed, plus the three counters it
// reported.
struct check_run_t {
    std::string              text;
    std::vector<std::string> rules; // the passed/failed lines
    // These start at -1 in run_check, so a counter the checker never writes shows up as -1 instead
    // of a plausible zero.
    int32_t                  passed, failed, result;
};

// Runs the printing checker into an in-memory stream, then keeps only the rule lines. The divider,
// the title and the score line are left out of rules, so indexes into rules count rules only.
check_run_t run_check(const DPX_HEADER &h, uint64_t actual_file_size)
{
    check_run_t run{};
    char  *text = nullptr;
    size_t size = 0;
    // open_memstream grows a malloc'd buffer as the checker writes. text and size are valid only
    // after the stream is flushed or closed.
    FILE  *stream = open_memstream(&text, &size);
    run.passed = run.failed = -1;
    run.result = dpx_header_quality_check(stream, &h, actual_file_size, &run.passed, &run.failed);
    // The stream must be closed before text and size are read, or the last bytes written may not
    // be in the buffer yet.
    fclose(stream);
    run.text.assign(text, size);
    // The buffer belongs to the caller once the stream is closed, so it is freed here after being
    // copied into run.text.
    free(text);
    // Only lines ended by a newline are collected; a final unterminated piece of text is never
    // added to rules.
    size_t start = 0, end;
    while ((end = run.text.find('\n', start)) != std::string::npos) {
        std::string line = run.text.substr(start, end - start);
        // rfind with position 0 is a prefix test: the line must start with the pass or fail
        // marker.
        if (line.rfind("| + ", 0) == 0 || line.rfind("| - ", 0) == 0)
            run.rules.push_back(line);
        start = end + 1;
    }
    return run;
}

// Writes the first 26 bytes of one element block at file offset at, through the fixture's put
// helpers: five 32-bit fields (sign, low code, low quantity, high code, high quantity), then four
// single bytes (descriptor, transfer, colorimetric, bit depth), then the 16-bit packing.
// Quantities are passed as raw bit patterns, so 0xFFFFFFFF gives the undefined value without going
// through a float.
void put_element(fixture_t *f, size_t at, uint32_t sign, uint32_t low, uint32_t low_q, uint32_t high,
                 uint32_t high_q, uint8_t descriptor, uint8_t transfer, uint8_t colorimetric, uint8_t depth,
                 uint16_t packing)
{
    fixture_put_u32(f, at + 0, sign);
    fixture_put_u32(f, at + 4, low);
    fixture_put_u32(f, at + 8, low_q);
    fixture_put_u32(f, at + 12, high);
    fixture_put_u32(f, at + 16, high_q);
    fixture_put_u8(f, at + 20, descriptor);
    fixture_put_u8(f, at + 21, transfer);
    fixture_put_u8(f, at + 22, colorimetric);
    fixture_put_u8(f, at + 23, depth);
    fixture_put_u16(f, at + 24, packing);
}

// The typical header turned into a 10-bit ADX picture with a matte element
// that keeps every rule: slots 3 to 8 hold zeros, except slot 4, which holds
// undefined values; all television rates are undefined.
fixture_t adx_header(uint16_t elements)
{
    // false selects the big-endian typical header, as in with_user_data in the CUI tests.
    fixture_t f = fixture_typical(false);
    // Offset 770 holds the element count, which picks the slot rules and whether the matte rules
    // run.
    fixture_put_u16(&f, 770, elements);
    // Element 1 meets every ADX10 rule: unsigned, low code 0, high code 1023, both quantities
    // undefined, descriptor 50 (R, G, B), transfer and colorimetric 13, bit depth 10, packing 1.
    put_element(&f, DS0, 0, 0, 0xFFFFFFFF, 1023, 0xFFFFFFFF, 50, 13, 13, 10, 1);
    // Element 2 is the matte: high code 1, descriptor 4, transfer and colorimetric 0, bit depth 8
    // and packing 0, which meet the matte rule lines.
    put_element(&f, DS1, 0, 0, 0xFFFFFFFF, 1, 0xFFFFFFFF, 4, 0, 0, 8, 0);
    // Five 32-bit fields, at offsets 0, 4, 8, 12 and 16, are the five reference fields each slot
    // rule checks. Slot 4 is thus tested with undefined values, while slots 3 and 5 to 8 keep
    // zeros.
    for (size_t off = 0; off < 20; off += 4)
        fixture_put_u32(&f, DS3 + off, 0xFFFFFFFF);
    // Three one-byte television fields set to all ones, matching the first three television rules.
    // Byte 1931 is left untouched, and no rule line is tied to it.
    for (size_t off = 1928; off < 1931; off++)
        fixture_put_u8(&f, off, 0xFF);
    // Ten four-byte fields from 1932 up to 1968, one for each of the ten television rules from
    // horizontal sampling rate to integration time.
    for (size_t off = 1932; off < 1972; off += 4)
        fixture_put_u32(&f, off, 0xFFFFFFFF);
    return f;
}

// Parses the fixture the way the program does. A failed parse is a non-fatal expectation, so the
// test goes on and reports its own mismatches too; the read info is discarded.
DPX_HEADER read_header(const fixture_t &f)
{
    DPX_HEADER           h;
    DPX_HEADER_READ_INFO info;
    EXPECT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), 0);
    return h;
}

// memcpy copies the bits without breaking aliasing rules. It lets a test build floats that behave
// unusually, such as -0.0 (0x80000000), which equals 0.0 in a float comparison, or a quiet NaN.
float float_from_bits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// 73 rule lines: 8 file rules, 30 slot rules (slots 3 to 8, five each), 1 element count rule, 10
// rules for element 1, 10 for the matte, 13 television rules and the offset rule. Names longer
// than 40 characters are cut in the printed column, as in "represente" and "frame ra".
const char adx_all_passed[] =
    "------------------------------------------------------------------------------------------------------------------\n"
    "[DPX Header Quality Checker]\n"
    "| + Passed : Magic number                             | The value shall be 'SDPX' or 'XPDS'.\n"
    "| + Passed : Offset to image data in bytes            | The value shall be no zero or undefined value.\n"
    "| + Passed : Version number                           | The value shall be 'V1.0' or 'V2.0'.\n"
    "| + Passed : Total image file size                    | The value shall be same as the actual file byte size.\n"
    "| + Passed : Ditto key                                | The value shall be 0 or 1 or undefined.\n"
    "| + Passed : Generic section header length in bytes   | The value shall be 768 or 1408 or 1664.\n"
    "| + Passed : Industry specific header length in bytes | The value shall be 256 or 384.\n"
    "| + Passed : User-defined header length in bytes      | The value shall be 0 or undefined or less than 1MB.\n"
    "| + Passed : DS No.3, Data sign                       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.3, Ref. low data code value        | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.3, Ref. low quantity represented   | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.3, Ref. high data code value       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.3, Ref. high quantity represented  | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.4, Data sign                       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.4, Ref. low data code value        | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.4, Ref. low quantity represented   | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.4, Ref. high data code value       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.4, Ref. high quantity represented  | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.5, Data sign                       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.5, Ref. low data code value        | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.5, Ref. low quantity represented   | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.5, Ref. high data code value       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.5, Ref. high quantity represented  | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.6, Data sign                       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.6, Ref. low data code value        | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.6, Ref. low quantity represented   | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.6, Ref. high data code value       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.6, Ref. high quantity represented  | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.7, Data sign                       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.7, Ref. low data code value        | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.7, Ref. low quantity represented   | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.7, Ref. high data code value       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.7, Ref. high quantity represented  | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.8, Data sign                       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.8, Ref. low data code value        | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.8, Ref. low quantity represented   | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.8, Ref. high data code value       | This field shall be 0 or Undefined.\n"
    "| + Passed : DS No.8, Ref. high quantity represented  | This field shall be 0 or Undefined.\n"
    "| + Passed : [ADX] Number of image elements           | Image Elements shall be 1 or 2\n"
    "| + Passed : [ADX] Data sign                          | Data Sign shall be Unsigned\n"
    "| + Passed : [ADX] Reference low data code value      | Reference low data code value shall be 0\n"
    "| + Passed : [ADX] Reference low quantity represented | Reference low quantity represented shall be Undefined\n"
    "| + Passed : [ADX] Reference high data code value     | Reference high data code value for ADX16 shall be 65535, for ADX10 shall be 1023\n"
    "| + Passed : [ADX] Reference high quantity represente | Reference high quantity represented shall be Undefined\n"
    "| + Passed : [ADX] Descriptor                         | Descriptor shall be R, G, B\n"
    "| + Passed : [ADX] Transfer characteristic            | Transfer characteristic shall be ADX\n"
    "| + Passed : [ADX] Colorimetric specification         | Colorimetric specification shall be ADX\n"
    "| + Passed : [ADX] Bit depth                          | Bit depth shall be 16 for ADX16 and 10 for ADX10\n"
    "| + Passed : [ADX] Packing                            | Packing shall be 0 or 1\n"
    "| + Passed : [ADX] Data sign                          | Data Sign shall be Unsigned\n"
    "| + Passed : [ADX] Reference low data code value      | Reference low data code value shall be 0\n"
    "| + Passed : [ADX] Reference low quantity represented | Reference low quantity represented shall be Undefined\n"
    "| + Passed : [ADX] Reference high data code value     | Reference high data code value shall be 1, 255, 1023 or 65535\n"
    "| + Passed : [ADX] Reference high quantity represente | Reference high quantity represented shall be Undefined\n"
    "| + Passed : [ADX] Descriptor                         | Descriptor shall be Alpha (matte)\n"
    "| + Passed : [ADX] Transfer characteristic            | Transfer characteristic shall be User defined\n"
    "| + Passed : [ADX] Colorimetric specification         | Colorimetric specification shall be User defined\n"
    "| + Passed : [ADX] Bit depth                          | Bit Depth shall be 1, 8, 10, or 16\n"
    "| + Passed : [ADX] Packing                            | Packing shall be 0 or 1\n"
    "| + Passed : [ADX] Interlace                          | This field shall be Undefined\n"
    "| + Passed : [ADX] Field number                       | This field shall be Undefined\n"
    "| + Passed : [ADX] Video signal standard              | This field shall be Undefined\n"
    "| + Passed : [ADX] Horizontal sampling rate           | This field shall be Undefined\n"
    "| + Passed : [ADX] Vertical sampling rate             | This field shall be Undefined\n"
    "| + Passed : [ADX] Temporal sampling rate or frame ra | This field shall be Undefined\n"
    "| + Passed : [ADX] Time offset from sync to first pix | This field shall be Undefined\n"
    "| + Passed : [ADX] Gamma                              | This field shall be Undefined\n"
    "| + Passed : [ADX] Black level code value             | This field shall be Undefined\n"
    "| + Passed : [ADX] Black gain                         | This field shall be Undefined\n"
    "| + Passed : [ADX] Breakpoint                         | This field shall be Undefined\n"
    "| + Passed : [ADX] Reference white level code value   | This field shall be Undefined\n"
    "| + Passed : [ADX] Integration time                   | This field shall be Undefined\n"
    "| + Passed : Offset to data                           | Offset to data shall be same as the actual offset\n"
    "| Quality score  = 100.0% (73 passed, 0 failed)\n";

// The whole printed text is compared byte for byte, so any change of wording, padding or order in
// the checker shows up here.
TEST(DpxCheckTest, AdxWithMatteAllPassedPrintsEveryRule)
{
    fixture_t   f = adx_header(2);
    DPX_HEADER  h = read_header(f);
    // The real size given equals the fixture's length, which the typical header also declares, so
    // the total-size rule passes.
    check_run_t run = run_check(h, uint32_t(f.bytes.size()));
    EXPECT_EQ(run.text, adx_all_passed);
    EXPECT_EQ(run.passed, 73);
    EXPECT_EQ(run.failed, 0);
    // The returned value is the number of rules applied, passed and failed together, not the
    // number that passed.
    EXPECT_EQ(run.result, 73);
}

// Each case breaks one rule of the ADX header above; exactly that rule's
// line turns to failed, every other line stays as it was.
TEST(DpxCheckTest, EachRuleFailsOnItsOwnField)
{
    // Each row changes one field of a freshly parsed header and names the rules index that must
    // turn to failed.
    struct {
        const char                     *what;
        std::function<void(DPX_HEADER *)> change;
        // Indexes follow the printed order: 0 to 7 file rules, 8 to 37 slots 3 to 8 (slot 8's high
        // quantity is 8 + 5 × 5 + 4 = 37), 38 the count, 39 to 48 element 1, 49 to 58 the matte,
        // 59 to 71 television, and 72 the offset rule. Among the cases, "v2.0" fails because the
        // version check is case-sensitive, "V1.0abcd" passes because only the first four
        // characters decide, and a quiet NaN gamma fails where the all-ones undefined pattern
        // passes.
        int                             failed_line; // -1: nothing fails
    } cases[] = {
        {"magic number", [](DPX_HEADER *h) { h->file_information.magic_number = 0x53445059; }, 0},
        {"offset to image data 0", [](DPX_HEADER *h) { h->file_information.offset_to_image_data = 0; }, 1},
        {"offset to image data undefined", [](DPX_HEADER *h) { h->file_information.offset_to_image_data = 0xFFFFFFFF; }, 1},
        {"version v2.0", [](DPX_HEADER *h) { memcpy(h->file_information.version_number, "v2.0", 4); }, 2},
        {"version V1.0 with trailing text", [](DPX_HEADER *h) { memcpy(h->file_information.version_number, "V1.0abcd", 8); }, -1},
        {"version V1.1", [](DPX_HEADER *h) { memcpy(h->file_information.version_number, "V1.1", 4); }, 2},
        {"total size one more", [](DPX_HEADER *h) { h->file_information.total_image_file_size++; }, 3},
        {"ditto key 2", [](DPX_HEADER *h) { h->file_information.ditto_key = 2; }, 4},
        {"ditto key undefined", [](DPX_HEADER *h) { h->file_information.ditto_key = 0xFFFFFFFF; }, -1},
        {"generic length 1408", [](DPX_HEADER *h) { h->file_information.generic_section_header_length = 1408; }, -1},
        {"generic length 1663", [](DPX_HEADER *h) { h->file_information.generic_section_header_length = 1663; }, 5},
        {"industry length 256", [](DPX_HEADER *h) { h->file_information.industry_specific_header_length = 256; }, -1},
        {"industry length 0", [](DPX_HEADER *h) { h->file_information.industry_specific_header_length = 0; }, 6},
        {"slot 3 data sign", [](DPX_HEADER *h) { h->image_information.data_structure[2].data_sign = 1; }, 8},
        {"slot 3 low quantity -0", [](DPX_HEADER *h) { h->image_information.data_structure[2].reference_low_quantity_represented = float_from_bits(0x80000000); }, 10},
        {"slot 3 high code", [](DPX_HEADER *h) { h->image_information.data_structure[2].reference_high_data_code_value = 1023; }, 11},
        {"slot 8 high quantity 1.0", [](DPX_HEADER *h) { h->image_information.data_structure[7].reference_high_quantity_represented = 1.0f; }, 37},
        {"ADX data sign", [](DPX_HEADER *h) { h->image_information.data_structure[0].data_sign = 1; }, 39},
        {"ADX low quantity 0", [](DPX_HEADER *h) { h->image_information.data_structure[0].reference_low_quantity_represented = 0.0f; }, 41},
        {"ADX high code 65535", [](DPX_HEADER *h) { h->image_information.data_structure[0].reference_high_data_code_value = 65535; }, -1},
        {"ADX high code 4095", [](DPX_HEADER *h) { h->image_information.data_structure[0].reference_high_data_code_value = 4095; }, 42},
        {"ADX descriptor", [](DPX_HEADER *h) { h->image_information.data_structure[0].descriptor = 51; }, 44},
        {"ADX transfer 2", [](DPX_HEADER *h) { h->image_information.data_structure[0].transfer_characteristic = 2; }, 45},
        {"ADX colorimetric 2", [](DPX_HEADER *h) { h->image_information.data_structure[0].colorimetric_specification = 2; }, 46},
        {"ADX bit depth 16", [](DPX_HEADER *h) { h->image_information.data_structure[0].bit_depth = 16; }, -1},
        {"ADX bit depth 12", [](DPX_HEADER *h) { h->image_information.data_structure[0].bit_depth = 12; }, 47},
        {"ADX packing 2", [](DPX_HEADER *h) { h->image_information.data_structure[0].packing = 2; }, 48},
        {"matte data sign", [](DPX_HEADER *h) { h->image_information.data_structure[1].data_sign = 1; }, 49},
        {"matte high code 4095", [](DPX_HEADER *h) { h->image_information.data_structure[1].reference_high_data_code_value = 4095; }, 52},
        {"matte descriptor RGB", [](DPX_HEADER *h) { h->image_information.data_structure[1].descriptor = 50; }, 54},
        {"matte transfer ADX", [](DPX_HEADER *h) { h->image_information.data_structure[1].transfer_characteristic = 13; }, 55},
        {"matte bit depth 12", [](DPX_HEADER *h) { h->image_information.data_structure[1].bit_depth = 12; }, 57},
        {"interlace 0", [](DPX_HEADER *h) { h->television_information.interlace = 0; }, 59},
        {"video signal standard 0", [](DPX_HEADER *h) { h->television_information.video_signal_standard = 0; }, 61},
        {"gamma quiet NaN", [](DPX_HEADER *h) { h->television_information.gamma = float_from_bits(0x7FC00000); }, 66},
        {"integration time 0", [](DPX_HEADER *h) { h->television_information.integration_time = 0.0f; }, 71},
        {"image data elsewhere", [](DPX_HEADER *h) { h->image_data.data = nullptr; }, 72},
    };
    // The untouched header's lines are taken once as the baseline that each changed run is
    // compared against.
    fixture_t              f = adx_header(2);
    std::vector<std::string> base = run_check(read_header(f), uint32_t(f.bytes.size())).rules;
    ASSERT_EQ(base.size(), 73u);
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh parse, so no change carries over into the next case.
        DPX_HEADER h = read_header(f);
        c.change(&h);
        check_run_t run = run_check(h, uint32_t(f.bytes.size()));
        // A change may flip a rule but must never add or remove one; 73 lines are kept for every
        // case.
        ASSERT_EQ(run.rules.size(), 73u);
        for (size_t i = 0; i < run.rules.size(); i++) {
            std::string expected = base[i];
            if (int(i) == c.failed_line)
                expected.replace(0, 11, "| - Failed ");
            EXPECT_EQ(run.rules[i], expected) << "line " << i;
        }
        // Exactly one rule fails for a breaking case, and none for a case that stays valid, such
        // as bit depth 16 or high code 65535.
        EXPECT_EQ(run.failed, c.failed_line < 0 ? 0 : 1);
    }
}

// Each expected count traced: non-ADX with 1 element gives 8 + 35 + 1 = 44; with 8 elements, 8 + 0
// + 1 = 9; with 0, all eight slots, 8 + 40 + 1 = 49; 0xFFFF is treated like 8 or more, giving 9.
// ADX adds 1 count, 10 element and 13 television rules: 1 element gives 68, 2 elements with the
// matte give 73, 3 give 8 + 25 + 24 + 1 = 58.
TEST(DpxCheckTest, GroupsFollowElementCountAndAdxCodes)
{
    struct {
        bool     adx;
        uint16_t elements;
        size_t   lines;
    } cases[] = {
        {false, 1, 44}, {false, 8, 9}, {false, 0, 49}, {false, 0xFFFF, 9},
        {true, 1, 68},  {true, 2, 73}, {true, 3, 58},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.adx ? "ADX" : "non-ADX") + ", elements " + std::to_string(c.elements));
        fixture_t f = c.adx ? adx_header(c.elements) : fixture_typical(false);
        // Needed for the non-ADX fixtures; for ADX it repeats what adx_header already wrote.
        fixture_put_u16(&f, 770, c.elements);
        check_run_t run = run_check(read_header(f), uint32_t(f.bytes.size()));
        ASSERT_EQ(run.rules.size(), c.lines);
        // Every run passes or fails each rule it applies, so passed + failed and the return value
        // both equal the line count.
        EXPECT_EQ(run.result, int32_t(c.lines));
        EXPECT_EQ(run.passed + run.failed, int32_t(c.lines));
        // Slot rules start at the first unused slot and run to slot 8.
        unsigned first_unused = c.elements < 8 ? c.elements + 1 : 9;
        for (unsigned slot = 1; slot <= 8; slot++) {
            std::string name = "DS No." + std::to_string(slot) + ", Data sign ";
            bool        found = run.text.find(name) != std::string::npos;
            EXPECT_EQ(found, slot >= first_unused) << "slot " << slot;
        }
        EXPECT_EQ(run.text.find("[ADX]") != std::string::npos, c.adx);
        // The offset rule always comes last, and every fixture here places its data where the
        // reader stopped.
        EXPECT_EQ(run.rules.back().substr(0, 30), "| + Passed : Offset to data   ");
    }
    // ADX with three elements: the element count rule fails and the matte
    // rules are left out.
    fixture_t   f = adx_header(3);
    check_run_t run = run_check(read_header(f), uint32_t(f.bytes.size()));
    // Index 33 follows the 8 file rules and the 25 rules for slots 4 to 8.
    EXPECT_EQ(run.rules[8 + 25], "| - Failed : [ADX] Number of image elements           | Image Elements shall be 1 or 2");
    EXPECT_EQ(run.text.find("Alpha (matte)"), std::string::npos);
}

// Transfer 13 alone or colorimetric 13 alone is enough to add the 24 ADX lines: 44 becomes 68.
TEST(DpxCheckTest, AdxIsEnteredByEitherCode)
{
    for (int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        fixture_t f = fixture_typical(false); // transfer 1, colorimetric 1
        if (code == 1)
            fixture_put_u8(&f, DS0 + 21, 13);
        if (code == 2)
            fixture_put_u8(&f, DS0 + 22, 13);
        check_run_t run = run_check(read_header(f), uint32_t(f.bytes.size()));
        EXPECT_EQ(run.rules.size(), code ? 68u : 44u);
    }
}

// 43 passed of 44 gives 97.727…%, printed with one decimal as 97.7%.
TEST(DpxCheckTest, ScoreIsComputedInSinglePrecision)
{
    fixture_t   f = fixture_typical(false); // 44 rules, all kept
    DPX_HEADER  h = read_header(f);
    check_run_t run = run_check(h, uint32_t(f.bytes.size()));
    EXPECT_NE(run.text.find("| Quality score  = 100.0% (44 passed, 0 failed)\n"), std::string::npos);
    // One extra byte of real size is enough to fail only the total-size rule, index 3.
    run = run_check(h, uint32_t(f.bytes.size()) + 1);
    EXPECT_EQ(run.rules[3], "| - Failed : Total image file size                    | The value shall be same as the actual file byte size.");
    EXPECT_NE(run.text.find("| Quality score  = 97.7% (43 passed, 1 failed)\n"), std::string::npos);
    EXPECT_EQ(run.passed, 43);
    EXPECT_EQ(run.failed, 1);
    // result stays 44: a failed rule is still counted as applied.
    EXPECT_EQ(run.result, 44);
}

// Rule 8 bounds the user-defined length; the data pointer rule compares the
// first element's data with where the reader stopped: 2048 without user
// data, 2080 with it.
TEST(DpxCheckTest, UserDataLengthAndDataOffset)
{
    // Real size 0 is passed, so the total-size rule fails in every case; only rule 7 (user length)
    // and rule 43 (offset) are judged. Lengths pass up to 1048575 and fail from 1048576, so the
    // bound is strict. Length 64 with data at 2112 (2048 + 64) fails, since the reader stops at
    // 2080 whenever user data is present.
    struct {
        uint32_t user_length;
        uint32_t offset_to_data;
        bool     length_passes, offset_passes;
    } cases[] = {
        {0, 2048, true, true},
        {0xFFFFFFFF, 2048, true, true},
        {0, 8192, true, false},
        {0, 2080, true, false},
        {8, 2080, true, true},
        {1048575, 2080, true, true},
        {1048576, 2080, false, true},
        {1048575, 2048, true, false},
        {64, 2112, true, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.user_length) + ", data at " + std::to_string(c.offset_to_data));
        // The buffer reaches past 8192 so that even the farthest offset tried lies inside the
        // loaded bytes.
        fixture_t f = fixture_empty(8192 + 16, false);
        fixture_t t = fixture_typical(false);
        // Only the 2048 header bytes are taken from the typical fixture; the rest stays as
        // fixture_empty made it.
        memcpy(f.bytes.data(), t.bytes.data(), 2048);
        fixture_put_u32(&f, 32, c.user_length);
        fixture_put_u32(&f, DS0 + 28, c.offset_to_data);
        // Real size 0: the total-size rule fails here, but that rule is not examined.
        check_run_t run = run_check(read_header(f), 0);
        ASSERT_EQ(run.rules.size(), 44u);
        EXPECT_EQ(run.rules[7].substr(0, 11), c.length_passes ? "| + Passed " : "| - Failed ");
        EXPECT_EQ(run.rules[43].substr(0, 11), c.offset_passes ? "| + Passed " : "| - Failed ");
    }
}

// An offset one byte past the end of the loaded bytes makes the reader leave the data pointer
// null, and the offset rule treats that as a failure.
TEST(DpxCheckTest, DataOffsetBeyondLoadedBytesFails)
{
    fixture_t f = fixture_typical(false);
    fixture_put_u32(&f, DS0 + 28, uint32_t(f.bytes.size()) + 1);
    DPX_HEADER h = read_header(f);
    ASSERT_EQ(h.image_data.data, nullptr);
    EXPECT_EQ(run_check(h, 0).rules.back().substr(0, 11), "| - Failed ");
}

} // namespace

// The results as data: the same rules in the printed order, with their
// group, the element they concern and the full (uncut) name.
TEST(DpxCheckTest, ResultsAsDataMatchThePrintedLines)
{
    fixture_t f = adx_header(2);
    // Bit depth 12 on the matte breaks exactly one rule, index 49 + 8 = 57.
    put_element(&f, DS1, 0, 0, 0xFFFFFFFF, 1, 0xFFFFFFFF, 4, 0, 0, 12, 0); // matte bit depth fails
    DPX_HEADER  h = read_header(f);
    // Both the printing path and the data path are fed the same header and size, so their results
    // can be compared rule by rule.
    check_run_t run = run_check(h, f.bytes.size());

    dpx_check_t check;
    dpx_check_run(&h, f.bytes.size(), &check);
    ASSERT_EQ(check.count, 73);
    ASSERT_EQ(size_t(check.count), run.rules.size());
    EXPECT_EQ(check.passed, run.passed);
    EXPECT_EQ(check.failed, 1);
    for (int32_t i = 0; i < check.count; i++) {
        const dpx_check_result_t &r = check.results[i];
        // A result's passed flag must match the marker its printed line starts with.
        EXPECT_EQ(run.rules[i].find(r.passed ? "| + Passed : " : "| - Failed : "), 0u) << i;
        EXPECT_NE(run.rules[i].find(r.explanation), std::string::npos) << i;
        // The name column starts after the 13-character "| + Passed : " and is 40 wide, so the
        // full name cut to 40 must start that column, e.g. "[ADX] Temporal sampling rate or frame
        // ra".
        EXPECT_EQ(run.rules[i].substr(13, 40).find(std::string(r.name).substr(0, 40)), 0u) << i;
    }
    // element is 0 for rules that concern no element, the slot number for unused slots, 1 or 2 for
    // the ADX picture and matte, and 1 for the offset rule.
    struct expect_t { int index; dpx_check_group_t group; int element; const char *name; };
    const expect_t rows[] = {
        {0, DPX_CHECK_GROUP_FILE_INFORMATION, 0, "Magic number"},
        {8, DPX_CHECK_GROUP_UNUSED_ELEMENTS, 3, "DS No.3, Data sign"},
        {37, DPX_CHECK_GROUP_UNUSED_ELEMENTS, 8, "DS No.8, Ref. high quantity represented"},
        {38, DPX_CHECK_GROUP_ADX, 0, "[ADX] Number of image elements"},
        {39, DPX_CHECK_GROUP_ADX, 1, "[ADX] Data sign"},
        {49, DPX_CHECK_GROUP_ADX, 2, "[ADX] Data sign"},
        {64, DPX_CHECK_GROUP_ADX, 0, "[ADX] Temporal sampling rate or frame rate"},
        {72, DPX_CHECK_GROUP_OFFSET_TO_DATA, 1, "Offset to data"},
    };
    for (const expect_t &row : rows) {
        const dpx_check_result_t &r = check.results[row.index];
        EXPECT_EQ(r.group, row.group) << row.index;
        EXPECT_EQ(r.element, row.element) << row.index;
        EXPECT_STREQ(r.name, row.name) << row.index;
    }
    // Index 57 is the matte's bit depth, set to 12 above.
    EXPECT_FALSE(check.results[57].passed); // the matte's bit depth
    char score[64];
    // 72 of 73 is 98.63…%, printed as 98.6%.
    EXPECT_STREQ(dpx_check_get_score_text(&check, score, sizeof(score)), "98.6% (72 passed, 1 failed)");
}

// The real size is 64 bits wide: a file 4 GiB longer than the header says
// does not match it, and one of exactly the header's size does.
TEST(DpxCheckTest, TotalSizeComparesAllSixtyFourBits)
{
    fixture_t  f = fixture_typical(false);
    DPX_HEADER h = read_header(f);
    uint32_t   total = h.file_information.total_image_file_size;
    // Total + 2^32 would equal total if cut to 32 bits, so its failing shows the full width is
    // compared; 2^32 alone and total − 1 fail as well.
    const struct { uint64_t size; bool passed; } rows[] = {
        {total, true}, {uint64_t(total) + 0x100000000ull, false}, {0x100000000ull, false}, {uint64_t(total) - 1, false},
    };
    for (const auto &row : rows) {
        dpx_check_t check;
        dpx_check_run(&h, row.size, &check);
        EXPECT_EQ(check.results[3].passed, row.passed) << row.size;
        EXPECT_STREQ(check.results[3].name, "Total image file size");
    }
}

// Every rule has one stable id; the results carry the ids and names of the
// catalogue, whichever group and slot they come from.
TEST(DpxCheckTest, RuleIdsAreUniqueAndCarriedByTheResults)
{
    // The catalogue lists each rule once, DPX_CHECK_RULE_COUNT entries; find maps an id back to
    // its catalogue index.
    const dpx_check_rule_t *rules = dpx_check_rules();
    std::set<std::string>   ids;
    for (int i = 0; i < DPX_CHECK_RULE_COUNT; i++) {
        ids.insert(rules[i].id);
        EXPECT_EQ(dpx_check_rule_find(rules[i].id), i);
    }
    EXPECT_EQ(ids.size(), size_t(DPX_CHECK_RULE_COUNT));
    // An id not in the catalogue gives -1, not a valid index.
    EXPECT_EQ(dpx_check_rule_find("file.ditto"), -1);
    // Two ids can share one display name: the picture and matte descriptor rules both print "[ADX]
    // Descriptor", and only their ids tell them apart.
    const char *const some[][2] = {
        {"file.magic_number", "Magic number"},
        {"element2.data_sign", "DS No.2, Data sign"},
        {"element8.reference_high_quantity_represented", "DS No.8, Ref. high quantity represented"},
        {"adx.descriptor", "[ADX] Descriptor"},
        {"adx.matte.descriptor", "[ADX] Descriptor"},
        {"adx.integration_time", "[ADX] Integration time"},
        {"offset.offset_to_data", "Offset to data"},
    };
    for (const auto &row : some)
        EXPECT_STREQ(rules[dpx_check_rule_find(row[0])].name, row[1]) << row[0];

    fixture_t f = adx_header(2);
    DPX_HEADER           h;
    DPX_HEADER_READ_INFO info;
    ASSERT_EQ(dpx_io_header_read(f.bytes.data(), f.bytes.size(), &h, &info), 0);
    dpx_check_t check;
    dpx_check_run(&h, f.bytes.size(), &check);
    std::set<std::string> seen;
    // Each result points at its catalogue entry through rule and copies its id, name and element
    // from it.
    for (int32_t i = 0; i < check.count; i++) {
        const dpx_check_result_t &r = check.results[i];
        EXPECT_STREQ(r.id, rules[r.rule].id);
        EXPECT_STREQ(r.name, rules[r.rule].name);
        EXPECT_EQ(r.element, rules[r.rule].element);
        // No id appears twice in a run, so the picture and matte rules of the ADX group carry
        // distinct ids.
        EXPECT_TRUE(seen.insert(r.id).second) << r.id;
    }
    EXPECT_TRUE(seen.count("adx.matte.packing"));
    // With two elements, slot 3 is the first unused slot, so its rules appear under their own
    // element3 ids.
    EXPECT_TRUE(seen.count("element3.data_sign"));
}
