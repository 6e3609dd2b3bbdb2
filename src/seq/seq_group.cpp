// seq_group.cpp - grouping files into sequences by their names.
#include "seq_group.h"

#include <algorithm>
#include <cstring>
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
