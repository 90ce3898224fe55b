// What the file tests share: a fresh folder for each test, whole-file reads and writes, and
// the step that makes a forked child an account that permission bits stop.
#pragma once

#include <grp.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<unsigned char> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// In a forked child: as root, becomes the nobody account, so that permission bits apply to
// what the child does; any other account stays as it is. False when that cannot be done here.
inline bool DropRootToNobody() {
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

// A test fixture with m_dir, a new empty folder under the temporary folder, removed with all
// it holds once the test ends.
class ScratchFolderTest : public ::testing::Test {
protected:
    explicit ScratchFolderTest(std::string sPrefix) : m_sPrefix(std::move(sPrefix)) {}

    void SetUp() override {
        std::string sTemplate =
            (std::filesystem::temp_directory_path() / (m_sPrefix + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(sTemplate.data()), nullptr);
        m_dir = sTemplate;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The names in the folder, sorted: a failed write must leave no temporary file behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;

private:
    std::string m_sPrefix;
};
