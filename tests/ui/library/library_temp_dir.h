#pragma once

// A fresh folder per test for the library's files, removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmo::ui::testing {

class LibraryFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("velmo-ui-library-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const char* name, std::string_view text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string read(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    std::filesystem::path dir;
};

}  // namespace velmo::ui::testing
