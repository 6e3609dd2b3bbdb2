// dpx_header.h - the decoded header of one DPX (SMPTE 268M) file.
//
// Numeric fields are in host byte order, text (ASCII n) and reserved fields
// hold the file's bytes unchanged. A text field that fills its whole width
// has no terminating NUL, so every use of it must be bounded by its size.
//
// R32 fields are stored as the 32-bit pattern read from the file; judge them
// (undefined, zero) with dpx_float_bits(), never by a float comparison: the
// undefined pattern 0xFFFFFFFF is a NaN.
//
// The three pointers borrow the buffer handed to dpx_io_header_read(); that
// buffer must outlive every use of the record.
#pragma once

#include <cstdint>
#include <cstring>

#define DPX_UNDEFINED_U32 0xFFFFFFFFu

#define DPX_HEADER_SIZE  2048 // the bytes of a complete header; the user-defined block follows
#define DPX_USER_ID_SIZE 32   // the user identification, the first bytes of the user-defined block

// magic_number holds the file's first four bytes most significant first,
// whatever the file's byte order, so it tells the byte order.
#define DPX_MAGIC_BIG_ENDIAN    0x53445058u // "SDPX"
#define DPX_MAGIC_LITTLE_ENDIAN 0x58504453u // "XPDS"

// File information, offsets 0 to 767.
struct DPX_HEADER_FILE_INFORMATION {
    uint32_t magic_number;                      //    0  first four bytes, most significant first
    uint32_t offset_to_image_data;              //    4
    char     version_number[8];                 //    8
    uint32_t total_image_file_size;             //   16
    uint32_t ditto_key;                         //   20
    uint32_t generic_section_header_length;     //   24
    uint32_t industry_specific_header_length;   //   28
    uint32_t user_defined_header_length;        //   32
    char     image_filename[100];               //   36
    char     creation_datetime[24];             //  136
    char     creator[100];                      //  160
    char     project_name[200];                 //  260
    char     right_to_use_or_copyright[200];    //  460
    uint32_t encryption_key;                    //  660
    uint8_t  reserved[104];                     //  664
};

// One image element, 72 bytes; offsets relative to the entry.
struct DPX_HEADER_DATA_STRUCTURE {
    uint32_t data_sign;                             //  0
    uint32_t reference_low_data_code_value;         //  4
    float    reference_low_quantity_represented;    //  8
    uint32_t reference_high_data_code_value;        // 12
    float    reference_high_quantity_represented;   // 16
    uint8_t  descriptor;                            // 20
    uint8_t  transfer_characteristic;               // 21
    uint8_t  colorimetric_specification;            // 22
    uint8_t  bit_depth;                             // 23
    uint16_t packing;                               // 24
    uint16_t encoding;                              // 26
    uint32_t offset_to_data;                        // 28
    uint32_t end_of_line_padding;                   // 32
    uint32_t end_of_image_padding;                  // 36
    char     description_of_image_element[32];      // 40
};

// Image information, offsets 768 to 1407.
struct DPX_HEADER_IMAGE_INFORMATION {
    uint16_t image_orientation;                     //  768
    uint16_t number_of_image_elements;              //  770
    uint32_t pixels_per_line;                       //  772
    uint32_t lines_per_image_element;               //  776
    DPX_HEADER_DATA_STRUCTURE data_structure[8];    //  780, 72 bytes each
    uint8_t  reserved[52];                          // 1356
};

// Image source information, offsets 1408 to 1663.
struct DPX_HEADER_IMAGE_SOURCE_INFORMATION {
    uint32_t x_offset;                      // 1408
    uint32_t y_offset;                      // 1412
    float    x_center;                      // 1416
    float    y_center;                      // 1420
    uint32_t x_original_size;               // 1424
    uint32_t y_original_size;               // 1428
    char     source_image_filename[100];    // 1432
    char     source_image_datetime[24];     // 1532
    char     input_device_name[32];         // 1556
    char     input_device_serial_number[32];// 1588
    uint16_t border_validity[4];            // 1620  XL, XR, YT, YB
    uint32_t pixel_aspect_ratio[2];         // 1628  horizontal, vertical
    float    x_scanned_size;                // 1636
    float    y_scanned_size;                // 1640
    uint8_t  reserved[20];                  // 1644
};

// Motion-picture film information, offsets 1664 to 1919.
struct DPX_HEADER_MOTION_PICTURE_FILM_INFORMATION {
    char     film_mfg_id_code[2];           // 1664
    char     film_type[2];                  // 1666
    char     offset_in_perfs[2];            // 1668
    char     prefix[6];                     // 1670
    char     count[4];                      // 1676
    char     format[32];                    // 1680
    uint32_t frame_position_in_sequence;    // 1712
    uint32_t sequence_length;               // 1716
    uint32_t held_count;                    // 1720
    float    frame_rate_of_original;        // 1724
    float    shutter_angle;                 // 1728
    char     frame_identification[32];      // 1732
    char     slate_information[100];        // 1764
    uint8_t  reserved[56];                  // 1864
};

// Television information, offsets 1920 to 2047.
struct DPX_HEADER_TELEVISION_INFORMATION {
    uint32_t smpte_time_code;                   // 1920
    uint32_t smpte_user_bits;                   // 1924
    uint8_t  interlace;                         // 1928
    uint8_t  field_number;                      // 1929
    uint8_t  video_signal_standard;             // 1930
    uint8_t  zero;                              // 1931  alignment byte
    float    horizontal_sampling_rate;          // 1932
    float    vertical_sampling_rate;            // 1936
    float    temporal_sampling_rate;            // 1940
    float    time_offset_from_sync;             // 1944
    float    gamma;                             // 1948
    float    black_level_code_value;            // 1952
    float    black_gain;                        // 1956
    float    breakpoint;                        // 1960
    float    reference_white_level_code_value;  // 1964
    float    integration_time;                  // 1968
    uint8_t  reserved[76];                      // 1972
};

// User-defined data, present when user_defined_header_length is neither 0
// nor 0xFFFFFFFF. The identification sits at 2048, the user data at 2080.
struct DPX_HEADER_USER_DEFINED_DATA {
    char           user_identification[32]; // all zero when there is no user data
    const uint8_t *data;                     // file offset 2080, or null
};

struct DPX_HEADER_IMAGE_DATA {
    const uint8_t *position;    // where the reader stopped: offset 2048 or 2080
    const uint8_t *data;        // first element's offset_to_data, or null past the loaded bytes
};

struct DPX_HEADER {
    DPX_HEADER_FILE_INFORMATION                file_information;
    DPX_HEADER_IMAGE_INFORMATION               image_information;
    DPX_HEADER_IMAGE_SOURCE_INFORMATION        image_source_information;
    DPX_HEADER_MOTION_PICTURE_FILM_INFORMATION motion_picture_film_information;
    DPX_HEADER_TELEVISION_INFORMATION          television_information;
    DPX_HEADER_USER_DEFINED_DATA               user_defined_data;
    DPX_HEADER_IMAGE_DATA                      image_data;
};

// What the reader learned about the file as a whole.
struct DPX_HEADER_READ_INFO {
    int32_t byte_order; // 0 none (read failed), 1 big-endian, 2 little-endian
    int32_t version;    // 0 other, 1 "V1.0", 2 "V2.0"
};

// The 32-bit pattern of an R32 field.
inline uint32_t dpx_float_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}
