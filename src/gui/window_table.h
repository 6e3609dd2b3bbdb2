// window_table.h - the two-column tables of label and value in the windows.
//
// A table is drawn row by row between begin and end. Its label column is as
// wide as the caller says (the longest label of the window, measured with
// window_table_label_width), so that no label is cut. A value that does not
// fit its column shows in full in a tooltip while the mouse is over it; a
// text field's tooltip also shows the field's bytes as the report dumps them.
#pragma once

#include <cstddef>

// The width of the widest of count labels in the current font.
float window_table_label_width(const char *const *labels, int count);

// Tables that differ in label width or indent need ids of their own.
void window_table_begin(const char *id, float label_width);
// Starts a row and fills its label cell. A caller with a label of its own
// draws ImGui::Separator(), the label and ImGui::NextColumn() instead.
void window_table_label(const char *label);
// Fills the value cell and ends the row.
void window_table_value(const char *value);
// The same for a text field: value is its printable form, field and size
// its bytes, shown as a dump in the tooltip.
void window_table_text_value(const char *value, const void *field, size_t size);
// True when the mouse is over the value of the row just ended.
bool window_table_last_value_hovered();
void window_table_end();

// A whole row: label and value.
void window_table_row(const char *label, const char *value);
