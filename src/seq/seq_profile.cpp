// seq_profile.cpp - a delivery profile over a sequence.
#include "seq_profile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dpx_load.h"
#include "seq_group.h"
#include "seq_timecode.h"

namespace {

const size_t   HEADER_SIZE    = 2048;
const size_t   USER_DATA_MAX  = 1 << 20; // the checker's bound of a sensible user-defined block
const uint32_t USER_LENGTH_AT = 32;      // offset of the user-defined header length

} // namespace

void seq_profile_frame(const char *name, const DPX_HEADER *header, size_t loaded, dpx_profile_frame_t *frame)
{
    const char *slash = strrchr(name, '/');
    frame->file_name = slash ? slash + 1 : name;
    frame->digits = seq_group_parse(frame->file_name).digits;
    uint8_t rate = seq_frame_has_industry_header(header) ? seq_frame_rate(header) : 0;
    frame->rate = seq_rates[rate].fps;
    frame->loaded = loaded;
}

uint32_t seq_profile_judge(seq_facts_t *facts, seq_facts_cache_t *cache, const DPX_HEADER *header,
                           const DPX_HEADER_READ_INFO *info, const char *name, size_t loaded)
{
    dpx_profile_frame_t frame;
    seq_profile_frame(name, header, loaded, &frame);
    dpx_profile_check_t *check = &cache->profile_check;
    dpx_profile_judge(facts->profile, header, info, &frame, check);
    if (check->failed == 0 && check->undecided == 0)
        return 0;
    thread_local std::string key; // keeps its storage from frame to frame
    key.clear();
    for (size_t i = 0; i < check->states.size(); i++) {
        if (check->states[i] == DPX_PROFILE_FAILED || check->states[i] == DPX_PROFILE_UNDECIDED) {
            seq_profile_entry_t entry = seq_profile_entry_t(i) | seq_profile_entry_t(check->reasons[i]) << 16;
            key.append(reinterpret_cast<const char *>(&entry), sizeof(entry));
        }
    }
    if (cache->profile_set != SEQ_NONE && key == cache->profile_set_key)
        return cache->profile_set;
    std::lock_guard<std::mutex> hold(facts->lock);
    auto found = facts->profile_set_index.find(key);
    uint32_t row;
    if (found != facts->profile_set_index.end()) {
        row = found->second;
    } else {
        row = uint32_t(facts->profile_sets.size());
        std::vector<seq_profile_entry_t> set(key.size() / sizeof(seq_profile_entry_t));
        memcpy(set.data(), key.data(), key.size());
        facts->profile_sets.push_back(set);
        facts->profile_set_index.emplace(key, row);
    }
    cache->profile_set = row;
    cache->profile_set_key = key;
    return row;
}

size_t seq_profile_load_size(const seq_facts_t *facts, const uint8_t *bytes, size_t got)
{
    if (facts->profile == nullptr || !facts->profile->needs_user_data || got < HEADER_SIZE)
        return got;
    const uint8_t *p = bytes + USER_LENGTH_AT;
    uint32_t length;
    if (memcmp(bytes, "SDPX", 4) == 0)
        length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    else if (memcmp(bytes, "XPDS", 4) == 0)
        length = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    else
        return got;
    if (length == DPX_UNDEFINED_U32)
        return got;
    return std::max(got, HEADER_SIZE + std::min<size_t>(length, USER_DATA_MAX));
}

const uint8_t *seq_profile_load(int fd, const seq_facts_t *facts, const uint8_t *bytes, size_t *got,
                                std::vector<uint8_t> *more, int *error)
{
    size_t wanted = *error == 0 ? seq_profile_load_size(facts, bytes, *got) : *got;
    if (wanted <= *got)
        return bytes;
    more->resize(wanted);
    memcpy(more->data(), bytes, *got);
    *got += dpx_load_read_at(fd, *got, more->data() + *got, wanted - *got, error);
    return more->data();
}

dpx_severity_t seq_profile_rule_severity(const seq_run_t *run, const seq_rule_t *rule)
{
    return dpx_profile_checker_severity(run->facts.profile, rule->rule, run->strict);
}

void seq_profile_count(const seq_run_t *run, const seq_frame_t *frame, uint64_t number, std::vector<uint32_t> *rows,
                       seq_result_t *result)
{
    for (seq_profile_entry_t entry : run->facts.profile_sets[frame->profile]) {
        if (seq_profile_entry_reason(entry) != DPX_REASON_NONE) {
            // Rare, and few rules in a sequence: looked for in a short list.
            auto row = std::find_if(result->profile_undecided.begin(), result->profile_undecided.end(),
                                    [&](const seq_rule_count_t &r) { return r.rule == entry; });
            if (row == result->profile_undecided.end())
                row = result->profile_undecided.insert(row, {entry, 0, {}});
            row->count++;
            seq_ranges_add(&row->frames, number);
            continue;
        }
        uint32_t rule = seq_profile_entry_rule(entry);
        if ((*rows)[rule] == SEQ_NONE) {
            (*rows)[rule] = uint32_t(result->profile_failed.size());
            result->profile_failed.push_back({rule, 0, {}});
        }
        seq_rule_count_t &row = result->profile_failed[(*rows)[rule]];
        row.count++;
        seq_ranges_add(&row.frames, number);
    }
}

uint64_t seq_profile_finish(const seq_run_t *run, seq_result_t *result)
{
    uint64_t errors = 0;
    for (const seq_rule_count_t &r : result->rules_failed)
        errors += seq_profile_rule_severity(run, &run->facts.rules[r.rule]) == DPX_SEVERITY_ERROR;
    const dpx_profile_t *profile = run->facts.profile;
    if (profile == nullptr)
        return errors;
    for (size_t i = 0; i < profile->rules.size(); i++) {
        const dpx_profile_rule_t &rule = profile->rules[i];
        if (rule.kind == DPX_PROFILE_FIRST_FRAME && double(result->first) != rule.numbers[0]) {
            result->profile_failed.push_back({uint32_t(i), 1, {}});
            seq_ranges_add(&result->profile_failed.back().frames, result->first);
        }
    }
    auto by_rule = [](const seq_rule_count_t &a, const seq_rule_count_t &b) {
        return seq_profile_entry_rule(a.rule) != seq_profile_entry_rule(b.rule)
                   ? seq_profile_entry_rule(a.rule) < seq_profile_entry_rule(b.rule)
                   : a.rule < b.rule;
    };
    std::sort(result->profile_failed.begin(), result->profile_failed.end(), by_rule);
    std::sort(result->profile_undecided.begin(), result->profile_undecided.end(), by_rule);
    for (const seq_rule_count_t &r : result->profile_failed)
        errors += profile->rules[r.rule].severity == DPX_SEVERITY_ERROR;
    if (run->strict)
        for (const seq_rule_count_t &r : result->profile_undecided)
            errors += profile->rules[seq_profile_entry_rule(r.rule)].severity == DPX_SEVERITY_ERROR;
    return errors;
}
