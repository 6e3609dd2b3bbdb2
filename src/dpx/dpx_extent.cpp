// dpx_extent.cpp - how much of the 2048-byte header a file really has.
#include "dpx_extent.h"

#include <cstdio>
#include <cstring>

#include "dpx_io.h"

// Nothing past 2048 is ever returned, and the offset to image data only lowers the end. Example:
// industry length 5 and offset to image data 1800 give 1800; an offset of 1000 fails the first
// test and leaves 2048; an offset of 4096 fails the second and leaves 2048; industry length 0 with
// an offset of 1700 gives 1664.
uint32_t dpx_extent_header_end(const DPX_HEADER *header)
{
    const DPX_HEADER_FILE_INFORMATION *f = &header->file_information;
    uint32_t end = f->industry_specific_header_length == 0 ? DPX_EXTENT_GENERIC_END : DPX_EXTENT_HEADER_END;
    if (f->offset_to_image_data >= DPX_EXTENT_GENERIC_END && f->offset_to_image_data < end)
        end = f->offset_to_image_data;
    return end;
}

char *dpx_extent_missing_text(const DPX_HEADER *header, char *buf, size_t size)
{
    const uint32_t data = header->file_information.offset_to_image_data;
    if (data < DPX_EXTENT_HEADER_END)
        snprintf(buf, size, "Not in this file (image data starts at byte %u)", unsigned(data));
    else
        snprintf(buf, size, "Not in this file (industry header length 0)");
    return buf;
}

int32_t dpx_extent_header_read(uint8_t *buffer, size_t length, uint64_t file_size, DPX_HEADER *header,
                               DPX_HEADER_READ_INFO *read_info)
{
    // A full header, fewer than 1664 bytes, or a buffer that does not hold the whole file goes
    // straight to the ordinary reader, which judges it alone.
    if (length >= DPX_EXTENT_HEADER_END || length < DPX_EXTENT_GENERIC_END || length != file_size)
        return dpx_io_header_read(buffer, length, header, read_info);
    memset(buffer + length, 0xFF, DPX_EXTENT_HEADER_END - length);
    if (dpx_io_header_read(buffer, DPX_EXTENT_HEADER_END, header, read_info) != 0)
        return 1;
    const DPX_HEADER_FILE_INFORMATION *f = &header->file_information;
    // Even when the ordinary reader accepts the filled buffer, the short file is refused unless it
    // declares itself a frame without industry header.
    if (f->industry_specific_header_length == 0 && f->offset_to_image_data >= DPX_EXTENT_GENERIC_END &&
        f->offset_to_image_data <= file_size) {
        // The reader took the fill behind the file for bytes of it.
        if (header->image_information.data_structure[0].offset_to_data > length)
            header->image_data.data = nullptr;
        return 0;
    }
    read_info->byte_order = 0;
    read_info->version = 0;
    return 1;
}
