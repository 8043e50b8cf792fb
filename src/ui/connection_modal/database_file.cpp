/*
 * Clears the target path, then has the DuckDB or SQLite library create the database there, passing
 * failures back as text; any kind other than DuckDb takes the SQLite route.
 */
#include "ui/connection_modal/database_file.h"

#include <duckdb.h>
#include <sqlite3.h>

#include <system_error>

namespace velmo::ui::connection_modal {

std::expected<void, std::string> create_database_file(const std::filesystem::path& path,
                                                      storage::DbKind kind) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        // The old file is gone from here on, so a later open failure does not bring it back.
        if (!std::filesystem::remove(path, ec)) return std::unexpected(ec.message());
    }
    const std::string text = path.string();
    if (kind == storage::DbKind::DuckDb) {
        duckdb_database db = nullptr;
        char* error = nullptr;
        if (duckdb_open_ext(text.c_str(), &db, nullptr, &error) != DuckDBSuccess) {
            std::string message = error ? error : "DuckDB could not create the file";
            duckdb_free(error);
            return std::unexpected(message);
        }
        duckdb_close(&db);
        return {};
    }
    // SQLITE_OPEN_CREATE would also open an existing file, so one that reappeared since the
    // removal is refused here.
    if (std::filesystem::exists(path, ec)) return std::unexpected("File already exists: " + text);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(text.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // A failed open can still yield a handle; its message must be copied before the close that
        // releases it.
        std::string message = db ? sqlite3_errmsg(db) : "SQLite could not create the file";
        sqlite3_close(db);
        return std::unexpected(message);
    }
    char* error = nullptr;
    // SQLite defers writing after an open, so these statements force real file access and bring
    // write errors out here.
    const int rc = sqlite3_exec(db, "PRAGMA user_version = 0; VACUUM;", nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) return std::unexpected(message);
    return {};
}

std::string new_database_file_name(storage::DbKind kind) {
    return kind == storage::DbKind::DuckDb ? "database.duckdb" : "database.sqlite";
}

}  // namespace velmo::ui::connection_modal
