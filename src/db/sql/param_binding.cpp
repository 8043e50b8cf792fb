/*
 * Turns the values a user enters for a statement's parameters into what a driver runs or a log
 * shows. Prompts are collected first, under keys made by param_key; bind_parameters must get the
 * same statement count and index, because it rebuilds those keys to find the values. It then
 * brings the markers into the placeholder form of the dialect and lists the bindings in step with
 * them. The later functions start from statements that already carry placeholders and cell values,
 * and share one walker that writes literals or casts in their place.
 */
#include "db/sql/param_binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "db/driver/sql_dialect.h"
#include "db/sql/duckdb_types.h"
#include "db/sql/param_scan.h"
#include "db/sql/sql_literal.h"
#include "db/sql/sqlserver_text.h"

namespace velmo::db::sql_params {

namespace {

// Above this a numbered marker is not bound: no engine takes that many parameters, and the
// binding list would otherwise be as long as the number.
constexpr std::uint64_t largest_bound_number = 65535;

driver::DbError mixing_error() {
    return driver::DbError::other(
        "Cannot mix named parameters and ? parameters in the same statement");
}

// Reads the number of a marker such as $12; the first character is skipped unread, so the name
// must not be empty. The rest has to be all digits and fit 64 bits: $12 gives 12, while $12a or a
// longer number than that gives none.
std::optional<std::uint64_t> marker_number(std::string_view name) {
    std::uint64_t n = 0;
    const char* first = name.data() + 1;  // past the sigil
    const char* last = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return n;
}

}  // namespace

// Named markers share one key across all statements, so :id is asked for once in a whole script.
// Markers beginning with ? or $ have a meaning only inside their own statement, so with several
// statements the zero-based index goes in front: ?1 of the second statement becomes 1:?1.
std::string param_key(std::size_t statement_count, std::size_t statement_index,
                      std::string_view name) {
    const bool per_statement =
        statement_count > 1 && (name.starts_with('?') || name.starts_with('$'));
    if (per_statement) return fmt::format("{}:{}", statement_index, name);
    return std::string(name);
}

std::vector<ParamPrompt> collect_prompts(std::uint8_t dialect,
                                         const std::vector<std::string>& statements) {
    std::vector<ParamPrompt> prompts;
    std::set<std::string, std::less<>> seen;
    for (std::size_t index = 0; index < statements.size(); ++index) {
        for (auto& [name, type] : distinct_params(find_params(dialect, statements[index]))) {
            std::string key = param_key(statements.size(), index, name);
            if (!seen.insert(key).second) continue;
            // The label has to be built before the key is moved away below. Only a prefixed key
            // differs from the name, and then the one-based statement number is shown: key 1:?1
            // reads "?1 (statement 2)".
            std::string label =
                key == name ? name : fmt::format("{} (statement {})", name, index + 1);
            prompts.push_back(ParamPrompt{std::move(key), std::move(label), std::move(type)});
        }
    }
    return prompts;
}

std::expected<ParamBinding, driver::DbError> lookup_value(const ParamValues& values,
                                                          std::size_t statement_count,
                                                          std::size_t statement_index,
                                                          std::string_view name) {
    const auto found = values.find(param_key(statement_count, statement_index, name));
    if (found == values.end()) {
        return std::unexpected(
            driver::DbError::other(fmt::format("Parameter {} has no value", name)));
    }
    return ParamBinding{std::string(name), found->second};
}

// PostgreSQL and DuckDB text with its own $n markers is kept and bound by number, and ClickHouse
// text is kept and bound by name. Otherwise the text is copied with its markers replaced.
// Statement count and index serve only to find the values.
std::expected<std::optional<BoundStatement>, driver::DbError> bind_parameters(
    std::uint8_t dialect, std::size_t statement_count, std::size_t statement_index,
    std::string_view sql, const ParamValues& values) {
    const std::vector<SqlParam> params = find_params(dialect, sql);
    if (params.empty()) return std::optional<BoundStatement>{};
    const auto has = [&](ParamKind kind) {
        return std::any_of(params.begin(), params.end(),
                           [&](const SqlParam& p) { return p.kind == kind; });
    };
    const bool named = has(ParamKind::Named);
    const bool positional = has(ParamKind::Positional);
    const bool numbered = has(ParamKind::Numbered);
    // Mixed styles are refused because placeholders are numbered by distinct name further down. A
    // bare ? is named by its position, so in SQLite a first ? and an explicit ?1 would otherwise
    // fall together as one parameter.
    if ((positional && numbered) || (named && (positional || numbered))) {
        return std::unexpected(mixing_error());
    }
    BoundStatement bound;
    const auto bind = [&](std::string_view name) -> std::optional<driver::DbError> {
        auto binding = lookup_value(values, statement_count, statement_index, name);
        if (!binding) return std::move(binding.error());
        bound.bindings.push_back(std::move(*binding));
        return std::nullopt;
    };

    if (!named && (dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb)) {
        std::uint64_t highest = 0;
        // Indexed by marker number; slot 0 exists only so that no offset is needed.
        std::vector<bool> used(1, false);
        for (const auto& p : params) {
            const auto n = marker_number(p.name);
            if (!n || *n > largest_bound_number) continue;
            highest = std::max(highest, *n);
            if (used.size() <= *n) used.resize(*n + 1, false);
            used[*n] = true;
        }
        bound.sql = std::string(sql);
        for (std::uint64_t k = 1; k <= highest; ++k) {
            const std::string name = fmt::format("${}", k);
            // A number the text skips still takes a slot, or the later values would move down by
            // one. For a statement using $1 and $3 the bindings are $1, then $2 as NULL, then $3.
            if (!used[k]) {
                bound.bindings.push_back(ParamBinding{name, std::nullopt});
                continue;
            }
            if (auto error = bind(name)) return std::unexpected(std::move(*error));
        }
        return std::optional<BoundStatement>{std::move(bound)};
    }

    const auto distinct = distinct_params(params);
    if (dialect == driver::kDialectClickHouse) {
        bound.sql = std::string(sql);
        for (const auto& entry : distinct) {
            if (auto error = bind(entry.first)) return std::unexpected(std::move(*error));
        }
        return std::optional<BoundStatement>{std::move(bound)};
    }

    std::string_view prefix = "?";
    if (dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb) prefix = "$";
    if (dialect == driver::kDialectSqlServer) prefix = "@P";
    std::size_t copied = 0;
    // Relies on find_params giving the markers in text order and without overlap; otherwise
    // p.start - copied would wrap around.
    for (const auto& p : params) {
        bound.sql += sql.substr(copied, p.start - copied);
        copied = p.end;
        if (dialect == driver::kDialectMySql) {
            // A bare ? cannot refer back to an earlier one, so a repeated name is bound again each
            // time: a = :x OR b = :x becomes a = ? OR b = ? with two bindings.
            bound.sql += '?';
            if (auto error = bind(p.name)) return std::unexpected(std::move(*error));
            continue;
        }
        // The number is the one-based place of the name among the distinct names, so repeats share
        // it: :a, :b, :a becomes $1, $2, $1 on PostgreSQL, with two bindings. The loop after the
        // copy binds from the same list, which keeps numbers and values in step.
        const auto at = std::find_if(distinct.begin(), distinct.end(),
                                     [&](const auto& entry) { return entry.first == p.name; });
        bound.sql += fmt::format("{}{}", prefix, at - distinct.begin() + 1);
    }
    bound.sql += sql.substr(copied);
    if (dialect != driver::kDialectMySql) {
        for (const auto& entry : distinct) {
            if (auto error = bind(entry.first)) return std::unexpected(std::move(*error));
        }
    }
    return std::optional<BoundStatement>{std::move(bound)};
}

driver::CellValue typed_value(const std::optional<std::string>& value) {
    if (!value) return driver::CellValue::null();
    const std::string& text = *value;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no "+", so a plus sign keeps the value as text, as it must.
    std::int64_t integer = 0;
    // 007 parses as 7 and prints as 7, so it fails this check and the one below and stays text; so
    // does 1.50, which prints as 1.5.
    if (const auto [ptr, ec] = std::from_chars(first, last, integer);
        ec == std::errc() && ptr == last && std::to_string(integer) == text) {
        return driver::CellValue::from_int(integer);
    }
    double real = 0;
    if (const auto [ptr, ec] = std::from_chars(first, last, real);
        ec == std::errc() && ptr == last && std::isfinite(real)) {
        // Large enough for any finite double in shortest fixed notation, the longest being tiny
        // values with over 300 zeros after the point. 1e5 prints here as 100000 and so stays text.
        char buffer[400];
        const auto written =
            std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::fixed);
        if (written.ec == std::errc() && std::string_view(buffer, written.ptr) == text) {
            return driver::CellValue::from_float(real);
        }
    }
    return driver::CellValue::from_text(text);
}

namespace {

// The statement's text with each placeholder replaced by what `literal(index, out)` writes;
// false from it stops the rewrite.
template <typename WriteLiteral>
bool rewrite_placeholders(std::uint8_t dialect, const driver::SqlWithParams& statement,
                          std::string& out, WriteLiteral literal) {
    const std::string_view text = statement.sql;
    const bool numbered = dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb;
    std::size_t next_value = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Quoted stretches are copied whole, so a ? or $1 inside them is not taken for a
        // placeholder. A doubled quote reads as two stretches side by side: 'it''s' is copied as
        // 'it' and then 's'. An unclosed quote runs to the end.
        if (c == '\'' || c == '"' || c == '`') {
            const std::size_t close = text.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
            out += text.substr(i, end - i);
            i = end;
            continue;
        }
        if (numbered && c == '$' && i + 1 < text.size() && text[i + 1] >= '0' &&
            text[i + 1] <= '9') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            std::uint64_t n = 0;
            const auto [ptr, ec] = std::from_chars(text.data() + i + 1, text.data() + j, n);
            // $0, or a number above the count of values, has no value and is copied as it stands.
            // Taking all the digits first keeps $12 from being read as $1 followed by a 2.
            if (ec == std::errc() && n >= 1 && n <= statement.params.size()) {
                if (!literal(n - 1, out)) return false;
            } else {
                out += text.substr(i, j - i);
            }
            i = j;
            continue;
        }
        if (!numbered && c == '?') {
            if (next_value < statement.params.size()) {
                if (!literal(next_value, out)) return false;
            } else {
                out += c;
            }
            ++next_value;
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return true;
}

}  // namespace

std::string inline_params(std::uint8_t dialect, const driver::SqlWithParams& statement) {
    if (statement.params.empty()) return statement.sql;
    if (dialect == driver::kDialectSqlServer) return sql::tsql_inline_params(statement);
    std::string out;
    rewrite_placeholders(dialect, statement, out, [&](std::size_t i, std::string& to) {
        sql::sql_literal(dialect, statement.params[i], to);
        return true;
    });
    return out;
}

std::expected<std::string, driver::DbError> inline_typed_params(
    std::uint8_t dialect, const driver::SqlWithParams& statement,
    std::span<const std::pair<std::string, std::string>> column_types, bool floats_as_bytes) {
    // ClickHouse composites, MySQL BIT values and DuckDB texts holding JSON have literals of their
    // own type.
    if (dialect != driver::kDialectClickHouse && dialect != driver::kDialectMySql &&
        dialect != driver::kDialectDuckDb)
        return inline_params(dialect, statement);
    std::string out;
    std::optional<std::size_t> refused;
    const bool written =
        rewrite_placeholders(dialect, statement, out, [&](std::size_t i, std::string& to) {
            const std::string_view type =
                i < column_types.size() ? std::string_view(column_types[i].second) : "";
            if (sql::sql_literal_of_type(dialect, statement.params[i], type, to, floats_as_bytes))
                return true;
            refused = i;
            return false;
        });
    if (!written && refused)
        return std::unexpected(driver::DbError::other(sql::unwritable_value_message(
            column_types[*refused].first, column_types[*refused].second)));
    return out;
}

driver::SqlWithParams cast_duckdb_read_types(
    const driver::SqlWithParams& statement,
    std::span<const std::pair<std::string, std::string>> column_types) {
    std::vector<std::optional<std::string>> read_as(statement.params.size());
    bool any = false;
    for (std::size_t i = 0; i < read_as.size() && i < column_types.size(); ++i) {
        if (statement.params[i].kind() != driver::CellKind::Text) continue;
        read_as[i] = sql::duckdb_text_read_type(column_types[i].second);
        any = any || read_as[i].has_value();
    }
    if (!any) return statement;
    driver::SqlWithParams cast{{}, statement.params};
    rewrite_placeholders(
        driver::kDialectDuckDb, statement, cast.sql, [&](std::size_t i, std::string& to) {
            // The marker keeps its number inside the cast, so the values need no reordering: $2
            // becomes CAST($2 AS T), where T is the read type found above.
            const std::string marker = "$" + std::to_string(i + 1);
            to += read_as[i] ? "CAST(" + marker + " AS " + *read_as[i] + ")" : marker;
            return true;
        });
    return cast;
}

}  // namespace velmo::db::sql_params
