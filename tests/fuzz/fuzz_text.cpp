// Fuzz target: every text function and field formatter of the report on
// arbitrary codes and field bytes, each writing into a buffer of exactly the
// size the report gives it, so that AddressSanitizer sees any overflow. The
// formatters are private to the report, so its source is compiled in here.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dpx_print.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    uint32_t code = 0;
    memcpy(&code, data, size < 4 ? size : 4);

    std::vector<char> text(65); // the longest text is 64 characters
    dpx_print_get_endian_text(code, text.data());
    dpx_print_get_descriptor_text(uint8_t(code), text.data());
    dpx_print_get_transfer_characteristic_text(uint8_t(code), text.data());
    dpx_print_get_colorimetric_specification_text(uint8_t(code), text.data());
    dpx_print_get_image_orientation_code_text(uint16_t(code), text.data());
    dpx_print_get_packing_text(uint16_t(code), text.data());
    dpx_print_get_smpte_time_code_text(code, text.data());
    dpx_print_get_smpte_user_bits_text(code, text.data());
    dpx_print_get_video_signal_standard_text(uint8_t(code), text.data());

    std::vector<char> value(512);
    float number;
    memcpy(&number, &code, 4);
    form_uint32(value.data(), value.size(), code);
    form_uint16(value.data(), value.size(), uint16_t(code));
    form_uint8(value.data(), value.size(), uint8_t(code));
    form_float(value.data(), value.size(), number);

    // The rest of the input is a text field of its own width.
    const uint8_t *field = size > 4 ? data + 4 : data;
    size_t width = size > 4 ? size - 4 : 0;
    std::vector<char> ascii(width + 1);
    form_ascii(ascii.data(), ascii.size(), reinterpret_cast<const char *>(field), width);
    dumptxt(sink, "| ", field, width, 1 + code % 255);
    user_defined_data_dump(sink, field, width);
    return 0;
}
