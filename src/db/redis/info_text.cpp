/*
 * Reads the text of an INFO reply and makes small texts for display and search. info_field scans
 * the raw text for one field, and the version and label helpers build on it. parse_info instead
 * splits the whole text into sections, which info_value and info_number then search.
 */
#include "db/redis/info_text.h"

#include <fmt/format.h>

#include "lib/calendar.h"
#include "lib/decimal_text.h"
#include "lib/white_space.h"

namespace velmo::db::redis {

std::optional<std::string> info_field(std::string_view info, std::string_view name) {
    std::size_t pos = 0;
    while (pos < info.size()) {
        auto end = info.find('\n', pos);
        if (end == std::string_view::npos) end = info.size();
        auto line = info.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The colon check makes the name match whole: "redis" does not match a "redis_version:"
        // line. The size check comes first so that the index stays inside the line.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
            return std::string(lib::trim_white_space(line.substr(name.size() + 1)));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

KvResult<std::string> redis_version_of(std::string_view info) {
    if (auto version = info_field(info, "redis_version")) return std::move(*version);
    return std::unexpected(db::driver::DbError::invalid_data("redis_version not found in INFO"));
}

KvResult<std::string> server_label_of(std::string_view info) {
    // A server that calls itself valkey but gives no valkey_version falls through to the
    // redis_version label.
    if (info_field(info, "server_name") == "valkey") {
        if (auto version = info_field(info, "valkey_version")) return "Valkey " + *version;
    }
    auto version = redis_version_of(info);
    if (!version) return std::unexpected(std::move(version.error()));
    return "Redis " + *version;
}

}  // namespace velmo::db::redis

namespace velmo::db::redis {

std::vector<InfoSection> parse_info(std::string_view text) {
    std::vector<InfoSection> sections;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const auto line = lib::trim_white_space(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == '#') {
            sections.push_back({std::string(lib::trim_white_space(line.substr(1))), {}});
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Fields ahead of the first header still need a section, so one without a name is made for
        // them.
        if (sections.empty()) sections.emplace_back();
        // Split at the first colon only, so a value may hold colons itself.
        sections.back().entries.emplace_back(std::string(line.substr(0, colon)),
                                             std::string(line.substr(colon + 1)));
    }
    return sections;
}

// The first match in section order wins. The pointer leads into the sections, so it holds only
// while they live unchanged.
const std::string* info_value(const std::vector<InfoSection>& sections, std::string_view name) {
    for (const auto& section : sections) {
        for (const auto& [key, value] : section.entries) {
            if (key == name) return &value;
        }
    }
    return nullptr;
}

std::optional<std::uint64_t> info_number(const std::vector<InfoSection>& sections,
                                         std::string_view name) {
    const auto* value = info_value(sections, name);
    if (!value) return std::nullopt;
    return lib::parse_unsigned_decimal(*value);
}

// With a total of 5, "keys=10,expires=2" gives 15. A value without "keys=", or with a count that
// does not parse, leaves the total as it was, so calls can be chained over several databases.
std::uint64_t keyspace_key_count(std::uint64_t total, std::string_view value) {
    std::size_t pos = 0;
    while (pos <= value.size()) {
        auto end = value.find(',', pos);
        if (end == std::string_view::npos) end = value.size();
        const auto item = value.substr(pos, end - pos);
        if (item.starts_with("keys=")) {
            const auto count = lib::parse_unsigned_decimal(item.substr(5));
            return count ? total + *count : total;
        }
        pos = end + 1;
    }
    return total;
}

std::string config_search_pattern(std::string_view search) {
    const auto text = lib::trim_white_space(search);
    if (text.empty()) return "*";
    // "max*" is passed on as typed, while plain "maxmem" becomes "*maxmem*" and matches anywhere
    // in a name.
    if (text.find_first_of("*?[") != std::string_view::npos) return std::string(text);
    return "*" + std::string(text) + "*";
}

std::string format_epoch_millis(std::int64_t millis) {
    // Floor division, so times before 1970 land on the right day and millisecond.
    constexpr std::int64_t kDay = 86'400'000;
    std::int64_t days = millis / kDay;
    std::int64_t rest = millis % kDay;
    // Built-in division rounds toward zero: -1 gives day 0 and rest -1, which become day -1 and
    // rest 86399999, or 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    const auto date = lib::civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", date.year, date.month, date.day,
                       rest / 3'600'000, rest / 60'000 % 60, rest / 1000 % 60, rest % 1000);
}

}  // namespace velmo::db::redis
