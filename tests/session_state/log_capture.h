#pragma once

// Points the process log at a private folder and hands out what was written since the capture
// began.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/log.h"

namespace velmo::testing {

class LogCapture {
  public:
    LogCapture() : start_(current().size()) {}

    std::string lines() const { return current().substr(start_); }

  private:
    static const std::filesystem::path& folder() {
        static const std::filesystem::path dir = [] {
            auto d = std::filesystem::temp_directory_path() /
                     ("velmo-log-" + std::to_string(::getpid()));
            lib::log::init_in(d);
            return d;
        }();
        return dir;
    }
    static std::string current() {
        std::ifstream in(folder() / "velmo.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::size_t start_;
};

}  // namespace velmo::testing
