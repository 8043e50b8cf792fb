#pragma once

// The rows of an import: the mapped cells of each record as cell values, in target-column order.
// A record of another width, a mapped column the record lacks or a bad byte literal is an error
// for that record alone, and reading goes on with the next one; invalid text and read failures
// end the rows.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/import_request.h"
#include "transfer/csv_import/decode.h"
#include "transfer/fields.h"

namespace velmo::transfer::csv_import {

// How a column's cells become values: as text, as bytes decoded from a byte literal, or by the
// field's form for a column that keeps each value's own kind (SQLite without a declared type): an
// unquoted integer or real is that number, an unquoted 0x byte literal those bytes, anything
// else (a quoted field above all) a text.
// BitNumber: a MySQL BIT, written as its number; an unquoted field in any form the server reads
// as a BIT number (an older export's 0x bytes among them) is that number, any other refused.
enum class ValueKind : std::uint8_t { Plain = 0, Binary = 1, ByForm = 2, BitNumber = 3 };

using transfer::is_binary_type;
ValueKind value_kind_for_type(std::string_view type);
// The same for a column of the engine of `dialect`: ByForm for SQLite's columns of no type or ANY.
ValueKind value_kind_for_column(std::uint8_t dialect, std::string_view type);

using Row = std::vector<db::driver::CellValue>;

class CsvImportRows {
  public:
    // Invalid data (the record's own fault: skippable) or another error (the file's: the end).
    std::expected<std::optional<Row>, db::driver::DbError> next();

    // The file and how it is read, when that is by the plain rules (UTF-8, every column a
    // text), for an engine that reads the file itself; none otherwise or for a file of no records.
    std::optional<db::driver::CsvFileOrigin> file_origin() const;

  private:
    friend std::expected<CsvImportRows, std::string> open_rows(
        const std::string&, const CsvParseOptions&, std::vector<std::size_t>,
        std::vector<ValueKind>, std::shared_ptr<std::atomic<std::uint64_t>>);
    CsvImportRows(CsvReader reader, CsvParseOptions options, std::vector<std::size_t> sources,
                  std::vector<ValueKind> kinds);

    std::expected<db::driver::CellValue, std::string> cell_value(std::string& cell, bool quoted,
                                                                 ValueKind kind, std::uint64_t line,
                                                                 std::size_t source) const;

    CsvReader reader_;
    std::string path_;
    std::shared_ptr<std::atomic<std::uint64_t>> counter_;
    CsvParseOptions options_;
    std::vector<std::size_t> sources_;
    std::vector<ValueKind> kinds_;
    std::optional<std::size_t> width_;
    std::vector<std::string> header_;
    CsvRecord record_;
    bool done_ = false;
};

// Opens the rows of `path`: skips (and keeps) the header with `has_header`, so a bad header never
// starts an import. `counter` receives every raw byte read.
std::expected<CsvImportRows, std::string> open_rows(
    const std::string& path, const CsvParseOptions& options, std::vector<std::size_t> sources,
    std::vector<ValueKind> kinds, std::shared_ptr<std::atomic<std::uint64_t>> counter);

}  // namespace velmo::transfer::csv_import
