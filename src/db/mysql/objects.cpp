/*
 * Lists, scripts, drops and alters a MySQL-family server's events and sequences, and lists its
 * accounts. The reads take a pooled connection, run a query and turn its first result set into
 * driver types. The three changing methods only build a statement and leave the rest to run_built.
 * Failures come back as DbError values, handed up from the step that met them. No state is kept
 * here between calls; what differs between servers is decided by the detected or cached flavor.
 */
#include <fmt/format.h>

#include "db/mysql/driver.h"
#include "db/mysql/result_reader.h"
#include "db/sql/ddl_cleanup.h"
#include "db/sql/mysql_accounts.h"
#include "db/sql/object_definition_scripts.h"
#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "db/sql/sequence_definition.h"

namespace velmo::db::mysql {

using driver::CellValue;
using driver::DbError;
using driver::SchemaObject;
using driver::SchemaObjectKind;

// Builders get this one dialect on MariaDB and TiDB too; where those servers differ, the code asks
// for the flavor instead.
constexpr driver::SqlDialect kMy = driver::kDialectMySql;

// Takes the builder's result as it is, so that a statement that could not be built returns its own
// error before a connection is borrowed. Only the SQL text is sent and params are not bound: a
// statement passed here must carry its values in its text.
DbResult<void> MysqlDriver::run_built(const DbResult<driver::SqlWithParams>& statement) const {
    if (!statement) return std::unexpected(statement.error());
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return run_discarding(**connection, statement->sql);
}

// Without a kind both sequences and events are listed, sequences first. With a kind that is
// neither, the list is empty and no query runs. A failure in the second read also loses the
// sequences already collected: the caller gets a full answer or an error.
DbResult<std::vector<SchemaObject>> MysqlDriver::list_schema_objects(
    const std::string& schema, std::optional<SchemaObjectKind> kind) const {
    std::vector<SchemaObject> objects;
    const auto wanted = [&](SchemaObjectKind k) { return !kind || *kind == k; };
    if (wanted(SchemaObjectKind::Sequence)) {
        auto flavor = detect_flavor();
        if (!flavor) return std::unexpected(std::move(flavor.error()));
        // On another flavor, such as MySQL itself, which has no sequences, this part adds nothing
        // and is no error, so a listing of both kinds still goes on to the events.
        if (*flavor == sql::MySqlFlavor::MariaDb || *flavor == sql::MySqlFlavor::TiDb) {
            auto statement = sql::list_sequences_statement(kMy, schema);
            if (!statement) return std::unexpected(std::move(statement.error()));
            auto connection = pooled();
            if (!connection) return std::unexpected(std::move(connection.error()));
            auto result = query_rows(**connection, statement->sql, &statement->params);
            if (!result) return std::unexpected(std::move(result.error()));
            const auto& rows = first_rows_or_empty(*result);
            for (std::size_t i = 0; i < rows.row_count(); ++i)
                objects.push_back({sql::mysql_cell_text(rows.cell(i, 0)), std::nullopt,
                                   SchemaObjectKind::Sequence});
        }
    }
    if (wanted(SchemaObjectKind::Event)) {
        auto statement = sql::list_events_statement(kMy, schema);
        if (!statement) return std::unexpected(std::move(statement.error()));
        auto connection = pooled();
        if (!connection) return std::unexpected(std::move(connection.error()));
        auto result = query_rows(**connection, statement->sql, &statement->params);
        if (!result) return std::unexpected(std::move(result.error()));
        const auto& rows = first_rows_or_empty(*result);
        for (std::size_t i = 0; i < rows.row_count(); ++i) {
            // A NULL status stays absent rather than becoming a text, so a caller can tell it from
            // a status the server gave.
            const CellValue& status = rows.cell(i, 1);
            objects.push_back(
                {sql::mysql_cell_text(rows.cell(i, 0)),
                 status.is_null() ? std::nullopt : std::optional(sql::mysql_cell_text(status)),
                 SchemaObjectKind::Event});
        }
    }
    return objects;
}

// Events are scripted from the server's own CREATE text, sequences by sequence_definition for the
// detected flavor. Another kind gets an error without a connection being taken.
DbResult<std::string> MysqlDriver::object_definition(const std::string& schema,
                                                     const SchemaObject& object) const {
    if (object.kind == SchemaObjectKind::Event) {
        auto connection = pooled();
        if (!connection) return std::unexpected(std::move(connection.error()));
        // SHOW CREATE takes no bound parameters for names, so schema and event go in as a quoted
        // qualified name.
        auto result = query_rows(
            **connection, "SHOW CREATE EVENT " + sql::qualified_name(kMy, schema, object.name));
        if (!result) return std::unexpected(std::move(result.error()));
        const auto& rows = first_rows_or_empty(*result);
        // The statement's text is the fourth column, index 3, after the event's name, sql_mode and
        // time zone. The row and column counts are tested first, so that cell(0, 3) is read only
        // when it exists; no row, too few columns and a NULL text all give the same error.
        if (rows.empty() || rows.column_count() < 4 || rows.cell(0, 3).is_null())
            return std::unexpected(DbError::query(fmt::format(
                "Cannot read the definition of event {}: the current account has no view "
                "privilege",
                object.name)));
        return sql::mysql_event_script(schema, object.name,
                                       sql::strip_definer(sql::mysql_cell_text(rows.cell(0, 3))));
    }
    if (object.kind == SchemaObjectKind::Sequence) {
        auto flavor = detect_flavor();
        if (!flavor) return std::unexpected(std::move(flavor.error()));
        auto connection = pooled();
        if (!connection) return std::unexpected(std::move(connection.error()));
        return sequence_definition(bound_connection(*connection), *flavor, schema, object.name);
    }
    return std::unexpected(DbError::other("Only MySQL has events"));
}

DbResult<void> MysqlDriver::drop_object(const std::string& schema,
                                        const SchemaObject& object) const {
    return run_built(sql::drop_object_statement(kMy, schema, object));
}

// An absent restart is passed on as absent, not turned into a number here; its meaning is the
// builder's to choose.
DbResult<void> MysqlDriver::reset_sequence(const std::string& schema, const std::string& sequence,
                                           std::optional<std::int64_t> restart) const {
    return run_built(sql::reset_sequence_statement(kMy, schema, sequence, restart));
}

DbResult<void> MysqlDriver::set_event_enabled(const std::string& schema, const std::string& event,
                                              bool enabled) const {
    return run_built(sql::set_event_enabled_statement(kMy, schema, event, enabled));
}

DbResult<driver::UserListing> MysqlDriver::list_users() const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    // MariaDB's list in one round trip where it reads so; else (and where that read gives way)
    // the reads one by one, which tell what the account may see.
    std::optional<sql::users::mysql::MySqlAccountList> merged;
    // Only a flavor already known to be MariaDB takes the short way; any other answer leaves
    // merged empty and goes to list_accounts.
    if (cached_flavor() == sql::MySqlFlavor::MariaDb) {
        auto read = sql::users::mysql::list_mariadb_accounts(text_bound_connection(*connection));
        // A failed read ends the call here; the fallback below is not tried after an error.
        if (!read) return std::unexpected(std::move(read.error()));
        merged = std::move(*read);
    }
    // The merged list is wrapped in a DbResult so that both ways share one type and one error
    // check. The fallback runs on the connection already borrowed.
    auto accounts = merged ? DbResult<sql::users::mysql::MySqlAccountList>(std::move(*merged))
                           : sql::users::mysql::list_accounts(bound_connection(*connection));
    if (!accounts) return std::unexpected(std::move(accounts.error()));
    // The flavor reported is the one carried by the account list, not the cached one tested above,
    // so it fits whichever read produced the accounts.
    return driver::UserListing{
        std::move(accounts->accounts),
        {driver::UserDialect::MySql{static_cast<std::uint8_t>(accounts->flavor)}},
        accounts->limited};
}

}  // namespace velmo::db::mysql
