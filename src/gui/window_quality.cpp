// window_quality.cpp - the quality check section of the inspector window.
//
// Draws the checker's results as they come; every rule text comes from the
// header library.
#include "window_quality.h"

#include <cstdio>

#include <imgui.h>

#include "window_table.h"

// The name shown for a result. An ADX rule about an image element names the
// element, since the rules of the first and the second share their names.
static const char *quality_name(const dpx_check_result_t *result, char *buf, size_t size)
{
    if (result->group == DPX_CHECK_GROUP_ADX && result->element != 0) {
        snprintf(buf, size, "%s (element %d)", result->name, result->element);
        return buf;
    }
    return result->name;
}

void window_quality(const dpx_check_t *check)
{
    char score[64];
    char label[96];
    char name[64];

    dpx_check_get_score_text(check, score, sizeof(score));
    // The text after "###" keeps the section's identity while the score changes.
    snprintf(label, sizeof(label), "Quality check: %s###Quality check", score);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (!ImGui::CollapsingHeader(label, 0))
        return;

    float width = ImGui::CalcTextSize("Quality score").x;
    for (int32_t i = 0; i < check->count; i++) {
        float w = ImGui::CalcTextSize("Failed ").x + ImGui::CalcTextSize(quality_name(&check->results[i], name, sizeof(name))).x;
        width = w > width ? w : width;
    }
    window_table_begin("quality", width);
    window_table_row("Quality score", score);
    for (int32_t i = 0; i < check->count; i++) {
        const dpx_check_result_t *result = &check->results[i];
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, result->passed ? WINDOW_QUALITY_PASSED_COLOUR : WINDOW_QUALITY_FAILED_COLOUR);
        ImGui::TextUnformatted(result->passed ? "Passed" : "Failed");
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::TextUnformatted(quality_name(result, name, sizeof(name)));
        ImGui::NextColumn();
        window_table_value(result->explanation);
    }
    window_table_end();
}
