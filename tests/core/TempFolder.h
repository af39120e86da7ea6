#pragma once

#include "harvest/SourceFiles.h"
#include "tests/core/ProcessId.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace talvento::test {

// A fresh folder per test, removed afterwards whatever the test did to its permissions.
class TempFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path()
            / ("talvento-" + std::to_string(processId()) + "-"
               + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(m_root, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }

    // In the system's own separators, as the system gives paths back.
    std::string path(const std::string& relative) const
    {
        return (m_root / std::filesystem::path(relative).make_preferred()).string();
    }

    void write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }

    // The source files below the folder (or below relative in it), as paths relative to it with
    // "/" between their parts.
    std::vector<std::string> scan(const std::string& relative = "") const
    {
        std::vector<std::string> files;
        ScanFolder(relative.empty() ? m_root.string() : path(relative), files);
        for (std::string& file : files) {
            file = std::filesystem::path(file.substr(m_root.string().size() + 1)).generic_string();
        }
        return files;
    }

    std::filesystem::path m_root;
};

} // namespace talvento::test
