#include "db/clickhouse/value_check.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "db/clickhouse/cells.h"
#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/column_info.h"
#include "db/clickhouse/member_times.h"
#include "db/clickhouse/repeated_times.h"
#include "db/sql/clickhouse_float_literal.h"

namespace velmo::db::clickhouse {

namespace {

using driver::CellKind;
using driver::CellValue;
using driver::DbError;

struct IntRange {
    std::string_view type;
    long double low;
    long double high;
};

constexpr IntRange kIntRanges[] = {
    {"UInt8", 0, 255},
    {"UInt16", 0, 65535},
    {"UInt32", 0, 4294967295.0L},
    {"UInt64", 0, 18446744073709551615.0L},
    {"Int8", -128, 127},
    {"Int16", -32768, 32767},
    {"Int32", -2147483648.0L, 2147483647.0L},
    {"Int64", -9223372036854775808.0L, 9223372036854775807.0L},
};

std::optional<long double> number_of(const CellValue& value) {
    switch (value.kind()) {
        case CellKind::Int:
            return static_cast<long double>(value.as_int());
        case CellKind::UInt:
            return static_cast<long double>(value.as_uint());
        case CellKind::Float:
            return static_cast<long double>(value.as_float());
        default:
            break;
    }
    std::string_view text = value.payload();
    if (text.starts_with('+')) text.remove_prefix(1);
    bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long double n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    return negative ? -n : n;
}

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool valid_date(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
    int y = 0, m = 0, d = 0;
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, out);
        return ec == std::errc{} && end == text.data() + at + n;
    };
    if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    const int days = kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
    if (d > days) return false;
    if (text.size() == 10) return true;
    // A time after the date: "HH:MM:SS" with any fraction.
    if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T')) return false;
    int h = 0, mi = 0, s = 0;
    if (text[13] != ':' || text[16] != ':') return false;
    if (!digits(11, 2, h) || !digits(14, 2, mi) || !digits(17, 2, s)) return false;
    return h < 24 && mi < 60 && s < 60;
}

const SystemColumn* find_column(const std::vector<SystemColumn>& columns, std::string_view name) {
    auto found = std::ranges::find(columns, name, &SystemColumn::name);
    return found == columns.end() ? nullptr : &*found;
}

bool is_protected_column(const SystemColumn& column) {
    return column.in_primary_key || column.in_sorting_key || column.in_partition_key ||
           column.default_kind == "MATERIALIZED" || column.default_kind == "ALIAS" ||
           column.default_kind == "EPHEMERAL";
}

std::expected<const SystemColumn*, DbError> checked(const std::vector<SystemColumn>& columns,
                                                    const driver::ColumnValue& cv,
                                                    const DateLimits& limits) {
    const SystemColumn* column = find_column(columns, cv.column);
    if (!column) return std::unexpected(DbError::invalid_data("Unknown column: " + cv.column));
    if (auto problem = value_problem(column->type, cv.value, limits)) {
        return std::unexpected(
            DbError::invalid_data(fmt::format("Column {}: {}", cv.column, *problem)));
    }
    return column;
}

// `legacy`: a server before 20.1 reads `x = 1 AND NULL` as NULL, not false, and its mutations
// then take rows whose other locating columns hold NULL; each term is made two-valued there.
std::expected<std::string, DbError> key_condition(const std::vector<SystemColumn>& columns,
                                                  const std::vector<driver::ColumnValue>& key,
                                                  BoundParams& params, bool legacy) {
    if (key.empty())
        return std::unexpected(DbError::invalid_data("No columns available to locate a row"));
    std::string out;
    for (const auto& cv : key) {
        const SystemColumn* column = find_column(columns, cv.column);
        if (!column) return std::unexpected(DbError::invalid_data("Unknown column: " + cv.column));
        if (!out.empty()) out += " AND ";
        if (cv.value.is_null()) {
            out += "isNull(" + quote_name(cv.column) + ")";
        } else if (!is_identifying_type(column->type)) {
            // Floats and composite values compare unreliably: the edit could miss or hit
            // another row.
            return std::unexpected(DbError::invalid_data(fmt::format(
                "Column {} of type {} cannot be used to locate a row", cv.column, column->type)));
        } else {
            const std::string equal =
                quote_name(cv.column) + " = " + params.bind(cv.value, column->type);
            out += legacy ? "ifNull(" + equal + ", 0)" : equal;
        }
    }
    return out;
}

}  // namespace

std::string_view last_date_day(std::string_view server_version) {
    const auto numbers = driver::leading_version(server_version);
    const bool wide = numbers && *numbers >= driver::VersionNumbers{21, 9};
    return wide ? kLastDateDay : kOldLastDateDay;
}

bool is_integer_type(std::string_view type) {
    const std::string_view bare = strip_type_wrappers(type);
    return std::ranges::any_of(kIntRanges, [&](const IntRange& r) { return r.type == bare; });
}

std::optional<std::string> integer_range_problem(std::string_view type, const CellValue& value) {
    if (value.is_null()) return std::nullopt;
    const std::string_view bare = strip_type_wrappers(type);
    const auto range =
        std::ranges::find_if(kIntRanges, [&](const IntRange& r) { return r.type == bare; });
    if (range == std::end(kIntRanges)) {
        // The members of a composite wrap around just the same ([300] in an Array(Int8) as [44]).
        const auto members =
            holds_integers(type) ? integers_in(type, value_text(value)) : std::nullopt;
        for (const MemberTime& member : members.value_or(std::vector<MemberTime>{}))
            if (auto problem =
                    integer_range_problem(member.type, CellValue::from_text(member.text)))
                return problem;
        return std::nullopt;
    }
    const auto n = number_of(value);
    if (n && (*n < range->low || *n > range->high))
        return fmt::format("{} is out of range for {}", value_text(value), bare);
    return std::nullopt;
}

std::optional<std::string> value_problem(std::string_view type, const CellValue& value,
                                         const DateLimits& limits) {
    const bool nullable =
        type.starts_with("Nullable(") || type.starts_with("LowCardinality(Nullable(");
    if (value.is_null()) {
        if (nullable) return std::nullopt;
        return fmt::format("NULL does not fit the non-Nullable type {}", type);
    }
    const std::string_view bare = strip_type_wrappers(type);
    for (const auto& range : kIntRanges) {
        if (bare != range.type) continue;
        auto n = number_of(value);
        if (!n || std::floor(*n) != *n)
            return fmt::format("'{}' is not a whole number", value_text(value));
        if (*n < range.low || *n > range.high)
            return fmt::format("{} is out of range for {}", value_text(value), bare);
        return std::nullopt;
    }
    // The server stores an empty text as 0 in every number type.
    const bool fractional = bare == "Float32" || bare == "Float64" || bare.starts_with("Decimal");
    if (fractional && value_text(value).empty()) return "'' is not a number";
    if (bare == "Date" || bare == "Date32" || bare.starts_with("DateTime")) {
        const std::string text = value_text(value);
        // Older servers write the first day of their range, the zero instant, as zeros.
        const bool zero = text == "0000-00-00" || text == "0000-00-00 00:00:00";
        if (!zero && !valid_date(text)) return fmt::format("'{}' is not a valid {}", text, bare);
    }
    return date_range_problem(type, value, limits);
}

namespace {

// Where a DateTime's text lies against its range.
struct TimePlace {
    std::string local;  // the text as the server writes it
    std::string last;   // the range's last time
    bool old_calendar = false;
    bool utc = false;      // shown in a zone that is UTC at every instant
    bool known = false;    // outside UTC: far enough from both ends to fit whatever the offset
    bool outside = false;  // outside UTC: beyond an end whatever the offset
};

TimePlace time_place(std::string_view type, std::string_view text, const DateLimits& limits) {
    TimePlace place;
    const std::string_view day = text.substr(0, 10);
    // Older servers' calendars end with the last day in the column's zone, newer ones where the
    // seconds since 1970 no longer fit 32 bits.
    place.old_calendar = limits.last_day == kOldLastDateDay;
    place.last = place.old_calendar ? std::string(limits.last_day) + " 23:59:59"
                                    : std::string("2106-02-07 06:28:15");
    place.local = std::string(text.substr(0, std::min<std::size_t>(text.size(), 19)));
    if (place.local.size() == 10) place.local += " 00:00:00";
    place.local[10] = ' ';
    place.utc = local_times_only_in_utc(type, limits.zone_is_utc);
    // Elsewhere each end lies within a day of its UTC text (offsets run from -12 to +14 hours);
    // the old calendar's last day is the zone's own.
    const bool low_known = day >= "1970-01-02";
    const bool high_known = place.old_calendar ? place.local <= place.last : day <= "2106-02-05";
    place.known = low_known && high_known;
    place.outside =
        day < "1969-12-31" || (place.old_calendar ? place.local > place.last : day > "2106-02-08");
    return place;
}

// The text of a DateTime value the range check applies to, or none.
std::optional<std::string> checked_time_text(std::string_view bare, const CellValue& value) {
    if (value.is_null() || (bare != "DateTime" && !bare.starts_with("DateTime("))) return {};
    std::string text = value_text(value);
    if (!valid_date(text)) return {};
    return text;
}

}  // namespace

void collect_near_end_times(std::string_view type, const CellValue& value, const DateLimits& limits,
                            std::vector<NearEndTime>& out) {
    const std::string_view bare = strip_type_wrappers(type);
    const auto text = checked_time_text(bare, value);
    if (!text) {
        if (value.is_null() || is_local_time_type(type) || !holds_local_times(type)) return;
        if (const auto members = local_times_in(type, value_text(value)))
            for (const MemberTime& member : *members)
                collect_near_end_times(member.type, CellValue::from_text(member.text), limits, out);
        return;
    }
    const TimePlace place = time_place(type, *text, limits);
    if (place.utc || place.known || place.outside) return;
    out.push_back(NearEndTime{std::string(bare), place.local});
}

std::optional<std::string> date_range_problem(std::string_view type, const CellValue& value,
                                              const DateLimits& limits) {
    if (value.is_null()) return std::nullopt;
    const std::string_view bare = strip_type_wrappers(type);
    if (bare == "Date") {
        const std::string text = value_text(value);
        if (text == "0000-00-00" || !valid_date(text)) return std::nullopt;
        // Year-first days of four-digit years compare as text.
        const std::string_view day = std::string_view(text).substr(0, 10);
        if (day >= "1970-01-01" && day <= limits.last_day) return std::nullopt;
        return fmt::format("'{}' is out of range for Date (1970-01-01 to {})", text,
                           limits.last_day);
    }
    const auto text = checked_time_text(bare, value);
    if (!text) {
        // Each Date or DateTime of a composite is stored as another value just the same.
        if (is_local_time_type(type) || (!holds_dates(type) && !holds_local_times(type)))
            return std::nullopt;
        const std::string composite = value_text(value);
        for (const auto& members :
             {holds_dates(type) ? dates_in(type, composite) : std::nullopt,
              holds_local_times(type) ? local_times_in(type, composite) : std::nullopt}) {
            if (!members) continue;
            for (const MemberTime& member : *members)
                if (auto problem =
                        date_range_problem(member.type, CellValue::from_text(member.text), limits))
                    return problem;
        }
        return std::nullopt;
    }
    const TimePlace place = time_place(type, *text, limits);
    if (place.utc) {
        if (place.local >= "1970-01-01 00:00:00" && place.local <= place.last) return std::nullopt;
        return fmt::format("'{}' is out of range for {} (1970-01-01 00:00:00 to {})", *text, bare,
                           place.last);
    }
    if (place.known) return std::nullopt;
    bool outside = place.outside;
    if (!outside && limits.answers) {
        const NearEndTime near{std::string(bare), place.local};
        if (limits.answers->held.contains(near)) return std::nullopt;
        outside = limits.answers->changed.contains(near);
    }
    return fmt::format("'{}' {} {} (1970-01-01 00:00:00 UTC to {}{})", *text,
                       outside ? "is out of range for" : "cannot be known to fit", bare, place.last,
                       place.old_calendar ? " in its zone" : " UTC");
}

EngineCapabilities engine_capabilities(std::string_view engine) {
    if (engine.ends_with("MergeTree") || engine == "Memory") return {true, true, true};
    if (engine == "Log" || engine == "TinyLog" || engine == "StripeLog")
        return {false, false, true};
    return {false, false, false};
}

std::expected<std::vector<Statement>, DbError> row_edit_statements(
    std::string_view database, std::string_view table, const std::vector<SystemColumn>& columns,
    const std::vector<driver::RowEdit>& edits, const EditTarget& target) {
    std::vector<Statement> out;
    const std::string name = qualified_name(database, table);
    const EngineCapabilities can = engine_capabilities(target.engine);
    // Without it a mutation runs after the answer: the change would report success before it
    // is in place. Servers before 20.1 know no SETTINGS on ALTER and no DELETE FROM.
    const std::string wait = target.legacy ? "" : " SETTINGS mutations_sync = 2";
    const auto refuse = [&](std::string_view what) {
        return std::unexpected(DbError::unsupported(
            fmt::format("{} engine tables do not support {}", target.engine, what)));
    };
    for (const auto& edit : edits) {
        Statement statement;
        if (const auto* insert = std::get_if<driver::RowEdit::Insert>(&edit.value)) {
            if (!can.insert) return refuse("insertion");
            std::vector<const SystemColumn*> found;
            for (const auto& cv : insert->values) {
                auto column = checked(columns, cv, target.dates);
                if (!column) return std::unexpected(std::move(column.error()));
                found.push_back(*column);
            }
            // The old server's VALUES store no LowCardinality Float32 exactly, its SELECT does:
            // the row goes as a SELECT of its values, each of the type without the wrapper.
            const bool as_select =
                target.legacy && std::ranges::any_of(found, [](const SystemColumn* c) {
                    return sql::clickhouse_holds_low_cardinality_float32(c->type);
                });
            std::string names, values;
            for (std::size_t i = 0; i < found.size(); ++i) {
                const std::string& type = found[i]->type;
                names += (names.empty() ? "" : ", ") + quote_name(insert->values[i].column);
                values += (values.empty() ? "" : ", ") +
                          statement.params.bind(
                              insert->values[i].value,
                              as_select ? sql::clickhouse_without_low_cardinality(type) : type);
            }
            if (insert->values.empty()) {
                // A row of defaults names one column and leaves it out of its data: the columns
                // not named take their DEFAULT expressions, the named one its type's default, an
                // enumeration's first value (VALUES (DEFAULT) would store its 0, none of its
                // values, and no server before 20.1 reads it). A column without an expression
                // thus gets its own default on every server whatever the input settings.
                const auto plain = std::ranges::find_if(
                    columns, [](const SystemColumn& c) { return c.default_kind.empty(); });
                // Else one whose expression the setting gives it: a DEFAULT one, or an
                // EPHEMERAL one, which may be all a table has besides MATERIALIZED ones.
                const auto anchor =
                    plain != columns.end()
                        ? plain
                        : std::ranges::find_if(columns, [](const SystemColumn& c) {
                              return c.default_kind == "DEFAULT" || c.default_kind == "EPHEMERAL";
                          });
                if (anchor == columns.end())
                    return std::unexpected(DbError::invalid_data("No columns to write"));
                if (anchor != plain) {
                    // Only a setting makes a named column take its expression, one that old
                    // servers such as 18.16 lack.
                    if (!target.omitted_fields_defaults)
                        return std::unexpected(DbError::unsupported(
                            "This server cannot insert a row of defaults into this table: give "
                            "one column a value"));
                    statement.defaults_for_omitted_fields = true;
                }
                statement.sql = fmt::format("INSERT INTO {} ({}) FORMAT JSONEachRow {{}}", name,
                                            quote_name(anchor->name));
            } else if (as_select) {
                statement.sql = fmt::format("INSERT INTO {} ({}) SELECT {}", name, names, values);
            } else {
                statement.sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", name, names, values);
            }
        } else if (const auto* update = std::get_if<driver::RowEdit::Update>(&edit.value)) {
            if (!can.update) return refuse("modification");
            if (update->changes.empty())
                return std::unexpected(DbError::invalid_data("No columns to modify"));
            std::string sets;
            for (const auto& cv : update->changes) {
                const SystemColumn* fixed = find_column(columns, cv.column);
                if (fixed && (fixed->in_partition_key || fixed->in_sorting_key ||
                              fixed->in_primary_key || is_computed_kind(fixed->default_kind))) {
                    return std::unexpected(DbError::invalid_data(fmt::format(
                        "Column {} is a key or non-stored column and cannot be modified",
                        cv.column)));
                }
                auto column = checked(columns, cv, target.dates);
                if (!column) return std::unexpected(std::move(column.error()));
                // The server refuses to update key columns and cannot store into computed ones;
                // say so before anything is sent.
                if (is_protected_column(**column))
                    return std::unexpected(DbError::invalid_data(
                        "Column " + cv.column +
                        " is a key or non-stored column and cannot be modified"));
                // The old server's UPDATE refuses a Nullable constant (its if() cannot pair
                // Nullable(T) with the column's T, inside LowCardinality too): a value goes as T
                // there, NULL stays NULL.
                std::string type((*column)->type);
                if (target.legacy && type.starts_with("Nullable(") && type.ends_with(')'))
                    type = type.substr(9, type.size() - 10);
                else if (target.legacy && type.starts_with("LowCardinality(Nullable(") &&
                         type.ends_with("))"))
                    type = "LowCardinality(" + type.substr(24, type.size() - 25);
                // Its UPDATE also pairs the value with the column in an if() that takes no
                // composite of another type than the column's, which a literal may well be.
                sets += (sets.empty() ? "" : ", ") + quote_name(cv.column) + " = " +
                        (target.legacy && is_composite_type(type)
                             ? statement.params.bind_exact(cv.value, type)
                             : statement.params.bind(cv.value, type));
            }
            auto where = key_condition(columns, update->key, statement.params, target.legacy);
            if (!where) return std::unexpected(std::move(where.error()));
            statement.sql =
                fmt::format("ALTER TABLE {} UPDATE {} WHERE {}{}", name, sets, *where, wait);
        } else if (const auto* remove = std::get_if<driver::RowEdit::Delete>(&edit.value)) {
            if (!can.remove) return refuse("row deletion");
            auto where = key_condition(columns, remove->key, statement.params, target.legacy);
            if (!where) return std::unexpected(std::move(where.error()));
            if (target.legacy || target.engine == "Memory")
                statement.sql = fmt::format("ALTER TABLE {} DELETE WHERE {}{}", name, *where, wait);
            else
                statement.sql = fmt::format("DELETE FROM {} WHERE {}{}", name, *where, wait);
        }
        out.push_back(std::move(statement));
    }
    return out;
}

std::expected<std::optional<Statement>, DbError> change_count_statement(
    std::string_view database, std::string_view table, const std::vector<SystemColumn>& columns,
    const driver::RowEdit& edit, bool legacy) {
    const std::vector<driver::ColumnValue>* key = nullptr;
    if (const auto* update = std::get_if<driver::RowEdit::Update>(&edit.value)) key = &update->key;
    if (const auto* remove = std::get_if<driver::RowEdit::Delete>(&edit.value)) key = &remove->key;
    if (!key) return std::optional<Statement>{};
    if (key->empty())
        return std::unexpected(DbError::invalid_data("No columns available to locate a row"));
    Statement statement;
    auto where = key_condition(columns, *key, statement.params, legacy);
    if (!where) return std::unexpected(std::move(where.error()));
    statement.sql = "SELECT count() FROM " + qualified_name(database, table) + " WHERE " + *where;
    return std::optional<Statement>(std::move(statement));
}

}  // namespace velmo::db::clickhouse
