#pragma once

// The result of running SQL: per statement either a result set or an affected-row count. A result
// set keeps its cells in one row-major vector beside the column list, so a page of a million rows
// is one allocation of cells plus the heap blocks of long texts; a row is a span into it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/driver/cell_value.h"

namespace velmo::db::driver {

struct ResultColumn {
    std::string name;
    std::optional<std::string> type_name;  // absent where the engine does not tell

    friend bool operator==(const ResultColumn&, const ResultColumn&) = default;
};

// The table column a result column comes from.
struct ColumnOrigin {
    std::string schema;  // MongoDB: the database
    std::string table;   // MongoDB: the collection
    std::string column;
    std::optional<std::string> table_alias;  // the name the statement used for the table

    friend bool operator==(const ColumnOrigin&, const ColumnOrigin&) = default;
};

class ResultSet {
  public:
    ResultSet() = default;
    explicit ResultSet(std::vector<ResultColumn> columns) : columns_(std::move(columns)) {}

    const std::vector<ResultColumn>& columns() const { return columns_; }
    std::size_t column_count() const { return columns_.size(); }
    std::size_t row_count() const { return rows_; }
    bool empty() const { return rows_ == 0; }

    std::span<const CellValue> row(std::size_t index) const {
        return {cells_.data() + index * columns_.size(), columns_.size()};
    }
    std::span<CellValue> row(std::size_t index) {
        return {cells_.data() + index * columns_.size(), columns_.size()};
    }
    const CellValue& cell(std::size_t row_index, std::size_t column) const {
        return cells_[row_index * columns_.size() + column];
    }
    // Every cell, row after row.
    std::span<const CellValue> cells() const { return cells_; }

    void reserve_rows(std::size_t rows) { cells_.reserve(rows * columns_.size()); }
    // A row shorter than the column list is filled with nulls, a longer one is cut: the grid
    // relies on every row having exactly one cell per column.
    void append_row(std::span<const CellValue> row);
    void append_row(std::vector<CellValue>&& row);
    // Appends a row of nulls and returns it for filling in place (the engines' decoders).
    std::span<CellValue> append_empty_row();
    // Keeps the first `rows` rows.
    void truncate_rows(std::size_t rows);

    bool truncated = false;  // rows were dropped at the caller's row cap
    // One per column where the engine tells, absent for computed columns; empty when the engine
    // reports no origins at all.
    std::vector<std::optional<ColumnOrigin>> origins;

    friend bool operator==(const ResultSet&, const ResultSet&) = default;

  private:
    std::vector<ResultColumn> columns_;
    std::vector<CellValue> cells_;
    std::size_t rows_ = 0;
};

struct AffectedRows {
    std::uint64_t count = 0;
    friend bool operator==(const AffectedRows&, const AffectedRows&) = default;
};

using StatementResult = std::variant<ResultSet, AffectedRows>;

struct QueryResult {
    std::vector<StatementResult> statements;
    // The server's notices during a session's run, in arrival order.
    std::vector<std::string> messages;

    static QueryResult of_rows(ResultSet rows) {
        QueryResult result;
        result.statements.emplace_back(std::move(rows));
        return result;
    }
    static QueryResult of_affected(std::uint64_t count) {
        QueryResult result;
        result.statements.emplace_back(AffectedRows{count});
        return result;
    }

    // The first statement's result set, if it has one.
    const ResultSet* first_rows() const {
        return statements.empty() ? nullptr : std::get_if<ResultSet>(&statements.front());
    }
    // The first cell of the first row of the first statement.
    const CellValue* first_cell() const;

    friend bool operator==(const QueryResult&, const QueryResult&) = default;
};

}  // namespace velmo::db::driver
