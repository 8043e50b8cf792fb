#pragma once

// Exported rows as multi-row INSERT statements of a fixed size, in the dialect of the engine they
// came from: generated columns left out, SQL Server statements capped at 1000 rows and named with
// their schema, PostgreSQL's OVERRIDING SYSTEM VALUE when asked, and the SET IDENTITY_INSERT lines
// that let SQL Server take explicit identity values. The SQL export and the SQL backup share it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/table_catalog.h"

namespace velmo::transfer {

inline constexpr std::uint64_t kSqlServerMaxRowsPerInsert = 1000;

// The settings a SQL Server script of INSERTs starts with. A datetime or smalldatetime text
// "2024-01-05 10:00:00" is read under the session's DATEFORMAT, which a login's language makes
// dmy for many clients: the script names the order its values are written in.
inline constexpr std::string_view kSqlServerScriptSettings =
    "SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET DATEFORMAT ymd;\n";

// The table as the script's statements name it: [schema].[table] for SQL Server with a schema,
// else the quoted table alone.
std::string script_table_name(std::uint8_t dialect, const std::optional<std::string>& schema,
                              std::string_view table);

// Positions of the columns whose names are not (byte for byte) among the generated ones.
std::vector<std::size_t> included_column_indexes(const std::vector<std::string>& columns,
                                                 const std::vector<std::string>& generated);
std::vector<std::string> included_column_names(const std::vector<std::string>& columns,
                                               const std::vector<std::size_t>& positions);
// The columns whose extra text is exactly "IDENTITY", in column order (SQL Server).
std::vector<std::string> identity_column_names(
    const std::vector<db::driver::ColumnDescription>& columns);

class InsertBatch {
  public:
    // `rows_per_statement` 0 counts as 1; SQL Server takes at most 1000.
    InsertBatch(std::uint8_t dialect, std::string table, const std::vector<std::string>& columns,
                const std::vector<std::string>& generated, std::uint64_t rows_per_statement);

    // Identity insert is on when a schema is given, the dialect is SQL Server and an included
    // column is one of `identity_columns`.
    InsertBatch& with_schema(std::optional<std::string> schema,
                             const std::vector<std::string>& identity_columns);
    void set_overriding_system_value(bool on) { overriding_system_value_ = on; }
    // The engine's type of each of the export's columns, by position: values are written as
    // literals of their column's type (ClickHouse composites as they stand).
    void set_column_types(std::vector<std::string> types) {
        types_ = std::move(types);
        select_.reset();
    }

    const std::vector<std::string>& included_names() const { return names_; }
    const std::vector<std::size_t>& included_positions() const { return positions_; }
    std::uint64_t rows_per_statement() const { return rows_per_statement_; }
    bool identity_insert() const { return identity_insert_; }
    std::size_t pending() const { return pending_; }

    // Takes one row of the export's columns (missing cells are NULL); answers whether a full
    // statement is now due for flush.
    bool add(std::span<const db::driver::CellValue> row);
    // Appends the pending rows as one statement to `out` and empties the batch; nothing when no
    // row is pending, and the rows are dropped without a statement when every column is generated.
    void flush_to(std::string& out);

    // "SET IDENTITY_INSERT [schema].[table] ON;\n" (or OFF) while identity insert is on.
    std::optional<std::string> identity_line(bool on) const;
    // Rows read by Driver::stream_rows_for_script, on the MySQL family: the UTC session zone in
    // which they were read, set before them and the script's own zone given back after them (off),
    // so TIMESTAMP values read back in any session.
    std::optional<std::string> time_zone_line(bool on) const;
    void set_rows_for_script(bool on) { rows_for_script_ = on; }
    // Floats as their bytes, for a ClickHouse server that reads float text inexactly; a
    // statement then ends at db::sql::kMaxFloatBytesRow, and a longer row keeps its text.
    void set_floats_as_bytes(bool on) {
        floats_as_bytes_ = on;
        select_.reset();
    }

    // The most bytes one statement may hold (0: no limit). A row that would take the pending
    // statement past it starts the next statement; a row too long alone is refused.
    void set_most_bytes(std::size_t most) { most_bytes_ = most; }
    // Why the last row was refused (nothing of it written); later rows are refused too.
    const std::optional<std::string>& refusal() const { return refusal_; }

  private:
    void open_statement();
    // Moves the row written from `row_start` (its separator) into a statement of its own when it
    // takes the pending one past the limit; refuses it when it is too long alone.
    void keep_within_limit(std::size_t row_start, std::size_t values_start);
    bool as_select() const;

    std::uint8_t dialect_;
    std::string table_;
    std::vector<std::string> names_;
    std::vector<std::size_t> positions_;
    std::optional<std::string> schema_;
    std::uint64_t rows_per_statement_;
    bool identity_insert_ = false;
    bool overriding_system_value_ = false;
    std::vector<std::string> types_;
    bool one_line() const;
    bool rows_for_script_ = false;
    bool floats_as_bytes_ = false;
    mutable std::optional<bool> select_;  // as_select(), once known
    // The statement of the pending rows, its values written as the rows come.
    std::string statement_;
    std::size_t pending_ = 0;
    std::size_t most_bytes_ = 0;
    std::uint64_t rows_seen_ = 0;
    std::string ready_;  // whole statements the pending one was split from
    std::optional<std::string> refusal_;
};

// The engine's type name of each column of `rows` (empty where it does not tell).
std::vector<std::string> column_types(const db::driver::ResultSet& rows);

// One statement of `rows` (each already reduced to the included columns) for every dialect but
// SQL Server: the quoted bare table and columns, and the values as the dialect writes them.
std::string insert_statement(std::uint8_t dialect, std::string_view table,
                             const std::vector<std::string>& names,
                             const std::vector<std::vector<db::driver::CellValue>>& rows,
                             bool overriding_system_value);
// The same for SQL Server: [schema].[table] when a schema is given, else [table].
std::string insert_statement_sqlserver(const std::optional<std::string>& schema,
                                       std::string_view table,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::vector<db::driver::CellValue>>& rows);

}  // namespace velmo::transfer
