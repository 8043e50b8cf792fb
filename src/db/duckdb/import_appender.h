#pragma once

// The DuckDB import's batch writer. A batch goes through an appender that stages its rows and
// runs the import's INSERT over them, so the engine parses and plans one statement per batch
// instead of binding thousands of values into a VALUES list (which cost about 50 ms a batch).

#include <duckdb.h>

#include <span>
#include <string>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/duckdb/connection.h"
#include "db/import/import_loop.h"

namespace velmo::db::duckdb {

class ImportAppender {
  public:
    // `insert` reads the staged rows from the relation "appended_data", one column per imported
    // column in order, each staged under its target's name (so the engine's errors name it).
    ImportAppender(duckdb_connection connection, std::string insert,
                   std::vector<std::string> columns);
    ImportAppender(const ImportAppender&) = delete;
    ImportAppender& operator=(const ImportAppender&) = delete;
    ~ImportAppender();

    // Writes the rows (a short row is NULL in its missing places, a long one is cut). After an
    // error nothing of the batch is written.
    DbResult<void> write(std::span<const std::vector<driver::CellValue>> rows);

    // Writes every row it can, each failing row refused alone, and lists the refused ones. A
    // failed batch is split in halves until the pieces are small, then tried row by row, so one
    // bad row in a batch costs a few dozen writes, not one write per row (each commits).
    std::vector<import::ItemFailure> write_each(
        std::span<const std::vector<driver::CellValue>> rows);

  private:
    DbResult<void> open(const std::vector<duckdb_type>& types);
    void close();
    // The appender's error (or `fallback`), the appender closed.
    DbResult<void> fail(const char* fallback);
    // Stages the rows value by value; `stage_chunks` fills column vectors instead and takes only
    // rows whose every value already has its column's staged type.
    DbResult<void> stage_values(std::span<const std::vector<driver::CellValue>> rows);
    DbResult<void> stage_chunks(std::span<const std::vector<driver::CellValue>> rows);

    duckdb_connection connection_;
    std::string insert_;
    std::vector<std::string> names_;
    std::size_t columns_;
    duckdb_appender appender_ = nullptr;
    std::vector<duckdb_type> types_;     // the staged columns' types of the open appender
    duckdb_data_chunk chunk_ = nullptr;  // of `types_`, reused for every piece staged
};

}  // namespace velmo::db::duckdb
