#pragma once

// A draft's change list turned into the engine's statements, and their run: in one transaction
// on the PostgreSQL family, DuckDB and SQL Server; on SQLite in a transaction with foreign keys
// off and a foreign-key check after the commit; on the MySQL family and ClickHouse one statement
// at a time, each taking effect on its own. Blocking: callers run both off the UI thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/driver.h"
#include "db/sql/structure_change.h"
#include "db/structure/postgres_changes.h"
#include "db/structure/sqlite_rebuild.h"

namespace velmo::db::structure {

// Why a change list got no statements: the engine refuses the changes, or a read that planning
// makes (the session's escape mode, an SQLite database's schema and its other tables) failed or
// found another table that stops the change.
struct PlanFailure {
    driver::DbError error;
    bool while_reading = false;
    std::string display() const { return error.display(); }
};

// The engine's statements for a change list. MySQL literals follow the session's escape mode;
// SQLite reads its schema to carry views, triggers and the tables whose foreign keys point at
// renamed columns. The names given to columns, indexes and foreign keys pass the driver's check
// of new names (PostgreSQL asks the server whether it would cut one).
std::expected<TableChangePlan, PlanFailure> plan_changes(
    const driver::Driver& driver, std::string_view database, std::string_view table,
    const driver::TableDescription& description, const std::vector<sql::StructureChange>& changes);

// The statements a draft would run, listed without a database call (the details panel asks on
// every redraw): MySQL literals in the backslash form, and on SQLite the rebuild alone, with
// `references_pending` when renamed or dropped columns make the apply examine the other tables.
struct PendingListing {
    std::expected<std::vector<std::string>, driver::DbError> statements;
    bool references_pending = false;
};
PendingListing list_pending_statements(driver::SqlDialect dialect,
                                       const driver::DriverCapabilities& capabilities,
                                       std::string_view database, std::string_view table,
                                       const driver::TableDescription& description,
                                       const std::vector<sql::StructureChange>& changes);

// The SQLite schema objects (sqlite_master) of a database.
std::expected<std::vector<SqliteObject>, driver::DbError> read_sqlite_objects(
    const driver::Driver& driver, std::string_view database);

// The SQLite rebuild with what reads the table carried around it and the tables that reference
// renamed columns rebuilt too.
std::expected<std::vector<std::string>, PlanFailure> sqlite_full_plan(
    const driver::Driver& driver, std::string_view database, std::string_view table,
    const driver::TableDescription& description, const std::vector<sql::StructureChange>& changes);

enum class ApplyStatus : std::uint8_t {
    Failed,        // `executed` statements stayed applied before `error`
    CommitFailed,  // some changes may be in the database
    Completed,
    // SQLite: the rebuild is committed, but the foreign-key check found rows that break a key.
    CompletedWithViolations,
};

struct ApplyOutcome {
    ApplyStatus status = ApplyStatus::Failed;
    std::size_t executed = 0;
    std::optional<driver::DbError> error;

    // The database may have changed, so the structure is read again: a failed commit may have
    // applied something, a run that ran no statement changed nothing.
    bool changed_database() const { return status == ApplyStatus::CommitFailed || executed > 0; }
};

struct TransactionStatements {
    std::string begin;
    std::string commit;
    std::string rollback;
};

ApplyOutcome execute_plan(const driver::Driver& driver, const std::string& database,
                          const TableChangePlan& plan);
ApplyOutcome run_in_transaction(const driver::Driver& driver, const std::string& database,
                                const TableChangePlan& plan, const TransactionStatements& words);

}  // namespace velmo::db::structure
