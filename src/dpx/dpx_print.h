// dpx_print.h - texts of coded header values and the full header report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dpx_header.h"

// The line that opens every section of the report and the quality check:
// 114 hyphen-minus characters.
#define DPX_PRINT_SEPARATOR \
    "------------------------------------------------------------------------------------------------------------------\n"

// Each function writes the text of one code into buf and returns buf; a code
// without a text gives the empty string. buf must hold the longest text of
// the function plus its NUL (65 characters are enough for all of them).
char *dpx_print_get_endian_text(uint32_t magic_number, char *buf);
char *dpx_print_get_descriptor_text(uint8_t code, char *buf);
char *dpx_print_get_transfer_characteristic_text(uint8_t code, char *buf);
char *dpx_print_get_colorimetric_specification_text(uint8_t code, char *buf);
char *dpx_print_get_image_orientation_code_text(uint16_t code, char *buf);
char *dpx_print_get_packing_text(uint16_t code, char *buf);
char *dpx_print_get_smpte_time_code_text(uint32_t time_code, char *buf);
char *dpx_print_get_smpte_user_bits_text(uint32_t user_bits, char *buf);
char *dpx_print_get_video_signal_standard_text(uint8_t code, char *buf);

// The field formatters of the report, for every program that shows fields.
// Each writes at most size bytes (NUL included) into dst and returns dst.
// The numbers show their field's all-ones value as "(Undefined)"; R32 values
// are judged by their bit pattern. form_ascii gives a fixed-width text field
// up to its first NUL, at most width characters, with every byte outside
// 0x20 to 0x7E shown as ".".
char *form_uint32(char *dst, size_t size, uint32_t value);
char *form_uint16(char *dst, size_t size, uint16_t value);
char *form_uint8(char *dst, size_t size, uint8_t value);
char *form_float(char *dst, size_t size, float value);
char *form_ascii(char *dst, size_t size, const char *src, size_t width);

// Prints the size bytes at src as the report dumps a text field: rows of
// columns (1 to 255) bytes, each the prefix, "%02X " per byte ("-- " for the
// columns a short last row lacks), "| " and the row's characters (bytes
// outside 0x20 to 0x7E and the missing columns as ".").
void dumptxt(FILE *stream, const char *prefix, const void *src, size_t size, size_t columns);

// Writes the complete report of header to stream and flushes it. length is
// the number of file bytes loaded into the buffer the header was read from;
// the user data dump never reads past it.
void dpx_print(FILE *stream, const DPX_HEADER *header, size_t length);
