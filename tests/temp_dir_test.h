// temp_dir_test.h - a test that works in a fresh private directory.
//
// SetUp() makes the directory (dir, without a trailing slash) under the
// test framework's temporary directory and makes it the working directory,
// so that the paths the programs report stay short; TearDown() goes back
// and removes it with everything in it, entries a test made read-only too.
// A fixture with more to set up overrides SetUp() and calls this one first.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include <gtest/gtest.h>

class TempDirTest : public testing::Test {
protected:
    std::string dir, home;

    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "dpxq_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir  = pattern;
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }

    void TearDown() override
    {
        namespace fs = std::filesystem;
        fs::current_path(home);
        std::error_code error;
        for (const auto &entry : fs::recursive_directory_iterator(dir, error))
            if (!entry.is_symlink())
                chmod(entry.path().c_str(), 0700);
        fs::remove_all(dir, error);
    }
};
