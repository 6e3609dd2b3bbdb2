// window_profile.cpp - the "Profile check" section of the inspector window.
//
// The judging is the header library's and the sequence engine's (what a
// frame is besides its header); this file only draws the results.
#include "window_profile.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "dpx_check.h"
#include "seq_frame_profile.h"
#include "window_quality.h"
#include "window_table.h"

// The word and colour of a failure at severity.
static const char *window_profile_word(dpx_severity_t severity, ImU32 *colour)
{
    // Any severity other than error or warning, off included, falls to "Info" with its colour.
    switch (severity) {
    case DPX_SEVERITY_ERROR: *colour = WINDOW_QUALITY_FAILED_COLOUR; return "Failed";
    case DPX_SEVERITY_WARNING: *colour = WINDOW_PROFILE_WARNING_COLOUR; return "Warning";
    default: *colour = WINDOW_PROFILE_INFO_COLOUR; return "Info";
    }
}

// Fills one table row: the coloured word and the rule's name share the label cell, and
// window_table_value fills the value cell and ends the row, so this must be called between
// window_table_begin and window_table_end.
static void window_profile_row(const char *word, ImU32 colour, const char *name, const char *message)
{
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(word);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(name);
    ImGui::NextColumn();
    window_table_value(message);
}

bool window_profile_needs_user_data(const app_t *app, const DPX_HEADER *header)
{
    // DPX_UNDEFINED_U32 means no length is declared, and a length of DPX_USER_ID_SIZE or less
    // holds nothing beyond the identification, which the work already keeps; in either case no
    // load is asked for.
    const uint32_t length = header->file_information.user_defined_header_length;
    return app->profile != nullptr && app->profile->needs_user_data && length != DPX_UNDEFINED_U32 &&
           length > DPX_USER_ID_SIZE;
}

void window_profile(const app_t *app, const work_t *work)
{
    const dpx_profile_t *profile = app->profile;
    if (profile == nullptr || !work->header_valid)
        return;
    const DPX_HEADER *header = &work->header;
    char label[256];

    // The user data that the worker loaded stands in for the none that the
    // work keeps.
    DPX_HEADER with_user_data;
    // The byte count that seq_profile_frame takes as read; it becomes the worker's length once the
    // user data is in.
    size_t     loaded = work->length;
    if (window_profile_needs_user_data(app, header)) {
        // Only the header with the state is drawn here; the "###Profile check" id is the same one
        // the counted header below uses, so the section keeps its open state when the data
        // arrives.
        if (!work->profile_data_ready || !work->profile_data.valid) {
            snprintf(label, sizeof(label), "Profile check: %s: %s###Profile check", profile->name.c_str(),
                     work->profile_data_ready ? "the user data could not be read" : "reading the user data");
            ImGui::SetNextItemOpen(true, ImGuiCond_Once);
            ImGui::CollapsingHeader(label, 0);
            return;
        }
        // The whole header is copied and only the user data pointer is swapped; that pointer
        // refers into work->profile_data, which must outlive this call.
        with_user_data = *header;
        with_user_data.user_defined_data.data = work->profile_data.header.user_defined_data.data;
        header = &with_user_data;
        loaded = work->profile_data.length;
    }

    // The checker's rules as the profile weighs them: the worst severity
    // among the failed ones.
    dpx_check_t check;
    dpx_check_run(header, work->file_size, &check);
    dpx_profile_filter_check(profile, &check);
    // checker ends as the highest profile severity among the failed checker rules; for example,
    // failed rules weighed warning and error give error, and no failure leaves it off.
    dpx_severity_t checker = DPX_SEVERITY_OFF;
    for (int32_t i = 0; i < check.count; i++) {
        dpx_severity_t s = dpx_profile_checker_severity(profile, check.results[i].rule, false);
        if (!check.results[i].passed && s > checker)
            checker = s;
    }

    dpx_profile_frame_t frame;
    seq_profile_frame(work->path, header, loaded, &frame);
    dpx_profile_check_t result;
    dpx_profile_judge(profile, header, &work->read_info, &frame, &result);

    // The checker counts once, at its worst severity, however many of its rules failed: three
    // failures whose worst is a warning add 1 to counts[DPX_SEVERITY_WARNING].
    int counts[4] = {0, 0, 0, 0}; // failures by severity
    if (check.failed > 0)
        counts[checker] += 1;
    for (size_t i = 0; i < profile->rules.size(); i++)
        if (result.states[i] == DPX_PROFILE_FAILED)
            counts[profile->rules[i].severity]++;

    char undecided[64] = "";
    // The undecided part appears only when some rule was undecided.
    if (result.undecided > 0)
        snprintf(undecided, sizeof(undecided), ", %d undecided", result.undecided);
    // Only "warning" takes a plural: 0 errors, 1 warning and 2 infos read "0 failed, 1 warning, 2
    // info".
    snprintf(label, sizeof(label), "Profile check: %s: %d failed, %d warning%s, %d info%s###Profile check",
             profile->name.c_str(), counts[DPX_SEVERITY_ERROR], counts[DPX_SEVERITY_WARNING],
             counts[DPX_SEVERITY_WARNING] == 1 ? "" : "s", counts[DPX_SEVERITY_INFO], undecided);
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    // A closed section still shows the counts in its header.
    if (!ImGui::CollapsingHeader(label, 0))
        return;

    // The label column must hold the word and the name together: the checker row is measured with
    // "Not judged quality check", and each rule's name with the wider of "Not judged " and
    // "Undecided " before it.
    float width = ImGui::CalcTextSize("Not judged quality check").x;
    for (const dpx_profile_rule_t &rule : profile->rules) {
        float w = ImGui::CalcTextSize("Not judged ").x + ImGui::CalcTextSize(rule.name.c_str()).x;
        w = std::max(w, ImGui::CalcTextSize("Undecided ").x + ImGui::CalcTextSize(rule.name.c_str()).x);
        width = w > width ? w : width;
    }
    window_table_begin("profile", width);
    window_table_row("Profile", profile->name.c_str());
    // The checker row appears only when the checker judged any rule; a failure takes the word and
    // colour of the worst profile severity.
    if (check.count > 0) {
        char  message[96];
        ImU32 colour = WINDOW_QUALITY_PASSED_COLOUR;
        const char *word = "Passed";
        if (check.failed > 0) {
            word = window_profile_word(checker, &colour);
            snprintf(message, sizeof(message), "%d of %d rules of the quality check failed", check.failed, check.count);
        } else {
            snprintf(message, sizeof(message), "All %d rules of the quality check passed", check.count);
        }
        window_profile_row(word, colour, "quality check", message);
    }
    for (size_t i = 0; i < profile->rules.size(); i++) {
        const dpx_profile_rule_t &rule = profile->rules[i];
        ImU32       colour = WINDOW_QUALITY_PASSED_COLOUR;
        const char *word = "Passed";
        std::string message = rule.explanation;
        // A passed or unjudged rule shows its explanation; a failed one shows the failure text
        // built from the value dpx_profile_found reads from the same header and frame the judging
        // used.
        if (result.states[i] == DPX_PROFILE_FAILED) {
            word = window_profile_word(rule.severity, &colour);
            message = dpx_profile_failure_text(rule, dpx_profile_found(rule, header, &work->read_info, &frame));
        } else if (result.states[i] == DPX_PROFILE_UNJUDGED) {
            word = "Not judged";
            colour = WINDOW_PROFILE_UNJUDGED_COLOUR;
        } else if (result.states[i] == DPX_PROFILE_UNDECIDED) {
            // Neither passed nor failed: the regular expression gave up.
            word = "Undecided";
            colour = WINDOW_PROFILE_UNJUDGED_COLOUR;
            // The reason comes first, then the explanation in parentheses.
            message = std::string("could not be judged: ") + dpx_profile_reason_text(result.reasons[i]) + " (" +
                      rule.explanation + ")";
        }
        window_profile_row(word, colour, rule.name.c_str(), message.c_str());
    }
    window_table_end();
}
