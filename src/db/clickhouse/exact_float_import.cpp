#include "db/clickhouse/exact_float_import.h"

#include <algorithm>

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

}  // namespace

bool holds_float(const std::vector<std::string>& types) {
    return std::ranges::any_of(
        types, [](const std::string& type) { return type.find("Float") != std::string::npos; });
}

std::optional<std::string> exact_values_tuple(const std::vector<CellValue>& row,
                                              const std::vector<std::string>& types) {
    Statement tuple;
    tuple.sql = "(";
    for (std::size_t i = 0; i < row.size() && i < types.size(); ++i) {
        if (i > 0) tuple.sql += ", ";
        tuple.sql += tuple.params.bind(row[i], types[i]);
    }
    tuple.sql += ')';
    std::string out = inline_params(tuple, true);
    if (out.size() > sql::kMaxFloatBytesRow) return std::nullopt;
    return out;
}

std::expected<driver::ImportSummary, DbError> import_exact_floats(
    const ExactImport& import, bool skip_errors, const driver::ImportProgress& progress,
    const std::atomic<bool>& cancel) {
    const import::ItemSource<std::string> source =
        [&]() -> std::expected<std::optional<std::string>, DbError> {
        auto row = import.next();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return std::optional<std::string>();
        auto tuple = exact_values_tuple(**row, import.types);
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
        std::string sql = import.head;
        for (std::size_t i = 0; i < tuples.size(); ++i) {
            if (i > 0) sql += ", ";
            sql += tuples[i];
        }
        auto done = import.exec(std::move(sql));
        if (!done) return std::unexpected(std::move(done.error()));
        return std::vector<import::ItemFailure>{};
    };
    // A statement ends once it reaches the bound, so two of its longest rows and the head still
    // fit the buffer the server reads the expressions in.
    import::ImportBatchLimits<std::string> limits;
    limits.max_items = kRowsPerStatement;
    limits.max_bytes = sql::kMaxFloatBytesRow;
    limits.size_of = [](const std::string& tuple) { return tuple.size() + 2; };
    limits.ends_source = import.ends_source;
    return import::run_import<std::string>(skip_errors, limits, source, check, write);
}

}  // namespace velmo::db::clickhouse
