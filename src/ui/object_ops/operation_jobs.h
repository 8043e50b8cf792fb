#pragma once

// The background halves of the tree's object operations. Each job owns copies of what it uses
// (the connection record, the shared connection manager, the names and statements), opens the
// connection's statement-logging driver, makes exactly the driver calls of its kind and returns
// the value or the error's display text. None of them touches a view; the runner
// (operation_task.h) calls them on the background pool.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/new_name_check.h"
#include "db/driver/query_result.h"
#include "db/driver/query_session.h"
#include "db/driver/schema_objects.h"
#include "db/driver/sql_with_params.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "transfer/mongo/dump_header.h"
#include "ui/object_ops/object_actions.h"
#include "ui/object_ops/table_actions.h"

namespace velmo::ui::object_ops {

template <typename T>
using OperationOutcome = std::expected<T, std::string>;

// What every job reaches the database with.
struct JobContext {
    std::shared_ptr<storage::ConnectionManager> manager;
    storage::StoredConnectionConfig connection;
};

namespace jobs {

struct RoutineDefinition {
    std::string schema;
    db::driver::RoutineInfo routine;
    using Value = std::string;  // the editable script
};
struct DropRoutine {
    std::string schema;
    db::driver::RoutineInfo routine;
    using Value = std::monostate;
};
struct ObjectDefinition {
    std::string schema;
    db::driver::SchemaObject object;
    using Value = std::string;
};
struct RunObjectAction {
    std::string schema;
    ObjectAction action;
    using Value = std::monostate;
};
struct SchemaObjects {
    std::string schema;
    using Value = std::vector<db::driver::SchemaObject>;  // the six kinds in kind order
};
struct AvailableExtensions {
    using Value = std::vector<db::driver::ExtensionEntry>;
};
// One execute per statement, in order, without a transaction; the first error ends the run. The
// names typed for the new or renamed objects are checked first, so a refused one runs nothing.
// A table copy (`copy_of` set) runs as one copy that drops the new table again when the row copy
// fails, so a failure leaves no half-filled table behind.
struct TableStatements {
    std::string schema;
    std::vector<db::driver::SqlWithParams> statements;
    std::optional<std::string> copy_of;  // the new table's name, for a copy
    std::vector<db::driver::NewName> new_names = {};
    using Value = std::monostate;
};
struct TableAction {
    std::string schema;
    std::string table;
    TableActionKind kind = TableActionKind::DropTable;
    std::uint8_t dialect = 255;
    // A view's drop as its confirmation showed it; without one the job writes it for a current
    // server.
    std::string view_statement = {};
    using Value = std::monostate;
};
// MongoDB shell statements; an empty database runs them without one.
struct MongoStatements {
    std::string database;
    std::vector<std::string> statements;
    using Value = std::monostate;
};
// Every row of one query, for the export of a whole table, view or collection.
struct ObjectRows {
    std::string schema;  // empty: none
    std::string statement;
    using Value = std::shared_ptr<const db::driver::ResultSet>;
};
// Reads a MongoDB backup file's header; opens no driver.
struct MongoBackupHeader {
    std::string path;
    using Value = transfer::mongo::DumpHeader;
};

}  // namespace jobs

OperationOutcome<std::string> run_job(const JobContext& context,
                                      const jobs::RoutineDefinition& job);
OperationOutcome<std::monostate> run_job(const JobContext& context, const jobs::DropRoutine& job);
OperationOutcome<std::string> run_job(const JobContext& context, const jobs::ObjectDefinition& job);
OperationOutcome<std::monostate> run_job(const JobContext& context,
                                         const jobs::RunObjectAction& job);
OperationOutcome<std::vector<db::driver::SchemaObject>> run_job(const JobContext& context,
                                                                const jobs::SchemaObjects& job);
OperationOutcome<std::vector<db::driver::ExtensionEntry>> run_job(
    const JobContext& context, const jobs::AvailableExtensions& job);
OperationOutcome<std::monostate> run_job(const JobContext& context,
                                         const jobs::TableStatements& job);
OperationOutcome<std::monostate> run_job(const JobContext& context, const jobs::TableAction& job);
OperationOutcome<std::monostate> run_job(const JobContext& context,
                                         const jobs::MongoStatements& job);
OperationOutcome<std::shared_ptr<const db::driver::ResultSet>> run_job(const JobContext& context,
                                                                       const jobs::ObjectRows& job);
OperationOutcome<transfer::mongo::DumpHeader> run_job(const jobs::MongoBackupHeader& job);

}  // namespace velmo::ui::object_ops

namespace velmo::ui::object_ops {

// Opens the connection's statement-logging driver; called by forms from their own background
// jobs. Answers the error's display text when it cannot.
using storage::DriverOpener;
DriverOpener make_driver_opener(JobContext context);

// The driver's check of the names typed for what a form's statements would create or rename, so
// that the form shows a refusal in its own error line before the preview; the run checks them
// again. Opens the driver: run it off the UI thread.
std::expected<void, std::string> check_typed_names(const DriverOpener& opener,
                                                   const std::vector<db::driver::NewName>& names);

}  // namespace velmo::ui::object_ops
