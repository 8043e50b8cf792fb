#pragma once

// Hands an address or a file to the desktop: the default browser, or the file manager showing the
// file. Runs xdg-open here, without a shell: the address is one argument, never part of a command
// text.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// Opens the address in the default browser. Fails when the opener cannot be started; it is not
// waited for (a browser may keep it running).
std::expected<void, std::string> open_url(std::string_view url);

// Shows the file in the file manager (its folder opened; the file cannot be selected through
// xdg-open), or the folder itself when given one.
std::expected<void, std::string> reveal_path(const std::filesystem::path& path);

// The same, waiting up to `wait` for the opener's answer: it fails when the opener cannot be
// started or exits with a failure (no file manager it could hand the folder to). An opener still
// running after `wait` counts as having opened it. Blocking: call it off the UI thread.
std::expected<void, std::string> reveal_path_checked(const std::filesystem::path& path,
                                                     std::chrono::milliseconds wait);

// Starts `argv[0]`, found on the search path, with exactly these arguments; a background thread
// reaps it. Fails only when it cannot be started.
std::expected<void, std::string> start_program(const std::vector<std::string>& argv);

}  // namespace velmo::platform
