#pragma once

// Record paths that are no readable record: a folder, a FIFO, a file that fails when read, and a
// file cut off half-way through its JSON. Every store must read these as an error (or its
// defaults) and return at once.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace velmo::storage::testing {

enum class BadRecord { Folder, Fifo, Unreadable, HalfWritten };

struct BadRecordCase {
    const char* name;
    BadRecord kind;
};

inline const std::vector<BadRecordCase>& bad_record_cases() {
    static const std::vector<BadRecordCase> cases = {
        {"folder", BadRecord::Folder},
        {"FIFO", BadRecord::Fifo},
        {"unreadable", BadRecord::Unreadable},
        {"half-written", BadRecord::HalfWritten},
    };
    return cases;
}

// Replaces whatever is at `path` with the bad record; `half_written` is the text of a record cut
// off before its end.
inline void make_bad_record(const std::filesystem::path& path, BadRecord kind,
                            const std::string& half_written) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    switch (kind) {
        case BadRecord::Folder:
            std::filesystem::create_directories(path / "inside");
            break;
        case BadRecord::Fifo:
            ::mkfifo(path.c_str(), 0600);
            break;
        case BadRecord::Unreadable:
            // A regular file whose first read fails (EIO), even for root.
            std::filesystem::create_symlink("/proc/self/mem", path);
            break;
        case BadRecord::HalfWritten:
            std::ofstream(path, std::ios::binary) << half_written;
            break;
    }
}

}  // namespace velmo::storage::testing
