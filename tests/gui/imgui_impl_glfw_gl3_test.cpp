// The Dear ImGui binding and the thumbnail textures, against a real Dear ImGui
// context and a hidden GLFW window with an OpenGL 3.3 core context.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <unistd.h>
#include <climits>
#include <string>
#include <vector>

#include "dpx_fixture.h"
#include "dpx_io.h"
#include "imgui_impl_glfw_gl3.h"
#include "thumbnail.h"

static GLFWwindow *g_window = nullptr;
static const int   WINDOW_W = 320, WINDOW_H = 240;

// Mesa's software driver keeps a few allocations for the life of the process
// in its own globals, and glfwTerminate() unloads it. Keeping the driver
// loaded leaves those reachable, so that the leak check of the sanitizer
// build judges our memory only (a suppression cannot name an unloaded module).
static int pin_gl_driver(struct dl_phdr_info *info, size_t, void *)
{
    if (strstr(info->dlpi_name, "_dri.so"))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// One hidden window for the whole program; its context stays current.
class GlfwEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
        glfwWindowHint(GLFW_VISIBLE, 0);
        g_window = glfwCreateWindow(WINDOW_W, WINDOW_H, "binding test", nullptr, nullptr);
        ASSERT_NE(g_window, nullptr);
        glfwMakeContextCurrent(g_window);
    }
    void TearDown() override
    {
        if (g_window)
            glfwDestroyWindow(g_window);
        dl_iterate_phdr(pin_gl_driver, nullptr);
        glfwTerminate();
    }
};
static ::testing::Environment *const g_environment = ::testing::AddGlobalTestEnvironment(new GlfwEnvironment);

// A fresh Dear ImGui context per case, owned by the case as the shell owns it.
class Binding : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(g_window, nullptr);
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplGlfwGL3_Init(g_window, false);
    }
    void TearDown() override
    {
        ImGui_ImplGlfwGL3_Shutdown();
        ImGui::DestroyContext();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
};

// ---- input --------------------------------------------------------------

TEST_F(Binding, KeyCallbackSetsKeysOnPressAndReleaseAndRecomputesModifiers)
{
    enum { NONE = -1 }; // the step changes no entry of KeysDown
    struct step_t {
        int  key, action, down; // down: expected state of key afterwards, or NONE
        bool ctrl, shift, alt, super;
    };
    static const step_t steps[] = {
        {GLFW_KEY_A, GLFW_REPEAT, NONE, false, false, false, false},
        {GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, 1, true, false, false, false},
        {GLFW_KEY_A, GLFW_PRESS, 1, true, false, false, false},
        {GLFW_KEY_A, GLFW_REPEAT, 1, true, false, false, false},
        {GLFW_KEY_RIGHT_SHIFT, GLFW_PRESS, 1, true, true, false, false},
        {GLFW_KEY_RIGHT_ALT, GLFW_PRESS, 1, true, true, true, false},
        {GLFW_KEY_LEFT_SUPER, GLFW_PRESS, 1, true, true, true, true},
        {GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, 0, false, true, true, true},
        {GLFW_KEY_UNKNOWN, GLFW_PRESS, NONE, false, true, true, true},
        {512, GLFW_PRESS, NONE, false, true, true, true},
        {GLFW_KEY_RIGHT_SHIFT, GLFW_RELEASE, 0, false, false, true, true},
        {GLFW_KEY_A, GLFW_RELEASE, 0, false, false, true, true},
    };
    ImGuiIO &io = ImGui::GetIO();
    for (const step_t &s : steps) {
        SCOPED_TRACE("key " + std::to_string(s.key) + " action " + std::to_string(s.action));
        bool expected[512];
        memcpy(expected, io.KeysDown, sizeof(expected));
        if (s.down != NONE)
            expected[s.key] = s.down != 0;
        io.KeyCtrl = !s.ctrl; // stale values: the callback must recompute them
        io.KeyShift = !s.shift;
        io.KeyAlt = !s.alt;
        io.KeySuper = !s.super;
        ImGui_ImplGlfwGL3_KeyCallback(g_window, s.key, 0, s.action, 0);
        EXPECT_EQ(memcmp(expected, io.KeysDown, sizeof(expected)), 0);
        EXPECT_EQ(io.KeyCtrl, s.ctrl);
        EXPECT_EQ(io.KeyShift, s.shift);
        EXPECT_EQ(io.KeyAlt, s.alt);
        EXPECT_EQ(io.KeySuper, s.super);
    }
}

TEST_F(Binding, KeyMapPointsAtGlfwKeys)
{
    const ImGuiIO &io = ImGui::GetIO();
    EXPECT_EQ(io.KeyMap[ImGuiKey_Tab], GLFW_KEY_TAB);
    EXPECT_EQ(io.KeyMap[ImGuiKey_Backspace], GLFW_KEY_BACKSPACE);
    EXPECT_EQ(io.KeyMap[ImGuiKey_Enter], GLFW_KEY_ENTER);
    EXPECT_EQ(io.KeyMap[ImGuiKey_Z], GLFW_KEY_Z);
}

TEST_F(Binding, InitInstallsTheInputCallbacksOnlyWhenAsked)
{
    // SetUp called Init without them.
    EXPECT_EQ(glfwSetKeyCallback(g_window, nullptr), nullptr);
    ImGui_ImplGlfwGL3_Init(g_window, true);
    EXPECT_EQ(glfwSetMouseButtonCallback(g_window, nullptr), &ImGui_ImplGlfwGL3_MouseButtonCallback);
    EXPECT_EQ(glfwSetScrollCallback(g_window, nullptr), &ImGui_ImplGlfwGL3_ScrollCallback);
    EXPECT_EQ(glfwSetKeyCallback(g_window, nullptr), &ImGui_ImplGlfwGL3_KeyCallback);
    EXPECT_EQ(glfwSetCharCallback(g_window, nullptr), &ImGui_ImplGlfwGL3_CharCallback);
}

TEST_F(Binding, ClipboardGoesThroughTheWindow)
{
    ImGuiIO &io = ImGui::GetIO();
    io.SetClipboardTextFn(io.ClipboardUserData, "frame.0001.dpx");
    EXPECT_STREQ(glfwGetClipboardString(g_window), "frame.0001.dpx");
    glfwSetClipboardString(g_window, "frame.0002.dpx");
    EXPECT_STREQ(io.GetClipboardTextFn(io.ClipboardUserData), "frame.0002.dpx");
}

TEST_F(Binding, CharCallbackDropsZeroAndCodePointsBeyond16Bits)
{
    for (unsigned int c : {0u, 0x41u, 0xE9u, 0xFFFFu, 0x10000u, 0x10041u, 0x1F600u})
        ImGui_ImplGlfwGL3_CharCallback(g_window, c);
    const ImVector<ImWchar> &queue = ImGui::GetIO().InputQueueCharacters;
    ASSERT_EQ(queue.Size, 3);
    EXPECT_EQ(queue[0], 0x41);
    EXPECT_EQ(queue[1], 0xE9);
    EXPECT_EQ(queue[2], 0xFFFF);
}

TEST_F(Binding, FramebufferScaleIsZeroForAWindowWithoutSize)
{
    struct { int window, framebuffer; float scale; } cases[] = {
        {0, 0, 0.0f}, {0, 200, 0.0f}, {-4, 200, 0.0f}, {100, 200, 2.0f}, {640, 640, 1.0f}, {3, 1, 1.0f / 3.0f},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImGui_ImplGlfwGL3_FramebufferScale(c.window, c.framebuffer), c.scale)
            << c.window << " " << c.framebuffer;
}

TEST_F(Binding, FrameStartTakesWindowSizeAndTime)
{
    ImGuiIO &io = ImGui::GetIO();
    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_EQ(io.DisplaySize.x, (float)WINDOW_W);
    EXPECT_EQ(io.DisplaySize.y, (float)WINDOW_H);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 1.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.y, 1.0f);
    EXPECT_EQ(io.DeltaTime, 1.0f / 60.0f);
    ImGui::EndFrame();

    // The time of a frame is the clock's since the frame before: stepped
    // forward by a quarter second, the clock gives the next frame at least
    // that much.
    glfwSetTime(glfwGetTime() + 0.25);
    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_GE(io.DeltaTime, 0.25f);
    ImGui::EndFrame();
}

TEST_F(Binding, ClicksAndScrollsBetweenFramesReachOneFrame)
{
    ImGuiIO &io = ImGui::GetIO();
    ImGui_ImplGlfwGL3_MouseButtonCallback(g_window, 0, GLFW_PRESS, 0);
    ImGui_ImplGlfwGL3_MouseButtonCallback(g_window, 0, GLFW_RELEASE, 0);
    ImGui_ImplGlfwGL3_MouseButtonCallback(g_window, 2, GLFW_PRESS, 0);
    ImGui_ImplGlfwGL3_MouseButtonCallback(g_window, 3, GLFW_PRESS, 0);
    ImGui_ImplGlfwGL3_MouseButtonCallback(g_window, -1, GLFW_PRESS, 0);
    ImGui_ImplGlfwGL3_ScrollCallback(g_window, 0.5, 1.0);
    ImGui_ImplGlfwGL3_ScrollCallback(g_window, 3.0, 0.25);
    ImGui_ImplGlfwGL3_ScrollCallback(g_window, 0.0, -2.0);

    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_FALSE(io.MouseDown[1]);
    EXPECT_TRUE(io.MouseDown[2]);
    EXPECT_FALSE(io.MouseDown[3]);
    EXPECT_EQ(io.MouseWheel, -0.75f);
    EXPECT_EQ(io.MouseWheelH, 0.0f);
    ImGui::EndFrame();

    // The buttons are not held on the display, so the latch lasts one frame.
    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_FALSE(io.MouseDown[2]);
    EXPECT_EQ(io.MouseWheel, 0.0f);
    ImGui::EndFrame();
}

TEST_F(Binding, MouseIsAbsentWithoutFocusAndAtTheCursorWithIt)
{
    ImGuiIO &io = ImGui::GetIO();
    ASSERT_FALSE(glfwGetWindowAttrib(g_window, GLFW_FOCUSED));
    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_EQ(io.MousePos.x, -FLT_MAX);
    EXPECT_EQ(io.MousePos.y, -FLT_MAX);
    ImGui::EndFrame();

    glfwShowWindow(g_window);
    glfwFocusWindow(g_window);
    for (int i = 0; i < 100 && !glfwGetWindowAttrib(g_window, GLFW_FOCUSED); i++)
        glfwWaitEventsTimeout(0.02);
    ASSERT_TRUE(glfwGetWindowAttrib(g_window, GLFW_FOCUSED));
    glfwSetCursorPos(g_window, 12.0, 34.0);
    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_EQ(io.MousePos.x, 12.0f);
    EXPECT_EQ(io.MousePos.y, 34.0f);
    ImGui::EndFrame();

    glfwHideWindow(g_window);
    for (int i = 0; i < 100 && glfwGetWindowAttrib(g_window, GLFW_FOCUSED); i++)
        glfwWaitEventsTimeout(0.02);
}

TEST_F(Binding, CursorIsHiddenWhileTheGuiDrawsItsOwn)
{
    ImGuiIO &io = ImGui::GetIO();
    io.MouseDrawCursor = true;
    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_EQ(glfwGetInputMode(g_window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    ImGui::EndFrame();
    io.MouseDrawCursor = false;
    ImGui_ImplGlfwGL3_NewFrame();
    EXPECT_EQ(glfwGetInputMode(g_window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    ImGui::EndFrame();
}

// ---- thumbnail textures ---------------------------------------------------

// A decoded header over fixture bytes of width x height pixels with the given
// first element layout; the image bytes hold a counting pattern.
struct image_t {
    fixture_t  file;
    DPX_HEADER header;
};

static void image_make(image_t *image, uint32_t width, uint32_t height, uint8_t descriptor, uint8_t bit_depth)
{
    image->file = fixture_typical(true);
    image->file.bytes.resize(2048 + 256);
    for (size_t i = 2048; i < image->file.bytes.size(); i++)
        image->file.bytes[i] = uint8_t(i * 37);
    fixture_put_u32(&image->file, 772, width);
    fixture_put_u32(&image->file, 776, height);
    fixture_put_u8(&image->file, 780 + 20, descriptor);
    fixture_put_u8(&image->file, 780 + 23, bit_depth);
    DPX_HEADER_READ_INFO info;
    ASSERT_EQ(dpx_io_header_read(image->file.bytes.data(), image->file.bytes.size(), &image->header, &info), 0);
}

// The thumbnail of image, uploaded; the pixels go at once, as in Create.
static unsigned int create(const image_t &image, std::vector<uint8_t> *pixels = nullptr)
{
    thumbnail_t t;
    thumbnail_make_from_memory(&image.header, image.file.bytes.data(), image.file.bytes.size(), &t);
    if (pixels && t.pixels)
        pixels->assign(t.pixels, t.pixels + size_t(t.width) * size_t(t.height) * 4);
    unsigned int texture = ImGui_ImplGlfwGL3_UploadThumbnail(&t);
    thumbnail_release(&t);
    return texture;
}

static GLint bound_texture()
{
    GLint name;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

static std::vector<uint8_t> texels(GLuint texture, int level, GLint *width, GLint *height)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, height);
    std::vector<uint8_t> out(size_t(*width) * size_t(*height) * 4);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

TEST_F(Binding, DisposeOfUnknownNamesAndTwiceIsHarmless)
{
    ImGui_ImplGlfwGL3_DisposeThumbnailTexture(0);
    ImGui_ImplGlfwGL3_DisposeThumbnailTexture(12345);

    image_t image;
    image_make(&image, 3, 2, 50, 10);
    GLuint name = create(image), other = create(image);
    ASSERT_NE(name, 0u);
    ImGui_ImplGlfwGL3_DisposeThumbnailTexture(name);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_TRUE(glIsTexture(other));
    ImGui_ImplGlfwGL3_DisposeThumbnailTexture(name);
    EXPECT_TRUE(glIsTexture(other));
}

// No table of slots: the 100th, 150th and 1000th file have thumbnails too.
TEST_F(Binding, EveryFileGetsItsOwnTexture)
{
    image_t image;
    image_make(&image, 3, 2, 50, 10);
    std::vector<GLuint> names;
    for (int i = 0; i < 1000; i++)
        names.push_back(create(image));
    for (int i : {0, 99, 149, 999}) {
        EXPECT_NE(names[i], 0u) << i;
        EXPECT_TRUE(glIsTexture(names[i])) << i;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

// The texture holds the thumbnail's pixels, first image line first, with
// mipmaps below it; a layout without a converter shows the blue fill, one
// texel of it. The caller's texture binding is kept.
TEST_F(Binding, TextureHoldsTheThumbnailAndKeepsTheCallersBinding)
{
    GLuint callers;
    glGenTextures(1, &callers);
    struct { uint8_t descriptor, bit_depth; bool blue; } cases[] = {
        {7, 8, true},    // chroma: no converter
        {50, 10, false}, // RGB 10-bit filled
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("descriptor " + std::to_string(c.descriptor));
        image_t image;
        image_make(&image, 3, 2, c.descriptor, c.bit_depth);
        std::vector<uint8_t> expected;
        glBindTexture(GL_TEXTURE_2D, callers);
        GLuint name = create(image, &expected);
        EXPECT_EQ(bound_texture(), (GLint)callers);
        ASSERT_NE(name, 0u);
        for (size_t i = 0; c.blue && i < expected.size(); i += 4) {
            const uint8_t blue[4] = {0, 0, 240, 255};
            EXPECT_EQ(memcmp(&expected[i], blue, 4), 0) << "pixel " << i / 4;
        }
        GLint width, height;
        EXPECT_EQ(texels(name, 0, &width, &height), expected);
        EXPECT_EQ(width, c.blue ? 1 : 3);
        EXPECT_EQ(height, c.blue ? 1 : 2);
        if (!c.blue) {
            texels(name, 1, &width, &height);
            EXPECT_EQ(width, 1);
            EXPECT_EQ(height, 1);
        }
    }
    glDeleteTextures(1, &callers);
}

// Edges clamped, mipmaps for minification, nearest for magnification.
TEST_F(Binding, ThumbnailsAreSampledAsPictures)
{
    image_t image;
    image_make(&image, 3, 2, 50, 10);
    GLuint name = create(image);
    const struct { GLenum pname; GLint value; } params[] = {
        {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
        {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR},
        {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
    };
    glBindTexture(GL_TEXTURE_2D, name);
    for (const auto &p : params) {
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, p.pname, &v);
        EXPECT_EQ(v, p.value) << std::hex << p.pname;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- drawing ----------------------------------------------------------------

// Every piece of GL state that a frame may change, as the caller sees it.
struct gl_query_t {
    const char *name;
    GLenum      pname;
};
static const gl_query_t g_queries[] = {
    {"program", GL_CURRENT_PROGRAM},
    {"active texture", GL_ACTIVE_TEXTURE},
    {"2D texture of the active unit", GL_TEXTURE_BINDING_2D},
    {"array buffer", GL_ARRAY_BUFFER_BINDING},
    {"element array buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING},
    {"vertex array", GL_VERTEX_ARRAY_BINDING},
    {"blend src rgb", GL_BLEND_SRC_RGB},
    {"blend dst rgb", GL_BLEND_DST_RGB},
    {"blend src alpha", GL_BLEND_SRC_ALPHA},
    {"blend dst alpha", GL_BLEND_DST_ALPHA},
    {"blend equation rgb", GL_BLEND_EQUATION_RGB},
    {"blend equation alpha", GL_BLEND_EQUATION_ALPHA},
};
static const gl_query_t g_capabilities[] = {
    {"blend", GL_BLEND}, {"cull face", GL_CULL_FACE}, {"depth test", GL_DEPTH_TEST}, {"scissor test", GL_SCISSOR_TEST},
};

static std::vector<std::pair<std::string, GLint>> gl_state()
{
    std::vector<std::pair<std::string, GLint>> state;
    for (const gl_query_t &q : g_queries) {
        GLint v = -1;
        glGetIntegerv(q.pname, &v);
        state.push_back({q.name, v});
    }
    for (const gl_query_t &q : g_capabilities)
        state.push_back({q.name, glIsEnabled(q.pname)});
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; i++)
        state.push_back({"viewport " + std::to_string(i), viewport[i]});
    GLint active, unit0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    glActiveTexture(active);
    state.push_back({"2D texture of unit 0", unit0});
    return state;
}

static GLuint compile_program()
{
    const char *vs = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char *fs = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char *>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// Draws a frame with a window holding text, a button and a blue thumbnail of
// 40 x 30 and returns the thumbnail's top-left in window coordinates. The
// draw function is then told the display size and framebuffer scale given.
static ImVec2 draw_frame_with_thumbnail(ImVec2 display_size, float framebuffer_scale)
{
    ImGui_ImplGlfwGL3_NewFrame();
    image_t image;
    image_make(&image, 3, 2, 7, 8);
    GLuint thumbnail = create(image);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(150, 110));
    ImGui::Begin("Thumbnail");
    ImGui::Text("Some text");
    ImGui::Button("Button");
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Image((ImTextureID)(intptr_t)thumbnail, ImVec2(40, 30));
    ImGui::End();
    ImGui::Render();
    ImGui::GetIO().DisplaySize = display_size;
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(framebuffer_scale, framebuffer_scale);
    ImGui_ImplGlfwGL3_RenderDrawLists(ImGui::GetDrawData());
    return at;
}

// The framebuffer pixel at (x, y) counted from the top-left.
static uint32_t framebuffer_pixel(float x, float y)
{
    uint8_t p[4];
    glReadPixels((GLint)x, WINDOW_H - 1 - (GLint)y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

static const uint32_t BLACK = 0x000000FF, BLUE_FILL = 0x0000F0FF;

// A frame drawn over a caller's GL state in which nothing has the value
// drawing needs leaves that state as it was, and shows the thumbnail.
TEST_F(Binding, FrameDrawsAndRestoresTheCallersGlState)
{
    GLuint program = compile_program(), textures[2], buffers[2], vertex_array;
    glGenTextures(2, textures);
    glGenBuffers(2, buffers);
    glGenVertexArrays(1, &vertex_array);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glUseProgram(program);
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_DST_COLOR, GL_SRC_COLOR);
    glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(3, 4, 50, 60);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const auto before = gl_state();

    testing::internal::CaptureStderr(); // the first frame builds the shaders
    ImVec2 at = draw_frame_with_thumbnail(ImVec2(WINDOW_W, WINDOW_H), 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const auto after = gl_state();
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(after[i].second, before[i].second) << before[i].first;
    EXPECT_EQ(framebuffer_pixel(at.x + 20, at.y + 15), BLUE_FILL);

    glUseProgram(0);
    glDeleteProgram(program);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertex_array);
    glDeleteBuffers(2, buffers);
    glDeleteTextures(2, textures);
    glActiveTexture(GL_TEXTURE0);
    glViewport(0, 0, WINDOW_W, WINDOW_H);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
}

// With two framebuffer pixels per window coordinate everything lands at twice
// its position (viewport and scissor boxes follow); with none (a minimised
// window) nothing is drawn.
TEST_F(Binding, FrameFollowsTheFramebufferScale)
{
    struct { float scale; uint32_t thumbnail; } cases[] = {{2.0f, BLUE_FILL}, {0.0f, BLACK}};
    for (const auto &c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const auto before = gl_state();
        ImVec2 display = c.scale > 0 ? ImVec2(WINDOW_W / c.scale, WINDOW_H / c.scale) : ImVec2(0, 0);
        ImVec2 at = draw_frame_with_thumbnail(display, c.scale);
        float s = c.scale > 0 ? c.scale : 1.0f;
        EXPECT_EQ(framebuffer_pixel(s * (at.x + 20), s * (at.y + 15)), c.thumbnail);
        EXPECT_EQ(gl_state(), before);
    }
}

// A picture black but for a white right column and bottom row, drawn
// smaller than it is: with clamped edges its left column and top row stay
// black; with the default repeat they would take in the opposite edge.
TEST_F(Binding, MinifiedThumbnailShowsClampedEdges)
{
    const int side = 64, drawn = 45;
    std::vector<uint8_t> pixels(side * side * 4, 255);
    for (int y = 0; y < side - 1; y++)
        for (int x = 0; x < side - 1; x++)
            memset(&pixels[(y * side + x) * 4], 0, 3);
    thumbnail_t picture = {side, side, pixels.data(), true};
    GLuint name = ImGui_ImplGlfwGL3_UploadThumbnail(&picture);
    ASSERT_NE(name, 0u);

    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplGlfwGL3_NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(150, 110));
    ImGui::Begin("Edges", nullptr, ImGuiWindowFlags_NoTitleBar);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Image((ImTextureID)(intptr_t)name, ImVec2(drawn, drawn));
    ImGui::End();
    ImGui::Render();
    ImGui_ImplGlfwGL3_RenderDrawLists(ImGui::GetDrawData());

    for (int i = 0; i < drawn - 4; i++) {
        EXPECT_EQ(framebuffer_pixel(at.x, at.y + i), BLACK) << "left column, row " << i;
        EXPECT_EQ(framebuffer_pixel(at.x + i, at.y), BLACK) << "top row, column " << i;
    }
    EXPECT_NE(framebuffer_pixel(at.x + drawn - 1, at.y + 10), BLACK) << "the right column shows";
}

TEST_F(Binding, ShutdownReleasesFontAndThumbnails)
{
    ImGui_ImplGlfwGL3_NewFrame();
    image_t image;
    image_make(&image, 3, 2, 50, 10);
    GLuint thumbnail = create(image);
    ImGui::EndFrame();
    GLuint font = (GLuint)(intptr_t)ImGui::GetIO().Fonts->TexID;
    ASSERT_TRUE(glIsTexture(font));
    ASSERT_TRUE(glIsTexture(thumbnail));

    ImGui_ImplGlfwGL3_Shutdown();
    EXPECT_FALSE(glIsTexture(font));
    EXPECT_FALSE(glIsTexture(thumbnail));
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, nullptr);
    // TearDown shuts down a second time, which must issue no GL error.
}
