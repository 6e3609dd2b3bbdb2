// seq_profile.cpp - a delivery profile over a sequence.
#include "seq_profile.h"

#include <algorithm>

#include "seq_result.h"

dpx_severity_t seq_profile_rule_severity(const seq_run_t *run, const seq_rule_t *rule)
{
    // The severity comes from the profile checker for the run's profile and its strict setting.
    return dpx_profile_checker_severity(run->facts.profile, rule->rule, run->strict);
}

void seq_profile_count(const seq_run_t *run, const seq_frame_t *frame, uint64_t number, seq_profile_tally_t *tally,
                       seq_result_t *result)
{
    std::vector<uint32_t> *rows = &tally->rows;
    // frame->profile selects the frame's set of entries. An entry with a reason is undecided for
    // its key; any other entry names a failed rule and the value found.
    for (seq_profile_entry_t entry : run->facts.profile_sets[frame->profile]) {
        if (seq_profile_entry_reason(entry) != DPX_REASON_NONE) {
            // Rare, and few rules in a sequence: looked for in a short list.
            auto row = std::find_if(result->profile_undecided.begin(), result->profile_undecided.end(),
                                    [&](const seq_rule_count_t &r) { return r.rule == seq_profile_entry_key(entry); });
            // A new key is inserted at the end, so rows stay in first-seen order until
            // seq_profile_finish() sorts them.
            if (row == result->profile_undecided.end())
                row = result->profile_undecided.insert(row, {seq_profile_entry_key(entry), 0, {}});
            row->count++;
            seq_ranges_add(&row->frames, number);
            continue;
        }
        uint32_t rule = seq_profile_entry_rule(entry);
        // rows maps a profile rule to its row, SEQ_NONE until the rule first fails. It must be
        // sized by seq_profile_tally_init(). tally->values grows with profile_failed, so both
        // share the row index.
        if ((*rows)[rule] == SEQ_NONE) {
            (*rows)[rule] = uint32_t(result->profile_failed.size());
            result->profile_failed.push_back({rule, 0, {}});
            tally->values.emplace_back();
        }
        seq_rule_count_t &row = result->profile_failed[(*rows)[rule]];
        row.count++;
        seq_ranges_add(&row.frames, number);
        // The values found, in frame order; the first is the first frame's.
        std::vector<uint32_t> &values = tally->values[(*rows)[rule]];
        // Only a change from the previous frame's value is stored, so values A A B A give A B A.
        // Duplicates go in seq_profile_finish().
        if (values.empty() || values.back() != seq_profile_entry_value(entry))
            values.push_back(seq_profile_entry_value(entry));
    }
}

void seq_profile_tally_init(const seq_run_t *run, seq_profile_tally_t *tally)
{
    tally->rows.assign(run->facts.profile ? run->facts.profile->rules.size() : 0, SEQ_NONE);
    tally->values.clear();
}

std::string seq_profile_found_text(const seq_rule_count_t *row)
{
    // With found "24", found_values 3 and frames starting at 100, the result is "24 on frame 100
    // and 2 other values".
    if (row->found.empty())
        return row->found_more ? "more than " + std::to_string(SEQ_PROFILE_VALUES_MAX) + " different values" : "";
    if (row->found_values <= 1 && !row->found_more)
        return row->found;
    std::string text = row->found + " on frame " + std::to_string(row->frames.empty() ? 0 : row->frames[0].first) + " and ";
    if (row->found_more)
        return text + "more values";
    return text + std::to_string(row->found_values - 1) + " other value" + (row->found_values == 2 ? "" : "s");
}

void seq_profile_finish(const seq_run_t *run, seq_profile_tally_t *tally, seq_result_t *result)
{
    const dpx_profile_t *profile = run->facts.profile;
    if (profile == nullptr)
        return;
    for (size_t i = 0; i < profile->rules.size(); i++) {
        const dpx_profile_rule_t &rule = profile->rules[i];
        // First-frame and first-timecode rules are checked once per sequence here. Each row pushed
        // gets an empty values vector, which keeps tally->values aligned with profile_failed.
        if (rule.kind == DPX_PROFILE_FIRST_FRAME && double(result->first) != rule.numbers[0]) {
            result->profile_failed.push_back({uint32_t(i), 1, {}});
            seq_ranges_add(&result->profile_failed.back().frames, result->first);
            result->profile_failed.back().found = std::to_string(result->first);
            tally->values.emplace_back();
        }
        if (rule.kind == DPX_PROFILE_FIRST_TIMECODE) {
            // The time code of the first frame, a readable one or not.
            const seq_frame_t *first = &run->frames[run->groups.order[result->group.begin]];
            uint32_t           time_code = first->status == SEQ_FRAME_OK ? first->timecode : DPX_UNDEFINED_U32;
            if (time_code != DPX_UNDEFINED_U32 && (time_code & DPX_PROFILE_TIMECODE_DIGITS) == uint32_t(rule.numbers[0]))
                continue;
            result->profile_failed.push_back({uint32_t(i), 1, {}});
            seq_ranges_add(&result->profile_failed.back().frames, result->first);
            result->profile_failed.back().found = time_code == DPX_UNDEFINED_U32 ? "no time code" : dpx_profile_timecode_text(time_code);
            tally->values.emplace_back();
        }
    }
    // What each rule found: the first frame's value and how many there are.
    for (size_t r = 0; r < result->profile_failed.size(); r++) {
        std::vector<uint32_t> &values = tally->values[r];
        seq_rule_count_t      &row = result->profile_failed[r];
        // Rows added above have no values and keep the found text set there.
        if (!values.empty() && values[0] != SEQ_NONE)
            row.found = run->facts.profile_values[values[0]];
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        // After sorting, a trailing SEQ_NONE sets found_more and is not counted. Values 7 3 7
        // become 3 7, giving found_values 2.
        row.found_more = !values.empty() && values.back() == SEQ_NONE;
        row.found_values = values.size() - (row.found_more ? 1 : 0);
    }
    auto by_rule = [](const seq_rule_count_t &a, const seq_rule_count_t &b) {
        return seq_profile_entry_rule(a.rule) != seq_profile_entry_rule(b.rule)
                   ? seq_profile_entry_rule(a.rule) < seq_profile_entry_rule(b.rule)
                   : a.rule < b.rule;
    };
    // Sorting must follow the loop above, because tally->values is indexed by each row's position
    // before the sort.
    std::sort(result->profile_failed.begin(), result->profile_failed.end(), by_rule);
    std::sort(result->profile_undecided.begin(), result->profile_undecided.end(), by_rule);
}
