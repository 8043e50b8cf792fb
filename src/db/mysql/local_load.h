#pragma once

// An import batch sent as one LOAD DATA LOCAL INFILE from memory: the server parses the rows
// itself, as its own loader does, instead of running a prepared INSERT per few hundred rows.
// The connection answers the server's request for the "file" with the batch in hand only: it
// never opens a file, and refuses any request while no load runs.
//
// LOAD DATA LOCAL turns every error into a warning (a clash is skipped, a bad value stored as
// converted), so a batch is loaded behind a savepoint and kept only when the server wrote every
// row without a warning; otherwise it is rolled back and the caller writes it with INSERTs,
// which report the error as before. That needs a transaction and a table whose writes a
// savepoint undoes: InnoDB without triggers.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"

struct st_mysql;

namespace velmo::db::mysql {

class Connection;

// Makes a connection opened with local files allowed refuse every request of the server for a
// local file until a load installs its own source.
void refuse_local_files(st_mysql* handle);

class LocalLoad {
  public:
    // `target` is the quoted table name, `columns` the imported columns in order.
    LocalLoad(Connection& connection, const std::string& target,
              const std::vector<std::string>& columns);
    LocalLoad(const LocalLoad&) = delete;
    LocalLoad& operator=(const LocalLoad&) = delete;
    ~LocalLoad();

    // Whether a batch can go this way: its cells are texts or NULLs (other kinds are bound with
    // their own types, which a text need not convert to alike: a number into a BIT column).
    static bool takes(std::span<const std::vector<driver::CellValue>> rows);

    // True when every row was written cleanly; false when the batch was rolled back (the server
    // refused the load, skipped a row or warned), and then every later call answers false at
    // once: loads that warn once warn again. An error when the savepoint could not be set or
    // restored.
    std::expected<bool, driver::DbError> write(
        std::span<const std::vector<driver::CellValue>> rows);

    // The rows as the load's lines: tab between fields, NULL as \N, backslash, tab, line feed,
    // carriage return and NUL escaped. A short row is NULL in its missing places, a long one cut.
    static void append_rows(std::string& out, std::span<const std::vector<driver::CellValue>> rows,
                            std::size_t columns);

  private:
    friend struct LocalLoadSource;

    Connection& connection_;
    std::string statement_;
    std::size_t columns_;
    std::span<const std::vector<driver::CellValue>> rows_;  // the batch being loaded
    std::size_t next_row_ = 0;  // the first of its rows not yet made into lines
    std::string data_;          // lines made and not yet given, kept for their storage
    std::size_t sent_ = 0;      // of data_, given to the library
    bool armed_ = false;
    bool given_up_ = false;
};

// Whether `schema`.`table` takes local loads: an InnoDB table without triggers.
std::expected<bool, driver::DbError> takes_local_load(Connection& connection,
                                                      const std::string& schema,
                                                      const std::string& table);

}  // namespace velmo::db::mysql
