// imgui_impl_glfw_gl3.h - Dear ImGui renderer and input binding for GLFW and
// OpenGL 3.3 core, with the thumbnail texture slots of the inspector windows.
//
// The caller owns the Dear ImGui context: it calls ImGui::CreateContext()
// before ImGui_ImplGlfwGL3_Init() and ImGui::DestroyContext() (which writes
// "imgui.ini") after ImGui_ImplGlfwGL3_Shutdown(). Each frame it calls
// ImGui_ImplGlfwGL3_NewFrame() after glfwPollEvents(), and
// ImGui_ImplGlfwGL3_RenderDrawLists(ImGui::GetDrawData()) right after
// ImGui::Render(). Everything here runs with the window's context current.
#pragma once

#include <cstddef>

#include "dpx_header.h"

struct GLFWwindow;
struct ImDrawData;

bool ImGui_ImplGlfwGL3_Init(GLFWwindow *window, bool install_callbacks);
void ImGui_ImplGlfwGL3_Shutdown(); // releases the device objects and thumbnails only
void ImGui_ImplGlfwGL3_NewFrame();
void ImGui_ImplGlfwGL3_RenderDrawLists(ImDrawData *draw_data);

bool ImGui_ImplGlfwGL3_CreateDeviceObjects();
void ImGui_ImplGlfwGL3_InvalidateDeviceObjects();
bool ImGui_ImplGlfwGL3_CreateFontsTexture();

void ImGui_ImplGlfwGL3_MouseButtonCallback(GLFWwindow *window, int button, int action, int mods);
void ImGui_ImplGlfwGL3_ScrollCallback(GLFWwindow *window, double xoffset, double yoffset);
void ImGui_ImplGlfwGL3_KeyCallback(GLFWwindow *window, int key, int scancode, int action, int mods);
void ImGui_ImplGlfwGL3_CharCallback(GLFWwindow *window, unsigned int codepoint);

// One component of the framebuffer scale: framebuffer pixels per window
// coordinate, 0 when the window has no size in that direction.
float ImGui_ImplGlfwGL3_FramebufferScale(int window_size, int framebuffer_size);

// Thumbnail slots 0 to 99, indexed by work_t::index. Create converts the
// header's first image element (length = bytes loaded) and returns the new
// texture name, or 0 when the image has no usable size. An index outside
// 0 to 99 touches nothing: Init and Dispose return false, Create returns 0.
bool         ImGui_ImplGlfwGL3_InitThumbnailTexture(int index);
unsigned int ImGui_ImplGlfwGL3_CreateThumbnailTexture(int index, const DPX_HEADER *header, size_t length);
bool         ImGui_ImplGlfwGL3_DisposeThumbnailTexture(int index);
