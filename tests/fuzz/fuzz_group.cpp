// Fuzz target: dpxquoseq's grouping of file names into sequences, on names
// of any bytes. The input is split at NUL bytes (the one byte a name cannot
// hold) into entries; the first byte of an entry picks one of a few
// directories and the rest is the name. The grouping must then keep its
// promises, checked here from the names alone:
// - every distinct (directory, name) is in exactly one sequence, once;
// - the files of a sequence share directory, the bytes before and after the
//   number, and have a number, unless the sequence is a single file;
// - no two sequences share a pattern, apart from names without a number;
// - frames are in number order; the pattern is the first path with '#'.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "seq_group.h"

namespace {

void require(bool holds)
{
    if (!holds)
        abort();
}

const char *const dirs[] = {"", "a", "a/b", "b/"};

// The parts of a name: before the number, after it, and whether it has one.
std::tuple<uint32_t, std::string, std::string, bool> pattern_of(const seq_files_t &files, const seq_groups_t &groups,
                                                                  uint32_t file)
{
    const char       *text = seq_files_name(&files, file);
    const seq_name_t &name = groups.names[file];
    return {files.files[file].dir, std::string(text, name.prefix), std::string(text + name.prefix + name.digits),
            name.digits != 0};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    seq_files_t files;
    for (const char *dir : dirs) {
        files.dir_index.emplace(dir, uint32_t(files.dirs.size()));
        files.dirs.push_back(dir);
    }
    std::set<std::pair<uint32_t, std::string>> distinct;
    for (size_t begin = 0; begin < size;) {
        const uint8_t *end = static_cast<const uint8_t *>(memchr(data + begin, 0, size - begin));
        size_t         stop = end ? size_t(end - data) : size;
        if (stop - begin >= 2) { // a directory byte and a name of at least one byte
            uint32_t    dir = data[begin] % (sizeof(dirs) / sizeof(dirs[0]));
            std::string name(reinterpret_cast<const char *>(data + begin + 1), stop - begin - 1);
            files.files.push_back({files.names.size(), dir});
            files.names.insert(files.names.end(), name.begin(), name.end());
            files.names.push_back('\0');
            distinct.emplace(dir, name);
        }
        begin = stop + 1;
    }

    seq_groups_t groups;
    seq_group_run(&files, &groups);
    require(groups.order.size() == distinct.size());

    std::set<std::pair<uint32_t, std::string>> seen;
    std::set<std::tuple<uint32_t, std::string, std::string, bool>> patterns;
    size_t next = 0;
    for (const seq_group_t &g : groups.groups) {
        require(g.begin == next && g.end > g.begin && g.end <= groups.order.size());
        next = g.end;
        auto first = pattern_of(files, groups, groups.order[g.begin]);
        require(std::get<3>(first) || g.end - g.begin == 1);
        require(!std::get<3>(first) || patterns.insert(first).second);
        for (size_t i = g.begin; i < g.end; i++) {
            uint32_t file = groups.order[i];
            require(pattern_of(files, groups, file) == first);
            require(seen.emplace(files.files[file].dir, seq_files_name(&files, file)).second);
            if (i > g.begin)
                require(groups.names[groups.order[i - 1]].number <= groups.names[file].number);
        }
        std::string pattern, path;
        seq_group_pattern(&files, &groups, g, &pattern);
        seq_files_path(&files, groups.order[g.begin], &path);
        require(pattern.size() == path.size());
        for (size_t i = 0; i < path.size(); i++)
            require(pattern[i] == path[i] || (pattern[i] == '#' && path[i] >= '0' && path[i] <= '9'));
    }
    require(next == groups.order.size());
    return 0;
}
