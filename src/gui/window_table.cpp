// window_table.cpp - the two-column tables of label and value in the windows.
#include "window_table.h"

#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "dpx_print.h"

// A dump of the longest text field (200 bytes: 13 rows of 67 characters).
#define TABLE_DUMP_SIZE 2048
// The tooltip wraps a long value at the width of a dump row.
#define TABLE_TOOLTIP_CHARACTERS 66

float window_table_label_width(const char *const *labels, int count)
{
    float width = 0.0f;
    for (int i = 0; i < count; i++) {
        float w = ImGui::CalcTextSize(labels[i]).x;
        width = w > width ? w : width;
    }
    return width;
}

// Old-style columns leave one item spacing on each side of a cell's text.
// They keep their offsets under the id from one frame to the next and clip
// the cells with the offsets found at the start: the width set here shows
// from the next table of the same id on, so tables of one id must have
// their labels equally wide and equally indented.
void window_table_begin(const char *id, float label_width)
{
    ImGui::Columns(2, id, true);
    ImGui::SetColumnWidth(0, label_width + 2.0f * ImGui::GetStyle().ItemSpacing.x);
}

void window_table_label(const char *label)
{
    ImGui::Separator();
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
}

// Whether the mouse was over the last value cell drawn.
static bool table_last_hovered = false;

// Draws value; true when the mouse is over it.
static bool table_value_hovered(const char *value, float *cut)
{
    float room = ImGui::GetColumnWidth() - 2.0f * ImGui::GetStyle().ItemSpacing.x;
    ImGui::TextUnformatted(value);
    *cut = ImGui::CalcTextSize(value).x - room;
    table_last_hovered = ImGui::IsItemHovered();
    return table_last_hovered;
}

bool window_table_last_value_hovered()
{
    return table_last_hovered;
}

static void table_tooltip_value(const char *value)
{
    ImGui::PushTextWrapPos(ImGui::CalcTextSize("M").x * TABLE_TOOLTIP_CHARACTERS);
    ImGui::TextUnformatted(value);
    ImGui::PopTextWrapPos();
}

void window_table_value(const char *value)
{
    float cut;
    if (table_value_hovered(value, &cut) && cut > 0.0f) {
        ImGui::BeginTooltip();
        table_tooltip_value(value);
        ImGui::EndTooltip();
    }
    ImGui::NextColumn();
}

void window_table_text_value(const char *value, const void *field, size_t size)
{
    float cut;
    if (table_value_hovered(value, &cut)) {
        char dump[TABLE_DUMP_SIZE] = "";
        FILE *stream = fmemopen(dump, sizeof(dump), "w");
        if (stream != NULL) {
            dumptxt(stream, "", field, size, 16);
            fclose(stream);
        }
        ImGui::BeginTooltip();
        table_tooltip_value(value);
        ImGui::Separator();
        size_t length = strlen(dump);
        ImGui::TextUnformatted(dump, dump + (length > 0 ? length - 1 : 0)); // without the last newline
        ImGui::EndTooltip();
    }
    ImGui::NextColumn();
}

void window_table_end()
{
    ImGui::Columns(1, NULL, true);
    ImGui::Separator();
}

void window_table_row(const char *label, const char *value)
{
    window_table_label(label);
    window_table_value(value);
}
