#include "db/clickhouse/repeated_times.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/clickhouse/member_times.h"
#include "db/clickhouse/result_reader.h"
#include "db/driver/cell_value.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::clickhouse {

namespace {

std::string_view arguments(std::string_view bare, std::size_t head) {
    return bare.substr(head, bare.size() - head - 1);
}

}  // namespace

bool is_local_time_type(std::string_view type) {
    const std::string_view bare = strip_type_wrappers(type);
    return bare == "DateTime" ||
           ((bare.starts_with("DateTime(") || bare.starts_with("DateTime64(")) &&
            bare.ends_with(")"));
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
    if (bare == "DateTime") {
        shifted = "toString(toDateTime(t) + d)";
    } else if (bare.starts_with("DateTime(")) {
        const std::string zone(arguments(bare, 9));
        shifted = "toString(toDateTime(t, " + zone + ") + d, " + zone + ")";
    } else {
        const std::string_view args = arguments(bare, 11);
        const std::size_t comma = args.find(',');
        const std::string zone =
            comma == std::string_view::npos ? "" : ", " + std::string(args.substr(comma + 1));
        shifted = "toString(addSeconds(toDateTime64(t, " + std::string(args) + "), d)" + zone + ")";
    }
    std::string list;
    for (const std::string& text : texts) {
        list += list.empty() ? "" : ", ";
        sql::sql_literal(driver::kDialectClickHouse, driver::CellValue::from_text(text), list);
    }
    return fmt::format(
        "SELECT arrayFirst(t -> arrayExists(d -> {} = t, [-7200, -3600, -1800, 1800, 3600, 7200]), "
        "[{}])",
        shifted, list);
}

driver::DbError repeated_time_refusal(std::string_view column, std::string_view type,
                                      std::string_view text) {
    return driver::DbError::other(fmt::format(
        "The value of column {} ({}) cannot be written back: {} names two instants in its "
        "time zone (the hour repeated when daylight saving time ends)",
        column, type, text));
}

}  // namespace velmo::db::clickhouse
