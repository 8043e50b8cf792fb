#pragma once

// The first line of a MongoDB backup file: its format tag and version, checked before a restore
// reads anything else.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmo::transfer::mongo {

inline constexpr std::string_view kDumpFormat = "velmo-mongo-dump";
inline constexpr std::uint32_t kDumpVersion = 1;

struct DumpHeader {
    std::string format;
    std::uint32_t version = 0;
    std::string mongo_version;  // "unknown" when the file does not say
    std::string database;       // empty when the file does not say
};

// Checks one header line; the error is the translated message of the first failed check.
std::expected<DumpHeader, std::string> check_dump_header(std::string_view line);

// Reads the file's first line (a trailing carriage return removed) and checks it. Blocks on the
// file system: call it from a background job.
std::expected<DumpHeader, std::string> read_dump_header(const std::string& path);

}  // namespace velmo::transfer::mongo
