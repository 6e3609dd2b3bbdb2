// temp_dir_test.h - tests that work in a fresh private directory.
//
// temp_dir_make() makes the directory (without a trailing slash) under the
// test framework's temporary directory; temp_dir_remove() removes it with
// everything in it, entries a test made read-only too. temp_dir_t does both
// for one test body or one test suite.
//
// TempDirTest: SetUp() makes the directory (dir) and makes it the working
// directory, so that the paths the programs report stay short; TearDown()
// goes back and removes it. A fixture with more to set up overrides SetUp()
// and calls this one first.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include <gtest/gtest.h>

// A new directory; "" when none could be made.
inline std::string temp_dir_make()
{
    std::string pattern = testing::TempDir() + "dpxq_test.XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

inline void temp_dir_remove(const std::string &dir)
{
    namespace fs = std::filesystem;
    if (dir.empty())
        return;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(dir, error))
        if (!entry.is_symlink())
            chmod(entry.path().c_str(), 0700);
    fs::remove_all(dir, error);
}

// The directory of a scope: made with it, removed with it.
struct temp_dir_t {
    std::string path = temp_dir_make();
    temp_dir_t() = default;
    temp_dir_t(const temp_dir_t &) = delete;
    temp_dir_t &operator=(const temp_dir_t &) = delete;
    ~temp_dir_t() { temp_dir_remove(path); }
};

class TempDirTest : public testing::Test {
protected:
    std::string dir, home;

    void SetUp() override
    {
        dir = temp_dir_make();
        ASSERT_FALSE(dir.empty());
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }

    void TearDown() override
    {
        if (!home.empty())
            std::filesystem::current_path(home);
        temp_dir_remove(dir);
    }
};
