#pragma once

// The texts of an issue report: the system's description, the architecture and the address of the
// issue tracker's pre-filled new-issue form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/percent_encoding.h"

namespace velmo::lib::issue_report {

// This machine's system, for reports: the PRETTY_NAME of /etc/os-release here, else the kernel's
// name and release, else "Linux".
std::string os_description();

// "Windows 11 23H2 (build 22631.4317)" from the values of the registry key
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion"; "Windows" without a valid build number.
std::string windows_os_description(const std::optional<std::string>& current_build_number,
                                   const std::optional<std::string>& display_version,
                                   std::optional<std::uint32_t> ubr);

// PRETTY_NAME of an os-release text, quotes removed; nothing when absent or empty.
std::optional<std::string> os_release_pretty_name(std::string_view os_release_text);

// The architecture the program was built for ("x86_64").
std::string arch();

// The new-issue form address with template, velmo-version, os, arch and log-path; an absent log
// path is sent as "(unavailable)".
std::string url(std::string_view version, std::string_view os, std::string_view arch,
                const std::optional<std::string>& log_path);

// The full path of the current log file ("velmo.log" in the log folder); nothing when the log is
// not open or its path is not valid UTF-8.
std::optional<std::string> current_log_path();

}  // namespace velmo::lib::issue_report
