#pragma once

// The body of one ClickHouse import request: the INSERT statement, then one TabSeparated line per
// source row, made in refills of at most 1000 items as the HTTP client asks for bytes, so an
// import of any size holds one refill. It counts what it wrote and skipped, keeps the first row
// errors, and lets the progress callback stop the import at a refill boundary.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"

namespace velmo::db::clickhouse {

struct ImportEnd {};
// What the row source yields next: a row, an error in place of a row, or the end.
using ImportItem = std::variant<std::vector<driver::CellValue>, driver::DbError, ImportEnd>;

// True when an error under "skip failed rows" must still stop the import: the source itself is
// gone (a lost connection), as opposed to one bad row.
bool is_fatal_row_error(const driver::DbError& error);

class ImportBody {
  public:
    static constexpr std::size_t kRefillItems = 1000;
    static constexpr std::size_t kMaxKeptErrors = 20;

    struct KeptError {
        std::string message;
        std::uint64_t item = 0;  // counted from 1 among rows and errors
        friend bool operator==(const KeptError&, const KeptError&) = default;
    };

    // `progress` gets rows written plus skipped after each refill and answers true to stop.
    ImportBody(std::string statement, std::vector<std::string> column_types,
               std::function<ImportItem()> source,
               std::function<bool(std::uint64_t handled)> progress, bool skip_errors);

    // Copies the next bytes out: 0 once the body is complete, an error text when it stopped.
    std::expected<std::size_t, std::string> read(std::span<char> destination);

    std::uint64_t items_taken() const { return items_taken_; }
    std::uint64_t rows_written() const { return rows_written_; }
    std::uint64_t rows_skipped() const { return rows_skipped_; }
    const std::vector<KeptError>& kept_errors() const { return kept_errors_; }
    const std::optional<driver::DbError>& stop_error() const { return stop_error_; }

  private:
    std::string stop(driver::DbError error);

    std::string buffer_;
    std::size_t position_ = 0;
    std::vector<std::string> column_types_;
    std::function<ImportItem()> source_;
    std::function<bool(std::uint64_t)> progress_;
    bool skip_errors_ = false;
    bool finished_ = false;
    std::uint64_t items_taken_ = 0;
    std::uint64_t rows_written_ = 0;
    std::uint64_t rows_skipped_ = 0;
    std::vector<KeptError> kept_errors_;
    std::optional<driver::DbError> stop_error_;
};

}  // namespace velmo::db::clickhouse
