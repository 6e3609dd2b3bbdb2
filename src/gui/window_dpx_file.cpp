// window_dpx_file.cpp - the inspector window of one opened DPX file.
//
// The window is rebuilt from the work's header in every frame. Most of it is
// two-column tables of label and value, one row per field of the header
// library's field catalogue (dpx_field.h): its label, and how its value is
// shown. Coded values get their texts from the catalogue. A field beyond the
// header that the file has (dpx_extent_header_end) shows why it has no value
// instead of the bytes that lie there. The window reads no file: the
// thumbnail and the user data come from the worker (work_jobs.h).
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

// Whether a section lies in the industry header, which a file may lack.
static bool window_dpx_file_industry(dpx_field_section_t section)
{
    return section == DPX_SECTION_FILM || section == DPX_SECTION_TELEVISION;
}

// The labels of the summary, in the order of its rows.
static const char *const summary_labels[] = {
    "Image size", "Image element", "Image packing", "Transfer characteristic", "Colorimetric specification",
    "SMPTE time code", "SMPTE user bits", "Frame rate (Hz)",
};
// The row that only files of a writer's convention have, after the others.
static const char *const summary_convention_label = "Writer convention";
// The last row: whether the file holds the whole image.
static const char *const summary_image_data_label = "Image data";

// The file offsets of the summary's television fields, which a file may lack.
#define SUMMARY_FIRST_TELEVISION 5 // the time code; the rows after it are television fields too
static const size_t summary_offsets[] = {
    offsetof(DPX_HEADER, television_information.smpte_time_code),
    offsetof(DPX_HEADER, television_information.smpte_user_bits),
    offsetof(DPX_HEADER, television_information.temporal_sampling_rate),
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

// The value of a field whose bytes (in the header record) start at bytes,
// formatted as the report formats numbers and texts. A number shown in hex
// or with its code's text is "(Undefined)" when all its bits are set.
static char *window_dpx_file_value_text(const dpx_field_t *f, const uint8_t *bytes, char *buf, size_t size)
{
    char text[256];

    if (f->type == DPX_FIELD_TEXT)
        return form_ascii(buf, size, (const char *)bytes, f->width);
    if (f->type == DPX_FIELD_R32) {
        float value;
        memcpy(&value, bytes, sizeof(value));
        return form_float(buf, size, value);
    }
    uint32_t value = row_value(bytes, f->width);
    if (f->show == DPX_SHOW_DECIMAL && f->code == NULL) {
        switch (f->width) {
        case 1: return form_uint8(buf, size, (uint8_t)value);
        case 2: return form_uint16(buf, size, (uint16_t)value);
        default: return form_uint32(buf, size, value);
        }
    }
    if (value == DPX_UNDEFINED_U32 >> (32 - 8 * f->width)) {
        snprintf(buf, size, "(Undefined)");
        return buf;
    }
    if (f->code == NULL)
        snprintf(buf, size, "0x%08X", value);
    else if (f->show == DPX_SHOW_DECIMAL)
        snprintf(buf, size, "%u '%s'", value, f->code(value, text));
    else
        snprintf(buf, size, "0x%08X '%s'", value, f->code(value, text));
    return buf;
}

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

// Whether the catalogue row f is a field of the table of section and
// element (1 to 8 for an image element's table, 0 for the section's own).
static bool window_dpx_file_shows(const dpx_field_t *f, dpx_field_section_t section, int element)
{
    return f->section == section && f->element == (element > 0);
}

// A whole table of the fields of one section of header (of image element
// element, 1 to 8, or 0 for the section's own fields). A text field's hover
// also shows its bytes. work, when given, makes its editable rows editable.
static void window_dpx_file_table(const char *id, const DPX_HEADER *header, dpx_field_section_t section, int element,
                                  float label_width, work_t *work = NULL)
{
    const uint32_t header_end = window_dpx_file_industry(section) ? dpx_extent_header_end(header) : 0;
    size_t count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    char value[256];

    window_table_begin(id, label_width);
    for (size_t i = 0; i < count; i++) {
        const dpx_field_t *f = &rows[i];
        if (!window_dpx_file_shows(f, section, element))
            continue;
        const uint32_t offset = dpx_field_offset(dpx_field_ref_t{f, element});
        const uint8_t *bytes = (const uint8_t *)header + offset;
        window_table_label(f->label);
        if (!window_dpx_file_in_file(offset, f->width, header_end)) {
            window_table_value(dpx_extent_missing_text(header, value, sizeof(value)));
            continue;
        }
        window_dpx_file_value_text(f, bytes, value, sizeof(value));
        const dpx_field_ref_t ref = work ? work_edit_field_at(work, offset) : dpx_field_ref_t{NULL, 0};
        if (ref.field)
            window_dpx_file_edit_value(work, ref, offset, value, bytes, f->width, f->type == DPX_FIELD_TEXT);
        else if (f->type == DPX_FIELD_TEXT)
            window_table_text_value(value, bytes, f->width);
        else
            window_table_value(value);
    }
    window_table_end();
}

// The width of the longest label of all the window's tables, so that every
// table's label column shows its labels whole and all line up.
static float window_dpx_file_label_width()
{
    float width = window_table_label_width(summary_labels, IM_ARRAYSIZE(summary_labels));
    const char *const last_rows[] = {summary_convention_label, summary_image_data_label};
    float convention_width = window_table_label_width(last_rows, IM_ARRAYSIZE(last_rows));
    width = convention_width > width ? convention_width : width;
    size_t count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    for (size_t i = 0; i < count; i++)
        if (rows[i].section != DPX_SECTION_USER) {
            float w = window_table_label_width(&rows[i].label, 1);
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
static void window_dpx_file_element(const DPX_HEADER *header, int number, int in_use, float label_width, work_t *work)
{
    char heading[256];

    snprintf(heading, sizeof(heading), "Data structure for image element %d (%s)", number,
             in_use ? "in use" : "not in use");
    ImGui::Indent(0.0f);
    if (ImGui::CollapsingHeader(heading, 0))
        window_dpx_file_table("element", header, DPX_SECTION_IMAGE, number, label_width, work);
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

void window_dpx_file(const app_t *app, work_t *work)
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
    work->profile_data_wanted = window_profile_needs_user_data(app, &shown.header);
    window_profile(app, &shown);
    if (window_dpx_file_section("File information header"))
        window_dpx_file_table("fields", header, DPX_SECTION_FILE, 0, label_width, work);
    if (window_dpx_file_section("Image information header")) {
        window_dpx_file_table("fields", header, DPX_SECTION_IMAGE, 0, label_width, work);
        for (int n = 1; n <= 8; n++)
            window_dpx_file_element(header, n, n <= info->number_of_image_elements, label_width, work);
        window_table_end();
    }
    if (window_dpx_file_section("Image source information header"))
        window_dpx_file_table("fields", header, DPX_SECTION_SOURCE, 0, label_width, work);
    if (window_dpx_file_section("Motion-picture film information header"))
        window_dpx_file_table("fields", header, DPX_SECTION_FILM, 0, label_width, work);
    if (window_dpx_file_section("Television information header"))
        window_dpx_file_table("fields", header, DPX_SECTION_TELEVISION, 0, label_width, work);
    // Closed at first: its user data is read only while it is open.
    work->user_data_wanted = ImGui::CollapsingHeader("User defined data", 0);
    if (work->user_data_wanted)
        window_dpx_file_user_data(work, label_width);

    ImGui::End();
}

// The sections of the window's tables, in order, the eight image elements
// in turn.
struct field_section_t {
    const char         *name;
    dpx_field_section_t section;
    int                 element; // 1 to 8 for an element's fields, else 0
};

static const field_section_t field_sections[] = {
    {"File information", DPX_SECTION_FILE, 0},
    {"Image information", DPX_SECTION_IMAGE, 0},
    {"Image element 1", DPX_SECTION_IMAGE, 1},
    {"Image element 2", DPX_SECTION_IMAGE, 2},
    {"Image element 3", DPX_SECTION_IMAGE, 3},
    {"Image element 4", DPX_SECTION_IMAGE, 4},
    {"Image element 5", DPX_SECTION_IMAGE, 5},
    {"Image element 6", DPX_SECTION_IMAGE, 6},
    {"Image element 7", DPX_SECTION_IMAGE, 7},
    {"Image element 8", DPX_SECTION_IMAGE, 8},
    {"Image source information", DPX_SECTION_SOURCE, 0},
    {"Motion-picture film information", DPX_SECTION_FILM, 0},
    {"Television information", DPX_SECTION_TELEVISION, 0},
};

int window_dpx_file_field_count()
{
    size_t count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    int shown = 0;
    for (const field_section_t &section : field_sections)
        for (size_t i = 0; i < count; i++)
            shown += window_dpx_file_shows(&rows[i], section.section, section.element);
    return shown;
}

void window_dpx_file_fields(const DPX_HEADER *header, window_dpx_file_field_t *fields)
{
    const uint32_t header_end = dpx_extent_header_end(header);
    size_t count;
    const dpx_field_t *rows = dpx_field_rows(&count);
    for (const field_section_t &section : field_sections) {
        for (size_t i = 0; i < count; i++) {
            const dpx_field_t *f = &rows[i];
            if (!window_dpx_file_shows(f, section.section, section.element))
                continue;
            const uint32_t offset = dpx_field_offset(dpx_field_ref_t{f, section.element});
            fields->section = section.name;
            fields->field = f;
            fields->label = f->label;
            if (window_dpx_file_industry(section.section) && !window_dpx_file_in_file(offset, f->width, header_end))
                dpx_extent_missing_text(header, fields->value, sizeof(fields->value));
            else
                window_dpx_file_value_text(f, (const uint8_t *)header + offset, fields->value, sizeof(fields->value));
            fields++;
        }
    }
}
