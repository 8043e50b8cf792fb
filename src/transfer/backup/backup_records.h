#pragma once

// What passes between the backup dialog, the backup job and the script writer: the choices, the
// writer's progress events with their stop answer, its errors, and the shared progress record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/database_ddl.h"
#include "db/driver/db_error.h"

namespace velmo::transfer::backup {

enum class BackupContent : std::uint8_t { StructureOnly = 0, DataOnly = 1, StructureAndData = 2 };

// One chosen schema; engines without schemas carry the database name here.
struct SchemaSelection {
    std::string schema;
    std::vector<std::string> tables;
    std::vector<std::string> views;
};

struct BackupOptions {
    std::vector<SchemaSelection> schemas;
    std::uint64_t rows_per_insert = 100;
    bool include_routines = false;
    bool drop_existing = true;
    BackupContent content = BackupContent::StructureAndData;
    // A read-only connection: nothing is run that changes the server, not even a Buffer's flush.
    bool read_only = false;
};

namespace event {
struct ObjectStarted {
    std::uint64_t index = 0;  // objects started before this one
    std::uint64_t total = 0;
    std::string name;  // raw, unquoted
};
struct RowsWritten {
    std::uint64_t rows = 0;  // of the current object so far
};
// A table whose engine does not take part in the snapshot (MyISAM and the like).
struct OutsideSnapshot {
    std::string table;
};
// A table written without its rows, which it does not keep itself.
struct RowsLeftOut {
    std::string table;
    db::driver::RowsLeftOut why;
};
}  // namespace event
using BackupEvent = std::variant<event::ObjectStarted, event::RowsWritten, event::OutsideSnapshot,
                                 event::RowsLeftOut>;

// Answers true to stop.
using ProgressCallback = std::function<bool(const BackupEvent&)>;

namespace error {
struct Cancelled {};
struct Db {
    db::driver::DbError error;
};
struct Write {
    std::string message;  // the system's text
};
}  // namespace error
using BackupError = std::variant<error::Cancelled, error::Db, error::Write>;

// A driver error as the writer ends with it: a cancelled statement is a stop.
BackupError from_db_error(db::driver::DbError error);
// "Cancelled", "Failed to write file: …", the snapshot-expired advice, or the error's own text.
std::string backup_error_text(const BackupError& error);

// Writes bytes to the script; answers the error text of a failed write.
using ScriptSink = std::function<std::optional<std::string>(std::string_view bytes)>;

struct FinishedObject {
    std::string name;
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t rows = 0;
};

// Filled by the writer's progress callback and read by the progress view, always under `mutex`.
struct BackupProgress {
    mutable std::mutex mutex;
    std::string current_object;
    std::vector<FinishedObject> finished;
    std::optional<std::chrono::steady_clock::time_point> current_started;
    std::uint64_t current_index = 0;
    std::uint64_t total_objects = 0;
    std::uint64_t current_rows = 0;

    // The caller holds `mutex`.
    void begin_object(std::uint64_t index, std::uint64_t total, std::string name,
                      std::chrono::steady_clock::time_point now);
};

namespace outcome {
struct SqlScript {
    std::vector<std::string> outside_snapshot;
    std::vector<event::RowsLeftOut> rows_left_out;
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t objects = 0;
    std::uint64_t rows = 0;
    std::uint64_t file_size = 0;
};
struct DuckDbFolder {
    std::uint64_t tables = 0;
    std::chrono::nanoseconds elapsed{0};
};
}  // namespace outcome
using BackupOutcome = std::variant<outcome::SqlScript, outcome::DuckDbFolder>;

}  // namespace velmo::transfer::backup
