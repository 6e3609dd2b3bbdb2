// window_folder.h - the folder window: a directory of frames checked by the
// sequence engine, one block per sequence with its verdict, its report
// lines and a timeline strip with its axis and legend, under a summary
// table of the sequences; buttons save the HTML and CSV reports. "Edit
// sequence..." in a sequence's section opens a form of its own that writes
// header fields over the sequence on the program's worker
// (work_sequence_edit.h); once an edit has written, the folder is checked
// again.
//
// The window draws what its folder scan (folder_scan.h) has finished; it
// never opens a frame. A folder may hold tens of thousands of sequences: the
// window draws only those on screen, their heights as last drawn (estimated
// for those never drawn) placing the others, and only sequences drawn lately
// keep their filmstrip pictures and their Compare headers (filmstrip.h). A click that opens a frame's inspector goes through
// the open function handed in, as a drop of that file would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "app.h"
#include "dpx_profile.h"
#include "filmstrip.h"
#include "folder_scan.h"
#include "folder_watch.h"
#include "frame_compare.h"
#include "timeline.h"
#include "work_sequence_edit.h"
#include "worker.h"

// The state of one sequence's strip.
struct window_folder_strip_t {
    timeline_view_t view;
    timeline_view_t drag_start; // the view when the drag began
    bool            dragging;
};

// The filmstrip of one sequence: FILMSTRIP_FRAMES files spread over it and
// the frame under the pointer, each with its texture once made (0 before).
struct window_folder_film_t {
    bool                  asked; // the spread pictures were asked for
    std::vector<uint32_t> files;
    std::vector<unsigned> textures;
    std::vector<ImVec2>   sizes;
    uint32_t              hover_file = SEQ_NONE;
    unsigned              hover_texture = 0;
    ImVec2                hover_size;
};

// The Compare section of one sequence: frames A and B and their headers.
struct window_folder_compare_t {
    uint64_t        a, b;
    uint64_t        shown_a, shown_b; // the frames of compare
    bool            asked = false;    // compare holds a request for shown_a and shown_b
    frame_compare_t compare;          // read on the program's worker
};

struct window_folder_t {
    int32_t        index; // 1, 2, 3 ...; places the window
    std::string    key;   // the absolute path: identity and title, as a drop gives it
    bool           open;  // false once the user closed the window
    bool           strict;
    bool           logged; // the report text went to DPXQUOGUI_LOG
    folder_scan_t *scan;
    std::vector<window_folder_strip_t> strips; // per sequence, made when the scan is done
    std::vector<window_folder_film_t>  films;  // per sequence, likewise
    std::vector<window_folder_compare_t> compares; // per sequence, likewise
    std::vector<char>                  opened;  // per sequence: its section is open
    std::vector<float>                 heights; // per sequence: its height as last drawn, 0 before
    filmstrip_cache_t                  kept;    // the sequences holding pictures and compared headers
    app_t                             *app; // the program's state: its worker, wake, store
    filmstrip_t                       *filmstrip; // on the program's worker
    int64_t                            scroll_to = -1; // the sequence a click in the summary asked for
    char                               html_path[4096] = "";  // Save HTML report: beside the folder by default
    char                               csv_path[4096] = "";   // Save CSV: likewise
    int                                algorithm = SEQ_SUM_MD5; // Checksums: the algorithm chosen
    char                               manifest_path[4096] = ""; // Checksums: the manifest to verify against, optional
    work_sequence_edit_t              *edit = nullptr;   // the "Edit sequence" form, null when closed
    std::vector<char>                  reopened; // the sections open before the folder was checked again
    folder_scan_t                     *next = nullptr;  // a check whose results replace scan's once done
    bool                               watching = false; // the Watch toggle
    folder_watch_t                    *watch = nullptr;  // while watching
};

// Seconds a frame's size and time must stay the same before Watch reads it.
#define WINDOW_FOLDER_SETTLE 5.0

// A window for the folder at path (searched as given) known by key, the
// index-th opened; its scan starts at once, against app's profile when it
// has one, with app's store when it has one: the stored results of a folder
// the store knows show while the check runs, then the check's replace them.
// app's wake is called from the scan when there is news. app's worker makes
// the filmstrip's pictures, reads Compare's headers and runs the sequence
// edits; app's reaper stops and frees the checks the window lets go of
// (closed, checked again, replaced). Both must outlive the window.
window_folder_t *window_folder_new(app_t *app, const char *path, const char *key, int32_t index);

// True while a sequence edit of the window runs (its progress is drawn).
bool window_folder_editing(const window_folder_t *folder);

// True while a check of the window runs (its progress is drawn).
bool window_folder_checking(const window_folder_t *folder);

// Draws the window for the current frame. open_file(app, path), with the
// window's app, opens a frame's inspector as a drop of path would. With DPXQUOGUI_LOG set, the lines the
// "Edit sequence" form shows of each preview or edit are appended to that
// file once taken, as the report text of each check is.
void window_folder(window_folder_t *folder, void (*open_file)(app_t *app, const char *path));

// Brings the window to the front (as window_dpx_file_raise).
void window_folder_raise(const window_folder_t *folder);

// Frees the window's state at once, never waiting: the scan and the watch
// are told to stop and the reaper frees them once they have; a sequence
// edit under way is asked to stop (one already writing runs to its end on
// the worker).
void window_folder_free(window_folder_t *folder);
