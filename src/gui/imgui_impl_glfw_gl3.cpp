// imgui_impl_glfw_gl3.cpp - feeds Dear ImGui with GLFW's window size, time,
// mouse, keyboard, characters and clipboard, draws its draw lists with one
// OpenGL 3.3 core shader program, and keeps the thumbnail textures, which are
// drawn through the same path with their texture name as the ImTextureID.
// There is one thumbnail texture per opened file, as many as there are files.
#include "imgui_impl_glfw_gl3.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "thumbnail.h"

static_assert(sizeof(ImDrawIdx) == 2, "indices are drawn as GL_UNSIGNED_SHORT");

// Window, time and input latched between two frames.
static GLFWwindow *g_Window = nullptr;
static double      g_Time = 0.0;
static bool        g_MousePressed[3] = {false, false, false};
static float       g_MouseWheel = 0.0f;

// Device objects; the name 0 means the object does not exist.
static GLuint g_FontTexture = 0;
static GLuint g_ShaderHandle = 0, g_VertHandle = 0, g_FragHandle = 0;
static GLint  g_AttribLocationTex = 0, g_AttribLocationProjMtx = 0;
static GLint  g_AttribLocationPosition = 0, g_AttribLocationUV = 0, g_AttribLocationColor = 0;
static GLuint g_VboHandle = 0, g_ElementsHandle = 0, g_VaoHandle = 0;

// The thumbnail textures alive, in a list that grows as needed, so that the
// release of the device objects deletes them all.
static GLuint *g_Thumbnail = nullptr;
static size_t  g_ThumbnailCount = 0, g_ThumbnailCapacity = 0;

static const char *g_VertexShader =
    "#version 330\n"
    "uniform mat4 ProjMtx;\n"
    "in vec2 Position;\n"
    "in vec2 UV;\n"
    "in vec4 Color;\n"
    "out vec2 Frag_UV;\n"
    "out vec4 Frag_Color;\n"
    "void main()\n"
    "{\n"
    "\tFrag_UV = UV;\n"
    "\tFrag_Color = Color;\n"
    "\tgl_Position = ProjMtx * vec4(Position.xy,0,1);\n"
    "}\n";

static const char *g_FragmentShader =
    "#version 330\n"
    "uniform sampler2D Texture;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "out vec4 Out_Color;\n"
    "void main()\n"
    "{\n"
    "\tOut_Color = Frag_Color * texture( Texture, Frag_UV.st);\n"
    "}\n";

// Dear ImGui key slots and the GLFW keys that drive them.
static const int g_KeyMap[][2] = {
    {ImGuiKey_Tab, GLFW_KEY_TAB},
    {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
    {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
    {ImGuiKey_UpArrow, GLFW_KEY_UP},
    {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
    {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
    {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
    {ImGuiKey_Home, GLFW_KEY_HOME},
    {ImGuiKey_End, GLFW_KEY_END},
    {ImGuiKey_Delete, GLFW_KEY_DELETE},
    {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
    {ImGuiKey_Enter, GLFW_KEY_ENTER},
    {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
    {ImGuiKey_A, GLFW_KEY_A},
    {ImGuiKey_C, GLFW_KEY_C},
    {ImGuiKey_V, GLFW_KEY_V},
    {ImGuiKey_X, GLFW_KEY_X},
    {ImGuiKey_Y, GLFW_KEY_Y},
    {ImGuiKey_Z, GLFW_KEY_Z},
};

// The capabilities that drawing switches and then puts back.
static const GLenum g_Capabilities[4] = {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_SCISSOR_TEST};

static const char *ImGui_ImplGlfwGL3_GetClipboardText(void *user_data)
{
    return glfwGetClipboardString((GLFWwindow *)user_data);
}

static void ImGui_ImplGlfwGL3_SetClipboardText(void *user_data, const char *text)
{
    glfwSetClipboardString((GLFWwindow *)user_data, text);
}

bool ImGui_ImplGlfwGL3_Init(GLFWwindow *window, bool install_callbacks)
{
    ImGuiIO &io = ImGui::GetIO();
    g_Window = window;
    g_Time = 0.0;
    for (bool &pressed : g_MousePressed)
        pressed = false;
    g_MouseWheel = 0.0f;

    for (const auto &row : g_KeyMap)
        io.KeyMap[row[0]] = row[1];
    io.SetClipboardTextFn = ImGui_ImplGlfwGL3_SetClipboardText;
    io.GetClipboardTextFn = ImGui_ImplGlfwGL3_GetClipboardText;
    io.ClipboardUserData = window;

    if (install_callbacks) {
        glfwSetMouseButtonCallback(window, ImGui_ImplGlfwGL3_MouseButtonCallback);
        glfwSetScrollCallback(window, ImGui_ImplGlfwGL3_ScrollCallback);
        glfwSetKeyCallback(window, ImGui_ImplGlfwGL3_KeyCallback);
        glfwSetCharCallback(window, ImGui_ImplGlfwGL3_CharCallback);
    }
    return true;
}

void ImGui_ImplGlfwGL3_Shutdown()
{
    ImGui_ImplGlfwGL3_InvalidateDeviceObjects();
}

void ImGui_ImplGlfwGL3_MouseButtonCallback(GLFWwindow *, int button, int action, int)
{
    if (action == GLFW_PRESS && button >= 0 && button < 3)
        g_MousePressed[button] = true;
}

void ImGui_ImplGlfwGL3_ScrollCallback(GLFWwindow *, double, double yoffset)
{
    g_MouseWheel += (float)yoffset;
}

void ImGui_ImplGlfwGL3_KeyCallback(GLFWwindow *, int key, int, int action, int)
{
    ImGuiIO &io = ImGui::GetIO();
    if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) {
        if (action == GLFW_PRESS)
            io.KeysDown[key] = true;
        if (action == GLFW_RELEASE)
            io.KeysDown[key] = false;
    }
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

void ImGui_ImplGlfwGL3_CharCallback(GLFWwindow *, unsigned int codepoint)
{
    if (codepoint > 0 && codepoint < 0x10000)
        ImGui::GetIO().AddInputCharacter((unsigned short)codepoint);
}

float ImGui_ImplGlfwGL3_FramebufferScale(int window_size, int framebuffer_size)
{
    return window_size > 0 ? (float)framebuffer_size / (float)window_size : 0.0f;
}

void ImGui_ImplGlfwGL3_NewFrame()
{
    if (!g_FontTexture)
        ImGui_ImplGlfwGL3_CreateDeviceObjects();

    ImGuiIO &io = ImGui::GetIO();
    int w, h, display_w, display_h;
    glfwGetWindowSize(g_Window, &w, &h);
    glfwGetFramebufferSize(g_Window, &display_w, &display_h);
    io.DisplaySize = ImVec2((float)w, (float)h);
    io.DisplayFramebufferScale = ImVec2(ImGui_ImplGlfwGL3_FramebufferScale(w, display_w),
                                        ImGui_ImplGlfwGL3_FramebufferScale(h, display_h));

    double now = glfwGetTime();
    io.DeltaTime = g_Time > 0.0 ? (float)(now - g_Time) : 1.0f / 60.0f;
    g_Time = now;

    // Without focus there is no mouse for the GUI (-FLT_MAX means "none").
    if (glfwGetWindowAttrib(g_Window, GLFW_FOCUSED)) {
        double x, y;
        glfwGetCursorPos(g_Window, &x, &y);
        io.MousePos = ImVec2((float)x, (float)y);
    } else {
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    // A click that began and ended between two frames still counts as held
    // for this one frame.
    for (int i = 0; i < 3; i++) {
        io.MouseDown[i] = g_MousePressed[i] || glfwGetMouseButton(g_Window, i) != 0;
        g_MousePressed[i] = false;
    }
    io.MouseWheel = g_MouseWheel;
    g_MouseWheel = 0.0f;

    glfwSetInputMode(g_Window, GLFW_CURSOR, io.MouseDrawCursor ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
    ImGui::NewFrame();
}

// Writes why a shader did not compile or the program did not link to
// standard error; the GUI then draws nothing but the program goes on.
static void ImGui_ImplGlfwGL3_CheckObject(GLuint object, bool is_program, const char *what)
{
    GLint ok = 0;
    char  log[1024] = "";
    if (is_program) {
        glGetProgramiv(object, GL_LINK_STATUS, &ok);
        if (!ok)
            glGetProgramInfoLog(object, sizeof(log), nullptr, log);
    } else {
        glGetShaderiv(object, GL_COMPILE_STATUS, &ok);
        if (!ok)
            glGetShaderInfoLog(object, sizeof(log), nullptr, log);
    }
    if (!ok)
        fprintf(stderr, "%s failed:\n%s\n", what, log);
}

bool ImGui_ImplGlfwGL3_CreateDeviceObjects()
{
    GLint last_texture, last_array_buffer, last_vertex_array;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &last_array_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &last_vertex_array);

    g_ShaderHandle = glCreateProgram();
    g_VertHandle = glCreateShader(GL_VERTEX_SHADER);
    g_FragHandle = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(g_VertHandle, 1, &g_VertexShader, nullptr);
    glShaderSource(g_FragHandle, 1, &g_FragmentShader, nullptr);
    glCompileShader(g_VertHandle);
    ImGui_ImplGlfwGL3_CheckObject(g_VertHandle, false, "Compiling the GUI vertex shader");
    glCompileShader(g_FragHandle);
    ImGui_ImplGlfwGL3_CheckObject(g_FragHandle, false, "Compiling the GUI fragment shader");
    glAttachShader(g_ShaderHandle, g_VertHandle);
    glAttachShader(g_ShaderHandle, g_FragHandle);
    glLinkProgram(g_ShaderHandle);
    ImGui_ImplGlfwGL3_CheckObject(g_ShaderHandle, true, "Linking the GUI shader program");

    g_AttribLocationTex = glGetUniformLocation(g_ShaderHandle, "Texture");
    g_AttribLocationProjMtx = glGetUniformLocation(g_ShaderHandle, "ProjMtx");
    g_AttribLocationPosition = glGetAttribLocation(g_ShaderHandle, "Position");
    g_AttribLocationUV = glGetAttribLocation(g_ShaderHandle, "UV");
    g_AttribLocationColor = glGetAttribLocation(g_ShaderHandle, "Color");

    // The index buffer is bound at every draw, not here.
    glGenBuffers(1, &g_VboHandle);
    glGenBuffers(1, &g_ElementsHandle);
    glGenVertexArrays(1, &g_VaoHandle);
    glBindVertexArray(g_VaoHandle);
    glBindBuffer(GL_ARRAY_BUFFER, g_VboHandle);
    glEnableVertexAttribArray(g_AttribLocationPosition);
    glEnableVertexAttribArray(g_AttribLocationUV);
    glEnableVertexAttribArray(g_AttribLocationColor);
    glVertexAttribPointer(g_AttribLocationPosition, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          (void *)offsetof(ImDrawVert, pos));
    glVertexAttribPointer(g_AttribLocationUV, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          (void *)offsetof(ImDrawVert, uv));
    glVertexAttribPointer(g_AttribLocationColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          (void *)offsetof(ImDrawVert, col));

    ImGui_ImplGlfwGL3_CreateFontsTexture();

    glBindTexture(GL_TEXTURE_2D, last_texture);
    glBindBuffer(GL_ARRAY_BUFFER, last_array_buffer);
    glBindVertexArray(last_vertex_array);
    return true;
}

// Uploads width x height RGBA pixels as a new 2D texture and returns its
// name; the caller's 2D texture binding is kept. The font is sampled
// linearly. A thumbnail is sampled as a picture: its edges clamped (with the
// default repeat an edge would blend in the opposite one), minified through
// mipmaps, and magnified with nearest filtering, so that a small image shows
// its real pixels as sharp blocks.
static GLuint ImGui_ImplGlfwGL3_UploadTexture(GLsizei width, GLsizei height, const void *pixels, bool picture)
{
    GLint  last_texture;
    GLuint texture;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, picture ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, picture ? GL_NEAREST : GL_LINEAR);
    if (picture) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (picture)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, last_texture);
    return texture;
}

bool ImGui_ImplGlfwGL3_CreateFontsTexture()
{
    ImGuiIO       &io = ImGui::GetIO();
    unsigned char *pixels;
    int            width, height;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    g_FontTexture = ImGui_ImplGlfwGL3_UploadTexture(width, height, pixels, false);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)g_FontTexture);
    return true;
}

void ImGui_ImplGlfwGL3_InvalidateDeviceObjects()
{
    if (g_VaoHandle)
        glDeleteVertexArrays(1, &g_VaoHandle);
    if (g_VboHandle)
        glDeleteBuffers(1, &g_VboHandle);
    if (g_ElementsHandle)
        glDeleteBuffers(1, &g_ElementsHandle);
    g_VaoHandle = g_VboHandle = g_ElementsHandle = 0;

    // Guarded so that a shutdown before the first frame issues no GL error.
    if (g_ShaderHandle && g_VertHandle)
        glDetachShader(g_ShaderHandle, g_VertHandle);
    glDeleteShader(g_VertHandle);
    g_VertHandle = 0;
    if (g_ShaderHandle && g_FragHandle)
        glDetachShader(g_ShaderHandle, g_FragHandle);
    glDeleteShader(g_FragHandle);
    g_FragHandle = 0;
    glDeleteProgram(g_ShaderHandle);
    g_ShaderHandle = 0;

    if (g_FontTexture) {
        glDeleteTextures(1, &g_FontTexture);
        ImGui::GetIO().Fonts->SetTexID(nullptr);
        g_FontTexture = 0;
    }
    if (g_ThumbnailCount)
        glDeleteTextures(GLsizei(g_ThumbnailCount), g_Thumbnail);
    free(g_Thumbnail);
    g_Thumbnail = nullptr;
    g_ThumbnailCount = g_ThumbnailCapacity = 0;
}

// The render state of the GUI: blending on, culling and depth off, scissor
// on, texture unit 0, the whole framebuffer, the program and vertex array.
static void ImGui_ImplGlfwGL3_SetupRenderState(int fb_width, int fb_height)
{
    const ImVec2 &size = ImGui::GetIO().DisplaySize;
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    glViewport(0, 0, (GLsizei)fb_width, (GLsizei)fb_height);

    // Column-major orthographic projection: (0, 0) top-left, size bottom-right.
    const float ortho[4][4] = {
        {2.0f / size.x, 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f / -size.y, 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {-1.0f, 1.0f, 0.0f, 1.0f},
    };
    glUseProgram(g_ShaderHandle);
    glUniform1i(g_AttribLocationTex, 0);
    glUniformMatrix4fv(g_AttribLocationProjMtx, 1, GL_FALSE, &ortho[0][0]);
    glBindVertexArray(g_VaoHandle);
}

void ImGui_ImplGlfwGL3_RenderDrawLists(ImDrawData *draw_data)
{
    // A minimised window has no framebuffer: leave every GL state alone.
    ImGuiIO &io = ImGui::GetIO();
    int fb_width = (int)(io.DisplaySize.x * io.DisplayFramebufferScale.x);
    int fb_height = (int)(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    if (fb_width <= 0 || fb_height <= 0)
        return;
    draw_data->ScaleClipRects(io.DisplayFramebufferScale);

    // The texture binding saved and drawn to is unit 0's, whatever unit the
    // caller had active. Both blend factor pairs are kept, so that a caller's
    // separate alpha factors survive the frame.
    GLint last_program, last_active_texture, last_texture, last_array_buffer, last_element_buffer;
    GLint last_vertex_array, last_viewport[4];
    GLint last_blend_src_rgb, last_blend_dst_rgb, last_blend_src_alpha, last_blend_dst_alpha;
    GLint last_blend_equation_rgb, last_blend_equation_alpha;
    GLboolean last_enabled[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &last_program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &last_active_texture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &last_array_buffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &last_element_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &last_vertex_array);
    glGetIntegerv(GL_BLEND_SRC_RGB, &last_blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &last_blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &last_blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &last_blend_dst_alpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &last_blend_equation_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &last_blend_equation_alpha);
    glGetIntegerv(GL_VIEWPORT, last_viewport);
    for (int i = 0; i < 4; i++)
        last_enabled[i] = glIsEnabled(g_Capabilities[i]);

    ImGui_ImplGlfwGL3_SetupRenderState(fb_width, fb_height);

    for (int n = 0; n < draw_data->CmdListsCount; n++) {
        const ImDrawList *list = draw_data->CmdLists[n];
        glBindBuffer(GL_ARRAY_BUFFER, g_VboHandle);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)list->VtxBuffer.Size * (GLsizeiptr)sizeof(ImDrawVert),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_ElementsHandle);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)list->IdxBuffer.Size * (GLsizeiptr)sizeof(ImDrawIdx),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);

        for (int i = 0; i < list->CmdBuffer.Size; i++) {
            const ImDrawCmd *cmd = &list->CmdBuffer[i];
            if (cmd->UserCallback == ImDrawCallback_ResetRenderState) {
                ImGui_ImplGlfwGL3_SetupRenderState(fb_width, fb_height);
            } else if (cmd->UserCallback) {
                cmd->UserCallback(list, cmd);
            } else {
                // Clip rectangles are top-down, the scissor box is bottom-up.
                const ImVec4 &clip = cmd->ClipRect;
                glBindTexture(GL_TEXTURE_2D, (GLuint)(intptr_t)cmd->TextureId);
                glScissor((int)clip.x, (int)(fb_height - clip.w), (int)(clip.z - clip.x), (int)(clip.w - clip.y));
                glDrawElements(GL_TRIANGLES, (GLsizei)cmd->ElemCount, GL_UNSIGNED_SHORT,
                               (void *)(intptr_t)(cmd->IdxOffset * sizeof(ImDrawIdx)));
            }
        }
    }

    glUseProgram(last_program);
    glBindTexture(GL_TEXTURE_2D, last_texture);
    glActiveTexture(last_active_texture);
    glBindVertexArray(last_vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, last_array_buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, last_element_buffer);
    glBlendEquationSeparate(last_blend_equation_rgb, last_blend_equation_alpha);
    glBlendFuncSeparate(last_blend_src_rgb, last_blend_dst_rgb, last_blend_src_alpha, last_blend_dst_alpha);
    for (int i = 0; i < 4; i++) {
        if (last_enabled[i])
            glEnable(g_Capabilities[i]);
        else
            glDisable(g_Capabilities[i]);
    }
    glViewport(last_viewport[0], last_viewport[1], last_viewport[2], last_viewport[3]);
}

unsigned int ImGui_ImplGlfwGL3_UploadThumbnail(const thumbnail_t *thumbnail)
{
    if (!thumbnail->pixels)
        return 0;
    if (g_ThumbnailCount == g_ThumbnailCapacity) {
        const size_t capacity = g_ThumbnailCapacity ? g_ThumbnailCapacity * 2 : 64;
        GLuint *grown = (GLuint *)realloc(g_Thumbnail, capacity * sizeof(GLuint));
        if (!grown)
            return 0;
        g_Thumbnail = grown;
        g_ThumbnailCapacity = capacity;
    }
    GLuint texture = ImGui_ImplGlfwGL3_UploadTexture(thumbnail->width, thumbnail->height, thumbnail->pixels, true);
    g_Thumbnail[g_ThumbnailCount++] = texture;
    return texture;
}

void ImGui_ImplGlfwGL3_DisposeThumbnailTexture(unsigned int texture)
{
    for (size_t i = 0; i < g_ThumbnailCount; i++) {
        if (g_Thumbnail[i] == texture) {
            glDeleteTextures(1, &g_Thumbnail[i]);
            g_Thumbnail[i] = g_Thumbnail[--g_ThumbnailCount];
            return;
        }
    }
}
