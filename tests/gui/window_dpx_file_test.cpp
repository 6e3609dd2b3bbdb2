// The inspector and About windows, drawn into a Dear ImGui context without a
// window system. What a window shows is read back through the GUI library's
// text capture (one line per row: label, a blank, value); its thumbnail
// through the draw commands that carry the thumbnail's texture.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "dpx_print.h"
#include "window_dpx_file.h"
#include "window_main.h"

// Stands in for the binding's thumbnail maker and records its calls.
static int                thumbnail_calls;
static std::string        thumbnail_path;
static const DPX_HEADER  *thumbnail_header;
static const unsigned int THUMBNAIL = 7;

unsigned int ImGui_ImplGlfwGL3_CreateThumbnailTexture(const char *path, const DPX_HEADER *header)
{
    thumbnail_calls++;
    thumbnail_path = path;
    thumbnail_header = header;
    return THUMBNAIL;
}

namespace {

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
    work->header_valid = dpx_io_header_read(work->buffer, work->length, &work->header, &work->read_info) == 0;
    work->thumbnail_update = work->header_valid;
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

std::string padded(const std::string &text, size_t width)
{
    return text + std::string(width - text.size(), ' ');
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        thumbnail_calls = 0;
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
            window_dpx_file(work);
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
        ImGui::SetWindowSize(work->path, ImVec2(520, 8800));
        ImGuiWindow *window = ImGui::FindWindowByName(work->path);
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
        work_make(&work, &f, 1, little_endian ? "/tmp/le.dpx" : "/tmp/be.dpx");
        ASSERT_TRUE(work.header_valid);
        std::vector<std::string> lines = show_all(&work);
        char text[256];

        const std::string expected[] = {
            little_endian ? "Magic number (SDPX ASCII) 0x58504453" : "Magic number (SDPX ASCII) 0x53445058",
            "Offset to image data in bytes 2048",
            "Version number of header format V2.0    ",
            "Ditto key 0x00000001",
            "Encryption key (Undefined)",
            "Image filename " + std::string(100, 'n'),
            "Creator " + padded("fixture", 100),
            "Image orientation 0 '" + std::string(dpx_print_get_image_orientation_code_text(0, text)) + "'",
            "Number of image elements 1",
            "Pixels per line 4",
            "Reference high data code value 1023",
            "Reference high quantity represented 2.047000",
            "Descriptor 50 '" + std::string(dpx_print_get_descriptor_text(50, text)) + "'",
            "Bit depth 10",
            "Packing 1 '" + std::string(dpx_print_get_packing_text(1, text)) + "'",
            "Description of image element " + padded("main picture", 32),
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
    work_make(&work, &f, 1, "/tmp/ones.dpx");
    ASSERT_TRUE(work.header_valid);
    std::vector<std::string> lines = show_all(&work);

    // One row of each numeric display kind, and the summary's own forms.
    for (const char *line : {
             "Offset to image data in bytes (Undefined)", "Ditto key (Undefined)", "Number of image elements (Undefined)",
             "Interlace (Undefined)", "X center (Undefined)", "Image orientation (Undefined)",
             "Descriptor (Undefined)", "SMPTE time code (Undefined)", "Border validity (YB) (Undefined)",
             "Reference low quantity represented (Undefined)", "Frame rate (Hz) (Undefined)", "Image size -1 x -1",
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
        work_make(&work, &f, 1, "/tmp/elements.dpx");
        std::vector<std::string> lines = frame(&work);
        for (int n = 1; n <= 8; n++) {
            std::string heading = "Data structure for image element " + std::to_string(n);
            EXPECT_TRUE(has_text(lines, heading + (n <= c.in_use ? " (in use)" : " (not in use)"))) << n;
        }
    }
}

TEST_F(WindowTest, FirstPlacementStepsAndWraps)
{
    const struct {
        int   index;
        float x;
    } cases[] = {{1, 70}, {2, 120}, {25, 1270}, {26, 40}, {128, 20}};
    fixture_t f = fixture_typical(false);
    std::vector<work_t> works(IM_ARRAYSIZE(cases));
    std::vector<work_t *> all;
    for (size_t i = 0; i < works.size(); i++) {
        work_make(&works[i], &f, cases[i].index, ("/tmp/w" + std::to_string(cases[i].index) + ".dpx").c_str());
        all.push_back(&works[i]);
    }
    frame(all);
    for (size_t i = 0; i < works.size(); i++) {
        ImGuiWindow *window = ImGui::FindWindowByName(works[i].path);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Pos.x, cases[i].x) << cases[i].index;
        EXPECT_EQ(window->Pos.y, 20) << cases[i].index;
        EXPECT_EQ(window->Size.x, 520);
        EXPECT_EQ(window->Size.y, 700);
    }
}

TEST_F(WindowTest, SavedPlacementIsKept)
{
    const char ini[] = "[Window][/tmp/saved.dpx]\nPos=300,40\nSize=400,500\nCollapsed=0\n";
    ImGui::LoadIniSettingsFromMemory(ini);
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/tmp/saved.dpx");
    frame(&work);
    ImGuiWindow *window = ImGui::FindWindowByName(work.path);
    EXPECT_EQ(window->Pos.x, 300);
    EXPECT_EQ(window->Pos.y, 40);
    EXPECT_EQ(window->Size.x, 400);
    EXPECT_EQ(window->Size.y, 500);
}

TEST_F(WindowTest, SectionsOpenFirstAndKeepTheUsersChoice)
{
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/tmp/sections.dpx");
    frame(&work);
    ImGui::SetWindowSize(work.path, ImVec2(520, 8800));
    std::vector<std::string> lines = frame(&work);
    std::vector<std::string> headings;
    for (const std::string &line : lines)
        if (line.compare(0, 4, "### ") == 0)
            headings.push_back(line.substr(4, line.size() - 8));
    std::vector<std::string> expected = {"Image data", "Summary", "File information header", "Image information header"};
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
    EXPECT_FALSE(has_text(lines, "Data sign")) << "element blocks start closed";

    set_open(ImGui::FindWindowByName(work.path), "Summary", false);
    for (int i = 0; i < 3; i++) {
        lines = frame(&work);
        EXPECT_FALSE(has_text(lines, "Image size"));
        EXPECT_TRUE(has_text(lines, "Number of image elements 1"));
    }
}

TEST_F(WindowTest, ThumbnailIsMadeOnceAndFollowsTheWindowWidth)
{
    fixture_t f = fixture_typical(false); // 4 x 2 pixels
    work_t work;
    work_make(&work, &f, 3, "/tmp/thumb.dpx");
    frame(&work);
    EXPECT_EQ(thumbnail_calls, 1);
    EXPECT_EQ(thumbnail_path, "/tmp/thumb.dpx");
    EXPECT_EQ(thumbnail_header, &work.header);
    EXPECT_EQ(work.thumbnail_texture, THUMBNAIL);
    EXPECT_FALSE(work.thumbnail_update);

    // Width: the window's less 35; height: 2 lines / (4 pixels / window width).
    frame(&work);
    ImVec2 size = drawn_size((ImTextureID)(intptr_t)THUMBNAIL);
    EXPECT_EQ(size.x, 485);
    EXPECT_EQ(size.y, 260);
    ImGui::SetWindowSize(work.path, ImVec2(701, 700));
    frame(&work);
    size = drawn_size((ImTextureID)(intptr_t)THUMBNAIL);
    EXPECT_EQ(size.x, 666);
    EXPECT_EQ(size.y, 350); // 350.5 truncated
    EXPECT_EQ(thumbnail_calls, 1);
}

TEST_F(WindowTest, EveryIndexGetsAThumbnail)
{
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1000, "/tmp/thousand.dpx");
    frame(&work);
    EXPECT_EQ(thumbnail_calls, 1);
    EXPECT_EQ(work.thumbnail_texture, THUMBNAIL);
    EXPECT_FALSE(work.thumbnail_update);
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
        work_make(&work, &f, 1, "/tmp/noimage.dpx");
        work.header.image_information.pixels_per_line = c.pixels;
        work.header.image_information.lines_per_image_element = c.lines;
        work.thumbnail_update = false;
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
        bool        opened;
        const char *line;
    } cases[] = {
        {false, "No bytes could be read from this file."},
        {true, "No DPX header could be read from this file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        work_t work;
        work_make(&work, &short_file, 2, "/tmp/broken.dpx");
        ASSERT_FALSE(work.header_valid);
        if (!c.opened) {
            work.buffer = NULL;
            work.length = 0;
        }
        work.thumbnail_update = true; // even so, nothing is made from no header
        std::vector<std::string> lines = frame(&work);
        ASSERT_EQ(lines.size(), 2u) << "the title and the line";
        EXPECT_EQ(lines[0], "/tmp/broken.dpx");
        EXPECT_EQ(lines[1], c.line);
        EXPECT_EQ(thumbnail_calls, 0);
        EXPECT_EQ(ImGui::FindWindowByName(work.path)->Pos.x, 120);
    }
}

TEST_F(WindowTest, CloseBoxClearsOpen)
{
    fixture_t f = fixture_typical(false);
    work_t work;
    work_make(&work, &f, 1, "/tmp/close.dpx");
    frame(&work);
    ImGuiWindow *window = ImGui::FindWindowByName(work.path);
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
    EXPECT_TRUE(has_text(lines, "README.md"));
}

std::string WindowTest::captured;

} // namespace
