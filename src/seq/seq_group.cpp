// seq_group.cpp - grouping files into sequences by their names.
#include "seq_group.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>
#include <unordered_map>

namespace {

struct group_sort_t {
    const seq_files_t       *files;
    const seq_groups_t      *groups;
    std::vector<uint32_t>    dir_rank; // position of each directory in path order
};

// Compares the patterns of two files: directory, the bytes before the
// digits, the bytes after them, and whether there are digits at all.
int group_compare_pattern(const group_sort_t &s, uint32_t a, uint32_t b)
{
    const seq_file_t &fa = s.files->files[a], &fb = s.files->files[b];
    if (fa.dir != fb.dir)
        return s.dir_rank[fa.dir] < s.dir_rank[fb.dir] ? -1 : 1;
    const seq_name_t &na = s.groups->names[a], &nb = s.groups->names[b];
    const char *ta = seq_files_name(s.files, a), *tb = seq_files_name(s.files, b);
    if (int c = memcmp(ta, tb, std::min(na.prefix, nb.prefix)))
        return c;
    if (na.prefix != nb.prefix)
        return na.prefix < nb.prefix ? -1 : 1;
    if (int c = strcmp(ta + na.prefix + na.digits, tb + nb.prefix + nb.digits))
        return c;
    if ((na.digits == 0) != (nb.digits == 0))
        return na.digits == 0 ? -1 : 1;
    return 0;
}

// The letters that open a version or take token, before its digits.
const char *const version_words[] = {"v", "ver", "version", "take", "tk"};

bool group_alnum(char c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The name of a sequence with what may differ between versions made alike:
// the digits of each version token as one mark, the extension in lower case.
std::string group_version_key(std::string name)
{
    size_t dot = name.rfind('.');
    for (size_t i = dot == std::string::npos ? name.size() : dot; i < name.size(); i++)
        name[i] = char(tolower(static_cast<unsigned char>(name[i])));
    std::string key;
    size_t      i = 0;
    while (i < name.size()) {
        if (!group_alnum(name[i]) || (i > 0 && group_alnum(name[i - 1]))) {
            key.push_back(name[i++]);
            continue;
        }
        size_t end = i, digits;
        while (end < name.size() && group_alnum(name[end]) && !(name[end] >= '0' && name[end] <= '9'))
            end++;
        digits = end;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            end++;
        bool version = digits > i && end > digits && (end == name.size() || !group_alnum(name[end]));
        if (version) {
            version = false;
            for (const char *word : version_words)
                version |= digits - i == strlen(word) && strncasecmp(name.c_str() + i, word, digits - i) == 0;
        }
        key.append(name, i, digits - i);
        if (version)
            key.push_back('\1');
        else
            key.append(name, digits, end - digits);
        i = end;
    }
    return key;
}

// The parts of names in which they differ: what lies between their common
// beginning and their common end, widened to whole words of letters and
// digits. Each part once, in the order of names.
std::vector<std::string> group_differing_parts(const std::vector<std::string> &names)
{
    size_t shortest = SIZE_MAX;
    for (const std::string &n : names)
        shortest = std::min(shortest, n.size());
    size_t head = 0, tail = 0;
    auto same_at = [&](auto at) {
        for (const std::string &n : names)
            if (n[at(n)] != names[0][at(names[0])])
                return false;
        return true;
    };
    while (head < shortest && same_at([&](const std::string &) { return head; }))
        head++;
    while (tail < shortest - head && same_at([&](const std::string &n) { return n.size() - 1 - tail; }))
        tail++;
    while (head > 0 && group_alnum(names[0][head - 1]))
        head--;
    while (tail > 0 && group_alnum(names[0][names[0].size() - tail]))
        tail--;
    std::vector<std::string> parts;
    for (const std::string &n : names) {
        std::string part = n.substr(head, n.size() - tail - head);
        if (std::find(parts.begin(), parts.end(), part) == parts.end())
            parts.push_back(part);
    }
    return parts;
}

// Finds the sequences of each directory that differ only as versions do.
void group_find_versions(const seq_files_t *files, seq_groups_t *groups)
{
    std::vector<std::pair<std::string, uint32_t>> keyed; // key with the directory, group
    std::vector<std::string>                      names(groups->groups.size());
    for (size_t g = 0; g < groups->groups.size(); g++) {
        uint32_t          first = groups->order[groups->groups[g].begin];
        const seq_name_t &name = groups->names[first];
        names[g] = seq_files_name(files, first);
        names[g].replace(name.prefix, name.digits, name.digits, '#');
        std::string key(reinterpret_cast<const char *>(&files->files[first].dir), sizeof(uint32_t));
        keyed.push_back({key + group_version_key(names[g]), uint32_t(g)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size();) {
        size_t end = i + 1;
        while (end < keyed.size() && keyed[end].first == keyed[i].first)
            end++;
        if (end - i >= 2) {
            seq_versions_t           versions;
            std::vector<std::string> alike;
            for (size_t k = i; k < end; k++) {
                versions.groups.push_back(keyed[k].second);
                alike.push_back(names[keyed[k].second]);
            }
            versions.dir = files->files[groups->order[groups->groups[keyed[i].second].begin]].dir;
            versions.parts = group_differing_parts(alike);
            groups->versions.push_back(std::move(versions));
        }
        i = end;
    }
    // In path order: by the first sequence of each.
    std::sort(groups->versions.begin(), groups->versions.end(),
              [](const seq_versions_t &a, const seq_versions_t &b) { return a.groups[0] < b.groups[0]; });
}

} // namespace

seq_name_t seq_group_parse(const char *name)
{
    size_t length = strlen(name), end = length;
    while (end > 0 && !(name[end - 1] >= '0' && name[end - 1] <= '9'))
        end--;
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
        begin--;
    seq_name_t parsed{0, uint16_t(std::min<size_t>(length, UINT16_MAX)), 0};
    if (end == begin || end - begin > SEQ_GROUP_DIGITS_MAX || length > UINT16_MAX)
        return parsed;
    for (size_t i = begin; i < end; i++)
        parsed.number = parsed.number * 10 + uint64_t(name[i] - '0');
    parsed.prefix = uint16_t(begin);
    parsed.digits = uint16_t(end - begin);
    return parsed;
}

void seq_group_run(const seq_files_t *files, seq_groups_t *groups)
{
    size_t count = files->files.size();
    groups->names.resize(count);
    groups->order.resize(count);
    groups->groups.clear();
    groups->versions.clear();
    for (size_t i = 0; i < count; i++) {
        groups->names[i] = seq_group_parse(seq_files_name(files, i));
        groups->order[i] = uint32_t(i);
    }

    group_sort_t s{files, groups, std::vector<uint32_t>(files->dirs.size())};
    std::vector<uint32_t> dirs(files->dirs.size());
    for (size_t i = 0; i < dirs.size(); i++)
        dirs[i] = uint32_t(i);
    std::sort(dirs.begin(), dirs.end(), [&](uint32_t a, uint32_t b) { return files->dirs[a] < files->dirs[b]; });
    for (size_t i = 0; i < dirs.size(); i++)
        s.dir_rank[dirs[i]] = uint32_t(i);

    // Each file gets the number of its pattern, the patterns are put in
    // order once, and the files are then sorted by numbers alone. The files
    // of a directory come one after another, mostly of one pattern, so the
    // previous file's pattern is tried first.
    std::vector<uint32_t> pattern(count), first_file;
    std::unordered_map<std::string, uint32_t> pattern_ids;
    std::string key;
    for (size_t i = 0; i < count; i++) {
        if (i > 0 && group_compare_pattern(s, uint32_t(i - 1), uint32_t(i)) == 0) {
            pattern[i] = pattern[i - 1];
            continue;
        }
        const seq_name_t &name = groups->names[i];
        const char       *text = seq_files_name(files, i);
        // Lengths, not separator bytes, tell where each part ends: a name
        // may hold any byte but NUL, so no byte can mark a boundary.
        uint16_t prefix = name.prefix;
        key.assign(reinterpret_cast<const char *>(&files->files[i].dir), sizeof(uint32_t));
        key.append(reinterpret_cast<const char *>(&prefix), sizeof(prefix));
        key.append(text, name.prefix);
        key.push_back(name.digits == 0 ? '\0' : '\1');
        key.append(text + name.prefix + name.digits);
        auto found = pattern_ids.emplace(key, uint32_t(first_file.size()));
        if (found.second)
            first_file.push_back(uint32_t(i));
        pattern[i] = found.first->second;
    }
    std::vector<uint32_t> patterns(first_file.size()), rank(first_file.size());
    for (size_t i = 0; i < patterns.size(); i++)
        patterns[i] = uint32_t(i);
    std::sort(patterns.begin(), patterns.end(), [&](uint32_t a, uint32_t b) {
        return group_compare_pattern(s, first_file[a], first_file[b]) < 0;
    });
    for (size_t i = 0; i < patterns.size(); i++)
        rank[patterns[i]] = uint32_t(i);

    std::vector<uint32_t> &order = groups->order;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (pattern[a] != pattern[b])
            return rank[pattern[a]] < rank[pattern[b]];
        const seq_name_t &na = groups->names[a], &nb = groups->names[b];
        if (na.number != nb.number)
            return na.number < nb.number;
        return strcmp(seq_files_name(files, a), seq_files_name(files, b)) < 0;
    });

    // The same path given twice (a file and its directory) counts once.
    auto same_path = [&](uint32_t a, uint32_t b) {
        return files->files[a].dir == files->files[b].dir &&
               strcmp(seq_files_name(files, a), seq_files_name(files, b)) == 0;
    };
    order.erase(std::unique(order.begin(), order.end(), same_path), order.end());

    // A name without a number is a sequence of one.
    for (size_t i = 0; i < order.size(); i++) {
        bool starts = i == 0 || pattern[order[i - 1]] != pattern[order[i]] || groups->names[order[i]].digits == 0;
        if (starts)
            groups->groups.push_back({i, i + 1});
        else
            groups->groups.back().end = i + 1;
    }
    group_find_versions(files, groups);
}

void seq_group_pattern(const seq_files_t *files, const seq_groups_t *groups, const seq_group_t &group,
                       std::string *pattern)
{
    uint32_t          first = groups->order[group.begin];
    const seq_name_t &name = groups->names[first];
    seq_files_path(files, first, pattern);
    size_t start = pattern->size() - strlen(seq_files_name(files, first)) + name.prefix;
    pattern->replace(start, name.digits, name.digits, '#');
}
