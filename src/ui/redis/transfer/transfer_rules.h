#pragma once

// The Redis transfer dialog's rules that need no widget: file names, version comparison, the
// progress line and the done page's figures.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/kit/duration_text.h"

namespace velmo::ui::redis::transfer_dialog {

// The connection name with every character that is neither a letter or digit (in the Unicode
// sense) nor "-" replaced by "_".
std::string file_name_base(std::string_view connection_name);

enum class FileKind : std::uint8_t { Commands, Json, Backup };
// "<base>-<db3 or cluster>-<YYYYMMDD in UTC><extension>"; a clock before 1970 counts as 1970-01-01.
std::string suggested_file_name(std::string_view base, bool cluster, std::uint32_t db,
                                FileKind kind, std::chrono::system_clock::time_point now);

// The number before the first "."; 0 when it is not decimal digits (one "+" allowed) or too big.
std::uint32_t major_version(std::string_view version);

// "512 B", "1.5 KB", "120 MB": steps of 1024, one decimal only below 100 and when it shows.
std::string file_size_text(std::uint64_t bytes);
using kit::elapsed_text;
// "YYYY-MM-DD HH:MM" in local time.
std::string local_time_text(std::chrono::system_clock::time_point time);

// The progress line of a run: "<done> / <total> keys" once the run knows its total, else how
// many keys a restore has restored so far or how many keys a scan has collected.
std::string progress_status(bool restoring, std::uint64_t done, std::uint64_t total,
                            std::uint64_t found);

}  // namespace velmo::ui::redis::transfer_dialog
