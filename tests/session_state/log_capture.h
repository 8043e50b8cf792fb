#pragma once

// Points the process log at a private folder and hands out what was written since the capture
// began.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/log.h"
#include "storage/temp_folder.h"

namespace velmo::testing {

class LogCapture {
  public:
    LogCapture() : start_(current().size()) {}

    std::string lines() const { return current().substr(start_); }

  private:
    static const std::filesystem::path& folder() {
        static const storage::testing::TempFolder dir;
        static const bool started = [] { return lib::log::init_in(dir.path()).has_value(); }();
        (void)started;
        return dir.path();
    }
    static std::string current() {
        std::ifstream in(folder() / "velmo.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::size_t start_;
};

}  // namespace velmo::testing
