/*
 * Gathers the texts an issue report needs and joins them into the query of a new-issue address.
 * The two parsers work only on the values handed to them, while os_description reads the machine's
 * own files and falls back to uname. current_log_path depends on the log's shared state, so it
 * gives nothing until the log has been opened.
 */
#include "lib/issue_report.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "lib/build_info.h"
#include "lib/log.h"
#include "lib/utf8.h"

#ifndef VELMO_ISSUE_FORM_URL
// url() appends "?template=" to this, so a replacement must not carry a query of its own.
#define VELMO_ISSUE_FORM_URL "https://github.com/velmo/velmo/issues/new"
#endif

namespace velmo::lib::issue_report {

namespace {

// The result is a view into `text`, so the text must outlive it; a text of blanks alone gives an
// empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string windows_os_description(const std::optional<std::string>& current_build_number,
                                   const std::optional<std::string>& display_version,
                                   std::optional<std::uint32_t> ubr) {
    if (!current_build_number) return "Windows";
    const std::string_view build_text = trim(*current_build_number);
    std::uint32_t build = 0;
    // from_chars stops at the first character that is no digit, so the end is compared too:
    // "22631x" is refused, not read as 22631. A number past 32 bits comes back as an error.
    const auto [end, error] =
        std::from_chars(build_text.data(), build_text.data() + build_text.size(), build);
    if (build_text.empty() || error != std::errc() || end != build_text.data() + build_text.size())
        return "Windows";
    // Build 21999 still counts as Windows 10, 22000 as Windows 11. An absent value only drops its
    // own piece: 19045 alone gives "Windows 10 (build 19045)".
    const std::string_view name = build > 21999 ? "Windows 11" : "Windows 10";
    const std::string version = display_version ? " " + *display_version : std::string();
    const std::string build_part =
        ubr ? fmt::format("{}.{}", build, *ubr) : fmt::format("{}", build);
    return fmt::format("{}{} (build {})", name, version, build_part);
}

std::optional<std::string> os_release_pretty_name(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view rest = trim(line);
        if (!rest.starts_with("PRETTY_NAME=")) continue;
        rest.remove_prefix(12);
        // The size check keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') &&
            rest.back() == rest.front())
            rest = rest.substr(1, rest.size() - 2);
        std::string value;
        // Shell-style quoting: a backslash escapes the next character.
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept.
            if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
            value += rest[i];
        }
        // The first PRETTY_NAME line decides: when it is blank, later lines are not searched.
        if (trim(value).empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string os_description() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        // A file that opens but yields no name does not end the search; the next one is tried.
        if (auto name = os_release_pretty_name(text.str())) return *name;
    }
    utsname info{};
    if (::uname(&info) == 0) return fmt::format("{} {}", info.sysname, info.release);
    return "Linux";
}

std::string arch() {
    return std::string(build_arch());
}

std::string url(std::string_view version, std::string_view os, std::string_view arch,
                const std::optional<std::string>& log_path) {
    return fmt::format("{}?template=bug_report.yml&velmo-version={}&os={}&arch={}&log-path={}",
                       VELMO_ISSUE_FORM_URL, percent_encode(version), percent_encode(os),
                       percent_encode(arch),
                       percent_encode(log_path ? std::string_view(*log_path) : "(unavailable)"));
}

std::optional<std::string> current_log_path() {
    auto folder = log::log_dir();
    if (!folder) return std::nullopt;
    std::string path = (*folder / "velmo.log").string();
    if (!is_valid_utf8(path)) return std::nullopt;
    return path;
}

}  // namespace velmo::lib::issue_report
