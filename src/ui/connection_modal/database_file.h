#pragma once

// A new empty SQLite or DuckDB database file, made from the dialog's "New" button. Blocking.

#include <expected>
#include <filesystem>
#include <string>

#include "storage/connection_enums.h"

namespace velmo::ui::connection_modal {

// The file name the "New" prompt proposes: "database.duckdb" or "database.sqlite".
std::string new_database_file_name(storage::DbKind kind);
// Replaces a file already at `path`; the error text on failure.
std::expected<void, std::string> create_database_file(const std::filesystem::path& path,
                                                      storage::DbKind kind);

}  // namespace velmo::ui::connection_modal
