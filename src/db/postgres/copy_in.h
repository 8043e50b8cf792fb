#pragma once

// Rows sent with COPY … FROM STDIN in the text format, as psql's \copy sends them: the server
// parses each value with the column's own input function, exactly as it parses an untyped bound
// parameter, without planning a statement of thousands of parameters per batch.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"

struct pg_conn;

namespace velmo::db::postgres {

// One row as a line of COPY's text format: NULL is \N, backslash, tab, line feed and carriage
// return are escaped, and a row shorter than `columns` is NULL in the missing places (a longer
// one is cut).
void append_copy_row(std::string& out, std::span<const driver::CellValue> row, std::size_t columns);

// The line a COPY error's context names ("COPY t, line 3, column a: …"), counted from 1; the
// bare table name makes the match exact whatever the column names and values hold.
std::optional<std::uint64_t> copy_error_line(std::string_view context, std::string_view table);

struct CopyFailure {
    driver::DbError error;
    std::optional<std::uint64_t> line;  // the failing row within the batch, from 1, when named
};

// Whether COPY into the table does what the import's INSERTs would: a plain or partitioned table,
// no row-level security applying to this user (COPY is refused there), no ON INSERT rule (COPY
// skips rules), no statement-level INSERT trigger (a COPY batch is not an INSERT batch) and no
// GENERATED ALWAYS identity among `columns` (COPY writes it, an INSERT is refused). A failed
// look-up counts as a difference. Run it outside a transaction: a failure would abort that.
bool copy_acts_as_insert(pg_conn* connection, std::string_view schema, std::string_view table,
                         const std::vector<std::string>& columns);

// One COPY into the table kept open over many batches: each batch's rows are sent as they come
// and the server parses them meanwhile, with no wait between batches. The COPY is opened by the
// first rows sent and ended by `finish`; the server tells of a refused row only then.
class CopyStream {
  public:
    CopyStream(pg_conn* connection, std::string_view schema, std::string_view table,
               const std::vector<std::string>& columns);
    CopyStream(const CopyStream&) = delete;
    CopyStream& operator=(const CopyStream&) = delete;
    // Ends an open COPY with an error, so the server keeps none of its rows.
    ~CopyStream();

    // Sends the rows, opening a COPY if none is; a failure is the connection's or the COPY's
    // refusal to start, and ends it.
    std::expected<void, CopyFailure> send(std::span<const std::vector<driver::CellValue>> rows);
    // Ends the open COPY: the number of rows written, or the failure with the line of the
    // refused row counted from the COPY's first. Nothing open: none written.
    std::expected<std::uint64_t, CopyFailure> finish();
    // What the open COPY holds so far.
    std::uint64_t rows() const { return rows_; }
    std::size_t bytes() const { return bytes_; }

  private:
    void abandon();

    pg_conn* connection_;
    std::string table_;  // bare, as the server's context names it
    std::string statement_;
    std::size_t columns_;
    std::string data_;  // the piece not yet handed to libpq
    bool open_ = false;
    std::uint64_t rows_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace velmo::db::postgres
