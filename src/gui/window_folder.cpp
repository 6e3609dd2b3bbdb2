// window_folder.cpp - the folder window.
#include "window_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include <imgui.h>
#include <imgui_internal.h> // SetItemUsingMouseWheel: the wheel zooms the strip, not the window

#include "dpx_path.h"
#include "imgui_impl_glfw_gl3.h"
#include "seq_store.h"
#include "seq_text.h"
#include "window_frame.h"

#define STRIP_WIDTH_MIN 400.0f
#define STRIP_HEIGHT    24.0f
#define AXIS_HEIGHT     30.0f  // ticks, frame numbers and time codes under the strip
#define AXIS_LABEL_ROOM 90.0f  // pixels a frame number label wants
#define WINDOW_WIDTH    960.0f // wide enough for the report lines
#define WINDOW_MARGIN   40.0f

// Set by scripts that read the window's text: once a folder's scan is done,
// its window appends the text of its report to this file.
#define LOG_VARIABLE "DPXQUOGUI_LOG"

// Text colours of the verdicts, apart from the strip's colours so that
// those stay the strip's alone.
static const ImVec4 VERDICT_OK(0.35f, 0.85f, 0.45f, 1.0f);
static const ImVec4 VERDICT_PROBLEMS(1.0f, 0.35f, 0.35f, 1.0f);

static const char *const NO_DPX_TEXT = "No DPX file found in this folder.";

static ImU32 window_folder_colour(uint8_t status)
{
    const seq_state_style_t *s = &seq_state_styles[status];
    return IM_COL32(s->r, s->g, s->b, 255);
}

window_folder_t *window_folder_new(app_t *app, const char *path, const char *key, int32_t index)
{
    window_folder_t *folder = new window_folder_t();
    folder->index = index;
    folder->key = key;
    folder->open = true;
    folder->strict = false;
    folder->logged = false;
    folder->app = app;
    folder_scan_setup_t setup;
    setup.db = app->db;
    setup.stored_view = true;
    folder->scan = folder_scan_start_with(path, app->wake, app->profile, setup);
    folder->filmstrip = filmstrip_start(app->worker);
    return folder;
}

void window_folder_free(window_folder_t *folder)
{
    work_sequence_edit_free(folder->app->worker, folder->edit);
    filmstrip_stop(folder->filmstrip);
    for (window_folder_film_t &film : folder->films) {
        for (unsigned texture : film.textures)
            ImGui_ImplGlfwGL3_DisposeThumbnailTexture(texture);
        ImGui_ImplGlfwGL3_DisposeThumbnailTexture(film.hover_texture);
    }
    for (window_folder_compare_t &compare : folder->compares)
        frame_compare_clear(folder->app->worker, &compare.compare);
    if (folder->watch != nullptr)
        folder_watch_abandon(folder->app->reaper, folder->watch);
    folder_scan_abandon(folder->app->reaper, folder->next);
    folder_scan_abandon(folder->app->reaper, folder->scan);
    delete folder;
    // A folder of a million frames leaves hundreds of megabytes of small
    // blocks behind; they go back to the system rather than stay with the
    // allocator.
    malloc_trim(0);
}

// A picture's id: the sequence, the place in its filmstrip (FILMSTRIP_FRAMES
// for the frame under the pointer) and the file.
#define PICTURE_ID(sequence, slot, file) ((uint64_t(sequence) << 40) | (uint64_t(slot) << 32) | uint64_t(file))

static void window_folder_ask(window_folder_t *folder, size_t sequence, size_t slot, uint32_t file)
{
    std::string path;
    seq_files_path(&folder->scan->run.files, file, &path);
    filmstrip_request(folder->filmstrip, PICTURE_ID(sequence, slot, file), path, slot == FILMSTRIP_FRAMES);
}

// Sequence i gives up its pictures, those still asked for and its compared
// headers; all are made again when it is drawn again.
static void window_folder_release(window_folder_t *folder, size_t i)
{
    window_folder_film_t *film = &folder->films[i];
    for (unsigned texture : film->textures)
        ImGui_ImplGlfwGL3_DisposeThumbnailTexture(texture);
    ImGui_ImplGlfwGL3_DisposeThumbnailTexture(film->hover_texture);
    *film = window_folder_film_t();
    filmstrip_drop(folder->filmstrip, PICTURE_ID(i, 0, 0), PICTURE_ID(i + 1, 0, 0) - 1);
    window_folder_compare_t *c = &folder->compares[i];
    frame_compare_clear(folder->app->worker, &c->compare);
    c->asked = false;
}

// Textures of the pictures the worker finished; a picture of a frame the
// pointer has left is dropped.
static void window_folder_collect(window_folder_t *folder)
{
    std::vector<filmstrip_picture_t> pictures;
    filmstrip_collect(folder->filmstrip, &pictures);
    for (filmstrip_picture_t &picture : pictures) {
        size_t   sequence = size_t(picture.id >> 40), slot = size_t((picture.id >> 32) & 0xFF);
        uint32_t file = uint32_t(picture.id);
        if (sequence < folder->films.size()) {
            window_folder_film_t *film = &folder->films[sequence];
            ImVec2                size(float(picture.thumbnail.width), float(picture.thumbnail.height));
            if (slot < film->textures.size() && film->files[slot] == file && film->textures[slot] == 0) {
                film->textures[slot] = ImGui_ImplGlfwGL3_UploadThumbnail(&picture.thumbnail);
                film->sizes[slot] = size;
            } else if (slot == FILMSTRIP_FRAMES && film->hover_file == file) {
                ImGui_ImplGlfwGL3_DisposeThumbnailTexture(film->hover_texture);
                film->hover_texture = ImGui_ImplGlfwGL3_UploadThumbnail(&picture.thumbnail);
                film->hover_size = size;
            }
        }
        thumbnail_release(&picture.thumbnail);
    }
}

#define PICTURE_SHOWN 128.0f // pixels on the longer side of a filmstrip picture

// One picture of the filmstrip; a click opens the frame's inspector.
static void window_folder_picture(const window_folder_t *folder, uint32_t file, unsigned texture, ImVec2 size,
                                  void (*open_file)(app_t *app, const char *path))
{
    const seq_run_t *run = &folder->scan->run;
    char             printable[4096];
    ImGui::PushID(int(file));
    ImGui::BeginGroup();
    if (texture != 0 && size.x > 0 && size.y > 0) {
        // Shown PICTURE_SHOWN pixels on the longer side, small pictures too.
        float scale = PICTURE_SHOWN / (size.x > size.y ? size.x : size.y);
        ImGui::Image((ImTextureID)(intptr_t)texture, ImVec2(size.x * scale, size.y * scale));
    } else {
        ImGui::Button("...", ImVec2(PICTURE_SHOWN, PICTURE_SHOWN * 3 / 4));
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Frame %llu: %s", (unsigned long long)run->groups.names[file].number,
                          dpx_path_printable(seq_files_name(&run->files, file), printable, sizeof(printable)));
    if (ImGui::IsItemClicked()) {
        std::string path;
        seq_files_path(&run->files, file, &path);
        open_file(folder->app, path.c_str());
    }
    ImGui::Text("frame %llu", (unsigned long long)run->groups.names[file].number);
    ImGui::EndGroup();
    ImGui::PopID();
}

// The frames the filmstrip of sequence i shows: spread evenly over it.
static void window_folder_film_files(const seq_run_t *run, size_t i, std::vector<uint32_t> *files)
{
    const seq_group_t    &group = run->groups.groups[i];
    std::vector<uint64_t> places;
    filmstrip_spread(group.begin, group.end - 1, FILMSTRIP_FRAMES, &places);
    files->clear();
    for (uint64_t place : places)
        files->push_back(run->groups.order[size_t(place)]);
}

// The filmstrip of sequence i: its pictures side by side, wrapped at the
// window's edge, the frame under the pointer last. The pictures are asked
// for once the strip's first row is on screen.
static void window_folder_film(window_folder_t *folder, size_t i, void (*open_file)(app_t *app, const char *path))
{
    window_folder_film_t *film = &folder->films[i];
    const seq_run_t      *run = &folder->scan->run;
    if (film->files.empty()) {
        window_folder_film_files(run, i, &film->files);
        film->textures.assign(film->files.size(), 0);
        film->sizes.assign(film->files.size(), ImVec2(0, 0));
    }
    if (!film->asked && ImGui::IsRectVisible(ImVec2(ImGui::GetContentRegionAvail().x, PICTURE_SHOWN))) {
        film->asked = true;
        for (size_t slot = 0; slot < film->files.size(); slot++)
            window_folder_ask(folder, i, slot, film->files[slot]);
    }
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (size_t slot = 0; slot <= film->files.size(); slot++) {
        bool     hover = slot == film->files.size();
        uint32_t file = hover ? film->hover_file : film->files[slot];
        if (file == SEQ_NONE)
            break;
        unsigned texture = hover ? film->hover_texture : film->textures[slot];
        ImVec2   size = hover ? film->hover_size : film->sizes[slot];
        if (slot > 0) {
            ImGui::SameLine();
            float width = texture != 0 && size.x < size.y ? PICTURE_SHOWN * size.x / size.y : PICTURE_SHOWN;
            if (ImGui::GetCursorScreenPos().x + width > right)
                ImGui::NewLine();
        }
        window_folder_picture(folder, file, texture, size, open_file);
    }
}

void window_folder_raise(const window_folder_t *folder)
{
    char name[WINDOW_FRAME_NAME_SIZE];
    ImGui::SetWindowFocus(window_frame_name(folder->key.c_str(), name, sizeof(name)));
}

// The progress of a scan that has not ended.
static void window_folder_progress(const folder_scan_t *scan)
{
    int phase = scan->phase.load();
    if (phase == FOLDER_FINDING) {
        ImGui::TextUnformatted("Searching the folder for DPX files ...");
        return;
    }
    if (phase == FOLDER_ANALYSING) {
        ImGui::TextUnformatted("Analysing the sequences ...");
        return;
    }
    size_t done = scan->control.done.load(), total = scan->found.load();
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - scan->start;
    char overlay[128];
    snprintf(overlay, sizeof(overlay), "%zu of %zu frames checked, %.0f frames/s", done, total,
             spent.count() > 0 ? double(done) / spent.count() : 0.0);
    ImGui::ProgressBar(total > 0 ? float(double(done) / double(total)) : 0.0f, ImVec2(-1.0f, 0.0f), overlay);
}

// What the search said, one line each; the message of an empty search is
// said in the window's own words.
static void window_folder_find_errors(const folder_scan_t *scan, std::vector<std::string> *lines)
{
    const std::string &text = scan->find_errors;
    size_t             start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        static const char empty[] = ": no DPX file found";
        if (line.size() >= sizeof(empty) - 1 && line.compare(line.size() - (sizeof(empty) - 1), std::string::npos, empty) == 0)
            continue;
        lines->push_back(line);
    }
    if (scan->run.files.files.empty())
        lines->push_back(NO_DPX_TEXT);
}

// The tooltip of frames a to b, whose worst frame is target.
static void window_folder_tooltip(const folder_scan_t *scan, size_t i, uint64_t a, uint64_t b, uint8_t worst,
                                  uint64_t target)
{
    const seq_run_t    *run = &scan->run;
    const seq_result_t *result = &scan->results[i];
    char                text[1024], printable[4096];
    ImGui::BeginTooltip();
    if (a == b)
        ImGui::Text("Frame %llu", (unsigned long long)a);
    else
        ImGui::Text("Frames %llu-%llu (%llu frames)", (unsigned long long)a, (unsigned long long)b,
                    (unsigned long long)(b - a + 1));
    uint32_t file = seq_state_file_of(run, result, target);
    if (file != SEQ_NONE) {
        if (a != b)
            ImGui::Text("Worst frame: %llu", (unsigned long long)target);
        ImGui::Text("File: %s", dpx_path_printable(seq_files_name(&run->files, file), printable, sizeof(printable)));
        uint32_t timecode = run->frames[file].timecode;
        if (timecode == DPX_UNDEFINED_U32)
            ImGui::TextUnformatted("Time code: undefined");
        else
            ImGui::Text("Time code: %s", seq_text_step_value(SEQ_STEP_TIMECODE, timecode, &result->timecode, text, sizeof(text)));
    }
    ImGui::Text("Status: %s", seq_state_styles[worst].word);
    seq_state_reason_text(run, result, target, worst, text, sizeof(text));
    if (text[0] != '\0')
        ImGui::Text("Reason: %s", text);
    ImGui::EndTooltip();
}

// The frame numbers the axis labels for a view width pixels wide: round
// steps, as many as there is room for.
static void window_folder_axis_numbers(const timeline_view_t *view, uint64_t width, std::vector<uint64_t> *numbers)
{
    uint64_t step = seq_state_axis_step(view->span, std::max<uint64_t>(1, uint64_t(float(width) / AXIS_LABEL_ROOM)));
    uint64_t last = view->first + view->span - 1;
    numbers->clear();
    for (uint64_t n = (view->first + step - 1) / step * step; n <= last && n >= view->first; n += step) {
        numbers->push_back(n);
        if (last - n < step)
            break;
    }
}

// The time code of frame number of sequence i, into text; false when the
// frame has none (missing, unreadable, undefined).
static bool window_folder_timecode(const folder_scan_t *scan, size_t i, uint64_t number, char *text, size_t size)
{
    const seq_run_t    *run = &scan->run;
    const seq_result_t *result = &scan->results[i];
    uint32_t            file = seq_state_file_of(run, result, number);
    if (file == SEQ_NONE || run->frames[file].status != SEQ_FRAME_OK || run->frames[file].timecode == DPX_UNDEFINED_U32)
        return false;
    seq_text_step_value(SEQ_STEP_TIMECODE, run->frames[file].timecode, &result->timecode, text, size);
    return true;
}

// Which states sequence i has, for its legend.
static void window_folder_present(const folder_scan_t *scan, size_t i, bool present[SEQ_STATE_COUNT])
{
    for (int state = 0; state < SEQ_STATE_COUNT; state++)
        present[state] = false;
    for (uint8_t state : scan->sequences[i].timeline.levels[0])
        present[state] = true;
}

// The axis under the strip of sequence i: ticks at round frame numbers of
// the view, and the time codes of its first and last frame at its ends; then
// the legend of the colours the sequence has.
static void window_folder_axis(const folder_scan_t *scan, size_t i, const timeline_view_t *view, uint64_t width,
                               ImVec2 origin)
{
    ImDrawList *draw = ImGui::GetWindowDrawList();
    ImU32       ink = ImGui::GetColorU32(ImGuiCol_Text);
    float       top = origin.y + STRIP_HEIGHT, line = ImGui::GetTextLineHeight();
    char        text[64];
    ImGui::Dummy(ImVec2(float(width), AXIS_HEIGHT));
    std::vector<uint64_t> numbers;
    window_folder_axis_numbers(view, width, &numbers);
    for (uint64_t n : numbers) {
        float x = origin.x + float((double(n - view->first) + 0.5) / double(view->span) * double(width));
        snprintf(text, sizeof(text), "%llu", (unsigned long long)n);
        float w = ImGui::CalcTextSize(text).x;
        float at = std::min(std::max(x - w / 2, origin.x), origin.x + float(width) - w);
        draw->AddLine(ImVec2(x, top), ImVec2(x, top + 4), ink);
        draw->AddText(ImVec2(at, top + 4), ink, text);
    }
    // The time codes of the view's ends.
    uint64_t ends[2] = {view->first, view->first + view->span - 1};
    for (int k = 0; k < 2; k++) {
        if (!window_folder_timecode(scan, i, ends[k], text, sizeof(text)))
            continue;
        float w = ImGui::CalcTextSize(text).x;
        draw->AddText(ImVec2(k == 0 ? origin.x : origin.x + float(width) - w, top + 4 + line), ink, text);
    }
    // The legend: the colours the sequence has.
    bool present[SEQ_STATE_COUNT];
    window_folder_present(scan, i, present);
    bool first = true;
    for (int state = 0; state < SEQ_STATE_COUNT; state++) {
        if (!present[state])
            continue;
        if (!first)
            ImGui::SameLine();
        first = false;
        ImVec2 at = ImGui::GetCursorScreenPos();
        float  side = line * 0.8f;
        ImGui::Dummy(ImVec2(side, line));
        draw->AddRectFilled(ImVec2(at.x, at.y + line * 0.1f), ImVec2(at.x + side, at.y + line * 0.1f + side),
                            window_folder_colour(uint8_t(state)));
        ImGui::SameLine();
        ImGui::Text("%s", seq_state_styles[state].word);
    }
}

// The strip of sequence i: one rectangle per run of columns of one colour.
static void window_folder_strip(window_folder_t *folder, size_t i, void (*open_file)(app_t *app, const char *path))
{
    const folder_scan_t    *scan = folder->scan;
    const seq_state_table_t *table = &scan->sequences[i].timeline;
    window_folder_strip_t  *strip = &folder->strips[i];

    float    avail = ImGui::GetContentRegionAvail().x;
    uint64_t width = uint64_t(std::max(STRIP_WIDTH_MIN, avail));
    ImVec2   origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("strip", ImVec2(float(width), STRIP_HEIGHT));
    bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive(), released = ImGui::IsItemDeactivated();

    ImDrawList *draw = ImGui::GetWindowDrawList();
    uint64_t    columns = timeline_columns(&strip->view, width);
    uint64_t    run_x0 = 0, x0, x1, a, b;
    uint8_t     run_status = 0;
    for (uint64_t c = 0; c < columns; c++) {
        timeline_column_frames(&strip->view, width, c, &a, &b);
        timeline_column_pixels(&strip->view, width, c, &x0, &x1);
        uint8_t status = seq_state_worst(table, a, b);
        if (c > 0 && status != run_status)
            draw->AddRectFilled(ImVec2(origin.x + float(run_x0), origin.y),
                                ImVec2(origin.x + float(x0), origin.y + STRIP_HEIGHT), window_folder_colour(run_status));
        if (c == 0 || status != run_status) {
            run_x0 = x0;
            run_status = status;
        }
    }
    draw->AddRectFilled(ImVec2(origin.x + float(run_x0), origin.y),
                        ImVec2(origin.x + float(width), origin.y + STRIP_HEIGHT), window_folder_colour(run_status));

    ImGuiIO &io = ImGui::GetIO();
    float    mouse = io.MousePos.x - origin.x;
    uint64_t x = mouse <= 0 ? 0 : std::min(width - 1, uint64_t(mouse));
    if (hovered) {
        ImGui::SetItemUsingMouseWheel();
        if (io.MouseWheel != 0.0f)
            timeline_zoom(&strip->view, table, width, x, io.MouseWheel);
    }
    if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        if (!strip->dragging) {
            strip->dragging = true;
            strip->drag_start = strip->view;
        }
        timeline_pan(&strip->view, &strip->drag_start, table, width, ImGui::GetMouseDragDelta(ImGuiMouseButton_Left).x);
    }

    uint64_t column = timeline_column_at(&strip->view, width, x);
    timeline_column_frames(&strip->view, width, column, &a, &b);
    uint8_t  worst = seq_state_worst(table, a, b);
    uint64_t target = seq_state_first_with(table, a, b, worst);
    if (hovered && !strip->dragging) {
        window_folder_tooltip(scan, i, a, b, worst, target);
        uint32_t              file = worst == SEQ_STATE_MISSING ? SEQ_NONE : seq_state_file_of(&scan->run, &scan->results[i], target);
        window_folder_film_t *film = &folder->films[i];
        if (file != SEQ_NONE && file != film->hover_file) {
            film->hover_file = file;
            window_folder_ask(folder, i, FILMSTRIP_FRAMES, file);
        }
    }
    if (released) {
        if (!strip->dragging && worst != SEQ_STATE_MISSING) {
            uint32_t file = seq_state_file_of(&scan->run, &scan->results[i], target);
            if (file != SEQ_NONE) {
                std::string path;
                seq_files_path(&scan->run.files, file, &path);
                open_file(folder->app, path.c_str());
            }
        }
        strip->dragging = false;
    }
    window_folder_axis(scan, i, &strip->view, width, origin);
}

static const char *const EQUAL_TEXT = "The headers are equal except for the fields that count frames";

// Compare: frames A and B, and every header field that differs between them.
static void window_folder_compare(window_folder_t *folder, size_t i)
{
    const folder_scan_t     *scan = folder->scan;
    window_folder_compare_t *c = &folder->compares[i];
    ImGui::TextUnformatted("Compare");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 10.0f);
    ImGui::InputScalar("A", ImGuiDataType_U64, &c->a);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 10.0f);
    ImGui::InputScalar("B", ImGuiDataType_U64, &c->b);

    uint32_t files[2] = {seq_state_file_of(&scan->run, &scan->results[i], c->a),
                         seq_state_file_of(&scan->run, &scan->results[i], c->b)};
    for (int side = 0; side < 2; side++) {
        if (files[side] == SEQ_NONE) {
            ImGui::Text("No file has frame %llu.", (unsigned long long)(side == 0 ? c->a : c->b));
            return;
        }
    }
    // A change of A or B supersedes the read under way; the drawing thread
    // never waits for one.
    if (!c->asked || c->shown_a != c->a || c->shown_b != c->b) {
        std::string paths[2];
        for (int side = 0; side < 2; side++)
            seq_files_path(&scan->run.files, files[side], &paths[side]);
        c->asked = frame_compare_request(folder->app->worker, &c->compare, paths[0], paths[1]);
        c->shown_a = c->a;
        c->shown_b = c->b;
    }
    frame_compare_step(folder->app->worker, &c->compare);
    const frame_compare_t *compare = &c->compare;
    if (!compare->ready) {
        ImGui::TextUnformatted("Reading the headers ...");
        return;
    }
    for (int side = 0; side < 2; side++) {
        if (!compare->side[side].valid) {
            ImGui::Text("No DPX header could be read from frame %llu.", (unsigned long long)(side == 0 ? c->a : c->b));
            return;
        }
    }
    if (compare->rows.empty()) {
        ImGui::TextUnformatted("The headers are equal.");
        return;
    }
    if (compare->only_counting) {
        ImGui::TextUnformatted(EQUAL_TEXT);
        return;
    }
    if (ImGui::BeginTable("compare", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingStretchProp)) {
        char heading[2][48];
        snprintf(heading[0], sizeof(heading[0]), "A: frame %llu", (unsigned long long)c->a);
        snprintf(heading[1], sizeof(heading[1]), "B: frame %llu", (unsigned long long)c->b);
        ImGui::TableSetupColumn("Field");
        ImGui::TableSetupColumn(heading[0]);
        ImGui::TableSetupColumn(heading[1]);
        ImGui::TableHeadersRow();
        for (const frame_compare_row_t &row : compare->rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.label.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.a.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.b.c_str());
        }
        ImGui::EndTable();
    }
}

// One sequence: the header with its pattern and verdict, and inside it the
// report lines and the strip.
static void window_folder_sequence(window_folder_t *folder, size_t i, void (*open_file)(app_t *app, const char *path))
{
    const folder_scan_t     *scan = folder->scan;
    const folder_sequence_t *sequence = &scan->sequences[i];
    const seq_result_t      *result = &scan->results[i];

    ImGui::PushID(int(i));
    // The header's own label is empty: a pattern is full of '#', which a
    // label would read as markup. Pattern and verdict are drawn over it.
    ImGui::SetNextItemOpen(folder->opened[i] != 0, ImGuiCond_Always);
    bool open = ImGui::CollapsingHeader("###sequence", ImGuiTreeNodeFlags_AllowItemOverlap);
    folder->opened[i] = open;
    ImGui::SameLine(ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.x * 3.0f);
    ImGui::TextUnformatted(sequence->pattern.c_str());
    ImGui::SameLine();
    ImGui::TextColored(result->problems == 0 ? VERDICT_OK : VERDICT_PROBLEMS, "%s", sequence->verdict.c_str());
    if (open) {
        filmstrip_cache_use(&folder->kept, i);
        for (const std::string &line : sequence->lines)
            ImGui::TextUnformatted(line.c_str());
        if (ImGui::Button("Fit"))
            folder->strips[i].view = timeline_fit(&sequence->timeline);
        ImGui::SameLine();
        // One form at a time; one under way keeps its place.
        if (ImGui::Button("Edit sequence...") && !(folder->edit && work_sequence_edit_busy(folder->edit))) {
            work_sequence_edit_free(folder->app->worker, folder->edit);
            folder->edit = work_sequence_edit_new(&scan->run, i, sequence->pattern);
        }
        window_folder_strip(folder, i, open_file);
        window_folder_film(folder, i, open_file);
        window_folder_compare(folder, i);
    }
    ImGui::PopID();
}

// The height of sequence i before it is first drawn: its header and, when
// open, its lines, the strip, one row of pictures and Compare's two lines.
static float window_folder_estimate(const window_folder_t *folder, size_t i)
{
    float height = ImGui::GetFrameHeightWithSpacing();
    if (folder->opened[i])
        height += float(folder->scan->sequences[i].lines.size() + 1) * ImGui::GetTextLineHeightWithSpacing() +
                  2.0f * ImGui::GetFrameHeightWithSpacing() + STRIP_HEIGHT + PICTURE_SHOWN * 3 / 4 +
                  2.0f * ImGui::GetStyle().ItemSpacing.y;
    return height;
}

// The sequences on screen, each placed below the heights of those before
// it. Only they are drawn: each sequence drawn adds to the window's
// vertices, whose number the GUI library's 16-bit indices bound, and only
// they ask for pictures and headers. Those drawn lately keep theirs; the
// others give them up.
static void window_folder_sequences(window_folder_t *folder, void (*open_file)(app_t *app, const char *path))
{
    const ImRect clip = ImGui::GetCurrentWindowRead()->ClipRect;
    const float  top = ImGui::GetCursorPosY(), screen_top = ImGui::GetCursorScreenPos().y;
    double       y = 0.0; // where sequence i starts, below top
    for (size_t i = 0; i < folder->scan->sequences.size(); i++) {
        float height = folder->heights[i] > 0 ? folder->heights[i] : window_folder_estimate(folder, i);
        // A row of the summary was clicked: its sequence's top to the top
        // of the window, drawn or not.
        if (folder->scroll_to == int64_t(i)) {
            ImGui::SetScrollFromPosY(screen_top + float(y) - ImGui::GetWindowPos().y, 0.0f);
            folder->scroll_to = -1;
        }
        if (screen_top + float(y) < clip.Max.y && screen_top + float(y + height) > clip.Min.y) {
            ImGui::SetCursorPosY(top + float(y));
            window_folder_sequence(folder, i, open_file);
            height = folder->heights[i] = ImGui::GetCursorPosY() - (top + float(y));
        }
        y += height;
    }
    ImGui::SetCursorPosY(top + float(y));
    std::vector<size_t> released;
    filmstrip_cache_end_frame(&folder->kept, FILMSTRIP_KEPT, &released);
    for (size_t i : released)
        window_folder_release(folder, i);
}

// Appends the window's report text to the file at path: what the search
// said, then each sequence as the window shows it, its pattern, and when its
// section is open the report lines, the axis (as a window of the default
// width draws it for the whole sequence), the legend and the filmstrip's
// captions; then its verdict, with an empty line after it as dpxquoseq
// writes its blocks.
static void window_folder_log(const window_folder_t *folder, const char *path)
{
    const folder_scan_t *scan = folder->scan;
    FILE                *out = fopen(path, "a");
    if (out == nullptr)
        return;
    std::vector<std::string> messages;
    window_folder_find_errors(scan, &messages);
    for (const std::string &line : messages)
        fprintf(out, "%s\n", line.c_str());
    char                  text[64];
    std::vector<uint64_t> numbers;
    std::vector<uint32_t> files;
    for (size_t i = 0; i < scan->sequences.size(); i++) {
        const folder_sequence_t *sequence = &scan->sequences[i];
        fprintf(out, "%s\n", sequence->pattern.c_str());
        if (folder->opened[i]) {
            for (const std::string &line : sequence->lines)
                fprintf(out, "%s\n", line.c_str());
            timeline_view_t view = timeline_fit(&sequence->timeline);
            window_folder_axis_numbers(&view, uint64_t(WINDOW_WIDTH), &numbers);
            fprintf(out, "axis:");
            for (uint64_t n : numbers)
                fprintf(out, " %llu", (unsigned long long)n);
            if (window_folder_timecode(scan, i, view.first, text, sizeof(text)))
                fprintf(out, " from %s", text);
            if (window_folder_timecode(scan, i, view.first + view.span - 1, text, sizeof(text)))
                fprintf(out, " to %s", text);
            bool present[SEQ_STATE_COUNT];
            window_folder_present(scan, i, present);
            const char *separator = "\n";
            for (int state = 0; state < SEQ_STATE_COUNT; state++)
                if (present[state]) {
                    fprintf(out, "%s%s", separator, seq_state_styles[state].word);
                    separator = " ";
                }
            fprintf(out, "\n");
            window_folder_film_files(&scan->run, i, &files);
            for (uint32_t file : files)
                fprintf(out, "frame %llu\n", (unsigned long long)scan->run.groups.names[file].number);
        }
        fprintf(out, "%s\n\n", sequence->verdict.c_str());
    }
    fclose(out);
}

// The summary: one row per sequence (verdict colour, pattern, frames,
// problems); a click on a row scrolls to that sequence.
static void window_folder_summary(window_folder_t *folder)
{
    const folder_scan_t *scan = folder->scan;
    if (scan->sequences.empty())
        return;
    ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp |
                            ImGuiTableFlags_ScrollY;
    float height = (std::min(float(scan->sequences.size()), 6.0f) + 1.0f) * ImGui::GetTextLineHeightWithSpacing() +
                   ImGui::GetStyle().CellPadding.y * 4.0f;
    if (!ImGui::BeginTable("summary", 4, flags, ImVec2(0.0f, height)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ImGui::GetFontSize());
    ImGui::TableSetupColumn("Sequence");
    ImGui::TableSetupColumn("Frames");
    ImGui::TableSetupColumn("Verdict");
    ImGui::TableHeadersRow();
    for (size_t i = 0; i < scan->sequences.size(); i++) {
        const seq_result_t *r = &scan->results[i];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImVec2 at = ImGui::GetCursorScreenPos();
        float  side = ImGui::GetTextLineHeight() * 0.8f;
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + side, at.y + side),
                                                  ImGui::GetColorU32(r->problems == 0 ? VERDICT_OK : VERDICT_PROBLEMS));
        ImGui::TableNextColumn();
        // A pattern is full of '#', which a label would read as markup: the
        // row's selectable has no label and the pattern is drawn over it.
        ImGui::PushID(int(i));
        if (ImGui::Selectable("##row", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap))
            folder->scroll_to = int64_t(i);
        ImGui::PopID();
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::TextUnformatted(scan->sequences[i].pattern.c_str());
        ImGui::TableNextColumn();
        ImGui::Text("%llu-%llu (%llu)", (unsigned long long)r->first, (unsigned long long)r->last,
                    (unsigned long long)r->count);
        ImGui::TableNextColumn();
        // "Verdict: OK" without its "Verdict: ".
        const std::string &verdict = scan->sequences[i].verdict;
        ImGui::TextUnformatted(verdict.c_str() + (verdict.compare(0, 9, "Verdict: ") == 0 ? 9 : 0));
    }
    ImGui::EndTable();
}

// Save HTML report and Save CSV: a path each, beside the folder by default,
// written on the worker with one click.
static void window_folder_save(window_folder_t *folder)
{
    folder_scan_t *scan = folder->scan;
    if (folder->html_path[0] == '\0')
        snprintf(folder->html_path, sizeof(folder->html_path), "%s", folder_scan_save_path(scan, "-report.html").c_str());
    if (folder->csv_path[0] == '\0')
        snprintf(folder->csv_path, sizeof(folder->csv_path), "%s", folder_scan_save_path(scan, "-frames.csv").c_str());
    bool saving = scan->saving.load();
    const struct {
        const char *button;
        char       *path;
        size_t      size;
        bool        html;
    } rows[] = {{"Save HTML report", folder->html_path, sizeof(folder->html_path), true},
                {"Save CSV", folder->csv_path, sizeof(folder->csv_path), false}};
    for (const auto &row : rows) {
        ImGui::PushID(row.button);
        if (ImGui::Button(row.button) && !saving)
            folder_scan_save(scan, row.html, row.path, folder_scan_engine, stdout, stderr, folder->app->reaper);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputText("##path", row.path, row.size);
        ImGui::PopID();
    }
    if (saving)
        ImGui::TextUnformatted("Saving ...");
}

// Checksums: an algorithm, an optional manifest and Run, which reads every
// frame whole on the folder's worker and analyses again.
static void window_folder_checksums(window_folder_t *folder)
{
    folder_scan_t *scan = folder->scan;
    ImGui::TextUnformatted("Checksums");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 7.0f);
    if (ImGui::BeginCombo("##algorithm", seq_algorithms[folder->algorithm].name)) {
        for (int a = SEQ_SUM_MD5; a <= SEQ_SUM_XXH128; a++)
            if (ImGui::Selectable(seq_algorithms[a].name, a == folder->algorithm))
                folder->algorithm = a;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Run") && !scan->saving.load())
        folder_scan_checksums(scan, seq_algorithm_t(folder->algorithm), folder->manifest_path, folder->app->reaper);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##manifest", "manifest (optional)", folder->manifest_path, sizeof(folder->manifest_path));
    // Run may have started the worker just now, which owns the error until
    // it is done.
    if (folder_scan_done(scan) && !scan->checksum_error.empty())
        ImGui::TextColored(VERDICT_PROBLEMS, "%s", scan->checksum_error.c_str());
}

// Every sequence gives up its pictures and compared headers before other
// results are shown; the sections open now stay open when those hold as
// many sequences.
static void window_folder_forget(window_folder_t *folder)
{
    for (size_t i = 0; i < folder->films.size(); i++)
        window_folder_release(folder, i);
    folder->kept = filmstrip_cache_t();
    folder->reopened = folder->opened;
    folder->strips.clear();
    folder->films.clear();
    folder->compares.clear();
    folder->opened.clear();
    folder->heights.clear();
    folder->logged = false;
}

// The folder's files changed: it is checked again from the start, as when
// it was opened.
static void window_folder_recheck(window_folder_t *folder)
{
    window_folder_forget(folder);
    const std::string    path = folder->scan->path;
    const dpx_profile_t *profile = folder->scan->profile;
    folder_scan_abandon(folder->app->reaper, folder->scan);
    folder_scan_abandon(folder->app->reaper, folder->next);
    folder->next = nullptr;
    folder_scan_setup_t setup;
    setup.db = folder->app->db;
    folder->scan = folder_scan_start_with(path.c_str(), folder->app->wake, profile, setup);
}

// Shows the results of scan instead of those shown.
static void window_folder_show(window_folder_t *folder, folder_scan_t *scan)
{
    window_folder_forget(folder);
    folder_scan_t *old = folder->scan;
    folder->scan = scan;
    folder_scan_abandon(folder->app->reaper, old);
}

// Results that replace those shown: the stored ones while the check runs,
// then the check's; the newest check of a watch. Those shown go only when
// their worker is idle (no Strict analysis, Checksums run or save under way).
static void window_folder_adopt(window_folder_t *folder)
{
    if (folder_scan_t *stored = folder_scan_take_stored(folder->scan)) {
        folder->next = folder->scan;
        folder->scan = stored;
        window_folder_forget(folder);
        return;
    }
    if (folder->watch != nullptr) {
        if (folder_scan_t *checked = folder_watch_take(folder->watch)) {
            folder_scan_abandon(folder->app->reaper, folder->next);
            folder->next = checked;
        }
    }
    if (folder->next != nullptr && folder_scan_done(folder->next) && folder_scan_done(folder->scan) &&
        !folder->scan->saving.load()) {
        folder_scan_t *next = folder->next;
        folder->next = nullptr;
        window_folder_show(folder, next);
    }
}

// Watch: on, the folder is watched and checked again as frames settle;
// off, the watch ends (within a tenth of a second).
static void window_folder_watch(window_folder_t *folder)
{
    ImGui::Checkbox("Watch", &folder->watching);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Keep watching the folder while frames arrive, as dpxquoseq --watch does; "
                          "frames still being written show as still changing");
    if (folder->watching && folder->watch == nullptr) {
        folder->watch = folder_watch_start(folder->scan->path.c_str(), folder->app->wake, folder->scan->profile,
                                           folder->app->db, WINDOW_FOLDER_SETTLE, stdout, stderr);
        folder->watching = folder->watch != nullptr; // no thread for it: the switch goes off, its line says why
    }
    if (!folder->watching && folder->watch != nullptr) {
        folder_watch_abandon(folder->app->reaper, folder->watch);
        folder->watch = nullptr;
    }
}

// What the results shown are while another check runs.
static void window_folder_next(const window_folder_t *folder)
{
    const folder_scan_t *scan = folder->scan;
    if (scan->stored_at != 0) {
        char date[64];
        ImGui::TextColored(VERDICT_PROBLEMS, "Results of the stored check of %s; checking the folder again:",
                           seq_store_time_text(scan->stored_at, false, date, sizeof(date)));
    }
    if (folder->next != nullptr && !folder_scan_done(folder->next))
        window_folder_progress(folder->next);
}

bool window_folder_checking(const window_folder_t *folder)
{
    return !folder_scan_done(folder->scan) || (folder->next != nullptr && !folder_scan_done(folder->next));
}

bool window_folder_editing(const window_folder_t *folder)
{
    return folder->edit && work_sequence_edit_busy(folder->edit);
}

// The counts of the job under way as a bar: the frames validated, then
// those written.
static void window_folder_edit_progress(const work_sequence_edit_t *edit)
{
    const seq_edit_progress_t p = work_sequence_edit_progress(edit);
    char                      overlay[128];
    float                     fraction;
    if (edit->editing && p.validated == p.total && p.total > 0) {
        snprintf(overlay, sizeof(overlay), "%llu of %llu frames written", (unsigned long long)p.written,
                 (unsigned long long)p.changing);
        fraction = p.changing > 0 ? float(double(p.written) / double(p.changing)) : 1.0f;
    } else {
        snprintf(overlay, sizeof(overlay), "%llu of %llu frames validated", (unsigned long long)p.validated,
                 (unsigned long long)p.total);
        fraction = p.total > 0 ? float(double(p.validated) / double(p.total)) : 0.0f;
    }
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay);
}

// The FIELD=VALUE rows: a field of the catalogue's editable ones, its value,
// and Remove; "Add field" appends a row.
static void window_folder_edit_sets(work_sequence_edit_form_t *form)
{
    const std::vector<std::string> &fields = work_sequence_edit_fields();
    for (size_t r = 0; r < form->sets.size(); r++) {
        work_sequence_edit_set_t *set = &form->sets[r];
        ImGui::PushID(int(r));
        ImGui::SetNextItemWidth(ImGui::GetFontSize() * 18.0f);
        if (ImGui::BeginCombo("##field", fields[size_t(set->field)].c_str())) {
            for (size_t f = 0; f < fields.size(); f++)
                if (ImGui::Selectable(fields[f].c_str(), int(f) == set->field))
                    set->field = int(f);
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-ImGui::GetFontSize() * 6.0f);
        ImGui::InputTextWithHint("##value", "value", set->value, sizeof(set->value));
        ImGui::SameLine();
        bool removed = ImGui::Button("Remove");
        ImGui::PopID();
        if (removed) {
            form->sets.erase(form->sets.begin() + ptrdiff_t(r));
            break;
        }
    }
    if (ImGui::Button("Add field") && !fields.empty())
        form->sets.push_back(work_sequence_edit_set_t());
}

// The "Edit sequence" form: the sequence-aware edits, the fields to set,
// Preview and Edit, the progress of the job under way, and what the last
// one printed, its faults in red.
static void window_folder_edit(window_folder_t *folder)
{
    work_sequence_edit_t *edit = folder->edit;
    char                  title[WINDOW_FRAME_NAME_SIZE + 32];
    snprintf(title, sizeof(title), "Edit sequence###edit %s", folder->key.c_str());
    ImGui::SetNextWindowSize(ImVec2(720, 420), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(260, 180), ImGuiCond_FirstUseEver);
    const bool busy = work_sequence_edit_busy(edit);
    bool       open = true;
    // A job under way keeps the form open: its result is shown there.
    ImGui::Begin(title, busy ? nullptr : &open, 0);
    ImGui::TextUnformatted(edit->pattern.c_str());
    work_sequence_edit_form_t *form = &edit->form;
    ImGui::BeginDisabled(busy);
    ImGui::Checkbox("Time code from", &form->timecode);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 8.0f);
    ImGui::InputTextWithHint("##timecode", "HH:MM:SS:FF", form->timecode_from, sizeof(form->timecode_from));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 12.0f);
    ImGui::InputTextWithHint("##rate", "rate: the header's", form->rate, sizeof(form->rate));
    ImGui::Checkbox("Frame position from the frame number", &form->frame_position);
    ImGui::Checkbox("Sequence length from the first and last frame numbers", &form->sequence_length);
    ImGui::Checkbox("Image file name from the file's name", &form->image_filename);
    window_folder_edit_sets(form);
    ImGui::EndDisabled();

    ImGui::Separator();
    ImGui::BeginDisabled(busy);
    if (ImGui::Button("Preview"))
        work_sequence_edit_submit(folder->app->worker, edit, true);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!work_sequence_edit_ready(edit));
    if (ImGui::Button("Edit"))
        work_sequence_edit_submit(folder->app->worker, edit, false);
    ImGui::EndDisabled();
    if (busy) {
        ImGui::SameLine();
        if (ImGui::Button("Stop"))
            work_sequence_edit_stop(edit);
        window_folder_edit_progress(edit);
    } else if (!edit->can_edit && edit->lines.empty() && edit->errors.empty()) {
        ImGui::SameLine();
        ImGui::TextUnformatted("Preview shows what would change; Edit writes it.");
    }
    for (const std::string &line : edit->lines)
        ImGui::TextUnformatted(line.c_str());
    for (const std::string &line : edit->errors)
        ImGui::TextColored(VERDICT_PROBLEMS, "%s", line.c_str());
    // The edit's own lines name its journal; after a later preview this does.
    if (!edit->journal.empty() && !edit->editing) {
        char printable[4096];
        ImGui::TextWrapped("Journal of the last edit: %s",
                           dpx_path_printable(edit->journal.c_str(), printable, sizeof(printable)));
    }
    ImGui::End();
    if (!open) {
        work_sequence_edit_free(folder->app->worker, edit);
        folder->edit = nullptr;
    }
}

// The folder window itself.
static void window_folder_main(window_folder_t *folder, void (*open_file)(app_t *app, const char *path))
{
    folder_scan_t *scan = folder->scan;
    char           name[WINDOW_FRAME_NAME_SIZE];
    float          step = 30.0f * float((folder->index - 1) % 8);
    // Wide enough for the report lines, within the main window.
    float room = ImGui::GetIO().DisplaySize.x - 90.0f - step - WINDOW_MARGIN;
    ImGui::SetNextWindowSize(ImVec2(std::max(std::min(WINDOW_WIDTH, room), 400.0f), 600), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(90 + step, 40 + step), ImGuiCond_FirstUseEver);
    ImGui::Begin(window_frame_name(folder->key.c_str(), name, sizeof(name)), &folder->open, 0);

    if (!folder_scan_done(scan)) {
        window_folder_progress(scan);
        ImGui::End();
        return;
    }
    window_folder_next(folder);
    if (folder->strips.size() != scan->sequences.size()) {
        folder->strips.assign(scan->sequences.size(), window_folder_strip_t());
        folder->films.assign(scan->sequences.size(), window_folder_film_t());
        folder->compares.assign(scan->sequences.size(), window_folder_compare_t());
        folder->opened.assign(scan->sequences.size(), 0);
        folder->heights.assign(scan->sequences.size(), 0.0f);
        for (size_t i = 0; i < scan->sequences.size(); i++) {
            const seq_result_t *r = &scan->results[i];
            folder->opened[i] = folder->reopened.size() == scan->sequences.size() ? folder->reopened[i]
                                                                                    : r->problems > 0;
            window_folder_compare_t *c = &folder->compares[i];
            // B: the first frame of the first change, else the last frame.
            c->a = r->first;
            c->b = r->last;
            for (const seq_change_t &change : r->changes)
                c->b = std::min(c->b, change.frames.front().first);
        }
        for (size_t i = 0; i < scan->sequences.size(); i++)
            folder->strips[i].view = timeline_fit(&scan->sequences[i].timeline);
    }
    // Pictures the worker finished since the last frame show in this one.
    window_folder_collect(folder);
    const char *log = getenv(LOG_VARIABLE);
    if (!folder->logged && log != nullptr && log[0] != '\0') {
        folder->logged = true;
        window_folder_log(folder, log);
    }

    // Also a switch made while the last analysis ran takes effect now.
    ImGui::Checkbox("Strict", &folder->strict);
    folder_scan_set_strict(scan, folder->strict, folder->app->reaper);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Count failed quality rules and constant time codes as problems, as --strict does");
    ImGui::SameLine();
    window_folder_watch(folder);
    if (scan->stored_at == 0) {
        ImGui::SameLine();
        if (ImGui::Button("Copy report"))
            ImGui::SetClipboardText(folder_scan_report(scan, false).c_str());
        ImGui::SameLine();
        if (ImGui::Button("Copy JSON"))
            ImGui::SetClipboardText(folder_scan_report(scan, true).c_str());
    }

    // The Strict switch may have started a new analysis just now. Stored
    // results are not reported or summed as a check of the frames.
    if (folder_scan_done(scan) && scan->stored_at == 0) {
        window_folder_save(folder);
        window_folder_checksums(folder);
    }
    // And so may Run: the results are then the worker's until it is done.
    if (folder_scan_done(scan)) {
        window_folder_summary(folder);
        std::vector<std::string> messages;
        window_folder_find_errors(scan, &messages);
        for (const std::string &line : messages)
            ImGui::TextUnformatted(line.c_str());
        window_folder_sequences(folder, open_file);
    } else {
        window_folder_progress(scan);
    }
    ImGui::End();
}

// Appends what the form shows of the job just taken, its lines and then its
// faults, to the file at path.
static void window_folder_edit_log(const work_sequence_edit_t *edit, const char *path)
{
    FILE *out = fopen(path, "a");
    if (out == nullptr)
        return;
    for (const std::string &line : edit->lines)
        fprintf(out, "%s\n", line.c_str());
    for (const std::string &line : edit->errors)
        fprintf(out, "%s\n", line.c_str());
    fclose(out);
}

void window_folder(window_folder_t *folder, void (*open_file)(app_t *app, const char *path))
{
    // An edit that wrote changed the frames the window shows.
    const bool editing = window_folder_editing(folder);
    if (folder->edit && work_sequence_edit_step(folder->app->worker, folder->edit, stdout))
        window_folder_recheck(folder);
    const char *log = getenv(LOG_VARIABLE);
    if (editing && !window_folder_editing(folder) && log != nullptr && log[0] != '\0')
        window_folder_edit_log(folder->edit, log);
    window_folder_adopt(folder);
    window_folder_main(folder, open_file);
    if (folder->edit)
        window_folder_edit(folder);
}
