// window_dpx_file.cpp - the inspector window of one opened DPX file.
//
// The window is rebuilt from the work's header in every frame. Most of it is
// two-column tables of label and value, driven by the row tables below: a row
// names a field of a header section by its offset and width and tells how the
// value is shown. Coded values get their texts from the header library. A
// field beyond the header that the file has (dpx_extent_header_end) shows why
// it has no value instead of the bytes that lie there. The window reads no
// file: the thumbnail and the user data come from the worker (work_jobs.h).
#include "window_dpx_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <imgui.h>

#include "dpx_check.h"
#include "dpx_convention.h"
#include "dpx_extent.h"
#include "dpx_layout.h"
#include "dpx_print.h"
#include "window_frame.h"
#include "window_profile.h"
#include "window_quality.h"
#include "window_table.h"
#include "work_edit.h"

// How a row shows its field. A numeric value whose bits are all set in the
// width of its field is shown as "(Undefined)".
enum row_kind_t {
    ROW_NUMBER,   // "%u"
    ROW_HEX,      // "0x%08X"
    ROW_R32,      // "%f", judged undefined by its bit pattern
    ROW_ASCII,    // the text up to its first NUL, unprintable bytes as '.'
    ROW_CODE,     // "%u '%s'": the code and its text
    ROW_CODE_HEX, // "0x%08X '%s'"
};

// The text of a code; the header library's functions take the field's width.
typedef char *(*row_text_t)(uint32_t code, char *buf);

struct row_t {
    const char *label;
    row_kind_t  kind;
    size_t      offset; // of the field in its section record
    size_t      size;   // of the field in bytes
    row_text_t  text;   // for the code kinds
};

// The offset and width of a member of a section record.
#define FIELD(record, member) offsetof(record, member), sizeof(record::member)

static char *orientation_text(uint32_t code, char *buf)
{
    return dpx_print_get_image_orientation_code_text((uint16_t)code, buf);
}

static char *descriptor_text(uint32_t code, char *buf)
{
    return dpx_print_get_descriptor_text((uint8_t)code, buf);
}

static char *transfer_text(uint32_t code, char *buf)
{
    return dpx_print_get_transfer_characteristic_text((uint8_t)code, buf);
}

static char *colorimetric_text(uint32_t code, char *buf)
{
    return dpx_print_get_colorimetric_specification_text((uint8_t)code, buf);
}

static char *packing_text(uint32_t code, char *buf)
{
    return dpx_print_get_packing_text((uint16_t)code, buf);
}

static char *video_signal_text(uint32_t code, char *buf)
{
    return dpx_print_get_video_signal_standard_text((uint8_t)code, buf);
}

#define R DPX_HEADER_FILE_INFORMATION
static const row_t file_rows[] = {
    {"Magic number (SDPX ASCII)", ROW_HEX, FIELD(R, magic_number), NULL},
    {"Offset to image data in bytes", ROW_NUMBER, FIELD(R, offset_to_image_data), NULL},
    {"Version number of header format", ROW_ASCII, FIELD(R, version_number), NULL},
    {"Total image file size in bytes", ROW_NUMBER, FIELD(R, total_image_file_size), NULL},
    {"Ditto key", ROW_HEX, FIELD(R, ditto_key), NULL},
    {"Generic section header length in bytes", ROW_NUMBER, FIELD(R, generic_section_header_length), NULL},
    {"Industry specific header length in bytes", ROW_NUMBER, FIELD(R, industry_specific_header_length), NULL},
    {"User-defined header length in bytes", ROW_NUMBER, FIELD(R, user_defined_header_length), NULL},
    {"Image filename", ROW_ASCII, FIELD(R, image_filename), NULL},
    {"Creation date/time", ROW_ASCII, FIELD(R, creation_datetime), NULL},
    {"Creator", ROW_ASCII, FIELD(R, creator), NULL},
    {"Project name", ROW_ASCII, FIELD(R, project_name), NULL},
    {"Right to use or copyright statement", ROW_ASCII, FIELD(R, right_to_use_or_copyright), NULL},
    {"Encryption key", ROW_HEX, FIELD(R, encryption_key), NULL},
};
#undef R

#define R DPX_HEADER_IMAGE_INFORMATION
static const row_t image_rows[] = {
    {"Image orientation", ROW_CODE, FIELD(R, image_orientation), orientation_text},
    {"Number of image elements", ROW_NUMBER, FIELD(R, number_of_image_elements), NULL},
    {"Pixels per line", ROW_NUMBER, FIELD(R, pixels_per_line), NULL},
    {"Lines per image element", ROW_NUMBER, FIELD(R, lines_per_image_element), NULL},
};
#undef R

#define R DPX_HEADER_DATA_STRUCTURE
static const row_t element_rows[] = {
    {"Data sign", ROW_NUMBER, FIELD(R, data_sign), NULL},
    {"Reference low data code value", ROW_NUMBER, FIELD(R, reference_low_data_code_value), NULL},
    {"Reference low quantity represented", ROW_R32, FIELD(R, reference_low_quantity_represented), NULL},
    {"Reference high data code value", ROW_NUMBER, FIELD(R, reference_high_data_code_value), NULL},
    {"Reference high quantity represented", ROW_R32, FIELD(R, reference_high_quantity_represented), NULL},
    {"Descriptor", ROW_CODE, FIELD(R, descriptor), descriptor_text},
    {"Transfer characteristic", ROW_CODE, FIELD(R, transfer_characteristic), transfer_text},
    {"Colorimetric specification", ROW_CODE, FIELD(R, colorimetric_specification), colorimetric_text},
    {"Bit depth", ROW_NUMBER, FIELD(R, bit_depth), NULL},
    {"Packing", ROW_CODE, FIELD(R, packing), packing_text},
    {"Encoding", ROW_NUMBER, FIELD(R, encoding), NULL},
    {"Offset to data", ROW_NUMBER, FIELD(R, offset_to_data), NULL},
    {"End-of-line padding", ROW_NUMBER, FIELD(R, end_of_line_padding), NULL},
    {"End-of-image padding", ROW_NUMBER, FIELD(R, end_of_image_padding), NULL},
    {"Description of image element", ROW_ASCII, FIELD(R, description_of_image_element), NULL},
};
#undef R

#define R DPX_HEADER_IMAGE_SOURCE_INFORMATION
static const row_t source_rows[] = {
    {"X offset", ROW_NUMBER, FIELD(R, x_offset), NULL},
    {"Y offset", ROW_NUMBER, FIELD(R, y_offset), NULL},
    {"X center", ROW_R32, FIELD(R, x_center), NULL},
    {"Y center", ROW_R32, FIELD(R, y_center), NULL},
    {"X original size", ROW_NUMBER, FIELD(R, x_original_size), NULL},
    {"Y original size", ROW_NUMBER, FIELD(R, y_original_size), NULL},
    {"Source image filename", ROW_ASCII, FIELD(R, source_image_filename), NULL},
    {"Source image date/time", ROW_ASCII, FIELD(R, source_image_datetime), NULL},
    {"Input device name", ROW_ASCII, FIELD(R, input_device_name), NULL},
    {"Input device serial number", ROW_ASCII, FIELD(R, input_device_serial_number), NULL},
    {"Border validity (XL)", ROW_NUMBER, FIELD(R, border_validity[0]), NULL},
    {"Border validity (XR)", ROW_NUMBER, FIELD(R, border_validity[1]), NULL},
    {"Border validity (YT)", ROW_NUMBER, FIELD(R, border_validity[2]), NULL},
    {"Border validity (YB)", ROW_NUMBER, FIELD(R, border_validity[3]), NULL},
    {"Pixel aspect ratio (horizontal)", ROW_NUMBER, FIELD(R, pixel_aspect_ratio[0]), NULL},
    {"Pixel aspect ratio (vertical)", ROW_NUMBER, FIELD(R, pixel_aspect_ratio[1]), NULL},
    {"X scanned size", ROW_R32, FIELD(R, x_scanned_size), NULL},
    {"Y scanned size", ROW_R32, FIELD(R, y_scanned_size), NULL},
};
#undef R

#define R DPX_HEADER_MOTION_PICTURE_FILM_INFORMATION
static const row_t film_rows[] = {
    {"Film mfg. ID code", ROW_ASCII, FIELD(R, film_mfg_id_code), NULL},
    {"Film type", ROW_ASCII, FIELD(R, film_type), NULL},
    {"Offset in perfs", ROW_ASCII, FIELD(R, offset_in_perfs), NULL},
    {"Prefix", ROW_ASCII, FIELD(R, prefix), NULL},
    {"Count", ROW_ASCII, FIELD(R, count), NULL},
    {"Format", ROW_ASCII, FIELD(R, format), NULL},
    {"Frame position in sequence", ROW_NUMBER, FIELD(R, frame_position_in_sequence), NULL},
    {"Sequence length", ROW_NUMBER, FIELD(R, sequence_length), NULL},
    {"Held count", ROW_NUMBER, FIELD(R, held_count), NULL},
    {"Frame rate of original", ROW_R32, FIELD(R, frame_rate_of_original), NULL},
    {"Shutter angle of camera in degrees", ROW_R32, FIELD(R, shutter_angle), NULL},
    {"Frame identification", ROW_ASCII, FIELD(R, frame_identification), NULL},
    {"Slate information", ROW_ASCII, FIELD(R, slate_information), NULL},
};
#undef R

#define R DPX_HEADER_TELEVISION_INFORMATION
static const row_t television_rows[] = {
    {"SMPTE time code", ROW_CODE_HEX, FIELD(R, smpte_time_code), dpx_print_get_smpte_time_code_text},
    {"SMPTE user bits", ROW_CODE_HEX, FIELD(R, smpte_user_bits), dpx_print_get_smpte_user_bits_text},
    {"Interlace", ROW_NUMBER, FIELD(R, interlace), NULL},
    {"Field number", ROW_NUMBER, FIELD(R, field_number), NULL},
    {"Video signal standard", ROW_CODE, FIELD(R, video_signal_standard), video_signal_text},
    {"Horizontal sampling rate (Hz)", ROW_R32, FIELD(R, horizontal_sampling_rate), NULL},
    {"Vertical sampling rate (Hz)", ROW_R32, FIELD(R, vertical_sampling_rate), NULL},
    {"Temporal sampling rate or frame rate (Hz)", ROW_R32, FIELD(R, temporal_sampling_rate), NULL},
    {"Time offset from sync to first pixel (ms)", ROW_R32, FIELD(R, time_offset_from_sync), NULL},
    {"Gamma", ROW_R32, FIELD(R, gamma), NULL},
    {"Black level code value", ROW_R32, FIELD(R, black_level_code_value), NULL},
    {"Black gain", ROW_R32, FIELD(R, black_gain), NULL},
    {"Breakpoint", ROW_R32, FIELD(R, breakpoint), NULL},
    {"Reference white level code value", ROW_R32, FIELD(R, reference_white_level_code_value), NULL},
    {"Integration time (s)", ROW_R32, FIELD(R, integration_time), NULL},
};
#undef R

// The labels of the summary, in the order of its rows.
static const char *const summary_labels[] = {
    "Image size", "Image element", "Image packing", "Transfer characteristic", "Colorimetric specification",
    "SMPTE time code", "SMPTE user bits", "Frame rate (Hz)",
};
// The row that only files of a writer's convention have, after the others.
static const char *const summary_convention_label = "Writer convention";
// The last row: whether the file holds the whole image.
static const char *const summary_image_data_label = "Image data";

// The file offsets of the sections whose fields a file may lack, and of the
// fields of the summary that lie there.
#define IMAGE_OFFSET      768
#define ELEMENT_OFFSET    780
#define ELEMENT_SIZE      72
#define SOURCE_OFFSET     1408
#define FILM_OFFSET       1664
#define TELEVISION_OFFSET 1920
#define SUMMARY_FIRST_TELEVISION 5 // the time code; the rows after it are television fields too
static_assert(offsetof(DPX_HEADER_MOTION_PICTURE_FILM_INFORMATION, slate_information) == 1764 - FILM_OFFSET,
              "film fields sit at their file offsets");
static_assert(offsetof(DPX_HEADER_TELEVISION_INFORMATION, integration_time) == 1968 - TELEVISION_OFFSET,
              "television fields sit at their file offsets");
static const size_t summary_offsets[] = {
    TELEVISION_OFFSET + offsetof(DPX_HEADER_TELEVISION_INFORMATION, smpte_time_code),
    TELEVISION_OFFSET + offsetof(DPX_HEADER_TELEVISION_INFORMATION, smpte_user_bits),
    TELEVISION_OFFSET + offsetof(DPX_HEADER_TELEVISION_INFORMATION, temporal_sampling_rate),
};
static_assert(SUMMARY_FIRST_TELEVISION + sizeof(summary_offsets) / sizeof(summary_offsets[0]) ==
                  sizeof(summary_labels) / sizeof(summary_labels[0]),
              "the summary ends with its television rows");

// The 1, 2 or 4 bytes of an unsigned field.
static uint32_t row_value(const uint8_t *field, size_t size)
{
    uint8_t  u8;
    uint16_t u16;
    uint32_t u32;
    switch (size) {
    case 1: memcpy(&u8, field, 1); return u8;
    case 2: memcpy(&u16, field, 2); return u16;
    default: memcpy(&u32, field, 4); return u32;
    }
}

// The value of row in the section record that starts at record. The numbers
// and texts are formatted as the report formats them.
static char *window_dpx_file_value_text(const row_t *row, const uint8_t *record, char *buf, size_t size)
{
    const uint8_t *field = record + row->offset;
    char text[256];

    if (row->kind == ROW_ASCII)
        return form_ascii(buf, size, (const char *)field, row->size);
    if (row->kind == ROW_R32) {
        float value;
        memcpy(&value, field, sizeof(value));
        return form_float(buf, size, value);
    }
    uint32_t value = row_value(field, row->size);
    if (row->kind == ROW_NUMBER) {
        switch (row->size) {
        case 1: return form_uint8(buf, size, (uint8_t)value);
        case 2: return form_uint16(buf, size, (uint16_t)value);
        default: return form_uint32(buf, size, value);
        }
    }
    if (value == DPX_UNDEFINED_U32 >> (32 - 8 * row->size)) {
        snprintf(buf, size, "(Undefined)");
        return buf;
    }
    if (row->kind == ROW_HEX)
        snprintf(buf, size, "0x%08X", value);
    else if (row->kind == ROW_CODE)
        snprintf(buf, size, "%u '%s'", value, row->text(value, text));
    else
        snprintf(buf, size, "0x%08X '%s'", value, row->text(value, text));
    return buf;
}

// Where a section sits in the file and where the header that the file has
// ends; a table of a section that every file has passes header_end 0.
struct table_extent_t {
    size_t   offset;     // of the section record in the file
    uint32_t header_end; // 0: every field is in the file
    const DPX_HEADER *header;
};

static bool window_dpx_file_in_file(size_t offset, size_t size, uint32_t header_end)
{
    return header_end == 0 || offset + size <= header_end;
}

// The value cell of an editable field: a double-click opens an input in
// place, Enter stages the value, Escape closes the input; a refused value's
// reason shows in red below it. A staged value is marked.
static void window_dpx_file_edit_value(work_t *work, const dpx_field_ref_t &ref, uint32_t offset, const char *value,
                                       const uint8_t *field, size_t size, bool text)
{
    work_edit_t *edit = work->edit;
    if (edit && edit->input_offset == offset) {
        ImGui::PushID((int)offset);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::IsWindowAppearing() || !ImGui::IsAnyItemActive())
            ImGui::SetKeyboardFocusHere();
        const bool enter = ImGui::InputText("##value", edit->input, sizeof(edit->input), ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        if (enter) {
            std::string reason;
            if (work_edit_stage(work, ref, edit->input, &reason)) {
                edit->input_offset = 0;
                edit->reason.clear();
            } else {
                edit->reason = reason;
            }
        } else if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            edit->input_offset = 0;
            edit->reason.clear();
        }
        if (edit->input_offset == offset && !edit->reason.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, WINDOW_QUALITY_FAILED_COLOUR);
            ImGui::TextWrapped("%s", edit->reason.c_str());
            ImGui::PopStyleColor();
        }
        ImGui::PopID();
        ImGui::NextColumn();
        return;
    }
    const bool staged = work_edit_staged(work, offset);
    char marked[300];
    if (staged) {
        snprintf(marked, sizeof(marked), "%s (staged)", value);
        value = marked;
        ImGui::PushStyleColor(ImGuiCol_Text, WINDOW_PROFILE_WARNING_COLOUR);
    }
    ImGui::PushID((int)offset);
    if (text)
        window_table_text_value(value, field, size);
    else
        window_table_value(value);
    ImGui::PopID();
    if (staged)
        ImGui::PopStyleColor();
    // The cell's item was drawn before the column moved on: it is the last item.
    if (!work_edit_busy(work) && ImGui::IsMouseDoubleClicked(0) && window_table_last_value_hovered()) {
        if (!work->edit)
            work->edit = new (std::nothrow) work_edit_t;
        if (work->edit) {
            work->edit->input_offset = offset;
            work->edit->reason.clear();
            snprintf(work->edit->input, sizeof(work->edit->input), "%s", work_edit_value_text(work, ref).c_str());
        }
    }
}

// A whole table of the rows of one section record. A text field's hover
// also shows its bytes. work, when given, makes its editable rows editable.
static void window_dpx_file_table(const char *id, const void *record, const row_t *rows, int count, float label_width,
                                  table_extent_t extent = table_extent_t{0, 0, NULL}, work_t *work = NULL)
{
    char value[256];

    window_table_begin(id, label_width);
    for (int i = 0; i < count; i++) {
        const row_t *row = &rows[i];
        window_table_label(row->label);
        if (!window_dpx_file_in_file(extent.offset + row->offset, row->size, extent.header_end)) {
            window_table_value(dpx_extent_missing_text(extent.header, value, sizeof(value)));
            continue;
        }
        window_dpx_file_value_text(row, (const uint8_t *)record, value, sizeof(value));
        const uint32_t offset = (uint32_t)(extent.offset + row->offset);
        const dpx_field_ref_t ref = work ? work_edit_field_at(work, offset) : dpx_field_ref_t{NULL, 0};
        if (ref.field)
            window_dpx_file_edit_value(work, ref, offset, value, (const uint8_t *)record + row->offset, row->size,
                                       row->kind == ROW_ASCII);
        else if (row->kind == ROW_ASCII)
            window_table_text_value(value, (const uint8_t *)record + row->offset, row->size);
        else
            window_table_value(value);
    }
    window_table_end();
}

// The width of the longest label of all the window's tables, so that every
// table's label column shows its labels whole and all line up.
static float window_dpx_file_label_width()
{
    struct {
        const row_t *rows;
        int          count;
    } const tables[] = {
        {file_rows, IM_ARRAYSIZE(file_rows)},     {image_rows, IM_ARRAYSIZE(image_rows)},
        {element_rows, IM_ARRAYSIZE(element_rows)}, {source_rows, IM_ARRAYSIZE(source_rows)},
        {film_rows, IM_ARRAYSIZE(film_rows)},     {television_rows, IM_ARRAYSIZE(television_rows)},
    };
    float width = window_table_label_width(summary_labels, IM_ARRAYSIZE(summary_labels));
    const char *const last_rows[] = {summary_convention_label, summary_image_data_label};
    float convention_width = window_table_label_width(last_rows, IM_ARRAYSIZE(last_rows));
    width = convention_width > width ? convention_width : width;
    for (const auto &table : tables)
        for (int i = 0; i < table.count; i++) {
            float w = window_table_label_width(&table.rows[i].label, 1);
            width = w > width ? w : width;
        }
    return width;
}

// A section header, open when first shown; the user's choice stays after.
static bool window_dpx_file_section(const char *label)
{
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    return ImGui::CollapsingHeader(label, 0);
}

// The block of image element number (1 to 8), closed until the user opens it.
static void dpx_print_data_structure(const DPX_HEADER_DATA_STRUCTURE *element, int number, int in_use, float label_width,
                                     work_t *work)
{
    char heading[256];

    snprintf(heading, sizeof(heading), "Data structure for image element %d (%s)", number,
             in_use ? "in use" : "not in use");
    ImGui::Indent(0.0f);
    if (ImGui::CollapsingHeader(heading, 0))
        window_dpx_file_table("element", element, element_rows, IM_ARRAYSIZE(element_rows), label_width,
                              table_extent_t{ELEMENT_OFFSET + (size_t)(number - 1) * ELEMENT_SIZE, 0, NULL}, work);
    ImGui::Unindent(0.0f);
}

// The thumbnail: as wide as the window less 35 pixels, and as high as the
// image would be at the full window width, whatever the size of the texture
// (a blue fill is one texel). While the worker makes it, a line says so.
// Nothing is drawn without a texture, without a positive line width, or when
// the area comes out empty or too large for an int.
static void window_dpx_file_image(const work_t *work)
{
    const DPX_HEADER_IMAGE_INFORMATION *info = &work->header.image_information;
    float window_width = ImGui::GetWindowSize().x;
    float pixels = (float)(int32_t)info->pixels_per_line;
    float lines = (float)(int32_t)info->lines_per_image_element;

    if (work->thumbnail_making) {
        ImGui::TextUnformatted("Making the thumbnail...");
        return;
    }
    if (work->thumbnail_texture == 0 || pixels <= 0.0f)
        return;
    float width = window_width - 35.0f;
    float height = lines / (pixels / window_width);
    if (!(width >= 1.0f && height >= 1.0f && height < 2147483648.0f))
        return;
    ImGui::Image((ImTextureID)(intptr_t)work->thumbnail_texture, ImVec2((float)(int)width, (float)(int)height),
                 ImVec2(0, 0), ImVec2(1, 1), ImColor(255, 255, 255, 255), ImColor(255, 255, 255, 255));
}

// The sizes are unsigned, as every header field. The television fields of a
// file without them say so. The image data row holds the header against the
// file's size, as the sequence engine finds truncated frames; a file cut
// short shows it in the failure colour.
static void window_dpx_file_summary(const DPX_HEADER *header, uint64_t file_size, float label_width)
{
    const DPX_HEADER_IMAGE_INFORMATION *info = &header->image_information;
    const DPX_HEADER_DATA_STRUCTURE *first = &info->data_structure[0];
    const DPX_HEADER_TELEVISION_INFORMATION *tv = &header->television_information;
    char values[IM_ARRAYSIZE(summary_labels)][256];
    char text[256];
    char height[32];

    snprintf(values[0], sizeof(values[0]), "%s x %s", form_uint32(text, sizeof(text), info->pixels_per_line),
             form_uint32(height, sizeof(height), info->lines_per_image_element));
    snprintf(values[1], sizeof(values[1]), "%u bits '%s'", first->bit_depth, dpx_print_get_descriptor_text(first->descriptor, text));
    dpx_print_get_packing_text(first->packing, values[2]);
    dpx_print_get_transfer_characteristic_text(first->transfer_characteristic, values[3]);
    dpx_print_get_colorimetric_specification_text(first->colorimetric_specification, values[4]);
    dpx_print_get_smpte_time_code_text(tv->smpte_time_code, values[5]);
    dpx_print_get_smpte_user_bits_text(tv->smpte_user_bits, values[6]);
    form_float(values[7], sizeof(values[7]), tv->temporal_sampling_rate);
    const uint32_t header_end = dpx_extent_header_end(header);
    for (size_t i = 0; i < IM_ARRAYSIZE(summary_offsets); i++)
        if (!window_dpx_file_in_file(summary_offsets[i], 4, header_end))
            dpx_extent_missing_text(header, values[SUMMARY_FIRST_TELEVISION + i], sizeof(values[0]));

    window_table_begin("fields", label_width);
    for (int i = 0; i < IM_ARRAYSIZE(summary_labels); i++)
        window_table_row(summary_labels[i], values[i]);
    if (dpx_convention_text(dpx_convention_find(header), false, text, sizeof(text))[0])
        window_table_row(summary_convention_label, text);
    dpx_image_data_t image;
    dpx_layout_image_data(header, file_size, &image);
    if (image.state == DPX_IMAGE_DATA_CUT)
        ImGui::PushStyleColor(ImGuiCol_Text, WINDOW_QUALITY_FAILED_COLOUR);
    window_table_row(summary_image_data_label, dpx_layout_image_data_text(&image, text, sizeof(text)));
    if (image.state == DPX_IMAGE_DATA_CUT)
        ImGui::PopStyleColor();
    window_table_end();
}

// The user identification and the first WORK_USER_DATA_SHOWN bytes of the
// user data, as the report shows them; the worker reads them while the
// section is open, and the rest of the file's user data is counted.
static void window_dpx_file_user_data(const work_t *work, float label_width)
{
    const DPX_HEADER *header = &work->header;
    const uint32_t length = header->file_information.user_defined_header_length;
    const uint32_t declared = length >= 32 ? length - 32 : 0;
    const work_user_data_t *data = &work->user_data;
    char value[256];

    window_table_begin("user", label_width);
    if (length == 0 || length == DPX_UNDEFINED_U32) {
        window_table_row("User defined data", "(none)");
        window_table_end();
        return;
    }
    const DPX_HEADER_USER_DEFINED_DATA *user = &header->user_defined_data;
    window_table_label("User identification");
    window_table_text_value(form_ascii(value, sizeof(value), user->user_identification, sizeof(user->user_identification)),
                            user->user_identification, sizeof(user->user_identification));
    snprintf(value, sizeof(value), "%u bytes", declared);
    window_table_row("User defined data", value);
    if (work->user_data_ready && data->error == 0 && data->in_file < declared) {
        snprintf(value, sizeof(value), "%llu bytes (file ends before the declared length)", (unsigned long long)data->in_file);
        window_table_row("User defined data in file", value);
    }
    window_table_end();
    if (declared == 0)
        return;

    if (work->user_data_reading) {
        ImGui::TextUnformatted("Reading the user data...");
    } else if (work->user_data_ready && data->error != 0) {
        ImGui::Text("The user data could not be read: %s", strerror(data->error));
    } else if (work->user_data_ready) {
        const size_t dump = strlen(data->dump);
        ImGui::TextUnformatted(data->dump, data->dump + (dump > 0 ? dump - 1 : 0)); // without the last newline
        if (data->in_file > data->shown)
            ImGui::Text("%llu more bytes follow (only the first %llu are shown)",
                        (unsigned long long)(data->in_file - data->shown), (unsigned long long)data->shown);
    }
}

// Why a work has no header to show, in one line.
static const char *window_dpx_file_no_header_text(const work_t *work)
{
    if (work->opened && !work->regular)
        return "This is not a regular file; it is not read.";
    if (work->buffer == NULL)
        return "No bytes could be read from this file.";
    return "No DPX header could be read from this file.";
}

void window_dpx_file_raise(const work_t *work)
{
    char name[WINDOW_FRAME_NAME_SIZE];
    ImGui::SetWindowFocus(window_frame_name(work->path, name, sizeof(name)));
}

// The edit buttons: "Save" and "Revert" while values are staged, "Undo last
// save" while the last save's journal is there; a line while the worker
// writes.
static void window_dpx_file_edit_bar(work_t *work)
{
    work_edit_t *edit = work->edit;
    const size_t staged = edit ? edit->values.size() : 0;
    if (work_edit_busy(work)) {
        ImGui::TextUnformatted("Writing...");
        return;
    }
    if (staged == 0 && (!edit || edit->journal.empty())) {
        ImGui::TextDisabled("Double-click a field's value to edit it.");
        return;
    }
    if (staged > 0) {
        ImGui::Text("%zu field%s staged", staged, staged == 1 ? "" : "s");
        ImGui::SameLine();
        if (ImGui::Button("Save"))
            edit->save_wanted = true;
        ImGui::SameLine();
        if (ImGui::Button("Revert"))
            work_edit_revert(work);
    }
    if (!edit->journal.empty()) {
        if (staged > 0)
            ImGui::SameLine();
        if (ImGui::Button("Undo last save"))
            edit->undo_wanted = true;
    }
}

void window_dpx_file(work_t *work)
{
    const DPX_HEADER *header = work_edit_header(work);
    const DPX_HEADER_IMAGE_INFORMATION *info = &header->image_information;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    window_frame_place_t place = window_frame_first_place(work->index, display.x, display.y);
    char name[WINDOW_FRAME_NAME_SIZE];

    ImGui::SetNextWindowSize(ImVec2(place.width, place.height), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
    ImGui::Begin(window_frame_name(work->path, name, sizeof(name)), &work->open, 0);

    // Without a decoded header there is nothing to show but the reason.
    if (!work->header_valid) {
        ImGui::TextUnformatted(window_dpx_file_no_header_text(work));
        ImGui::End();
        return;
    }

    // The check is quick and keeps nothing, so it runs with every frame as
    // the rest of the window does; on the staged header while values are
    // staged, as the summary and the profile check.
    dpx_check_t check;
    dpx_check_run(header, work->file_size, &check);
    float label_width = window_dpx_file_label_width();

    window_dpx_file_edit_bar(work);
    if (window_dpx_file_section("Image data"))
        window_dpx_file_image(work);
    if (window_dpx_file_section("Summary"))
        window_dpx_file_summary(header, work->file_size, label_width);
    window_quality(&check);
    work_t shown = *work; // a view of the work with the staged header, for reading only
    shown.header = *header;
    if (work->edit && !work->edit->values.empty())
        shown.read_info = work->edit->read_info;
    work->profile_data_wanted = window_profile_needs_user_data(&shown.header);
    window_profile(&shown);
    if (window_dpx_file_section("File information header"))
        window_dpx_file_table("fields", &header->file_information, file_rows, IM_ARRAYSIZE(file_rows), label_width,
                              table_extent_t{0, 0, NULL}, work);
    if (window_dpx_file_section("Image information header")) {
        window_dpx_file_table("fields", info, image_rows, IM_ARRAYSIZE(image_rows), label_width,
                              table_extent_t{IMAGE_OFFSET, 0, NULL}, work);
        for (int n = 1; n <= 8; n++)
            dpx_print_data_structure(&info->data_structure[n - 1], n, n <= info->number_of_image_elements, label_width, work);
        window_table_end();
    }
    if (window_dpx_file_section("Image source information header"))
        window_dpx_file_table("fields", &header->image_source_information, source_rows, IM_ARRAYSIZE(source_rows), label_width,
                              table_extent_t{SOURCE_OFFSET, 0, NULL}, work);
    const uint32_t header_end = dpx_extent_header_end(header);
    if (window_dpx_file_section("Motion-picture film information header"))
        window_dpx_file_table("fields", &header->motion_picture_film_information, film_rows, IM_ARRAYSIZE(film_rows), label_width,
                              table_extent_t{FILM_OFFSET, header_end, header}, work);
    if (window_dpx_file_section("Television information header"))
        window_dpx_file_table("fields", &header->television_information, television_rows, IM_ARRAYSIZE(television_rows), label_width,
                              table_extent_t{TELEVISION_OFFSET, header_end, header}, work);
    // Closed at first: its user data is read only while it is open.
    work->user_data_wanted = ImGui::CollapsingHeader("User defined data", 0);
    if (work->user_data_wanted)
        window_dpx_file_user_data(work, label_width);

    ImGui::End();
}

// The sections of the window's tables, in order; the element rows stand for
// each of the eight elements.
struct field_section_t {
    const char  *name;
    const row_t *rows;
    int          count;
    size_t       offset;   // of the section record in DPX_HEADER
    size_t       industry; // of an industry section in the file, 0 for the generic ones every file has
};

static const field_section_t field_sections[] = {
    {"File information", file_rows, IM_ARRAYSIZE(file_rows), offsetof(DPX_HEADER, file_information), 0},
    {"Image information", image_rows, IM_ARRAYSIZE(image_rows), offsetof(DPX_HEADER, image_information), 0},
    {"Image element 1", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[0]), 0},
    {"Image element 2", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[1]), 0},
    {"Image element 3", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[2]), 0},
    {"Image element 4", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[3]), 0},
    {"Image element 5", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[4]), 0},
    {"Image element 6", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[5]), 0},
    {"Image element 7", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[6]), 0},
    {"Image element 8", element_rows, IM_ARRAYSIZE(element_rows), offsetof(DPX_HEADER, image_information.data_structure[7]), 0},
    {"Image source information", source_rows, IM_ARRAYSIZE(source_rows), offsetof(DPX_HEADER, image_source_information), 0},
    {"Motion-picture film information", film_rows, IM_ARRAYSIZE(film_rows), offsetof(DPX_HEADER, motion_picture_film_information),
     FILM_OFFSET},
    {"Television information", television_rows, IM_ARRAYSIZE(television_rows), offsetof(DPX_HEADER, television_information),
     TELEVISION_OFFSET},
};

int window_dpx_file_field_count()
{
    int count = 0;
    for (const field_section_t &section : field_sections)
        count += section.count;
    return count;
}

void window_dpx_file_fields(const DPX_HEADER *header, window_dpx_file_field_t *fields)
{
    const uint32_t header_end = dpx_extent_header_end(header);
    for (const field_section_t &section : field_sections) {
        const uint8_t *record = (const uint8_t *)header + section.offset;
        for (int i = 0; i < section.count; i++, fields++) {
            const row_t *row = &section.rows[i];
            fields->section = section.name;
            fields->label = row->label;
            if (section.industry != 0 && !window_dpx_file_in_file(section.industry + row->offset, row->size, header_end))
                dpx_extent_missing_text(header, fields->value, sizeof(fields->value));
            else
                window_dpx_file_value_text(row, record, fields->value, sizeof(fields->value));
        }
    }
}
