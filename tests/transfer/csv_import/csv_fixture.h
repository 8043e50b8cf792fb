/*
 * Supplies the CSV import tests with input: byte strings that may hold NULs, and files or pipes in
 * a scratch folder owned by the CsvFiles object.
 */
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <string_view>

#include "storage/temp_folder.h"

namespace velmo::transfer::csv_import::testing {

// A literal's bytes, NULs included.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
    // N counts the literal's closing NUL, which is dropped: "a\0" has N = 3 and gives two bytes.
    return std::string(bytes, N - 1);
}

// Files of exact bytes in a scratch folder.
class CsvFiles {
  public:
    std::string write(std::string_view name, std::string_view bytes) {
        const auto path = folder_ / name;
        // Binary mode leaves line breaks untouched, and opening truncates, so a reused name
        // replaces the earlier file.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string fifo(std::string_view name) {
        const auto path = (folder_ / name).string();
        ::mkfifo(path.c_str(), 0600);
        return path;
    }
    std::string folder() const { return folder_.path().string(); }

  private:
    storage::testing::TempFolder folder_;
};

}  // namespace velmo::transfer::csv_import::testing
