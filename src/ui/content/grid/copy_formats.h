#pragma once

// The texts the grid puts on the clipboard: the default copy of the selection, the three forms of
// a cell range (plain, with column names, IN list) and the four forms of rows (TSV, CSV, JSON,
// INSERT statements). Every form reads the values the grid shows (staged first) and streams over
// the rows, so a large copy can run in the background and be cancelled between rows; a held
// result's rows are read range by range, decoded aside, so copying them fills none.
//
// Lines are joined with a line feed and the text ends without one. Tab-separated forms write NULL
// as "NULL" and an empty text as ""; CSV writes NULL as an empty field.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/driver.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/selection.h"

namespace velmo::ui::content::grid {

// Rows to copy: a run of grid rows, or a list of them.
struct CopyRows {
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<std::size_t> list;  // used when not empty
    bool use_list = false;

    static CopyRows run(std::size_t first, std::size_t end) { return {first, end, {}, false}; }
    static CopyRows of(std::vector<std::size_t> rows) { return {0, 0, std::move(rows), true}; }
    std::size_t size() const { return use_list ? list.size() : end - first; }
    std::size_t at(std::size_t i) const { return use_list ? list[i] : first + i; }
};

// Stops a long copy between rows and tells how far it is.
struct CopyControl {
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<std::size_t>* rows_done = nullptr;
    // Takes the text written so far (and empties it) between rows, every so many rows and once it
    // is long, so a long text grows in the taker's buffer rather than being copied each time the
    // string outgrows itself; the text the form returns is then what came after.
    std::function<void(std::string& text)> spill = nullptr;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Where the kit's own cursor is.
struct KitCursor {
    enum class Mode { Row, Cell } mode = Mode::Cell;
    std::size_t row = 0;
    std::optional<std::size_t> column;  // data column; none for the row-number column
};

// Asks the engine whether the texts an INSERT copy writes read back as the values they are:
// the refusal to show, or none. May block on the server, so such a copy runs in the background.
using WriteCheck = std::function<std::optional<std::string>(
    std::span<const db::driver::WrittenColumn> columns, std::size_t rows,
    const db::driver::WrittenCell& cell)>;

// The engine's own check of the texts an INSERT copy writes into its tables.
WriteCheck engine_write_check(std::shared_ptr<const db::driver::Driver> driver);

// The part of the engine's check a cell's SQL literal needs: DuckDB's, whose literal of a UNION
// may land in another member, SQL Server's, whose sql_variant cell does not carry its base type
// into the literal, and ClickHouse's, whose local time may name two instants; none for the other
// engines, whose literal is the value as shown.
WriteCheck literal_write_check(std::uint8_t dialect, WriteCheck check);

// The most bytes the engine's server takes in one statement (0: no limit); may ask the server.
using StatementLimit = std::function<std::size_t()>;
StatementLimit engine_statement_limit(std::shared_ptr<const db::driver::Driver> driver);

// How an INSERT copy writes the values of the table's identity columns.
struct IdentityCopy {
    enum class Form : std::uint8_t {
        AsGiven,
        OverridingSystemValue,  // PostgreSQL: INSERT ... OVERRIDING SYSTEM VALUE
        IdentityInsert,         // SQL Server: SET IDENTITY_INSERT ON around the rows that give one
    } form = Form::AsGiven;
    std::vector<std::string> columns = {};  // the identity columns (SQL Server)
};

// The table an INSERT copy writes into; empty names give no INSERT.
struct CopyTable {
    std::string schema;
    std::string table;
    WriteCheck check = nullptr;  // none: every text the copy writes reads back
    // Per grid column, the table column it holds, or none for one the INSERT leaves out (an
    // expression in a query result). Empty: the grid's column names are the table's.
    std::vector<std::optional<std::string>> column_map = {};
    // Table columns the server computes and refuses a value for: the INSERT leaves them out.
    std::vector<std::string> computed_columns = {};
    // How the INSERT gives identity columns the copied values.
    IdentityCopy identity = {};
    // A row whose INSERT passes it is refused: the server would refuse the statement.
    StatementLimit statement_limit = nullptr;
};

// How the INSERTs copied from this table keep its identity columns' values, which the server may
// refuse as given: PostgreSQL takes them with OVERRIDING SYSTEM VALUE, SQL Server only while
// IDENTITY_INSERT is on for the table.
IdentityCopy identity_copy(const db::driver::Driver& driver,
                           const std::vector<db::driver::ColumnDescription>& columns);

// Why a copy gives no text: the refusal to show when a value cannot be written back, or empty
// when it was cancelled or the form has no text here.
struct NoCopy {
    std::string refusal;
};
using CopyText = std::expected<std::string, NoCopy>;

// The plain text of one cell as the user sees it: NULL, the text, every byte in hex, numbers.
std::string cell_text(const GridState& state, std::size_t row, std::size_t column);
struct CellDetail {
    std::string column;
    std::string text;
};
// The column name and full text of a loaded cell, staging ignored.
std::optional<CellDetail> cell_detail(const GridState& state, std::size_t row, std::size_t column);

// --- whole texts (false when cancelled) ---------------------------------------------------
// With `refusal`, a value no CSV or TSV field gives back as it is ends the text with false and
// the reason there; without, it is written as the grid shows it.
bool write_delimited(const GridState& state, const std::vector<std::size_t>& columns,
                     const CopyRows& rows, bool header, char separator, std::string_view null_text,
                     std::string& out, const CopyControl& control = {},
                     std::optional<std::string>* refusal = nullptr);
// A value no JSON text gives back as it is ends the text with false and the reason in `refusal`.
bool write_json_rows(const GridState& state, const std::vector<std::size_t>& columns,
                     const CopyRows& rows, std::string& out, const CopyControl& control = {},
                     std::optional<std::string>* refusal = nullptr);
// "(a, b, c)" of one column's values, NULLs left out, each as the dialect's literal.
bool write_in_list(const GridState& state, std::size_t column, const CopyRows& rows,
                   std::string& out, const CopyControl& control = {});
// Refused, naming the column and type, where a value has no literal its column reads back.
std::expected<void, NoCopy> write_inserts(const GridState& state, const CopyTable& table,
                                          const CopyRows& rows, std::string& out,
                                          const CopyControl& control = {});

// --- what the commands copy ---------------------------------------------------------------
std::optional<std::string> range_copy_text(const GridState& state, RangeCopy form,
                                           const CopyControl& control = {});
std::optional<std::string> selection_copy_text(const GridState& state,
                                               std::optional<KitCursor> cursor,
                                               const CopyControl& control = {});
CopyText rows_copy_text(const GridState& state, CopyFormat format, const CopyRows& rows,
                        const CopyTable& table, const CopyControl& control = {});
// A cell as an SQL literal (a document query's as MySQL's, none in a collection's table tab),
// refused with the check's message where it would not read back as the value it is.
CopyText cell_literal_text(const GridState& state, std::size_t row, std::size_t column,
                           const WriteCheck& check);
// How many cells a copy of the selection would write (to decide on a background run).
std::size_t selection_copy_cells(const GridState& state, std::optional<KitCursor> cursor);

// Labels for menus and notices; none for the plain forms.
std::optional<std::string> range_copy_label(RangeCopy form);
std::optional<std::string> copy_format_label(CopyFormat format);

}  // namespace velmo::ui::content::grid
