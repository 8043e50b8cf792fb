#pragma once

// The DuckDB backup folder: DuckDB's own EXPORT DATABASE output (schema.sql, load.sql, one Parquet
// file per table) plus comments.sql of our own, and its restore with IMPORT DATABASE.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "db/duckdb/duckdb_driver.h"

namespace velmo::db::duckdb {

// Told the cancel handle of the statement in flight when it starts and null when it ends, so that
// a stop cancels it at once (the caller keeps it in its cancel slot).
using CancelPublisher = std::function<void(std::shared_ptr<CancelHandle>)>;

// The first and last lines of comments.sql and schema.sql, by which a restore tells a cut file;
// none when empty.
struct ScriptFrame {
    std::string first_line;
    std::string last_line;
};

// Exports into a folder that does not exist yet or is empty; returns the number of tables. On a
// failure or a stop the folder is as it was before.
DbResult<std::uint64_t> write_backup(const DuckDbDriver& driver,
                                     const std::filesystem::path& folder,
                                     const std::atomic<bool>& cancel,
                                     const CancelPublisher& publish = {},
                                     const ScriptFrame& frame = {});
// Imports a backup folder into an empty database; returns the number of tables.
DbResult<std::uint64_t> restore_duckdb_folder(const DuckDbDriver& driver,
                                              const std::filesystem::path& folder,
                                              const std::atomic<bool>& cancel,
                                              const CancelPublisher& publish = {});

DbResult<void> write_duckdb_comments(QuerySession& session, const std::filesystem::path& folder,
                                     const ScriptFrame& frame = {});
DbResult<void> restore_duckdb_comments(QuerySession& session, const std::filesystem::path& folder);
// The first cell of the first row as a count.
DbResult<std::uint64_t> count_query(QuerySession& session, const std::string& sql);
// Runs the statement with its cancel handle published; a stop already requested runs nothing.
DbResult<QueryResult> run_cancellable(QuerySession& session, const std::string& sql,
                                      const std::atomic<bool>& cancel,
                                      const CancelPublisher& publish);

}  // namespace velmo::db::duckdb
