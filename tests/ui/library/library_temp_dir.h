/*
 * Gives a test fixture a folder path and helpers that write and read files in it by name.
 */
#pragma once

// A fresh folder per test for the library's files, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "storage/temp_folder.h"

namespace velmo::ui::testing {

// A derived fixture that overrides SetUp must call this one before using dir, and its TearDown
// must let go of the files before calling this one.
class LibraryFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<storage::testing::TempFolder>();
        dir = folder_->path();
    }
    void TearDown() override { folder_.reset(); }

    void write(const char* name, std::string_view text) const {
        storage::testing::write_file(dir / name, text);
    }
    std::string read(const char* name) const { return storage::testing::read_file(dir / name); }

    std::filesystem::path dir;

  private:
    std::unique_ptr<storage::testing::TempFolder> folder_;
};

}  // namespace velmo::ui::testing
