// The inspector and About windows, drawn into a Dear ImGui context without a
// window system. What a window shows is read back through the GUI library's
// text capture (one line per row: label, a blank, value); its thumbnail
// through the draw commands that carry the thumbnail's texture.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "dpx_check.h"
#include "dpx_fixture.h"
#include "dpx_io.h"
#include "dpx_print.h"
#include "temp_dir_test.h"
#include "window_dpx_file.h"
#include "window_frame.h"
#include "window_main.h"
#include "window_profile.h"
#include "window_quality.h"
#include "work_jobs.h"
#include "worker.h"
#include "workset.h"

namespace {

// The texture name of a thumbnail that the worker has made.
const unsigned int THUMBNAIL = 7;

const ImTextureID FONT = (ImTextureID)(intptr_t)1;

// A work as the work set makes it, over the bytes of a fixture.
void work_make(work_t *work, fixture_t *f, int index, const char *path)
{
    memset(work, 0, sizeof(*work));
    work->index = index;
    work->open = true;
    snprintf(work->path, sizeof(work->path), "%s", path);
    work->buffer = f->bytes.data();
    work->length = f->bytes.size();
    work->file_size = f->bytes.size();
    work->opened = true;
    work->regular = true;
    work->header_valid = dpx_io_header_read(work->buffer, work->length, &work->header, &work->read_info) == 0;
    work->thumbnail_texture = work->header_valid ? THUMBNAIL : 0;
}

// The name Dear ImGui knows the window of work by.
std::string name_of(const work_t *work)
{
    char name[WINDOW_FRAME_NAME_SIZE];
    return window_frame_name(work->path, name, sizeof(name));
}

ImGuiWindow *window_of(const work_t *work)
{
    return ImGui::FindWindowByName(name_of(work).c_str());
}

std::vector<std::string> split_lines(const char *text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char *p = text; *p; p++) {
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

bool has_line(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &l : lines)
        if (l == line)
            return true;
    return false;
}

bool has_text(const std::vector<std::string> &lines, const std::string &text)
{
    for (const std::string &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = NULL;
        io.DisplaySize = ImVec2(2000, 9000);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->Build();
        io.Fonts->TexID = FONT;
        io.SetClipboardTextFn = capture;
    }

    void TearDown() override { ImGui::DestroyContext(); }

    app_t app; // the profile the windows judge against, none unless a test sets it

    // One frame that draws the windows of works and returns the text shown.
    // The capture ends with each window, which hands it to the clipboard.
    std::vector<std::string> frame(std::vector<work_t *> works, bool about = false)
    {
        captured.clear();
        ImGui::NewFrame();
        if (about) {
            ImGui::LogToClipboard(0); // 0: headers are not opened for the capture
            window_main();
        }
        for (work_t *work : works) {
            ImGui::LogToClipboard(0);
            window_dpx_file(&app, work);
        }
        ImGui::Render();
        return split_lines(captured.c_str());
    }

    static void capture(void *user, const char *text)
    {
        (void)user;
        captured += text;
    }
    static std::string captured;

    std::vector<std::string> frame(work_t *work) { return frame(std::vector<work_t *>{work}); }

    // The window of work, tall enough that no row is clipped, with the
    // element blocks open; returns the text of the next frame.
    std::vector<std::string> show_all(work_t *work)
    {
        frame(work);
        ImGui::SetWindowSize(name_of(work).c_str(), ImVec2(520, 8800));
        ImGuiWindow *window = window_of(work);
        for (int n = 1; n <= 8; n++)
            for (const char *use : {"in use", "not in use"})
                set_open(window, "Data structure for image element " + std::to_string(n) + " (" + use + ")", true);
        return frame(work);
    }

    // What a click on a collapsing header of window does.
    static void set_open(ImGuiWindow *window, const std::string &label, bool open)
    {
        window->StateStorage.SetInt(ImHashStr(label.c_str(), 0, window->ID), open);
    }

    // The size of the quads drawn with texture in the last rendered frame;
    // (0, 0) when there is none.
    static ImVec2 drawn_size(ImTextureID texture)
    {
        ImDrawData *data = ImGui::GetDrawData();
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        for (int l = 0; l < data->CmdListsCount; l++) {
            const ImDrawList *list = data->CmdLists[l];
            for (const ImDrawCmd &cmd : list->CmdBuffer) {
                if (cmd.TextureId != texture)
                    continue;
                for (unsigned int i = 0; i < cmd.ElemCount; i++) {
                    ImVec2 p = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]].pos;
                    lo = ImVec2(ImMin(lo.x, p.x), ImMin(lo.y, p.y));
                    hi = ImVec2(ImMax(hi.x, p.x), ImMax(hi.y, p.y));
                }
            }
        }
        return hi.x < lo.x ? ImVec2(0, 0) : ImVec2(hi.x - lo.x, hi.y - lo.y);
    }
};

// A header with a value of every display kind that the typical one lacks.
fixture_t fixture_rich(bool little_endian)
{
    fixture_t f = fixture_typical(little_endian);
    fixture_put_text(&f, 36, std::string(100, 'n'), 100);   // image filename without NUL
    fixture_put_u16(&f, 1626, 7);                           // border validity YB
    fixture_put_r32(&f, 1416, 1.5f);                        // x center
    fixture_put_text(&f, 1664, "AB", 2);                    // film mfg. ID code, no NUL
    fixture_put_u8(&f, 1928, 1);                            // interlace
    fixture_put_u8(&f, 1930, 150);                          // video signal standard
    fixture_put_u32(&f, 1924, 0x0A0B0C0D);                  // user bits
    fixture_put_text(&f, 780 + 40, "main picture", 32);
    return f;
}

TEST_F(WindowTest, RowsShowEveryDisplayKind)
{
    for (bool little_endian : {false, true}) {
        SCOPED_TRACE(little_endian ? "little-endian" : "big-endian");
        fixture_t f = fixture_rich(little_endian);
        work_t work;
        work_make(&work, &f, 1, little_endian ? "/scans/le.dpx" : "/scans/be.dpx");
        ASSERT_TRUE(work.header_valid);
        std::vector<std::string> lines = show_all(&work);
        char text[256];

        const std::string expected[] = {
            little_endian ? "Magic number (SDPX ASCII) 0x58504453" : "Magic number (SDPX ASCII) 0x53445058",
            "Offset to image data in bytes 2048",
            "Version number of header format V2.0",
            "Ditto key 0x00000001",
            "Encryption key (Undefined)",
            "Image filename " + std::string(100, 'n'),
            "Creator fixture",
            "Image orientation 0 '" + std::string(dpx_print_get_image_orientation_code_text(0, text)) + "'",
            "Number of image elements 1",
            "Pixels per line 4",
            "Reference high data code value 1023",
            "Reference high quantity represented 2.047000",
            "Descriptor 50 '" + std::string(dpx_print_get_descriptor_text(50, text)) + "'",
            "Bit depth 10",
            "Packing 1 '" + std::string(dpx_print_get_packing_text(1, text)) + "'",
            "Description of image element main picture",
            "X center 1.500000",
            "Border validity (YB) 7",
            "Film mfg. ID code AB",
            "Interlace 1",
            "Video signal standard 150 '" + std::string(dpx_print_get_video_signal_standard_text(150, text)) + "'",
            "SMPTE time code 0x01020304 '" + std::string(dpx_print_get_smpte_time_code_text(0x01020304, text)) + "'",
            "SMPTE user bits 0x0A0B0C0D '" + std::string(dpx_print_get_smpte_user_bits_text(0x0A0B0C0D, text)) + "'",
            "Temporal sampling rate or frame rate (Hz) 24.000000",
            // The summary
            "Image size 4 x 2",
            "Image element 10 bits '" + std::string(dpx_print_get_descriptor_text(50, text)) + "'",
            "Image packing " + std::string(dpx_print_get_packing_text(1, text)),
            "SMPTE time code " + std::string(dpx_print_get_smpte_time_code_text(0x01020304, text)),
            "Frame rate (Hz) 24.000000",
        };
        for (const std::string &line : expected)
            EXPECT_TRUE(has_line(lines, line)) << line;
    }
}

TEST_F(WindowTest, AllBitsSetShowUndefined)
{
    fixture_t f = fixture_empty(2048, false);
    memset(&f.bytes[4], 0xFF, 2044);
    work_t work;
    work_make(&work, &f, 1, "/scans/ones.dpx");
    ASSERT_TRUE(work.header_valid);
    std::vector<std::string> lines = show_all(&work);

    // One row of each numeric display kind, and the summary's own forms.
    for (const char *line : {
             "Offset to image data in bytes (Undefined)", "Ditto key (Undefined)", "Number of image elements (Undefined)",
             "Interlace (Undefined)", "X center (Undefined)", "Image orientation (Undefined)",
             "Descriptor (Undefined)", "SMPTE time code (Undefined)", "Border validity (YB) (Undefined)",
             "Reference low quantity represented (Undefined)", "Frame rate (Hz) (Undefined)", "Image size (Undefined) x (Undefined)",
             "Image element 255 bits ''"})
        EXPECT_TRUE(has_line(lines, line)) << line;
    // No number row shows the all-ones value as a number.
    for (const std::string &line : lines)
        for (const char *number : {" 4294967295", " 65535", " 255", " 0xFFFFFFFF", " -nan", " nan"})
            EXPECT_FALSE(line.size() >= strlen(number) && line.compare(line.size() - strlen(number), std::string::npos, number) == 0) << line;
    // All eight elements count as in use.
    EXPECT_TRUE(has_text(lines, "Data structure for image element 8 (in use)"));
}

TEST_F(WindowTest, ElementBlocksFollowTheElementCount)
{
    const struct {
        uint16_t count;
        int      in_use; // elements 1 to in_use are in use
    } cases[] = {{1, 1}, {0, 0}, {3, 3}, {8, 8}, {9, 8}, {0xFFFF, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        fixture_t f = fixture_typical(false);
        fixture_put_u16(&f, 770, c.count);
        work_t work;
        work_make(&work, &f, 1, "/scans/elements.dpx");
        std::vector<std::string> lines = frame(&work);
        for (int n = 1; n <= 8; n++) {
            std::string heading = "Data structure for image element " + std::to_string(n);
            EXPECT_TRUE(has_text(lines, heading + (n <= c.in_use ? " (in use)" : " (not in use)"))) << n;
        }
    }
}

TEST_F(WindowTest, FirstPlacementCascadesInsideTheMainWindow)
{
    // In a 1280 x 720 main window 14 windows fit in a row (the 14th at x 720
    // ends at 1240) and 17 rows (the 17th at y 500 keeps 200 pixels).
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    const struct {
        int   index;
        float x, y, height;
    } cases[] = {{1, 70, 20, 680},  {2, 120, 20, 680},  {14, 720, 20, 680},
                 {15, 70, 50, 650}, {29, 70, 80, 620},  {14 * 16 + 1, 70, 500, 200},
                 {14 * 17 + 1, 70, 20, 680}};
    fixture_t f = fixture_typical(false);
    std::vector<work_t> works(IM_ARRAYSIZE(cases));
    std::vector<work_t *> all;
    for (size_t i = 0; i < works.size(); i++) {
        work_make(&works[i], &f, cases[i].index, ("/scans/w" + std::to_string(cases[i].index) + ".dpx").c_str());
        all.push_back(&works[i]);
    }
    frame(all);
    for (size_t i = 0; i < works.size(); i++) {
        SCOPED_TRACE(cases[i].index);
        ImGuiWindow *window = window_of(&works[i]);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Pos.x, cases[i].x);
        EXPECT_EQ(window->Pos.y, cases[i].y);
        EXPECT_EQ(window->Size.x, 520);
        EXPECT_EQ(window->Size.y, cases[i].height);
    }

    // A main window narrower than one inspector window: all in one column.
    window_frame_place_t place = window_frame_first_place(3, 400, 720);
    EXPECT_EQ(place.x, 70);
    EXPECT_EQ(place.y, 80);
    EXPECT_EQ(place.width, 310);
}

TEST_F(WindowTest, SavedPlacementIsKept)
{
    const char ini[] = "[Window][###/scans/saved.dpx]\nPos=300,40\nSize=400,500\nCollapsed=0\n";
    ImGui::LoadIniSettingsFromMemory(ini);
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/scans/saved.dpx");
    frame(&work);
    ImGuiWindow *window = window_of(&work);
    EXPECT_EQ(window->Pos.x, 300);
    EXPECT_EQ(window->Pos.y, 40);
    EXPECT_EQ(window->Size.x, 400);
    EXPECT_EQ(window->Size.y, 500);
}

TEST_F(WindowTest, SectionsOpenFirstAndKeepTheUsersChoice)
{
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/scans/sections.dpx");
    frame(&work);
    ImGui::SetWindowSize(name_of(&work).c_str(), ImVec2(520, 8800));
    std::vector<std::string> lines = frame(&work);
    std::vector<std::string> headings;
    for (const std::string &line : lines)
        if (line.compare(0, 4, "### ") == 0)
            headings.push_back(line.substr(4, line.size() - 8));
    std::vector<std::string> expected = {"Image data", "Summary", "Quality check: 100.0% (44 passed, 0 failed)",
                                         "File information header", "Image information header"};
    for (int n = 1; n <= 8; n++)
        expected.push_back("Data structure for image element " + std::to_string(n) + (n == 1 ? " (in use)" : " (not in use)"));
    for (const char *h : {"Image source information header", "Motion-picture film information header",
                          "Television information header", "User defined data"})
        expected.push_back(h);
    EXPECT_EQ(headings, expected);
    EXPECT_TRUE(has_text(lines, "Image size 4 x 2"));
    EXPECT_TRUE(has_text(lines, "Number of image elements 1"));
    EXPECT_TRUE(has_text(lines, "Interlace 0"));
    EXPECT_TRUE(has_text(lines, "User defined data"));
    EXPECT_FALSE(has_text(lines, "End-of-line padding")) << "element blocks start closed";

    set_open(window_of(&work), "Summary", false);
    for (int i = 0; i < 3; i++) {
        lines = frame(&work);
        EXPECT_FALSE(has_text(lines, "Image size"));
        EXPECT_TRUE(has_text(lines, "Number of image elements 1"));
    }
}

// The summary names a writer's convention, after its other rows, only for
// a file that follows one: a scanner's name alone is not enough.
TEST_F(WindowTest, SummaryNamesTheWritersConvention)
{
    const struct {
        const char *name;
        size_t      field, width;
        const char *text;
        uint8_t     descriptor;
        const char *row; // nullptr: no row
    } cases[] = {
        {"Scanity luma", 1556, 32, "Scanity", 6, "Writer convention Samples run on across line ends (Scanity)"},
        {"DIAMANT luma", 160, 100, "DIAMANT-Film", 6, "Writer convention Samples run on across line ends (DIAMANT)"},
        {"Scanity RGB", 1556, 32, "Scanity", 50, nullptr},
        {"other luma", 160, 100, "fixture", 6, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fixture_t f = fixture_typical(false);
        fixture_put_text(&f, c.field, c.text, c.width);
        fixture_put_u8(&f, 780 + 20, c.descriptor);
        work_t work;
        work_make(&work, &f, 1, "/scans/scan.dpx");
        frame(&work);
        ImGui::SetWindowSize(name_of(&work).c_str(), ImVec2(520, 8800));
        std::vector<std::string> lines = frame(&work);
        auto rate = std::find(lines.begin(), lines.end(), "Frame rate (Hz) 24.000000");
        ASSERT_NE(rate, lines.end());
        if (c.row) { // the next row, behind the rule that the capture draws between rows
            ASSERT_GT(lines.end() - rate, 2);
            EXPECT_EQ(rate[2], c.row);
        } else {
            EXPECT_FALSE(has_text(lines, "Writer convention"));
        }
    }
}

// The summary's last row holds the file's size against what its image
// needs, as dpxquoseq finds truncated frames, a scanner's convention
// included.
TEST_F(WindowTest, SummaryEndsWithTheImageData)
{
    const struct {
        const char *name;
        bool        scanner;   // a Scanity luma scan of 7 x 4, samples run on: 40 bytes
        uint8_t     encoding;
        int         cut;       // bytes taken off the file's size
        const char *row;
    } cases[] = {
        {"whole", false, 0, 0, "Image data complete (32 bytes from byte 2048)"},
        {"cut", false, 0, 16, "Image data cut short: the image needs 32 bytes from byte 2048, the file has 2064"},
        {"scan whole", true, 0, 0, "Image data complete (40 bytes from byte 2048)"},
        {"scan cut", true, 0, 4, "Image data cut short: the image needs 40 bytes from byte 2048, the file has 2084"},
        {"encoded", false, 1, 16, "Image data size unknown: the data is encoded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fixture_t f = fixture_typical(false);
        if (c.scanner) {
            f.bytes.resize(2048 + 40, 0x55);
            fixture_put_u32(&f, 16, uint32_t(f.bytes.size()));
            fixture_put_u32(&f, 772, 7);
            fixture_put_u32(&f, 776, 4);
            fixture_put_u8(&f, 780 + 20, 6);
            fixture_put_text(&f, 1556, "Scanity HDR", 32);
        }
        fixture_put_u16(&f, 780 + 26, c.encoding);
        work_t work;
        work_make(&work, &f, 1, "/scans/cut.dpx");
        work.file_size -= uint64_t(c.cut);
        frame(&work);
        ImGui::SetWindowSize(name_of(&work).c_str(), ImVec2(620, 8800));
        std::vector<std::string> lines = frame(&work);
        auto row = std::find(lines.begin(), lines.end(), c.row);
        ASSERT_NE(row, lines.end());
        // Behind the rate, or behind the convention's row that follows it.
        auto rate = std::find(lines.begin(), lines.end(), "Frame rate (Hz) 24.000000");
        ASSERT_NE(rate, lines.end());
        EXPECT_EQ(row - rate, c.scanner ? 4 : 2);
    }
}

// While the worker makes the thumbnail a line says so; then the thumbnail is
// as wide as the window less 35, and as high as the picture at the window's
// width, whatever the texture's own size.
TEST_F(WindowTest, ThumbnailFollowsTheWindowWidth)
{
    fixture_t f = fixture_typical(false); // 4 x 2 pixels
    work_t work;
    work_make(&work, &f, 3, "/scans/thumb.dpx");
    work.thumbnail_texture = 0;
    work.thumbnail_making = true;
    std::vector<std::string> lines = frame(&work);
    EXPECT_TRUE(has_line(lines, "Making the thumbnail..."));
    EXPECT_EQ(drawn_size((ImTextureID)(intptr_t)THUMBNAIL).x, 0);

    work.thumbnail_texture = THUMBNAIL;
    work.thumbnail_making = false;
    lines = frame(&work);
    EXPECT_FALSE(has_text(lines, "Making the thumbnail"));
    // Width: the window's less 35; height: 2 lines / (4 pixels / window width).
    ImVec2 size = drawn_size((ImTextureID)(intptr_t)THUMBNAIL);
    EXPECT_EQ(size.x, 485);
    EXPECT_EQ(size.y, 260);
    ImGui::SetWindowSize(name_of(&work).c_str(), ImVec2(701, 700));
    frame(&work);
    size = drawn_size((ImTextureID)(intptr_t)THUMBNAIL);
    EXPECT_EQ(size.x, 666);
    EXPECT_EQ(size.y, 350); // 350.5 truncated
}

TEST_F(WindowTest, NoImageWithoutAnArea)
{
    const struct {
        uint32_t pixels, lines;
        unsigned texture;
    } cases[] = {
        {0, 2, THUMBNAIL},                   // no line width
        {0xFFFFFFFF, 2, THUMBNAIL},          // undefined width
        {4, 0, THUMBNAIL},                   // no height
        {4, 0xFFFFFFFF, THUMBNAIL},          // undefined height, -1 as signed
        {0x7FFFFFFF, 2, THUMBNAIL},          // height rounds to 0
        {1, 0x7FFFFFFF, THUMBNAIL},          // height beyond an int
        {4, 2, 0},                           // no texture
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixels);
        SCOPED_TRACE(c.lines);
        fixture_t f = fixture_typical(false);
        work_t work;
        work_make(&work, &f, 1, "/scans/noimage.dpx");
        work.header.image_information.pixels_per_line = c.pixels;
        work.header.image_information.lines_per_image_element = c.lines;
        work.thumbnail_texture = c.texture;
        std::vector<std::string> lines = frame(&work);
        EXPECT_EQ(drawn_size((ImTextureID)(intptr_t)THUMBNAIL).x, 0);
        EXPECT_EQ(drawn_size((ImTextureID)0).x, 0);
        EXPECT_TRUE(has_text(lines, "Summary")) << "the rest of the window is there";
    }
}

TEST_F(WindowTest, WorkWithoutHeaderSaysWhyInOneLine)
{
    fixture_t short_file = fixture_empty(100, false);
    const struct {
        bool        opened, regular, read;
        const char *line;
    } cases[] = {
        {false, false, false, "No bytes could be read from this file."},
        {true, true, false, "No bytes could be read from this file."}, // empty, or a read error
        {true, false, false, "This is not a regular file; it is not read."},
        {true, true, true, "No DPX header could be read from this file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        work_t work;
        work_make(&work, &short_file, 2, "/scans/broken.dpx");
        ASSERT_FALSE(work.header_valid);
        work.opened = c.opened;
        work.regular = c.regular;
        if (!c.read) {
            work.buffer = NULL;
            work.length = 0;
        }
        std::vector<std::string> lines = frame(&work);
        ASSERT_EQ(lines.size(), 2u) << "the title and the line";
        EXPECT_EQ(lines[0], "/scans/broken.dpx");
        EXPECT_EQ(lines[1], c.line);
        EXPECT_EQ(window_of(&work)->Pos.x, 120);
    }
}

TEST_F(WindowTest, CloseBoxClearsOpen)
{
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/scans/close.dpx");
    frame(&work);
    ImGuiWindow *window = window_of(&work);
    ASSERT_TRUE(window->HasCloseButton);
    // Click the close box: press in one frame, release in the next.
    float height = ImGui::GetFrameHeight();
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(window->Pos.x + window->Size.x - height / 2, window->Pos.y + height / 2);
    io.MouseDown[0] = true;
    frame(&work);
    io.MouseDown[0] = false;
    frame(&work);
    EXPECT_FALSE(work.open);
}

TEST_F(WindowTest, AboutWindow)
{
    std::vector<std::string> lines = frame(std::vector<work_t *>{}, true);
    ImGuiWindow *window = ImGui::FindWindowByName("About DPX Quorvelix");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 10);
    EXPECT_EQ(window->Pos.y, 10);
    EXPECT_FALSE(window->HasCloseButton);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_AlwaysAutoResize);
    EXPECT_TRUE(has_line(lines, "DPX Quorvelix (Version 0.4.1)"));
    EXPECT_TRUE(has_line(lines, "A DPX header investigation tool for the professional video creation workflow"));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("man dpxquogui"), std::string::npos) << lines.back();
}

// The headers judged in the quality section: one that keeps every rule, one
// that breaks two, and an ADX one with a matte element.
struct quality_case_t {
    const char *what;
    fixture_t   file;
    int         passed, failed;
};

std::vector<quality_case_t> quality_cases()
{
    std::vector<quality_case_t> cases;
    cases.push_back({"passing", fixture_typical(false), 44, 0});
    fixture_t failing = fixture_typical(true);
    fixture_put_u32(&failing, 20, 7);              // ditto key
    fixture_put_u32(&failing, 780 + 2 * 40, 5);    // data sign of unused element 3
    cases.push_back({"failing", failing, 42, 2});
    fixture_t adx = fixture_typical(false);
    fixture_put_u16(&adx, 770, 2);                 // image and matte
    fixture_put_u8(&adx, 780 + 21, 13);            // ADX transfer characteristic
    cases.push_back({"ADX", adx, 0, 0});           // counts taken from the checker
    return cases;
}

// The number of vertices drawn in colour in the last rendered frame.
int vertices_of_colour(ImU32 colour)
{
    int count = 0;
    ImDrawData *data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; l++)
        for (const ImDrawVert &v : data->CmdLists[l]->VtxBuffer)
            count += v.col == colour;
    return count;
}

TEST_F(WindowTest, QualitySectionListsEveryResultInColour)
{
    for (quality_case_t &c : quality_cases()) {
        SCOPED_TRACE(c.what);
        work_t work;
        work_make(&work, &c.file, 1, "/scans/quality.dpx");
        ASSERT_TRUE(work.header_valid);
        dpx_check_t check;
        dpx_check_run(&work.header, work.file_size, &check);
        if (c.passed + c.failed > 0) {
            EXPECT_EQ(check.passed, c.passed);
            EXPECT_EQ(check.failed, c.failed);
        } else {
            EXPECT_GT(check.count, 60) << "the ADX rules are judged";
        }
        char score[64];
        dpx_check_get_score_text(&check, score, sizeof(score));

        std::vector<std::string> lines;
        for (const std::string &line : show_all(&work))
            if (line.find_first_not_of('-') != std::string::npos) // the separators
                lines.push_back(line);
        // The header carries the score, the table the score and every
        // result in the checker's order, after the summary.
        auto header = std::find(lines.begin(), lines.end(), std::string("### Quality check: ") + score + " ###");
        ASSERT_NE(header, lines.end());
        ASSERT_GT(lines.end() - header, check.count + 1);
        EXPECT_TRUE(std::find(lines.begin(), header, "### Summary ###") != header);
        EXPECT_EQ(header[1], std::string("Quality score ") + score);
        for (int i = 0; i < check.count; i++) {
            const dpx_check_result_t *r = &check.results[i];
            std::string name = r->name;
            if (r->group == DPX_CHECK_GROUP_ADX && r->element != 0)
                name += " (element " + std::to_string(r->element) + ")";
            EXPECT_EQ(header[2 + i], std::string(r->passed ? "Passed " : "Failed ") + name + " " + r->explanation);
        }
        // The words alone are coloured: six glyphs of four vertices each.
        EXPECT_EQ(vertices_of_colour(WINDOW_QUALITY_PASSED_COLOUR), 24 * check.passed);
        EXPECT_EQ(vertices_of_colour(WINDOW_QUALITY_FAILED_COLOUR), 24 * check.failed);
    }
}

TEST_F(WindowTest, QualityCheckUsesTheRealFileSize)
{
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/scans/size.dpx");
    work.file_size = 0x100000000ull + f.bytes.size(); // 4 GiB more: no 32-bit match
    std::vector<std::string> lines = frame(&work);
    EXPECT_TRUE(has_line(lines, "Failed Total image file size The value shall be same as the actual file byte size."));
    EXPECT_TRUE(has_line(lines, "### Quality check: 97.7% (43 passed, 1 failed) ###"));
}

// Where the industry header is absent, its fields say so instead of showing
// the image bytes that lie where they would be: FFmpeg's frames start their
// data at byte 1664 with industry header length 0.
TEST_F(WindowTest, FieldsTheFileLacksSaySo)
{
    const std::string at_1664 = "Not in this file (image data starts at byte 1664)";
    const struct {
        const char *name;
        uint32_t    industry_length, offset;
        std::vector<std::string> shown, missing; // labels with a value, labels without
        std::string text;
    } cases[] = {
        {"ffmpeg", 0, 1664, {"Image size", "Pixels per line", "Y scanned size"},
         {"SMPTE time code", "SMPTE user bits", "Frame rate (Hz)", "Film mfg. ID code", "Slate information",
          "Temporal sampling rate or frame rate (Hz)", "Integration time (s)"}, at_1664},
        {"no length", 0, 2048, {"Image size"}, {"SMPTE time code", "Frame rate (Hz)", "Film type", "Gamma"},
         "Not in this file (industry header length 0)"},
        {"early data", 384, 1800, {"Film mfg. ID code", "Frame position in sequence", "Frame identification"},
         {"Slate information", "SMPTE time code", "Frame rate (Hz)", "Interlace"},
         "Not in this file (image data starts at byte 1800)"},
        {"complete", 384, 2048, {"SMPTE time code", "Frame rate (Hz)", "Slate information", "Integration time (s)"}, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fixture_t f = fixture_typical(true);
        fixture_put_u32(&f, 4, c.offset);
        fixture_put_u32(&f, 28, c.industry_length);
        if (c.offset < 2048) {
            fixture_put_u32(&f, 780 + 28, c.offset);
            memset(&f.bytes[c.offset], 0xA5, 2048 - c.offset); // pixels, as FFmpeg's 165s
        }
        work_t work;
        work_make(&work, &f, 1, "/scans/ffmpeg.dpx");
        ASSERT_TRUE(work.header_valid);
        std::vector<std::string> lines = show_all(&work);
        for (const std::string &label : c.shown) {
            EXPECT_TRUE(has_text(lines, label)) << label;
            EXPECT_FALSE(has_line(lines, label + " " + c.text)) << label;
        }
        for (const std::string &label : c.missing)
            EXPECT_TRUE(has_line(lines, label + " " + c.text)) << label;
        EXPECT_FALSE(has_text(lines, "165:165")) << "pixels shown as a time code";
        EXPECT_FALSE(has_text(lines, "nan")) << "pixels shown as a rate";
        if (c.text.empty()) {
            EXPECT_FALSE(has_text(lines, "Not in this file"));
        }
    }
}

// The user data section starts closed; open, it shows the identification,
// the declared length, and what the worker has read: the dump of its first
// bytes and how many more follow, or that it is still reading.
TEST_F(WindowTest, UserDataSectionShowsWhatTheWorkerRead)
{
    fixture_t none = fixture_typical(false);
    work_t plain;
    work_make(&plain, &none, 1, "/scans/none.dpx");
    show_all(&plain);
    EXPECT_FALSE(plain.user_data_wanted);
    set_open(window_of(&plain), "User defined data", true);
    std::vector<std::string> lines = frame(&plain);
    EXPECT_TRUE(plain.user_data_wanted);
    EXPECT_TRUE(has_line(lines, "User defined data (none)"));

    fixture_t f = fixture_typical(false);
    fixture_put_u32(&f, 32, 32 + 70000);
    f.bytes.resize(2048);
    const std::string id = "scanner settings";
    f.bytes.insert(f.bytes.end(), id.begin(), id.end());
    f.bytes.resize(2080 + 16, 0);
    work_t work;
    work_make(&work, &f, 2, "/scans/user.dpx");
    ASSERT_TRUE(work.header_valid);
    show_all(&work);
    set_open(window_of(&work), "User defined data", true);

    work.user_data_reading = true;
    lines = frame(&work);
    EXPECT_TRUE(has_line(lines, "User identification scanner settings"));
    EXPECT_TRUE(has_line(lines, "User defined data 70000 bytes"));
    EXPECT_TRUE(has_line(lines, "Reading the user data..."));

    char dump[] = "41 42 -- -- -- -- -- -- -- -- -- -- -- -- -- -- | AB..............\n";
    const struct {
        uint64_t    shown, in_file;
        int         error;
        const char *line; // the line after the dump
        bool        cut;
    } cases[] = {
        {65536, 70000, 0, "4464 more bytes follow (only the first 65536 are shown)", false},
        {3000, 3000, 0, nullptr, true},
        {0, 0, EACCES, "The user data could not be read: Permission denied", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in_file);
        work.user_data_reading = false;
        work.user_data_ready = true;
        work.user_data = work_user_data_t{c.error ? nullptr : dump, c.shown, c.in_file, c.error};
        lines = frame(&work);
        EXPECT_FALSE(has_text(lines, "Reading the user data"));
        EXPECT_EQ(has_line(lines, "41 42 -- -- -- -- -- -- -- -- -- -- -- -- -- -- | AB.............."), c.error == 0);
        if (c.line) {
            EXPECT_TRUE(has_line(lines, c.line));
        }
        EXPECT_EQ(has_line(lines, "User defined data in file 3000 bytes (file ends before the declared length)"), c.cut);
        EXPECT_EQ(has_text(lines, "more bytes follow"), c.in_file > c.shown);
    }
    work.user_data = work_user_data_t{};

    // Closed again, the window no longer wants the user data.
    set_open(window_of(&work), "User defined data", false);
    frame(&work);
    EXPECT_FALSE(work.user_data_wanted);
}

TEST_F(WindowTest, EveryPathGetsAWindowOfItsOwn)
{
    // Paths that Dear ImGui or imgui.ini would read as markup: "###" starts
    // an identity, "##" hides the rest of a title, a line break starts a
    // new line of the settings file, and '%' and '#' are the key's escapes.
    const struct {
        const char *path;
        const char *title; // as shown
    } cases[] = {
        {"/scans/a###.dpx", "/scans/a# # #.dpx"},
        {"/scans/b###.dpx", "/scans/b# # #.dpx"},
        {"/scans/c##.dpx", "/scans/c# #.dpx"},
        {"/scans/c#.dpx", "/scans/c#.dpx"},
        {"/scans/d#", "/scans/d# "},
        {"/scans/new\nline.dpx", "/scans/new?line.dpx"},
        {"/scans/new?line.dpx", "/scans/new?line.dpx"},
        {"/scans/%0Aline.dpx", "/scans/%0Aline.dpx"},
        {"/scans/x.dpx]\n[Window][About DPX Quorvelix]\nPos=900,900", "/scans/x.dpx]?[Window][About DPX Quorvelix]?Pos=900,900"},
        {"/scans/\x01\x1b[31m\x7f.dpx", "/scans/??[31m?.dpx"},
    };
    fixture_t f = fixture_typical(false);
    std::vector<work_t> works(IM_ARRAYSIZE(cases));
    std::vector<work_t *> all;
    for (size_t i = 0; i < works.size(); i++) {
        work_make(&works[i], &f, (int)i + 1, cases[i].path);
        all.push_back(&works[i]);
    }
    ImGui::GetIO().IniFilename = "unused.ini"; // settings are kept only with a file name
    frame(all);
    frame(all);
    for (size_t i = 0; i < works.size(); i++) {
        SCOPED_TRACE(i);
        ImGuiWindow *window = window_of(&works[i]);
        ASSERT_NE(window, nullptr);
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(window, window_of(&works[j]));
        std::string name = window->Name;
        EXPECT_EQ(std::string(name.c_str(), ImGui::FindRenderedTextEnd(name.c_str())), cases[i].title);
    }

    // The settings hold one entry of three lines per window, the About
    // window's untouched, and read back they place every window where it was.
    ImGui::SetWindowPos(name_of(&works[8]).c_str(), ImVec2(333, 44));
    frame(all);
    std::string ini = ImGui::SaveIniSettingsToMemory();
    ImGui::GetIO().IniFilename = NULL;
    std::vector<std::string> lines = split_lines(ini.c_str());
    int entries = 0;
    for (const std::string &line : lines) {
        bool known = line.empty() || line.compare(0, 12, "[Window][###") == 0 || line.compare(0, 4, "Pos=") == 0 ||
                     line.compare(0, 5, "Size=") == 0 || line.compare(0, 10, "Collapsed=") == 0 ||
                     line == "[Window][Debug##Default]"; // Dear ImGui's own
        EXPECT_TRUE(known) << line;
        entries += line.compare(0, 12, "[Window][###") == 0;
    }
    EXPECT_EQ(entries, (int)works.size());
    EXPECT_FALSE(has_line(lines, "[Window][About DPX Quorvelix]"));
    EXPECT_FALSE(has_line(lines, "Pos=900,900"));

    ImGui::DestroyContext();
    SetUp();
    ImGui::LoadIniSettingsFromMemory(ini.c_str());
    frame(all);
    EXPECT_EQ(window_of(&works[8])->Pos.x, 333);
    EXPECT_EQ(window_of(&works[8])->Pos.y, 44);
    EXPECT_EQ(window_of(&works[9])->Pos.x, 70 + 9 * 50) << "placed first, not taken from another";
}

// The columns of the tables of window drawn under id.
ImGuiOldColumns *columns_of(ImGuiWindow *window, const char *id)
{
    // As Dear ImGui's Columns() makes it: the id under a fixed number.
    int scope = 0x11223347;
    ImGuiID wanted = ImHashStr(id, 0, ImHashData(&scope, sizeof(scope), window->ID));
    for (ImGuiOldColumns &columns : window->ColumnsStorage)
        if (columns.ID == wanted)
            return &columns;
    return nullptr;
}

TEST_F(WindowTest, LabelColumnFitsTheLongestLabel)
{
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/scans/labels.dpx");
    show_all(&work);
    ImGuiWindow *window = window_of(&work);
    float needed = 2 * ImGui::GetStyle().ItemSpacing.x;
    float longest = 0;
    for (const char *label : {"Generic section header length in bytes", "Reference low quantity represented",
                              "Temporal sampling rate or frame rate (Hz)", "Time offset from sync to first pixel (ms)"})
        longest = ImMax(longest, ImGui::CalcTextSize(label).x);
    // The tables of the sections and those of the element blocks.
    for (const char *id : {"fields", "element"}) {
        ImGuiOldColumns *columns = columns_of(window, id);
        ASSERT_NE(columns, nullptr) << id;
        float width = (columns->Columns[1].OffsetNorm - columns->Columns[0].OffsetNorm) * (columns->OffMaxX - columns->OffMinX);
        EXPECT_GE(width, longest + needed - 0.5f) << id;
    }
}

// The x on the screen where the value column of the section tables starts.
float value_column_x(ImGuiWindow *window)
{
    ImGuiOldColumns *columns = columns_of(window, "fields");
    return window->Pos.x + columns->OffMinX + columns->Columns[1].OffsetNorm * (columns->OffMaxX - columns->OffMinX);
}

class HoverTest : public WindowTest {
protected:
    // Moves the mouse down the value column, two frames a step, until a
    // frame shows a line equal to text; returns that frame's lines, which
    // end with the tooltip (its window ends the capture), or none.
    std::vector<std::string> hover_until(work_t *work, const std::string &text)
    {
        ImGuiWindow *window = window_of(work);
        float x = value_column_x(window) + 15;
        for (float y = window->Pos.y + 30; y < window->Pos.y + window->Size.y; y += 4) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            frame(work);
            std::vector<std::string> lines = frame(work);
            if (has_line(lines, text))
                return lines;
        }
        return {};
    }
};

TEST_F(HoverTest, ShowsTheWholeValueAndATextFieldsBytes)
{
    fixture_t f = fixture_typical(false);
    // A creator with a tab, a Latin-1 letter, a UTF-8 letter and DEL.
    const std::string creator = "Scan\tst\xe9" "ation \xc3\xa4\x7f" "end";
    fixture_put_text(&f, 160, creator, 100);
    work_t work;
    work_make(&work, &f, 1, "/scans/hover.dpx");
    std::vector<std::string> lines = frame(&work);
    ImGui::SetWindowSize(name_of(&work).c_str(), ImVec2(520, 3000));
    lines = frame(&work);
    EXPECT_TRUE(has_line(lines, "Creator Scan.st.ation ...end"));

    // The tooltip: the value, then the dump as the report prints it.
    char *dump = NULL;
    size_t size = 0;
    FILE *stream = open_memstream(&dump, &size);
    dumptxt(stream, "", &f.bytes[160], 100, 16);
    fclose(stream);
    std::vector<std::string> rows = split_lines(dump);
    free(dump);
    lines = hover_until(&work, rows[0]);
    while (!lines.empty() && lines.back().empty()) // the capture's own end
        lines.pop_back();
    ASSERT_GE(lines.size(), rows.size() + 1) << "no tooltip with the dump";
    std::vector<std::string> tail(lines.end() - rows.size(), lines.end());
    EXPECT_EQ(tail, rows);
    EXPECT_EQ(lines[lines.size() - rows.size() - 2], "Scan.st.ation ...end"); // a separator between

    // A number that does not fit a narrow window shows whole on hover; one
    // that fits shows no tooltip.
    float narrow = ImGui::CalcTextSize("Temporal sampling rate or frame rate (Hz)").x + 60;
    ImGui::SetWindowSize(name_of(&work).c_str(), ImVec2(narrow, 3000));
    lines = hover_until(&work, "24.000000");
    EXPECT_FALSE(lines.empty()) << "no tooltip with the frame rate";
    ImGui::SetWindowSize(name_of(&work).c_str(), ImVec2(700, 3000));
    lines = hover_until(&work, "24.000000");
    EXPECT_TRUE(lines.empty()) << "a tooltip for a value that fits";
}

TEST_F(WindowTest, RaiseBringsAWindowToTheFrontWithFocus)
{
    fixture_t f = fixture_typical(false);
    work_t first, second;
    work_make(&first, &f, 1, "/scans/first.dpx");
    work_make(&second, &f, 2, "/scans/second.dpx");
    frame(std::vector<work_t *>{&first, &second});
    frame(std::vector<work_t *>{&first, &second});
    ImGuiContext &g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.Windows.back(), window_of(&second));

    window_dpx_file_raise(&first); // between frames, as a drop comes
    frame(std::vector<work_t *>{&first, &second});
    EXPECT_EQ(g.Windows.back(), window_of(&first));
    EXPECT_EQ(g.NavWindow, window_of(&first));

    // A closed window shows again in front.
    second.open = false;
    frame(std::vector<work_t *>{&first, &second});
    second.open = true;
    window_dpx_file_raise(&second);
    frame(std::vector<work_t *>{&first, &second});
    EXPECT_EQ(g.Windows.back(), window_of(&second));
    EXPECT_EQ(g.NavWindow, window_of(&second));
}

std::string WindowTest::captured;

} // namespace

// With a profile, a section after the quality check: a row for the
// checker's rules, then one per profile rule with its coloured word.
TEST_F(WindowTest, ProfileSectionFollowsTheQualityCheck)
{
    dpx_profile_t profile;
    std::string   error;
    ASSERT_TRUE(dpx_profile_parse("name = 'GUI delivery'\n[checker]\nseverity = 'error'\n[format]\nwidth = 4096\n"
                                  "[sequence]\nfirst_frame = 1\n[fields.creator]\nequals = 'fixture'\n"
                                  "[fields.project_name]\nrequired = true\nseverity = 'warning'\n"
                                  "[fields.film_type]\nrequired = true\nseverity = 'info'\n",
                                  "gui.toml", &profile, &error))
        << error;
    fixture_t f = fixture_typical(false);
    work_t    work;
    work_make(&work, &f, 1, "/scans/frame.0001.dpx");
    app.profile = &profile;
    std::vector<std::string> lines;
    for (const std::string &line : show_all(&work))
        if (line.find_first_not_of('-') != std::string::npos)
            lines.push_back(line);
    app.profile = nullptr;

    auto header = std::find(lines.begin(), lines.end(), "### Profile check: GUI delivery: 1 failed, 1 warning, 1 info ###");
    ASSERT_NE(header, lines.end());
    EXPECT_TRUE(std::find_if(lines.begin(), header, [](const std::string &l) { return l.rfind("### Quality check", 0) == 0; }) != header);
    const std::vector<std::string> rows = {
        "Profile GUI delivery",
        "Passed quality check All 44 rules of the quality check passed",
        "Failed format width width must be 4096, found 4",
        "Not judged sequence first_frame the sequence must start at frame 1",
        "Passed creator equals creator must be 'fixture'",
        "Warning project_name required project_name must not be empty, found ''",
        "Info film_type required film_type must not be empty, found ''",
        "### File information header ###",
    };
    ASSERT_GT(lines.end() - header, long(rows.size()));
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(header[1 + i], rows[i]);
    // The words alone are coloured: four vertices a glyph.
    EXPECT_EQ(vertices_of_colour(WINDOW_PROFILE_WARNING_COLOUR), 4 * 7);
    EXPECT_EQ(vertices_of_colour(WINDOW_PROFILE_INFO_COLOUR), 4 * 4);
    EXPECT_EQ(vertices_of_colour(WINDOW_PROFILE_UNJUDGED_COLOUR), 4 * 9);

    // A failed checker rule weighs as the profile says; without a profile
    // there is no section.
    fixture_put_u32(&f, 20, 7); // ditto key
    work_make(&work, &f, 1, "/scans/frame.0001.dpx");
    app.profile = &profile;
    lines = frame(&work);
    app.profile = nullptr;
    EXPECT_TRUE(has_line(lines, "Failed quality check 1 of 44 rules of the quality check failed"));
    EXPECT_TRUE(has_text(lines, "### Profile check: GUI delivery: 2 failed"));
    EXPECT_FALSE(has_text(frame(&work), "Profile check"));

    // A pattern that gives up is neither passed nor failed.
    ASSERT_TRUE(dpx_profile_parse("name = 'slow'\n[fields.creator]\nmatch = '^(a+)+c|^a+$'\n", "slow.toml", &profile, &error))
        << error;
    fixture_put_text(&f, 160, std::string(99, 'a'), 100);
    work_make(&work, &f, 1, "/scans/frame.0001.dpx");
    app.profile = &profile;
    lines = frame(&work);
    app.profile = nullptr;
    EXPECT_TRUE(has_text(lines, "### Profile check: slow: 0 failed, 1 warning, 0 info, 1 undecided ###")); // the ditto key
    EXPECT_TRUE(has_line(lines, "Undecided creator match could not be judged: the pattern exceeded the match limit "
                                "(creator must match '^(a+)+c|^a+$')"));
}

// A profile that reads the user data judges what the worker loads of it, as
// much as dpxquoseq loads, not the user identification alone that a work
// keeps: a line without the prefix fails here as it does in dpxquoseq.
TEST_F(WindowTest, ProfileJudgesTheUserDataTheWorkerLoads)
{
    dpx_profile_t profile;
    std::string   error;
    ASSERT_TRUE(dpx_profile_parse("name = 'history'\n[fields.user_defined_data]\nlines_start_with = 'O='\n",
                                  "history.toml", &profile, &error))
        << error;
    const std::string data = "O=scan\nX=grade\n";
    fixture_t         f = fixture_typical(false);
    fixture_put_u32(&f, 32, uint32_t(32 + data.size()));
    f.bytes.resize(2048);
    f.bytes.resize(2080, 'I');
    f.bytes.insert(f.bytes.end(), data.begin(), data.end());
    temp_dir_t temp;
    ASSERT_FALSE(temp.path.empty());
    const std::string path = temp.path + "/frame.0001.dpx";
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(f.bytes.data(), 1, f.bytes.size(), file);
    fclose(file);

    workset_t *set = workset_open();
    testing::internal::CaptureStdout();
    work_t *work = workset_setup(set, path.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(work, nullptr);
    worker_t *worker = worker_open(nullptr);
    app.profile = &profile;
    // Each frame as the program draws it: the window, then the jobs; for up
    // to 10 seconds, until the rule has been judged.
    std::vector<std::string> first = frame(work), lines = first;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has_text(lines, "lines_start_with") && std::chrono::steady_clock::now() < end) {
        work_jobs_step(worker, work, [](const thumbnail_t *) { return 0u; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lines = frame(work);
    }
    app.profile = nullptr;
    work_jobs_release(worker, work);
    worker_close(worker);
    workset_close(set);

    EXPECT_TRUE(has_line(first, "### Profile check: history: reading the user data ###"));
    EXPECT_TRUE(has_line(lines, "### Profile check: history: 1 failed, 1 warning, 0 info ###")); // and the file size
    EXPECT_TRUE(has_line(lines, "Failed user_defined_data lines_start_with every line of the user-defined data must "
                                "start with 'O=', found 'X=grade'"));
}
