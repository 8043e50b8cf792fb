/*
 * Carries out the operations of the object tree, one run_job overload per job type. Jobs that need
 * a connection go through with_driver, which opens a driver, hands it to the job's body and turns
 * an opening failure into the job's outcome. Driver errors are reduced to display text by value_of
 * and done_of, so callers see either a result or a message. Jobs made of plain statements end in
 * execute_each, while the others call the driver's own methods. No state is kept between jobs;
 * what a job needs comes from its context and its fields.
 */
#include "ui/object_ops/operation_jobs.h"

#include "db/driver/new_name_check.h"
#include "db/driver/table_copy_run.h"
#include "db/sql/object_definition_scripts.h"
#include "db/sql/object_statements.h"
#include "lib/i18n.h"
#include "storage/driver_opening.h"

namespace velmo::ui::object_ops {
namespace {

using db::driver::Driver;
using Done = OperationOutcome<std::monostate>;

std::expected<storage::DriverHandle, std::string> open(const JobContext& context) {
    return storage::make_driver_opener(context.manager, context.connection)();
}

// Takes the result by value so that a large payload, such as a list or a script, can be moved out
// instead of copied.
template <typename T>
OperationOutcome<T> value_of(db::driver::DbResult<T> result) {
    if (!result) return std::unexpected(result.error().display());
    return std::move(*result);
}

// Success becomes std::monostate, which gives jobs without a payload the same outcome shape as the
// rest.
Done done_of(const db::driver::DbResult<void>& result) {
    if (!result) return std::unexpected(result.error().display());
    return std::monostate{};
}

// Opens the driver and hands it to `body`; an opening failure is the outcome.
template <typename Body>
auto with_driver(const JobContext& context, Body body) -> decltype(body(std::declval<Driver&>())) {
    // The handle is local and is released when the body returns, so a body must not return
    // anything that still points into the driver. The return type is the body's own, which is why
    // the opening error converts to it directly.
    auto driver = open(context);
    if (!driver) return std::unexpected(driver.error());
    return body(**driver);
}

// Stops at the first failure. With three statements and an error in the second, the third is never
// sent, and the first is not undone here. The third argument of execute is the row limit; 1 is
// enough because any rows are discarded.
Done execute_each(const Driver& driver, const std::optional<std::string>& schema,
                  const std::vector<std::string>& statements) {
    for (const auto& sql : statements)
        if (auto ran = driver.execute(schema, sql, 1); !ran)
            return std::unexpected(ran.error().display());
    return std::monostate{};
}

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

// Only builds the opener; no connection is made until it is called. The context is taken by value
// and moved in, so the opener doesn't depend on the caller's copy.
DriverOpener make_driver_opener(JobContext context) {
    return storage::make_driver_opener(std::move(context.manager), std::move(context.connection));
}

OperationOutcome<std::string> run_job(const JobContext& context,
                                      const jobs::RoutineDefinition& job) {
    return with_driver(context, [&](Driver& d) -> OperationOutcome<std::string> {
        auto definition = d.routine_definition(job.schema, job.routine);
        if (!definition) return std::unexpected(definition.error().display());
        const auto dialect = d.dialect();
        // The edit script is written for a dialect, so a driver without one is refused even though
        // its definition was read successfully.
        if (dialect == db::driver::kDialectNone)
            return std::unexpected(
                db::driver::DbError::unsupported(lib::i18n::t("shell.routine_ops.routine_editing"))
                    .display());
        return value_of(
            db::sql::routine_edit_script(dialect, job.schema, job.routine, *definition));
    });
}

Done run_job(const JobContext& context, const jobs::DropRoutine& job) {
    return with_driver(context,
                       [&](Driver& d) { return done_of(d.drop_routine(job.schema, job.routine)); });
}

OperationOutcome<std::string> run_job(const JobContext& context,
                                      const jobs::ObjectDefinition& job) {
    return with_driver(
        context, [&](Driver& d) { return value_of(d.object_definition(job.schema, job.object)); });
}

// Asks the driver for each action by name and fields; the text that operation_statement previews
// is not passed in. A change to how an action is previewed therefore doesn't alter what is run
// here.
Done run_job(const JobContext& context, const jobs::RunObjectAction& job) {
    return with_driver(context, [&](Driver& d) {
        const auto& schema = job.schema;
        return std::visit(
            overloaded{
                [&](const DropObject& a) { return done_of(d.drop_object(schema, a.object)); },
                [&](const ResetSequence& a) {
                    return done_of(d.reset_sequence(schema, a.name, a.restart_with));
                },
                [&](const RefreshMaterializedView& a) {
                    return done_of(d.refresh_materialized_view(schema, a.name, a.concurrently));
                },
                [&](const SetEventEnabled& a) {
                    return done_of(d.set_event_enabled(schema, a.name, a.enabled));
                },
                [&](const InstallExtension& a) {
                    // The name comes before the schema here, the reverse of the neighbouring
                    // calls.
                    return done_of(d.install_extension(a.name, schema));
                },
                [&](const ReloadDictionary& a) {
                    return done_of(d.reload_dictionary(schema, a.name));
                },
            },
            job.action);
    });
}

OperationOutcome<std::vector<db::driver::SchemaObject>> run_job(const JobContext& context,
                                                                const jobs::SchemaObjects& job) {
    using db::driver::SchemaObjectKind;
    return with_driver(
        context, [&](Driver& d) -> OperationOutcome<std::vector<db::driver::SchemaObject>> {
            std::vector<db::driver::SchemaObject> out;
            // Lists the kinds one after another over a single driver, and the result keeps this
            // order. One failing kind fails the whole job and drops what was already gathered. A
            // new SchemaObjectKind has to be added to this list by hand, since no switch would
            // point it out.
            for (const auto kind :
                 {SchemaObjectKind::Sequence, SchemaObjectKind::Type, SchemaObjectKind::Extension,
                  SchemaObjectKind::Event, SchemaObjectKind::MaterializedView,
                  SchemaObjectKind::Dictionary}) {
                auto objects = d.list_schema_objects(job.schema, kind);
                if (!objects) return std::unexpected(objects.error().display());
                out.insert(out.end(), objects->begin(), objects->end());
            }
            return out;
        });
}

OperationOutcome<std::vector<db::driver::ExtensionEntry>> run_job(
    const JobContext& context, const jobs::AvailableExtensions&) {
    return with_driver(context, [](Driver& d) { return value_of(d.list_available_extensions()); });
}

std::expected<void, std::string> check_typed_names(const DriverOpener& opener,
                                                   const std::vector<db::driver::NewName>& names) {
    // With no opener or no names there is nothing to check, so the call succeeds without opening a
    // connection.
    if (!opener || names.empty()) return {};
    auto driver = opener();
    if (!driver) return std::unexpected(driver.error());
    if (auto kept = db::driver::check_new_names(**driver, names); !kept)
        return std::unexpected(kept.error().display());
    return {};
}

Done run_job(const JobContext& context, const jobs::TableStatements& job) {
    return with_driver(context, [&](Driver& d) -> Done {
        // The names are checked before anything runs, so a refused name leaves the database
        // untouched by this job.
        if (auto kept = db::driver::check_new_names(d, job.new_names); !kept) return done_of(kept);
        // A table copy gets the full statement objects, while the plain path below needs only
        // their SQL text.
        if (job.copy_of)
            return done_of(db::driver::run_table_copy(d, job.schema, *job.copy_of, job.statements));
        std::vector<std::string> texts;
        texts.reserve(job.statements.size());
        for (const auto& s : job.statements) texts.push_back(s.sql);
        return execute_each(d, job.schema, texts);
    });
}

Done run_job(const JobContext& context, const jobs::TableAction& job) {
    return with_driver(context, [&](Driver& d) -> Done {
        // Truncating and dropping a table finish inside the switch; only the two view kinds leave
        // it and continue below.
        switch (job.kind) {
            case TableActionKind::Truncate:
                return done_of(d.truncate_table(job.schema, job.table));
            case TableActionKind::DropTable:
                return done_of(d.drop_table(job.schema, job.table));
            case TableActionKind::DropView:
            case TableActionKind::DropMaterializedView:
                break;
        }
        // No DROP VIEW text can be built without a dialect, so the driver's drop_table removes the
        // view instead. This comes first, so a supplied view_statement is not used in that case.
        if (job.dialect == db::driver::kDialectNone)
            return done_of(d.drop_table(job.schema, job.table));
        // A statement supplied with the job wins over one built here.
        if (!job.view_statement.empty()) return execute_each(d, job.schema, {job.view_statement});
        const auto statement =
            db::sql::drop_view_statement(job.dialect, job.schema, job.table,
                                         job.kind == TableActionKind::DropMaterializedView, {});
        return execute_each(d, job.schema, {statement.sql});
    });
}

Done run_job(const JobContext& context, const jobs::MongoStatements& job) {
    return with_driver(context, [&](Driver& d) {
        // An empty name is passed as no database at all, not as a database called "".
        const auto database =
            job.database.empty() ? std::nullopt : std::optional<std::string>(job.database);
        return execute_each(d, database, job.statements);
    });
}

OperationOutcome<std::shared_ptr<const db::driver::ResultSet>> run_job(
    const JobContext& context, const jobs::ObjectRows& job) {
    return with_driver(
        context, [&](Driver& d) -> OperationOutcome<std::shared_ptr<const db::driver::ResultSet>> {
            const auto schema =
                job.schema.empty() ? std::nullopt : std::optional<std::string>(job.schema);
            // No row limit, so the whole result is held in memory.
            auto ran = d.execute(schema, job.statement, db::driver::RunOptions::kNoRowLimit);
            if (!ran) return std::unexpected(ran.error().display());
            // first_rows may return null when the statement gave no rows; an empty ResultSet then
            // stands in, so a successful outcome never holds a null pointer. The rows are copied
            // because they belong to the local result.
            const auto* rows = ran->first_rows();
            return std::make_shared<const db::driver::ResultSet>(rows ? *rows
                                                                      : db::driver::ResultSet{});
        });
}

// Takes no JobContext because it only reads the header from the dump's path; no driver is opened.
OperationOutcome<transfer::mongo::DumpHeader> run_job(const jobs::MongoBackupHeader& job) {
    return transfer::mongo::read_dump_header(job.path);
}

}  // namespace velmo::ui::object_ops
