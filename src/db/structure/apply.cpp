/*
 * Plans, previews and runs changes to a table's structure, picking the statement builder and the
 * way of running by SQL dialect. Planning may read the database and ends in a TableChangePlan,
 * which execute_plan then runs through the driver. The preview is built from its arguments alone,
 * so it can differ from the plan that is later applied. A plan has main statements and, for some
 * dialects, further ones that run after the commit. Failures come back as values, and the count of
 * executed statements tells the caller whether the database may have changed.
 */
#include "db/structure/apply.h"

#include "db/driver/query_session.h"
#include "db/sql/clickhouse/structure_plan.h"
#include "db/sql/duckdb/structure_plan.h"
#include "db/sql/mysql_connection.h"
#include "db/sql/quoting.h"
#include "db/sql/sqlserver_structure_plan.h"
#include "db/structure/change_list.h"
#include "db/structure/mysql_changes.h"
#include "lib/i18n.h"

namespace velmo::db::structure {

namespace {

using driver::DbError;

// Keeps the SQL text alone. Parameters are not carried over, so each statement must be complete
// without bound values.
std::vector<std::string> texts(const std::vector<driver::SqlWithParams>& statements) {
    std::vector<std::string> out;
    out.reserve(statements.size());
    for (const auto& statement : statements) out.push_back(statement.sql);
    return out;
}

// A null cell and an empty one both come back as an empty string.
std::string cell_text(const driver::ResultSet& rows, std::size_t row, std::size_t column) {
    const auto& cell = rows.cell(row, column);
    return cell.is_null() ? std::string() : driver::cell_display_text(cell);
}

}  // namespace

std::expected<std::vector<SqliteObject>, DbError> read_sqlite_objects(const driver::Driver& driver,
                                                                      std::string_view database) {
    // An empty name means SQLite's primary schema, "main". The resolved name is used both to run
    // the query and to qualify sqlite_master.
    const std::string schema = database.empty() ? std::string("main") : std::string(database);
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have a null sql and
    // are skipped, as no statement could recreate them. The row limit is lifted because a view or
    // trigger missing from a cut-off list would not be carried through the rebuild.
    auto result = driver.execute(schema,
                                 "SELECT type, name, tbl_name, sql FROM " +
                                     sql::quote_ident(driver::kDialectSqlite, schema) +
                                     ".sqlite_master WHERE sql IS NOT NULL ORDER BY rowid",
                                 driver::RunOptions::kNoRowLimit);
    if (!result) return std::unexpected(result.error());
    std::vector<SqliteObject> objects;
    // The cells are taken in the order of the SELECT list, which must match the field order of
    // SqliteObject. A result without a row set gives an empty list, not an error.
    if (const auto* rows = result->first_rows())
        for (std::size_t i = 0; i < rows->row_count(); ++i)
            objects.push_back({cell_text(*rows, i, 0), cell_text(*rows, i, 1),
                               cell_text(*rows, i, 2), cell_text(*rows, i, 3)});
    return objects;
}

// Reads the schema objects once and shares them between the three planning steps: the rebuild of
// the table itself, the rebuilds of tables that refer to it, and the dropping and recreating of
// dependent objects around them all.
std::expected<std::vector<std::string>, PlanFailure> sqlite_full_plan(
    const driver::Driver& driver, std::string_view database, std::string_view table,
    const driver::TableDescription& description, const std::vector<sql::StructureChange>& changes) {
    // Sets while_reading, which separates a failure met while reading the database from a refusal
    // of the changes themselves.
    const auto read_failure = [](DbError error) {
        return std::unexpected(PlanFailure{std::move(error), true});
    };
    auto objects = read_sqlite_objects(driver, database);
    if (!objects) return read_failure(objects.error());
    auto rebuild = sqlite_rebuild_plan(database, table, description, changes, *objects);
    // while_reading keeps its default of false here, since the rebuild planner refused the changes
    // and no read failed.
    if (!rebuild) return std::unexpected(PlanFailure{rebuild.error()});
    std::vector<std::string> body = std::move(rebuild->statements);
    // Collects the name of each table that gets rebuilt, starting with the changed one, so that
    // the dependents of all of them are handled together below.
    std::vector<std::string> rebuilt{std::string(table)};
    // Other tables can be affected only when a column is renamed or dropped. For any other change
    // this saves describing every table in the database.
    if (!rebuild->renamed_columns.empty() || !rebuild->dropped_columns.empty()) {
        auto tables = driver.list_tables(std::string(database));
        if (!tables) return read_failure(tables.error());
        for (const std::string& other : *tables) {
            // The changed table's own rebuild is already in the body.
            if (other == table) continue;
            auto other_description = driver.describe_table(std::string(database), other);
            if (!other_description) return read_failure(other_description.error());
            auto statements = sqlite_referencing_table_plan(database, other, *other_description,
                                                            table, rebuild->renamed_columns,
                                                            rebuild->dropped_columns, *objects);
            if (!statements) return read_failure(statements.error());
            const auto& more = *statements;
            // An empty result means this table needs no rebuild, so it stays out of both the body
            // and the list of rebuilt tables.
            if (!more) continue;
            body.insert(body.end(), more->begin(), more->end());
            rebuilt.push_back(other);
        }
    }
    DependentObjects dependents =
        sqlite_dependent_objects(database, rebuilt, *objects, table, rebuild->renamed_columns);
    std::vector<std::string> all = std::move(dependents.drop);
    // The order matters: a view over the table is dropped first, then the tables are rebuilt, and
    // then the view is created again. Created any earlier, it would meet a table still in the
    // middle of its rebuild.
    all.insert(all.end(), body.begin(), body.end());
    all.insert(all.end(), dependents.create.begin(), dependents.create.end());
    return all;
}

namespace {

std::expected<TableChangePlan, PlanFailure> plan_for_engine(
    const driver::Driver& driver, std::string_view database, std::string_view table,
    const driver::TableDescription& description, const std::vector<sql::StructureChange>& changes) {
    const driver::DriverCapabilities capabilities = driver.capabilities();
    switch (driver.dialect()) {
        case driver::kDialectMySql: {
            // A literal is written the way this server's sessions read it back.
            auto escapes = sql::mysql_session_escapes(driver, std::string(database));
            // Finding the escape mode takes a question to the server, so its failure counts as a
            // read failure, while a refusal by the planner below does not.
            if (!escapes) return std::unexpected(PlanFailure{escapes.error(), true});
            auto statements = mysql_plan_table_changes(capabilities.one_change_per_alter(),
                                                       database, table, changes, *escapes);
            if (!statements) return std::unexpected(PlanFailure{statements.error()});
            // The empty second list means that nothing is left to run after the main statements.
            return TableChangePlan{std::move(*statements), {}};
        }
        case driver::kDialectPostgres: {
            auto plan =
                postgres_plan_table_changes(database, table, description, changes, capabilities);
            if (!plan) return std::unexpected(PlanFailure{plan.error()});
            return std::move(*plan);
        }
        case driver::kDialectSqlite: {
            auto statements = sqlite_full_plan(driver, database, table, description, changes);
            if (!statements) return std::unexpected(statements.error());
            return TableChangePlan{std::move(*statements), {}};
        }
        case driver::kDialectDuckDb: {
            auto plan = sql::duckdb::plan_table_changes(database, table, description, changes);
            if (!plan) return std::unexpected(PlanFailure{plan.error()});
            // The statements in `after` are kept apart so that run_in_transaction can run them
            // once the main ones are committed.
            return TableChangePlan{texts(plan->statements), texts(plan->after)};
        }
        case driver::kDialectClickHouse: {
            auto plan = sql::clickhouse::plan_table_changes(database, table, description, changes);
            if (!plan) return std::unexpected(PlanFailure{plan.error()});
            return TableChangePlan{std::move(*plan), {}};
        }
        case driver::kDialectSqlServer: {
            auto plan = sql::sqlserver::plan_table_changes(database, table, description, changes);
            if (!plan) return std::unexpected(PlanFailure{plan.error()});
            return TableChangePlan{std::move(*plan), {}};
        }
        default:
            return std::unexpected(
                PlanFailure{DbError::unsupported("structure changes on this engine")});
    }
}

}  // namespace

std::expected<TableChangePlan, PlanFailure> plan_changes(
    const driver::Driver& driver, std::string_view database, std::string_view table,
    const driver::TableDescription& description, const std::vector<sql::StructureChange>& changes) {
    // The engine's planner goes first, so when it refuses the changes its error is returned and
    // the names are not checked.
    auto plan = plan_for_engine(driver, database, table, description, changes);
    if (!plan) return plan;
    // A name the engine would keep otherwise than typed is refused before the preview.
    if (auto kept = driver::check_new_names(driver, typed_names(changes)); !kept) {
        // InvalidData means that a name itself was refused. Any other kind means that the check
        // could not be carried out, for instance because the server did not answer, and is
        // reported as a read failure.
        const bool refused = kept.error().kind() == driver::DbErrorKind::InvalidData;
        return std::unexpected(PlanFailure{std::move(kept.error()), !refused});
    }
    return plan;
}

PendingListing list_pending_statements(driver::SqlDialect dialect,
                                       const driver::DriverCapabilities& capabilities,
                                       std::string_view database, std::string_view table,
                                       const driver::TableDescription& description,
                                       const std::vector<sql::StructureChange>& changes) {
    // Puts the after-commit statements behind the main ones, so the preview lists them in the
    // order in which they would run.
    const auto joined = [](TableChangePlan plan) {
        plan.statements.insert(plan.statements.end(), plan.after_commit.begin(),
                               plan.after_commit.end());
        return std::move(plan.statements);
    };
    switch (dialect) {
        case driver::kDialectMySql:
            return {mysql_plan_table_changes(capabilities.one_change_per_alter(), database, table,
                                             changes)};
        case driver::kDialectSqlite: {
            // No schema objects are passed, as reading them would need a database call. The result
            // therefore lacks the dependent objects and other tables that sqlite_full_plan adds.
            auto rebuild = sqlite_rebuild_plan(database, table, description, changes);
            if (!rebuild) return {std::unexpected(rebuild.error())};
            // This is the same condition under which sqlite_full_plan goes through the other
            // tables.
            const bool pending =
                !rebuild->renamed_columns.empty() || !rebuild->dropped_columns.empty();
            return {std::move(rebuild->statements), pending};
        }
        case driver::kDialectPostgres: {
            auto plan =
                postgres_plan_table_changes(database, table, description, changes, capabilities);
            if (!plan) return {std::unexpected(plan.error())};
            return {joined(std::move(*plan))};
        }
        case driver::kDialectDuckDb: {
            auto plan = sql::duckdb::plan_table_changes(database, table, description, changes);
            if (!plan) return {std::unexpected(plan.error())};
            return {joined({texts(plan->statements), texts(plan->after)})};
        }
        case driver::kDialectClickHouse:
            return {sql::clickhouse::plan_table_changes(database, table, description, changes)};
        case driver::kDialectSqlServer:
            return {sql::sqlserver::plan_table_changes(database, table, description, changes)};
        default:
            return {std::unexpected(DbError::unsupported("structure changes on this engine"))};
    }
}

// Everything runs on one session, because a transaction belongs to its connection. The caller
// supplies the transaction words, since dialects differ in them.
ApplyOutcome run_in_transaction(const driver::Driver& driver, const std::string& database,
                                const TableChangePlan& plan, const TransactionStatements& words) {
    driver::SessionOptions options;
    options.database = database;
    auto session = driver.open_session(options);
    if (!session) return {ApplyStatus::Failed, 0, session.error()};
    const driver::RunOptions run{1};
    auto& s = **session;
    if (auto begun = s.execute(words.begin, run); !begun)
        return {ApplyStatus::Failed, 0, begun.error()};
    for (const std::string& statement : plan.statements) {
        // The first failure stops the run. The rollback's own result is ignored so that the
        // statement's error is the one reported. The count is 0 even if, say, the third of five
        // statements failed, because the two before it are undone as well.
        if (auto done = s.execute(statement, run); !done) {
            (void)s.execute(words.rollback, run);
            return {ApplyStatus::Failed, 0, done.error()};
        }
    }
    // After a failed commit it is unknown whether the server applied the changes. The separate
    // status makes changed_database() true although the count is 0.
    if (auto committed = s.execute(words.commit, run); !committed)
        return {ApplyStatus::CommitFailed, 0, committed.error()};
    // The main statements are already permanent here. If they were four and an after-commit
    // statement fails, the outcome is Failed with 4 executed, so the structure is still read
    // again.
    for (const std::string& statement : plan.after_commit) {
        if (auto done = s.execute(statement, run); !done)
            return {ApplyStatus::Failed, plan.statements.size(),
                    DbError::query(lib::i18n::t("query.structure.index_comment_failed",
                                                {{"err", done.error().display()}}))};
    }
    return {ApplyStatus::Completed, plan.statements.size() + plan.after_commit.size(),
            std::nullopt};
}

namespace {

ApplyOutcome run_sqlite(const driver::Driver& driver, const std::string& database,
                        const TableChangePlan& plan) {
    driver::SessionOptions options;
    options.database = database;
    auto session = driver.open_session(options);
    if (!session) return {ApplyStatus::Failed, 0, session.error()};
    auto& s = **session;
    const driver::RunOptions run{1};
    if (auto off = s.execute("PRAGMA foreign_keys=OFF", run); !off)
        return {ApplyStatus::Failed, 0, off.error()};
    if (auto begun = s.execute("BEGIN", run); !begun)
        return {ApplyStatus::Failed, 0, begun.error()};
    for (const std::string& statement : plan.statements) {
        if (auto done = s.execute(statement, run); !done) {
            (void)s.execute("ROLLBACK", run);
            (void)s.execute("PRAGMA foreign_keys=ON", run);
            return {ApplyStatus::Failed, 0, done.error()};
        }
    }
    if (auto committed = s.execute("COMMIT", run); !committed) {
        (void)s.execute("PRAGMA foreign_keys=ON", run);
        return {ApplyStatus::Failed, 0, committed.error()};
    }
    // The check works while enforcement is off. Its result is held until enforcement has been
    // switched back on, so a failed check does not leave the session without it.
    auto check = s.execute("PRAGMA foreign_key_check", run);
    auto on = s.execute("PRAGMA foreign_keys=ON", run);
    const std::size_t ran = plan.statements.size();
    // From here on the rebuild is committed: what goes wrong is told, and the table read again.
    if (!on) return {ApplyStatus::CompletedWithViolations, ran, on.error()};
    if (!check) return {ApplyStatus::CompletedWithViolations, ran, check.error()};
    // The check returns a row for each violation, so the mere presence of rows decides. It covers
    // the whole database, and violations older than this change count too.
    if (const auto* rows = check->first_rows(); rows && rows->row_count() > 0)
        return {ApplyStatus::CompletedWithViolations, ran,
                DbError::invalid_data(lib::i18n::t("query.structure.fk_check_failed"))};
    return {ApplyStatus::Completed, ran, std::nullopt};
}

}  // namespace

ApplyOutcome execute_plan(const driver::Driver& driver, const std::string& database,
                          const TableChangePlan& plan) {
    switch (driver.dialect()) {
        case driver::kDialectMySql:
        case driver::kDialectClickHouse: {
            std::size_t executed = 0;
            // Each statement takes effect by itself, so the count is exact: if the third of five
            // fails, 2 is returned and those two stay applied. The after-commit list is not run
            // here, and plan_for_engine leaves it empty for both dialects.
            for (const std::string& statement : plan.statements) {
                if (auto done = driver.execute(database, statement, 1); !done)
                    return {ApplyStatus::Failed, executed, done.error()};
                ++executed;
            }
            return {ApplyStatus::Completed, executed, std::nullopt};
        }
        case driver::kDialectPostgres:
        case driver::kDialectDuckDb:
            return run_in_transaction(driver, database, plan, {"BEGIN", "COMMIT", "ROLLBACK"});
        case driver::kDialectSqlServer:
            // XACT_ABORT makes a run-time error roll back the whole transaction. The server may
            // thus have ended it already, and a ROLLBACK without an open transaction is itself an
            // error, hence the @@TRANCOUNT test. The setting outlives the transaction, so both
            // endings switch it off again. Only the main statements are passed on, as the plan for
            // this dialect has no others.
            return run_in_transaction(
                driver, database, {plan.statements, {}},
                {"SET XACT_ABORT ON; BEGIN TRANSACTION;", "COMMIT TRANSACTION; SET XACT_ABORT OFF;",
                 "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET XACT_ABORT OFF;"});
        case driver::kDialectSqlite:
            return run_sqlite(driver, database, plan);
        default:
            return {ApplyStatus::Failed, 0,
                    DbError::unsupported("structure changes on this engine")};
    }
}

}  // namespace velmo::db::structure
