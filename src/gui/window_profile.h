// window_profile.h - the "Profile check" section of the inspector window.
#pragma once

#include <imgui.h>

#include "app.h"
#include "dpx_profile.h"
#include "workset.h"

// The colours of the words that are neither "Passed" nor "Failed".
#define WINDOW_PROFILE_WARNING_COLOUR IM_COL32(240, 180, 60, 255)
#define WINDOW_PROFILE_INFO_COLOUR    IM_COL32(120, 170, 255, 255)
#define WINDOW_PROFILE_UNJUDGED_COLOUR IM_COL32(150, 150, 150, 255)

// Every inspector window judges its file against app->profile; null leaves
// the section out.

// True when app's profile has a rule that reads the user-defined data and
// header declares some behind the user identification: the window then asks
// the worker for it (work_t::profile_data_wanted), since a work keeps only
// the header and the identification.
bool window_profile_needs_user_data(const app_t *app, const DPX_HEADER *header);

// Draws the section "Profile check" for the decoded header of work, after
// the quality check: its header names the profile and counts the failures
// by severity; open, a row tells how the checker's rules fared under the
// profile, then one row per profile rule with a coloured word ("Passed";
// "Failed" for an error, "Warning", "Info"; "Not judged" for a rule that
// needs the whole sequence) and the rule's name beside its message. A
// profile that reads the user data judges the user data that the worker
// loaded, as much as dpxquoseq loads; until it is in, the section's header
// says "reading the user data", and when the file could no longer be read,
// "the user data could not be read".
void window_profile(const app_t *app, const work_t *work);
