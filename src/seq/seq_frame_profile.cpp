// seq_frame_profile.cpp - a delivery profile over one frame.
#include "seq_frame_profile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dpx_load.h"
#include "seq_group.h"
#include "seq_timecode.h"

namespace {

// Caps the user-defined block length read from a header, so a huge length field cannot make
// seq_profile_load_size ask for more than DPX_HEADER_SIZE plus this many bytes.
const size_t   USER_DATA_MAX  = DPX_PROFILE_USER_DATA_MAX; // the checker's bound of a sensible user-defined block
// The 4-byte length is read raw at this offset and put together in the byte order that the file's
// magic number gives.
const uint32_t USER_LENGTH_AT = 32;      // offset of the user-defined header length

// The row of value in facts->profile_values, SEQ_NONE for none or when the
// table is full. Under facts->lock.
uint32_t intern_value(seq_facts_t *facts, const std::string &value)
{
    // An empty value is never stored, so SEQ_NONE covers both "no value" and "empty value".
    if (value.empty())
        return SEQ_NONE;
    auto found = facts->profile_value_index.find(value);
    if (found != facts->profile_value_index.end())
        return found->second;
    // A value already in the table is found by the lookup above even when the table is full. Only
    // new values are refused, and the flag tells seq_profile_judge to stop collecting values.
    if (facts->profile_values.size() >= SEQ_PROFILE_VALUES_MAX) {
        facts->profile_values_full = true;
        return SEQ_NONE;
    }
    facts->profile_values.push_back(value);
    // The index maps each text to its position in profile_values, so the two must grow together.
    facts->profile_value_index.emplace(value, uint32_t(facts->profile_values.size() - 1));
    return uint32_t(facts->profile_values.size() - 1);
}

// The row of the set of entries, whose key is key, added when new. Under
// facts->lock.
uint32_t profile_set_row(seq_facts_t *facts, const std::string &key,
                         const std::vector<std::pair<uint32_t, std::string>> &entries)
{
    // A set with the same key as an earlier one gets the earlier row, so frames that fail the same
    // way share one row.
    auto found = facts->profile_set_index.find(key);
    if (found != facts->profile_set_index.end())
        return found->second;
    // The row is read before the push, so it is the index the new set lands at.
    uint32_t row = uint32_t(facts->profile_sets.size());
    std::vector<seq_profile_entry_t> set;
    for (const auto &[rule, value] : entries)
        set.push_back(seq_profile_entry_t(rule) | seq_profile_entry_t(intern_value(facts, value)) << 32);
    facts->profile_sets.push_back(set);
    facts->profile_set_index.emplace(key, row);
    return row;
}

} // namespace

// Rebuilds the byte layout that seq_profile_judge builds: for each entry, the rule word and the
// value length as raw 4-byte host-order integers, followed by the value text.
std::string seq_profile_set_key(const seq_facts_t *facts, uint32_t row)
{
    std::string key;
    for (seq_profile_entry_t entry : facts->profile_sets[row]) {
        uint32_t           rule = seq_profile_entry_key(entry);
        uint32_t           value = seq_profile_entry_value(entry);
        // An entry without a value is written with length 0, the same as an empty value.
        const std::string &text = value == SEQ_NONE ? std::string() : facts->profile_values[value];
        uint32_t           length = uint32_t(text.size());
        key.append(reinterpret_cast<const char *>(&rule), sizeof(rule));
        key.append(reinterpret_cast<const char *>(&length), sizeof(length));
        key += text;
    }
    return key;
}

uint32_t seq_profile_set_add(seq_facts_t *facts, const std::string &key)
{
    std::vector<std::pair<uint32_t, std::string>> entries;
    // Each entry needs its 8 header bytes; a tail shorter than that is ignored.
    for (size_t at = 0; at + 8 <= key.size();) {
        uint32_t rule, length;
        memcpy(&rule, key.data() + at, 4);
        memcpy(&length, key.data() + at + 4, 4);
        at += 8;
        // A length that runs past the end of the key stops the parse, and the entries read so far
        // are kept.
        if (length > key.size() - at)
            break;
        entries.emplace_back(rule, key.substr(at, length));
        at += length;
    }
    // The key is parsed outside the lock; only the table work holds it.
    std::lock_guard<std::mutex> hold(facts->lock);
    return profile_set_row(facts, key, entries);
}

void seq_profile_frame(const char *name, const DPX_HEADER *header, size_t loaded, dpx_profile_frame_t *frame)
{
    // With no '/', the whole name is the base name. file_name points into name, so name must
    // outlive frame.
    const char *slash = strrchr(name, '/');
    frame->file_name = slash ? slash + 1 : name;
    frame->digits = seq_group_parse(frame->file_name).digits;
    // Index 0 of seq_rates is used when the header has no industry header.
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
    // When every rule passed, this returns 0 without building a key or taking the lock.
    if (check->failed == 0 && check->undecided == 0)
        return 0;
    // The key: each rule that did not pass and the value it found, while
    // the table of values has room; then without the value.
    thread_local std::string key; // keeps its storage from frame to frame
    // Each thread has its own key and entries; both are cleared here for every frame.
    thread_local std::vector<std::pair<uint32_t, std::string>> entries;
    key.clear();
    entries.clear();
    // The flag is read once per frame, without the lock. A stale false only means intern_value
    // returns SEQ_NONE for a value it cannot add.
    bool values_full = facts->profile_values_full.load(std::memory_order_relaxed);
    for (size_t i = 0; i < check->states.size(); i++) {
        if (check->states[i] == DPX_PROFILE_FAILED || check->states[i] == DPX_PROFILE_UNDECIDED) {
            // The rule index goes in the low 16 bits and the reason above it; for example, rule 3
            // with reason 1 gives 0x00010003. Only failed rules carry a found value.
            uint32_t    rule = uint32_t(i) | uint32_t(check->reasons[i]) << 16;
            std::string value;
            if (check->states[i] == DPX_PROFILE_FAILED && !values_full)
                value = dpx_profile_found(facts->profile->rules[i], header, info, &frame);
            uint32_t length = uint32_t(value.size());
            key.append(reinterpret_cast<const char *>(&rule), sizeof(rule));
            key.append(reinterpret_cast<const char *>(&length), sizeof(length));
            key += value;
            entries.emplace_back(rule, std::move(value));
        }
    }
    // Frames that fail just like the previous frame through this cache reuse its row without
    // locking.
    if (cache->profile_set != SEQ_NONE && key == cache->profile_set_key)
        return cache->profile_set;
    std::lock_guard<std::mutex> hold(facts->lock);
    // profile_set_row and intern_value both need the lock, which is held until the row is
    // returned.
    uint32_t row = profile_set_row(facts, key, entries);
    cache->profile_set = row;
    cache->profile_set_key = key;
    return row;
}

size_t seq_profile_load_size(const seq_facts_t *facts, const uint8_t *bytes, size_t got)
{
    // Without a profile, without a profile that reads user data, or with less than a whole header
    // loaded, the size stays at got.
    if (facts->profile == nullptr || !facts->profile->needs_user_data || got < DPX_HEADER_SIZE)
        return got;
    const uint8_t *p = bytes + USER_LENGTH_AT;
    uint32_t length;
    // "SDPX" gives a big-endian length and "XPDS" a little-endian one; any other magic leaves got
    // unchanged.
    if (memcmp(bytes, "SDPX", 4) == 0)
        length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    else if (memcmp(bytes, "XPDS", 4) == 0)
        length = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    else
        return got;
    // The undefined marker means no block length is known, so nothing more is loaded.
    if (length == DPX_UNDEFINED_U32)
        return got;
    // The result is never below got. For example, a length of 5000 asks for DPX_HEADER_SIZE + 5000
    // bytes unless more than that is already loaded.
    return std::max(got, DPX_HEADER_SIZE + std::min<size_t>(length, USER_DATA_MAX));
}

const uint8_t *seq_profile_load(int fd, const seq_facts_t *facts, const uint8_t *bytes, size_t *got,
                                std::vector<uint8_t> *more, int *error)
{
    // After an earlier read error, nothing more is asked for.
    size_t wanted = *error == 0 ? seq_profile_load_size(facts, bytes, *got) : *got;
    // When no more is needed, bytes is returned and more is left untouched.
    if (wanted <= *got)
        return bytes;
    // The returned pointer points into more, so it stays valid only while more is not resized or
    // freed.
    more->resize(wanted);
    memcpy(more->data(), bytes, *got);
    *got += dpx_load_read_at(fd, *got, more->data() + *got, wanted - *got, error);
    return more->data();
}
