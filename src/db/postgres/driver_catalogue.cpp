// The catalogue operations of PostgresDriver: each checks out one client for the catalogue
// readers and gives it back on every path.

#include "db/postgres/catalogue.h"
#include "db/postgres/describe.h"
#include "db/postgres/driver.h"
#include "db/postgres/new_names.h"
#include "db/postgres/objects.h"
#include "db/postgres/objects_operations.h"
#include "db/postgres/processes.h"
#include "db/postgres/roles.h"
#include "db/postgres/routines.h"
#include "db/postgres/schema_ddl.h"
#include "db/postgres/table_info.h"
#include "db/postgres/table_info_columns.h"
#include "db/postgres/users_reader.h"

namespace velmo::db::postgres {

namespace {

// Runs read on one pooled client and passes its result through. The return type comes from read
// itself, so one template serves lists, single values and void results. The null pointer inside
// decltype only supplies a type and is never used in a call.
template <typename Read>
auto on_client(PostgresPool& pool, Read read) -> decltype(read(static_cast<pg_conn*>(nullptr))) {
    // When no client can be had, read is not called, and the pool's error becomes the operation's
    // error.
    auto client = pool.take();
    if (!client) return std::unexpected(std::move(client.error()));
    // The result is built before the client goes out of scope, so whatever read returns must own
    // its data and not point into the connection.
    return read(client->get());
}

}  // namespace

// Usable only inside PostgresDriver members, as it names pool_. The body refers to the connection
// as c and sees the method's arguments by reference, which is sound because on_client calls the
// lambda before it returns. Commas inside the body's call parentheses are fine, but a bare one, as
// in a template argument list, would split the macro argument.
#define VELMO_ON_CLIENT(body) on_client(*pool_, [&](pg_conn* c) { return body; })

// The pattern for most methods below: take a client, make one catalogue call, give the client
// back. An empty list is a success and differs from an error.
DbResult<std::vector<std::string>> PostgresDriver::list_schemas() const {
    return VELMO_ON_CLIENT(catalog::list_schemas(c));
}
DbResult<std::vector<driver::SchemaEntry>> PostgresDriver::list_schemas_detailed() const {
    return VELMO_ON_CLIENT(catalog::list_schemas_detailed(c));
}
// schema goes to the reader as received. Unlike execute, nothing here treats a blank name as a
// request for the current schema.
DbResult<std::vector<std::string>> PostgresDriver::list_tables(const std::string& schema) const {
    return VELMO_ON_CLIENT(catalog::list_tables(c, schema));
}
DbResult<std::vector<std::string>> PostgresDriver::list_views(const std::string& schema) const {
    return VELMO_ON_CLIENT(catalog::list_views(c, schema));
}
DbResult<std::vector<driver::RoutineInfo>> PostgresDriver::list_routines(
    const std::string& schema) const {
    return VELMO_ON_CLIENT(catalog::list_routines(c, schema));
}
DbResult<std::string> PostgresDriver::routine_definition(const std::string& schema,
                                                         const driver::RoutineInfo& routine) const {
    // is_cockroach_ is reached through the captured this, so the reader sees the kind of server
    // found at connect.
    return VELMO_ON_CLIENT(catalog::routine_definition(c, schema, routine, is_cockroach_));
}
DbResult<void> PostgresDriver::drop_routine(const std::string& schema,
                                            const driver::RoutineInfo& routine) const {
    // The whole RoutineInfo goes along, since PostgreSQL lets routines share a name and differ in
    // their arguments; the name alone may not single one out.
    return VELMO_ON_CLIENT(catalog::drop_routine(c, schema, routine));
}
DbResult<void> PostgresDriver::truncate_table(const std::string& schema,
                                              const std::string& table) const {
    return VELMO_ON_CLIENT(catalog::truncate_table(c, schema, table));
}
DbResult<std::vector<driver::SchemaObject>> PostgresDriver::list_schema_objects(
    const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const {
    // The qualified name calls the base version directly; a plain call would come back here
    // without end. No client is held while the base runs, so calls it makes for single kinds can
    // each take their own.
    if (!kind) return driver::Driver::list_schema_objects(schema, kind);
    return VELMO_ON_CLIENT(catalog::list_schema_objects(c, schema, *kind));
}
DbResult<std::string> PostgresDriver::object_definition(const std::string& schema,
                                                        const driver::SchemaObject& object) const {
    return VELMO_ON_CLIENT(catalog::object_definition(c, schema, object));
}
DbResult<void> PostgresDriver::drop_object(const std::string& schema,
                                           const driver::SchemaObject& object) const {
    return VELMO_ON_CLIENT(catalog::drop_object(c, schema, object));
}
DbResult<void> PostgresDriver::reset_sequence(const std::string& schema,
                                              const std::string& sequence,
                                              std::optional<std::int64_t> restart) const {
    // restart is not unwrapped: a request with no value must not turn into a restart at 0.
    return VELMO_ON_CLIENT(catalog::reset_sequence(c, schema, sequence, restart));
}
DbResult<void> PostgresDriver::refresh_materialized_view(const std::string& schema,
                                                         const std::string& view,
                                                         bool concurrently) const {
    // PostgreSQL refuses a concurrent refresh when the view has no suitable unique index or was
    // never filled, so the same view can fail with true and succeed with false.
    return VELMO_ON_CLIENT(catalog::refresh_materialized_view(c, schema, view, concurrently));
}
DbResult<std::vector<driver::ExtensionEntry>> PostgresDriver::list_available_extensions() const {
    return VELMO_ON_CLIENT(catalog::list_available_extensions(c));
}
DbResult<void> PostgresDriver::install_extension(const std::string& extension,
                                                 const std::string& schema) const {
    // The arguments change places here: extension, schema in the driver interface, but schema,
    // extension in the catalogue.
    return VELMO_ON_CLIENT(catalog::install_extension(c, schema, extension));
}
DbResult<std::vector<std::string>> PostgresDriver::list_child_tables(
    const std::string& schema, const std::string& table) const {
    return VELMO_ON_CLIENT(catalog::list_child_tables(c, schema, table));
}
DbResult<void> PostgresDriver::drop_table(const std::string& schema,
                                          const std::string& table) const {
    return VELMO_ON_CLIENT(catalog::drop_table(c, schema, table));
}
DbResult<driver::TableInfo> PostgresDriver::table_info(const std::string& schema,
                                                       const std::string& table) const {
    // Unlike the plain listings, this read depends on the kind of server, so the flag goes with
    // it.
    return VELMO_ON_CLIENT(catalog::table_info(c, schema, table, is_cockroach_));
}
DbResult<std::vector<driver::TableSizeRow>> PostgresDriver::table_sizes(
    const std::string& schema) const {
    // The size query is PostgreSQL's own: CockroachDB is not asked.
    if (is_cockroach_) return std::unexpected(catalog::table_sizes_unsupported());
    // The flag is not passed on, because only PostgreSQL gets this far.
    return VELMO_ON_CLIENT(catalog::table_sizes(c, schema));
}
DbResult<std::vector<driver::ColumnDescription>> PostgresDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    // The client is already back in the pool when info is examined; what follows works on owned
    // data.
    auto info = VELMO_ON_CLIENT(catalog::table_edit_info(c, schema, table));
    if (!info) return std::unexpected(std::move(info.error()));
    // Moves only the columns out; the rest of the edit information is dropped with info.
    return std::move(info->columns);
}
DbResult<driver::TableDescription> PostgresDriver::describe_table(const std::string& schema,
                                                                  const std::string& table) const {
    // describe_table starts a transaction itself and must not find one open, so do not call it
    // from inside another read that has begun one on c.
    return VELMO_ON_CLIENT(catalog::describe_table(c, schema, table, is_cockroach_));
}
DbResult<std::vector<driver::ProcessRow>> PostgresDriver::process_list() const {
    return VELMO_ON_CLIENT(catalog::process_list(c, is_cockroach_));
}
DbResult<driver::SqlWithParams> PostgresDriver::kill_statement(const driver::ProcessTarget& target,
                                                               bool terminate) const {
    // No client is taken: the statement depends only on the target, the terminate choice and the
    // kind of server.
    return catalog::kill_statement(target, terminate, is_cockroach_);
}
DbResult<void> PostgresDriver::kill_process(const driver::ProcessTarget& target,
                                            bool terminate) const {
    // Gets the same three inputs as kill_statement, so a change to how one treats them should be
    // checked against the other.
    return VELMO_ON_CLIENT(catalog::kill_process(c, target, terminate, is_cockroach_));
}
// Every role may read pg_roles: a PostgreSQL listing is never restricted.
DbResult<driver::UserListing> PostgresDriver::list_users() const {
    // The reader returns the accounts together with facts about the server, so both come from one
    // client.
    auto list = VELMO_ON_CLIENT(catalog::list_users(c, is_cockroach_));
    if (!list) return std::unexpected(std::move(list.error()));
    // Moving accounts out leaves the two server flags in list readable for the next member. The
    // closing false marks the listing as not restricted.
    return driver::UserListing{
        std::move(list->accounts),
        {driver::UserDialect::Postgres{list->server_16_or_later, list->is_cockroach}},
        false};
}
// Roles have no host.
DbResult<driver::UserDetails> PostgresDriver::user_details(
    const std::string& user, const std::optional<std::string>&) const {
    // The host parameter has no name because it is not used.
    return VELMO_ON_CLIENT(catalog::read_user_details(c, user, is_cockroach_));
}
DbResult<std::vector<driver::PrivilegeRow>> PostgresDriver::effective_privileges(
    const std::string& user, const driver::PrivilegeScope& scope) const {
    return VELMO_ON_CLIENT(catalog::effective_privilege_rows(c, user, scope, is_cockroach_));
}
DbResult<std::vector<driver::AccountStatement>> PostgresDriver::account_change_statements(
    const driver::UserChange& change) const {
    // A client is needed even though only statements are returned, unlike kill_statement, which is
    // built from its arguments alone.
    return VELMO_ON_CLIENT(catalog::user_change_statements(c, change, is_cockroach_));
}
DbResult<void> PostgresDriver::apply_user_changes(
    const std::vector<driver::AccountStatement>& statements) const {
    // The whole list goes to one call on one client, so the statements are not spread over several
    // connections.
    return VELMO_ON_CLIENT(catalog::apply_account_statements(c, statements, is_cockroach_));
}
DbResult<std::vector<std::string>> PostgresDriver::list_databases() const {
    return VELMO_ON_CLIENT(catalog::list_databases(c));
}
DbResult<std::vector<driver::SqlWithParams>> PostgresDriver::copy_table_statements(
    const std::string& schema, const std::string& source, const std::string& new_table,
    bool copy_rows) const {
    // copy_rows is passed on and not acted on here; whether rows are included is settled where the
    // statements are built.
    return VELMO_ON_CLIENT(
        catalog::copy_table_statements(c, schema, source, new_table, copy_rows, is_cockroach_));
}
DbResult<void> PostgresDriver::check_new_names(std::span<const driver::NewName> names) const {
    // The span does not own the names. That is enough here, since the check finishes before this
    // method returns, but the names must not be kept beyond it.
    return VELMO_ON_CLIENT(catalog::refuse_cut_names(c, names, is_cockroach_));
}
DbResult<driver::RelationList> PostgresDriver::list_relations(const std::string& schema) const {
    return VELMO_ON_CLIENT(catalog::list_relations(c, schema));
}
DbResult<driver::DatabaseDdl> PostgresDriver::database_ddl(const std::string& schema) const {
    // On failure the error is returned as it is, and no partial script reaches the caller.
    auto definition = VELMO_ON_CLIENT(dump::schema_script(c, schema, is_cockroach_));
    if (!definition) return std::unexpected(std::move(definition.error()));
    // The conversion needs no connection, so it runs after the client has gone back. The script is
    // moved in, not copied, and definition must not be read afterwards.
    return dump::to_database_ddl(std::move(*definition));
}

}  // namespace velmo::db::postgres
