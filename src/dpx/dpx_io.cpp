// dpx_io.cpp - DPX header reader.
//
// Fields are read one after another in file order; every read advances the
// position by the bytes it consumed, so the position after the television
// section is file offset 2048.
#include "dpx_io.h"

#include <cstring>

#include "bufio.h"

namespace {

// Pairs the bufio byte-order state, which bufio_init sets from a 0 or 1 argument, with a cursor
// into the caller's buffer; every read goes through both.
struct reader_t {
    int32_t        state;
    const uint8_t *position;
};

// Each helper moves the cursor by the byte count the bufio call returns, so consecutive calls walk
// the header field after field.
void read_u32(reader_t *r, uint32_t *dst, size_t count = 1) { r->position += bufio_uint32_read(&r->state, r->position, dst, count); }
void read_u16(reader_t *r, uint16_t *dst, size_t count = 1) { r->position += bufio_uint16_read(&r->state, r->position, dst, count); }
void read_u8(reader_t *r, uint8_t *dst, size_t count = 1)   { r->position += bufio_uint8_read(&r->state, r->position, dst, count); }
void read_r32(reader_t *r, float *dst)                      { r->position += bufio_float_read(&r->state, r->position, dst, 1); }
// Text fields are read as size single bytes into the char array, and nothing here adds a
// terminating zero.
void read_text(reader_t *r, char *dst, size_t size)         { read_u8(r, reinterpret_cast<uint8_t *>(dst), size); }

// The caller has already read the magic number, the offset to image data and the version, so this
// continues with the fourth field.
void read_file_information(reader_t *r, DPX_HEADER_FILE_INFORMATION *f)
{
    read_u32(r, &f->total_image_file_size);
    read_u32(r, &f->ditto_key);
    read_u32(r, &f->generic_section_header_length);
    read_u32(r, &f->industry_specific_header_length);
    read_u32(r, &f->user_defined_header_length);
    read_text(r, f->image_filename, sizeof(f->image_filename));
    read_text(r, f->creation_datetime, sizeof(f->creation_datetime));
    read_text(r, f->creator, sizeof(f->creator));
    read_text(r, f->project_name, sizeof(f->project_name));
    read_text(r, f->right_to_use_or_copyright, sizeof(f->right_to_use_or_copyright));
    read_u32(r, &f->encryption_key);
    read_u8(r, f->reserved, sizeof(f->reserved));
}

void read_data_structure(reader_t *r, DPX_HEADER_DATA_STRUCTURE *d)
{
    read_u32(r, &d->data_sign);
    read_u32(r, &d->reference_low_data_code_value);
    read_r32(r, &d->reference_low_quantity_represented);
    read_u32(r, &d->reference_high_data_code_value);
    read_r32(r, &d->reference_high_quantity_represented);
    read_u8(r, &d->descriptor);
    read_u8(r, &d->transfer_characteristic);
    read_u8(r, &d->colorimetric_specification);
    read_u8(r, &d->bit_depth);
    read_u16(r, &d->packing);
    read_u16(r, &d->encoding);
    read_u32(r, &d->offset_to_data);
    read_u32(r, &d->end_of_line_padding);
    read_u32(r, &d->end_of_image_padding);
    read_text(r, d->description_of_image_element, sizeof(d->description_of_image_element));
}

void read_image_information(reader_t *r, DPX_HEADER_IMAGE_INFORMATION *i)
{
    read_u16(r, &i->image_orientation);
    read_u16(r, &i->number_of_image_elements);
    read_u32(r, &i->pixels_per_line);
    read_u32(r, &i->lines_per_image_element);
    // The element count is not consulted, so the byte position after this loop is the same for a
    // file with one element as for one with eight.
    for (DPX_HEADER_DATA_STRUCTURE &d : i->data_structure) // all eight, whatever the count says
        read_data_structure(r, &d);
    read_u8(r, i->reserved, sizeof(i->reserved));
}

void read_image_source_information(reader_t *r, DPX_HEADER_IMAGE_SOURCE_INFORMATION *s)
{
    read_u32(r, &s->x_offset);
    read_u32(r, &s->y_offset);
    read_r32(r, &s->x_center);
    read_r32(r, &s->y_center);
    read_u32(r, &s->x_original_size);
    read_u32(r, &s->y_original_size);
    read_text(r, s->source_image_filename, sizeof(s->source_image_filename));
    read_text(r, s->source_image_datetime, sizeof(s->source_image_datetime));
    read_text(r, s->input_device_name, sizeof(s->input_device_name));
    read_text(r, s->input_device_serial_number, sizeof(s->input_device_serial_number));
    // Four 16-bit border values and two 32-bit aspect-ratio terms are each read with one call.
    read_u16(r, s->border_validity, 4);
    read_u32(r, s->pixel_aspect_ratio, 2);
    read_r32(r, &s->x_scanned_size);
    read_r32(r, &s->y_scanned_size);
    read_u8(r, s->reserved, sizeof(s->reserved));
}

void read_motion_picture_film_information(reader_t *r, DPX_HEADER_MOTION_PICTURE_FILM_INFORMATION *m)
{
    read_text(r, m->film_mfg_id_code, sizeof(m->film_mfg_id_code));
    read_text(r, m->film_type, sizeof(m->film_type));
    read_text(r, m->offset_in_perfs, sizeof(m->offset_in_perfs));
    read_text(r, m->prefix, sizeof(m->prefix));
    read_text(r, m->count, sizeof(m->count));
    read_text(r, m->format, sizeof(m->format));
    read_u32(r, &m->frame_position_in_sequence);
    read_u32(r, &m->sequence_length);
    read_u32(r, &m->held_count);
    read_r32(r, &m->frame_rate_of_original);
    read_r32(r, &m->shutter_angle);
    read_text(r, m->frame_identification, sizeof(m->frame_identification));
    read_text(r, m->slate_information, sizeof(m->slate_information));
    read_u8(r, m->reserved, sizeof(m->reserved));
}

void read_television_information(reader_t *r, DPX_HEADER_TELEVISION_INFORMATION *t)
{
    read_u32(r, &t->smpte_time_code);
    read_u32(r, &t->smpte_user_bits);
    read_u8(r, &t->interlace);
    read_u8(r, &t->field_number);
    read_u8(r, &t->video_signal_standard);
    read_u8(r, &t->zero);
    // The pointers are listed in file order, so the loop reads the ten floats exactly as a run of
    // separate read_r32 calls would.
    float *const rates[] = {
        &t->horizontal_sampling_rate, &t->vertical_sampling_rate, &t->temporal_sampling_rate,
        &t->time_offset_from_sync, &t->gamma, &t->black_level_code_value, &t->black_gain,
        &t->breakpoint, &t->reference_white_level_code_value, &t->integration_time,
    };
    for (float *rate : rates)
        read_r32(r, rate);
    read_u8(r, t->reserved, sizeof(t->reserved));
}

// Only the first four bytes are compared, so a version field such as "V2.0" followed by any
// padding gives 2, and anything else gives 0.
int32_t version_code(const char *version_number)
{
    if (memcmp(version_number, "V1.0", 4) == 0)
        return 1;
    if (memcmp(version_number, "V2.0", 4) == 0)
        return 2;
    return 0;
}

} // namespace

int32_t dpx_io_header_read(const uint8_t *buffer, size_t length, DPX_HEADER *header,
                           DPX_HEADER_READ_INFO *read_info)
{
    // Cleared before any check, so each early failure return leaves read_info at {0, 0}.
    read_info->byte_order = 0;
    read_info->version = 0;
    reader_t r;
    // The state is initialised before the length test so that the magic number below is read in a
    // known order before the byte order is known.
    bufio_init(&r.state, 0);
    r.position = buffer;
    // Rejects the buffer before any field is read, so none of the section readers can run past
    // length.
    if (length < DPX_HEADER_SIZE)
        return 1;

    DPX_HEADER_FILE_INFORMATION *f = &header->file_information;
    read_u32(&r, &f->magic_number); // always most significant byte first
    // The magic number decides the order for every later field: 1 in byte_order means most
    // significant byte first, 2 means least.
    if (f->magic_number == DPX_MAGIC_BIG_ENDIAN) {
        bufio_init(&r.state, 0);
        read_info->byte_order = 1;
    } else if (f->magic_number == DPX_MAGIC_LITTLE_ENDIAN) {
        bufio_init(&r.state, 1);
        read_info->byte_order = 2;
    } else {
        return 1;
    }
    // From here on the reads use the byte order chosen from the magic number.
    read_u32(&r, &f->offset_to_image_data);
    read_text(&r, f->version_number, sizeof(f->version_number));
    read_info->version = version_code(f->version_number);

    read_file_information(&r, f);
    read_image_information(&r, &header->image_information);
    read_image_source_information(&r, &header->image_source_information);
    read_motion_picture_film_information(&r, &header->motion_picture_film_information);
    read_television_information(&r, &header->television_information);

    DPX_HEADER_USER_DEFINED_DATA *u = &header->user_defined_data;
    uint32_t user_length = f->user_defined_header_length;
    // User data is looked for only when its length is neither 0 nor the undefined marker.
    if (user_length != 0 && user_length != DPX_UNDEFINED_U32) {
        // The byte order and version were already filled in, so they are cleared again to keep the
        // {0, 0} rule for a failed read.
        if (length < DPX_HEADER_SIZE + DPX_USER_ID_SIZE) {
            read_info->byte_order = 0;
            read_info->version = 0;
            return 1;
        }
        read_text(&r, u->user_identification, sizeof(u->user_identification));
        // The user data pointer points into buffer just past the identification.
        u->data = r.position;
    } else {
        memset(u->user_identification, 0, sizeof(u->user_identification));
        u->data = nullptr;
    }
    // The cursor now stands after the header, or after the user identification when there is one.
    header->image_data.position = r.position;

    // Only the first element's offset is used. An offset above length gives nullptr, for example
    // 8192 with length 4096; an offset equal to length gives the pointer one past the end.
    uint32_t offset = header->image_information.data_structure[0].offset_to_data;
    header->image_data.data = offset <= length ? buffer + offset : nullptr;
    return 0;
}
