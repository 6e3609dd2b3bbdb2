// window_main.cpp - the About window of the graphical inspector.
#include "window_main.h"

#include <imgui.h>

// The product version, the same in both programs.
#define WINDOW_MAIN_VERSION_MAJOR    0
#define WINDOW_MAIN_VERSION_MINOR    4
#define WINDOW_MAIN_VERSION_REVISION 1

void window_main()
{
    ImGui::SetNextWindowSize(ImVec2(800, 400), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::Begin("About DPX Quorvelix", NULL, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Text("DPX Quorvelix (Version %d.%d.%d)", WINDOW_MAIN_VERSION_MAJOR, WINDOW_MAIN_VERSION_MINOR,
                WINDOW_MAIN_VERSION_REVISION);
    ImGui::Text("A DPX header investigation tool for the professional video creation workflow");
    ImGui::Separator();
    ImGui::Text("Copyright (C) 2026 The DPX Quorvelix developers");
    ImGui::Text("Thanks to Dear ImGui, GLFW and libepoxy, on which this program is built");
    ImGui::Separator();
    ImGui::Text("How to use it: see README.md in the DPX Quorvelix sources");
    ImGui::End();
}
