#include "db/clickhouse/exact_float_import.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include "db/clickhouse/statements.h"
#include "db/import/import_loop.h"
#include "db/sql/clickhouse_float_literal.h"

namespace velmo::db::clickhouse {

using driver::CellValue;
using driver::DbError;

namespace {

// Rows per statement when the buffer does not end it first: the progress comes as often as the
// streamed import's.
constexpr std::size_t kRowsPerStatement = 1000;

std::string statement_of(const ExactImport& import, std::span<const std::string> tuples) {
    const bool as_select =
        std::ranges::any_of(import.types, sql::clickhouse_holds_low_cardinality_float32);
    std::string sql =
        import.head + (as_select ? sql::clickhouse_union_rows_head(import.types.size())
                                 : std::string(" VALUES "));
    for (std::size_t i = 0; i < tuples.size(); ++i) {
        if (i > 0) sql += as_select ? sql::kClickHouseUnionJoin : ", ";
        sql += tuples[i];
    }
    if (as_select) sql += sql::kClickHouseUnionRowsTail;
    return sql;
}

// Skipping, a failed statement is halved until each row it fails on stands alone: a few bad rows
// in a statement cost a few statements more, not one a row. `offset`: the first tuple's place.
std::expected<void, DbError> write_halving(const ExactImport& import,
                                           std::span<const std::string> tuples, std::size_t offset,
                                           std::vector<import::ItemFailure>& failures) {
    auto done = import.exec(statement_of(import, tuples));
    if (done) return {};
    if (import::is_connection_level(done.error())) return std::unexpected(std::move(done.error()));
    if (tuples.size() == 1) {
        failures.push_back({offset, std::move(done.error())});
        return {};
    }
    const std::size_t half = tuples.size() / 2;
    auto first = write_halving(import, tuples.first(half), offset, failures);
    if (!first) return first;
    return write_halving(import, tuples.subspan(half), offset + half, failures);
}

}  // namespace

bool holds_float(const std::vector<std::string>& types) {
    return std::ranges::any_of(
        types, [](const std::string& type) { return type.find("Float") != std::string::npos; });
}

bool is_plain_integer_type(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"Int8",  "Int16",  "Int32",  "Int64",
                                                  "UInt8", "UInt16", "UInt32", "UInt64"};
    return std::ranges::find(kTypes, type) != std::end(kTypes);
}

// Digits the server reads as the decimal the text means: with a leading zero it reads an octal.
bool is_decimal_digits(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text.size() > 1 && text.front() == '0') return false;
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> exact_values_tuple(const std::vector<CellValue>& row,
                                              const std::vector<std::string>& types,
                                              std::optional<std::size_t> select_place) {
    const bool as_select = select_place.has_value();
    std::string out = as_select ? sql::clickhouse_union_row_start(*select_place) : "(";
    for (std::size_t i = 0; i < row.size() && i < types.size(); ++i) {
        if (i > 0) out += ", ";
        const CellValue& value = row[i];
        const std::string& type = types[i];
        // A text or whole number the server reads as a literal, as it reads the TabSeparated
        // field, without the cost of an expression.
        if (value.kind() == driver::CellKind::Text && type == "String") {
            out += '\'';
            escape_tsv_into(value.payload(), out, true);
            out += '\'';
            if (as_select) out += sql::clickhouse_union_value_name(i);
            continue;
        }
        if (value.kind() == driver::CellKind::Text && is_plain_integer_type(type) &&
            is_decimal_digits(value.payload())) {
            out += value.payload();
            if (as_select) out += sql::clickhouse_union_value_name(i);
            continue;
        }
        // Each value inlined on its own, so no text of another can read as its placeholder. A
        // LowCardinality Float32 of a SELECT goes as the bytes of a plain Float32.
        Statement cell;
        cell.sql = cell.params.bind(
            value, as_select ? sql::clickhouse_without_low_cardinality(type) : type);
        out += inline_params(cell, true);
        if (as_select) out += sql::clickhouse_union_value_name(i);
    }
    if (!as_select) out += ')';
    if (out.size() > (as_select ? sql::kMaxFloatBytesSelectRow : sql::kMaxFloatBytesRow))
        return std::nullopt;
    return out;
}

std::expected<driver::ImportSummary, DbError> import_exact_floats(
    const ExactImport& import, bool skip_errors, const driver::ImportProgress& progress,
    const std::atomic<bool>& cancel) {
    const bool as_select =
        std::ranges::any_of(import.types, sql::clickhouse_holds_low_cardinality_float32);
    std::size_t place = 0;
    const import::ItemSource<std::string> source =
        [&]() -> std::expected<std::optional<std::string>, DbError> {
        auto row = import.next();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return std::optional<std::string>();
        auto tuple = exact_values_tuple(**row, import.types,
                                        as_select ? std::optional(place++) : std::nullopt);
        if (!tuple)
            return std::unexpected(DbError::invalid_data(
                "The row is too long to send its floats exactly to this server"));
        return tuple;
    };
    const import::ImportProgressCheck check = [&](std::uint64_t processed) {
        if (progress) progress(processed);
        return cancel.load();
    };
    const import::BatchWriter<std::string> write = [&](std::span<const std::string> tuples)
        -> std::expected<std::vector<import::ItemFailure>, DbError> {
        std::vector<import::ItemFailure> failures;
        if (skip_errors) {
            auto written = write_halving(import, tuples, 0, failures);
            if (!written) return std::unexpected(std::move(written.error()));
            return failures;
        }
        auto done = import.exec(statement_of(import, tuples));
        if (!done) return std::unexpected(std::move(done.error()));
        return failures;
    };
    // A statement ends once it reaches the bound, so two of its longest rows and the head still
    // fit the buffer the server reads the expressions in (or the size it parses a query to).
    import::ImportBatchLimits<std::string> limits;
    limits.max_items = kRowsPerStatement;
    limits.max_bytes = as_select ? sql::kMaxFloatBytesSelectRow : sql::kMaxFloatBytesRow;
    limits.size_of = [as_select](const std::string& tuple) {
        return tuple.size() + (as_select ? sql::kClickHouseUnionJoin.size() : 2);
    };
    limits.ends_source = import.ends_source;
    return import::run_import<std::string>(skip_errors, limits, source, check, write);
}

}  // namespace velmo::db::clickhouse
