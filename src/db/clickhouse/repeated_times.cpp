#include "db/clickhouse/repeated_times.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/clickhouse/member_times.h"
#include "db/clickhouse/native_types.h"
#include "db/clickhouse/result_reader.h"
#include "db/driver/cell_value.h"
#include "db/sql/sql_literal.h"
#include "lib/white_space.h"

namespace velmo::db::clickhouse {

namespace {

std::string_view arguments(std::string_view bare, std::size_t head) {
    return bare.substr(head, bare.size() - head - 1);
}

// The instant the text `t` names, `shift` seconds later, as a text in the DateTime's zone.
std::string shifted_text(std::string_view bare, std::string_view shift) {
    if (bare == "DateTime") return fmt::format("toString(toDateTime(t){})", shift);
    const std::string zone(arguments(bare, 9));
    return fmt::format("toString(toDateTime(t, {}){}, {})", zone, shift, zone);
}

std::string text_list(const std::vector<std::string>& texts) {
    std::string list;
    for (const std::string& text : texts) {
        list += list.empty() ? "" : ", ";
        sql::sql_literal(driver::kDialectClickHouse, driver::CellValue::from_text(text), list);
    }
    return list;
}

}  // namespace

bool is_local_time_type(std::string_view type) {
    const std::string_view bare = strip_type_wrappers(type);
    return bare == "DateTime" ||
           ((bare.starts_with("DateTime(") || bare.starts_with("DateTime64(")) &&
            bare.ends_with(")"));
}

bool local_times_only_in_utc(std::string_view type, bool server_zone_is_utc) {
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    constexpr std::string_view kWord = "DateTime";
    for (std::size_t at = type.find(kWord); at != std::string_view::npos;
         at = type.find(kWord, at + kWord.size())) {
        // The word inside a quoted name (an enum text) is taken for a type as well: it can only
        // add a zone to check.
        if (at > 0 && name_char(type[at - 1])) continue;
        std::string_view rest = type.substr(at + kWord.size());
        const bool wide = rest.starts_with("64");
        if (wide) rest.remove_prefix(2);
        std::string_view zone;
        if (rest.starts_with('(')) {
            const std::size_t close = rest.find(')');
            if (close == std::string_view::npos) return false;
            std::string_view args = rest.substr(1, close - 1);
            if (wide) {
                const std::size_t comma = args.find(',');
                args =
                    comma == std::string_view::npos ? std::string_view() : args.substr(comma + 1);
            }
            zone = lib::trim_white_space(args);
        } else if (!rest.empty() && name_char(rest.front())) {
            continue;  // another word that begins the same
        }
        if (zone.empty()) {
            if (!server_zone_is_utc) return false;
            continue;
        }
        if (zone.size() < 2 || zone.front() != '\'' || zone.back() != '\'') return false;
        if (!native::is_utc_zone(zone.substr(1, zone.size() - 2))) return false;
    }
    return true;
}

bool add_written_time(std::vector<WrittenTimes>& times, std::string_view column,
                      std::string_view type, std::string_view text) {
    const auto members = local_times_in(type, text);
    if (!members) return false;
    for (const MemberTime& member : *members) {
        auto entry = std::ranges::find_if(times, [&](const WrittenTimes& t) {
            return t.column == column && t.member == member.type;
        });
        if (entry == times.end())
            entry = times.insert(times.end(),
                                 {std::string(column), std::string(type), member.type, {}});
        if (std::ranges::find(entry->texts, member.text) == entry->texts.end())
            entry->texts.push_back(member.text);
    }
    return true;
}

std::optional<std::string> repeated_time_query(std::string_view type,
                                               const std::vector<std::string>& texts) {
    if (!is_local_time_type(type)) return std::nullopt;
    const std::string_view bare = strip_type_wrappers(type);
    // The instant a text names, and the same instant d seconds later, in the column's zone.
    std::string shifted;
    if (bare == "DateTime" || bare.starts_with("DateTime(")) {
        shifted = shifted_text(bare, " + d");
    } else {
        const std::string_view args = arguments(bare, 11);
        const std::size_t comma = args.find(',');
        const std::string zone =
            comma == std::string_view::npos ? "" : ", " + std::string(args.substr(comma + 1));
        shifted = "toString(addSeconds(toDateTime64(t, " + std::string(args) + "), d)" + zone + ")";
    }
    return fmt::format(
        "SELECT arrayFirst(t -> arrayExists(d -> {} = t, [-7200, -3600, -1800, 1800, 3600, 7200]), "
        "[{}])",
        shifted, text_list(texts));
}

std::string changed_time_query(std::string_view type, const std::vector<std::string>& texts) {
    return fmt::format("SELECT arrayFirst(t -> {} != t, [{}])",
                       shifted_text(strip_type_wrappers(type), ""), text_list(texts));
}

driver::DbError repeated_time_refusal(std::string_view column, std::string_view type,
                                      std::string_view text) {
    return driver::DbError::other(fmt::format(
        "The value of column {} ({}) cannot be written back: {} names two instants in its "
        "time zone (the hour repeated when daylight saving time ends)",
        column, type, text));
}

}  // namespace velmo::db::clickhouse
