// window_frame.h - the name and the first place of a work's inspector window.
//
// Dear ImGui knows a window by its name: the text up to "###" is the title it
// shows (cut at the first "##"), and the rest from "###" on is the window's
// identity and its key in the settings file imgui.ini, one "[Window][key]"
// line. A path may hold any byte but NUL, so neither part is the raw path.
#pragma once

#include <cstddef>

// Enough for the name of a path of 1023 bytes: the title doubles it at
// most, the key triples it, plus "###" and the NUL.
#define WINDOW_FRAME_NAME_SIZE (2 * 1024 + 3 * 1024 + 4)

// Writes the window name of path into buf and returns buf:
// - the title: the path with every control byte (0x01 to 0x1F, 0x7F) shown
//   as '?' and a blank after every '#' that another '#' or the end follows,
//   so that no "##" cuts it short;
// - "###";
// - the key: the path with every control byte, '#' and '%' written as "%XX"
//   (upper-case hexadecimal). Distinct paths give distinct keys, and a key
//   holds neither a line break nor a "###", so a path cannot add lines to
//   imgui.ini nor share its window with another path.
// A name longer than size - 1 bytes is cut.
char *window_frame_name(const char *path, char *buf, size_t size);

// Where a work's window first appears inside a main window of the given size
// (used only while imgui.ini has no place for it).
struct window_frame_place_t {
    float x, y, width, height;
};

// Windows cascade in rows: work 1 at (70, 20), each next one 50 pixels to the
// right while the window (520 wide) still ends inside the main window; then
// a new row 30 pixels lower starts at x 70 again. The rows start over at the
// top before a window would begin less than 200 pixels above the bottom
// edge. The size is 520 x 700, made smaller when the main window is.
window_frame_place_t window_frame_first_place(int index, float display_width, float display_height);
