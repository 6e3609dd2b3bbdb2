// window_main.cpp - the About window of the graphical inspector.
#include "window_main.h"

#include <imgui.h>

void window_main()
{
    ImGui::SetNextWindowSize(ImVec2(800, 400), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::Begin("About DPX Quorvelix", NULL, ImGuiWindowFlags_AlwaysAutoResize);
    // The version numbers come from the build, the same in both programs.
    ImGui::Text("DPX Quorvelix (Version %d.%d.%d)", DPXQ_VERSION_MAJOR, DPXQ_VERSION_MINOR, DPXQ_VERSION_PATCH);
    ImGui::Text("A DPX header investigation tool for the professional video creation workflow");
    ImGui::Separator();
    ImGui::Text("Copyright (C) 2026 the DPX Quorvelix developers");
    ImGui::Text("Thanks to Dear ImGui, GLFW and libepoxy, on which this program is built");
    ImGui::Separator();
    ImGui::Text("How to use it: type \"man dpxquogui\" in a terminal");
    ImGui::End();
}
