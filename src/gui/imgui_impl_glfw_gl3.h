// imgui_impl_glfw_gl3.h - Dear ImGui renderer and input binding for GLFW and
// OpenGL 3.3 core, with the thumbnail textures of the inspector windows.
//
// The caller owns the Dear ImGui context: it calls ImGui::CreateContext()
// before ImGui_ImplGlfwGL3_Init() and ImGui::DestroyContext() (which writes
// "imgui.ini") after ImGui_ImplGlfwGL3_Shutdown(). Each frame it calls
// ImGui_ImplGlfwGL3_NewFrame() after glfwPollEvents(), and
// ImGui_ImplGlfwGL3_RenderDrawLists(ImGui::GetDrawData()) right after
// ImGui::Render(). Everything here runs with the window's context current.
#pragma once

#include <cstddef>

#include "thumbnail.h"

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

// Thumbnail textures, one per opened file and as many as there are files;
// the release of the device objects (Shutdown) deletes those still alive.
// Upload makes a texture of the thumbnail's pixels (0 when it has none) and
// returns its name. Dispose deletes one texture made here; any other name, 0
// included, is ignored.
unsigned int ImGui_ImplGlfwGL3_UploadThumbnail(const thumbnail_t *thumbnail);
void         ImGui_ImplGlfwGL3_DisposeThumbnailTexture(unsigned int texture);
