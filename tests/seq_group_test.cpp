// Grouping of dpxquoseq: the last run of digits is the frame number, files
// of one directory with the same pattern form a sequence, sequences in path
// order and frames in number order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seq_group.h"

namespace {

// Each row fixes what seq_group_parse returns: prefix is the byte count before the last run of
// digits, and digits is that run's length. In "reel2_take3_001.DPX" the prefix is 12 and digits is
// 3, so the 3 of "take3" is not the number. A name without digits, or with the 19 digits of the
// last row, gets number 0, digits 0 and its whole length as prefix.
TEST(SeqGroup, TheLastRunOfDigitsIsTheFrameNumber)
{
    struct row_t {
        const char *name;
        uint64_t    number;
        int         prefix, digits;
    };
    const row_t rows[] = {
        {"scan_0086400.dpx", 86400, 5, 7},
        {"reel2_take3_001.DPX", 1, 12, 3},
        {"f1.dpx", 1, 1, 1},
        {"0001.dpx", 1, 0, 4},
        {"frame.dpx", 0, 9, 0},
        {"f123456789012.dpx", 123456789012ull, 1, 12},
        {"f999999999999999999.dpx", 999999999999999999ull, 1, 18},
        {"f1234567890123456789.dpx", 0, 24, 0}, // too long for a number: a file of its own
    };
    for (const row_t &row : rows) {
        seq_name_t name = seq_group_parse(row.name);
        EXPECT_EQ(name.number, row.number) << row.name;
        EXPECT_EQ(name.prefix, row.prefix) << row.name;
        EXPECT_EQ(name.digits, row.digits) << row.name;
    }
}

// Both vectors hold one entry per group, in the order seq_group_run gives.
struct grouped_t {
    std::vector<std::string> patterns;
    std::vector<std::vector<std::string>> paths; // per sequence
};

// Builds a seq_files_t by hand: each name goes into one shared NUL-separated buffer with its
// offset and directory index. After grouping, it reads each group's pattern and paths back.
grouped_t group(const std::vector<std::pair<std::string, std::string>> &dir_names)
{
    seq_files_t files;
    for (const auto &[dir, name] : dir_names) {
        auto found = files.dir_index.find(dir);
        // A new directory's index is dirs.size() before the push, which is the position it is
        // pushed to.
        uint32_t index = found != files.dir_index.end() ? found->second : uint32_t(files.dirs.size());
        if (found == files.dir_index.end()) {
            files.dirs.push_back(dir);
            files.dir_index.emplace(dir, index);
        }
        // The offset is taken before the name is appended, so it points at the name's first byte.
        files.files.push_back({files.names.size(), index});
        files.names.insert(files.names.end(), name.begin(), name.end());
        files.names.push_back('\0');
    }
    seq_groups_t groups;
    seq_group_run(&files, &groups);
    grouped_t out;
    for (const seq_group_t &g : groups.groups) {
        std::string pattern;
        seq_group_pattern(&files, &groups, g, &pattern);
        out.patterns.push_back(pattern);
        out.paths.emplace_back();
        // groups.order maps the positions [g.begin, g.end) to file indices.
        for (size_t i = g.begin; i < g.end; i++) {
            std::string path;
            seq_files_path(&files, groups.order[i], &path);
            out.paths.back().push_back(path);
        }
    }
    return out;
}

TEST(SeqGroup, SequencesInPathOrderFramesInNumberOrder)
{
    grouped_t g = group({
        {"reel1", "scan_10.dpx"}, {"reel1", "scan_9.dpx"}, {"reel10", "a_1.dpx"}, {"reel1/sub", "x_0001.dpx"},
        {"reel1", "scan_100.dpx"}, {"reel1", "other_0001.dpx"}, {"reel1", "scan_10.DPX"},
    });
    EXPECT_EQ(g.patterns, (std::vector<std::string>{"reel1/other_####.dpx", "reel1/scan_##.DPX",
                                                    "reel1/scan_#.dpx", "reel1/sub/x_####.dpx", "reel10/a_#.dpx"}));
    // Frames sort by number, 9, 10, 100, not by name.
    EXPECT_EQ(g.paths[2], (std::vector<std::string>{"reel1/scan_9.dpx", "reel1/scan_10.dpx", "reel1/scan_100.dpx"}));
}

TEST(SeqGroup, DuplicatesStayTogetherInNameOrderAndTheSamePathCountsOnce)
{
    // f1 and f01 are both frame 1; the repeated d/f1.dpx is kept once, so four inputs give three
    // paths.
    grouped_t g = group({{"d", "f1.dpx"}, {"d", "f01.dpx"}, {"d", "f2.dpx"}, {"d", "f1.dpx"}});
    ASSERT_EQ(g.paths.size(), 1u);
    EXPECT_EQ(g.paths[0], (std::vector<std::string>{"d/f01.dpx", "d/f1.dpx", "d/f2.dpx"}));
}

// A name may hold any byte but NUL: no byte may end a part of the key.
TEST(SeqGroup, NoByteOfANameSeparatesItsParts)
{
    // Whether \x01 comes before or after the digits, each name forms a sequence of its own.
    grouped_t g = group({{"d", "x\x01" "5.dpx"}, {"d", "x7\x01.dpx"}});
    EXPECT_EQ(g.patterns, (std::vector<std::string>{"d/x#\x01.dpx", "d/x\x01#.dpx"}));
    for (const auto &paths : g.paths)
        EXPECT_EQ(paths.size(), 1u);
}

TEST(SeqGroup, PaddingDiffersBetweenDirectoriesAndNamesWithoutDigitsStandAlone)
{
    // The same prefix with different padding in a and b gives two sequences; each digitless name
    // in the empty directory is a sequence alone.
    grouped_t g = group({{"a", "f001.dpx"}, {"b", "f1.dpx"}, {"a", "f002.dpx"}, {"b", "f2.dpx"},
                         {"", "slate.dpx"}, {"", "title.dpx"}});
    EXPECT_EQ(g.patterns, (std::vector<std::string>{"slate.dpx", "title.dpx", "a/f###.dpx", "b/f#.dpx"}));
    EXPECT_EQ(g.paths[2].size(), 2u);
    EXPECT_EQ(g.paths[3].size(), 2u);
}

} // namespace
