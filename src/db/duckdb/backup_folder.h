#pragma once

// The DuckDB backup folder: DuckDB's own EXPORT DATABASE output (schema.sql, load.sql, one Parquet
// file per table) plus comments.sql of our own, and its restore with IMPORT DATABASE.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/duckdb/duckdb_driver.h"

namespace velmo::db::duckdb {

// Exports into a folder that does not exist yet or is empty; returns the number of tables. On a
// failure or a stop the folder is as it was before.
DbResult<std::uint64_t> write_backup(const DuckDbDriver& driver,
                                     const std::filesystem::path& folder,
                                     const std::atomic<bool>& cancel);
// Imports a backup folder into an empty database; returns the number of tables.
DbResult<std::uint64_t> restore_duckdb_folder(const DuckDbDriver& driver,
                                              const std::filesystem::path& folder,
                                              const std::atomic<bool>& cancel);

DbResult<void> write_duckdb_comments(QuerySession& session, const std::filesystem::path& folder);
DbResult<void> restore_duckdb_comments(QuerySession& session, const std::filesystem::path& folder);
// The first cell of the first row as a count.
DbResult<std::uint64_t> count_query(QuerySession& session, const std::string& sql);
// Runs the statement while a watcher thread turns a set cancel flag into cancels of the session.
DbResult<QueryResult> run_watched(QuerySession& session, CancelHandle& cancel_handle,
                                  const std::string& sql, const std::atomic<bool>& cancel);

}  // namespace velmo::db::duckdb
