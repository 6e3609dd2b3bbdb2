// dpx_extent.h - how much of the 2048-byte header a file really has.
//
// The header is five sections at fixed offsets: file information (0), image
// information (768) and image source information (1408) make the generic
// header, which every DPX file has; the industry header, motion-picture film
// (1664) and television information (1920), follows up to byte 2048. A
// writer may leave the industry header out: it then says so with an industry
// header length of 0, or starts the image data before byte 2048. FFmpeg does
// both: its frames start their pixels at byte 1664, so that a small frame has
// fewer than 2048 bytes, and the bytes where the film and television fields
// would be are pixels. Such a file is still a DPX frame; the fields it lacks
// are simply not in it, and a presenter must not show pixels as their values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dpx_header.h"

#define DPX_EXTENT_GENERIC_END 1664 // the end of the generic header
#define DPX_EXTENT_HEADER_END  DPX_HEADER_SIZE // the end of a complete header

// The file offset where the header that the file has ends: 2048; 1664 when
// the industry header length is 0; the offset to image data when it lies
// between 1664 and 2048, if that is lower. Never below 1664: the generic
// header is always there, and an offset to image data inside it is taken as
// wrong rather than as the end of the header. A field of the header is in
// the file when it ends at or before this offset.
uint32_t dpx_extent_header_end(const DPX_HEADER *header);

// Writes into buf (size bytes, NUL included) and returns it the text shown
// instead of a field that is not in the file, with the reason:
// "Not in this file (image data starts at byte N)" when the image data starts
// before byte 2048, else "Not in this file (industry header length 0)".
char *dpx_extent_missing_text(const DPX_HEADER *header, char *buf, size_t size);

// Decodes the header at the start of buffer as dpx_io_header_read() does,
// from the first length bytes of a file of file_size bytes, and also reads a
// file shorter than 2048 bytes as a frame without film and television
// headers when it has at least 1664 bytes (all of them loaded), an industry
// header length of 0 and an offset to image data behind the generic header
// and within the file (1664 to file_size), as dpxquoseq judges such frames.
// buffer must have room for 2048 bytes: the bytes from length to 2048 are
// set to all ones (undefined) before such a short header is decoded. Returns
// 0 when the header was decoded and 1 otherwise (read_info is then {0, 0}).
int32_t dpx_extent_header_read(uint8_t *buffer, size_t length, uint64_t file_size, DPX_HEADER *header,
                               DPX_HEADER_READ_INFO *read_info);
