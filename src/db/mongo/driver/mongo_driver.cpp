/*
 * Covers the connection, the statement log and the small fixed answers of the MongoDB driver,
 * along with a few helpers for grid pages and row keys. A driver is made by connecting a pool
 * first, and server commands then run through that shared client. Operations with no counterpart
 * here return an "unsupported" error without contacting the server.
 */
#include "db/mongo/driver/mongo_driver.h"

#include "db/mongo/shell/references.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/tree/cells.h"

namespace velmo::db::mongo {

using driver::DbError;

// The driver is built only once the pool has connected, so a returned driver has had a working
// connection; a pool error is passed on unchanged.
DbResult<std::shared_ptr<MongoDriver>> MongoDriver::connect(
    const driver::MongoClientOptions& options) {
    auto pool = ClientPool::connect(options);
    if (!pool) return std::unexpected(pool.error());
    return std::make_shared<MongoDriver>(std::move(*pool), options.tls_in_use);
}

MongoDriver::MongoDriver(ClientHandle client, bool tls_in_use)
    : tls_in_use_(tls_in_use), client_(std::move(client)) {}

void MongoDriver::set_statement_log(std::shared_ptr<driver::StatementLog> log) {
    // The first log set stays; later calls change nothing. The pointer has no lock, so it must be
    // set before other threads use the driver.
    if (!log_) log_ = std::move(log);
}

void MongoDriver::record(const std::string& text) const {
    if (!log_ || driver::sql_log::contains_secret(text)) return;
    driver::sql_log::record(*log_, driver::SqlLogSource::App, text);
}

// Matches the exact type only: asking for the base class gives null. The caller has to cast the
// result back to const MongoDriver*, the type it was converted from.
const void* MongoDriver::find_extension(const std::type_info& type) const {
    return type == typeid(MongoDriver) ? static_cast<const MongoDriver*>(this) : nullptr;
}

driver::SqlDialect MongoDriver::dialect() const {
    return driver::kDialectNone;
}

DbResult<std::string> MongoDriver::server_version() const {
    Document command;
    append_int32(command, "buildInfo", 1);
    auto reply = run_command(*client_, "admin", command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    // A reply without a version is still a success, so callers must not treat this text as always
    // filled.
    return utf8_field(*reply->get(), "version").value_or("");
}

DbResult<std::optional<std::string>> MongoDriver::session_tls() const {
    // Absent means no TLS. A present value says TLS is in use, whatever its text holds. The answer
    // comes from the options given at connect, not from the live connection.
    if (!tls_in_use_) return std::nullopt;
    // The client does not say which version it negotiated.
    return std::string();
}

bool MongoDriver::supports_transactions() const {
    return false;
}

DbResult<std::string> MongoDriver::object_definition(const std::string&,
                                                     const driver::SchemaObject&) const {
    return std::unexpected(DbError::unsupported("Object definition"));
}

DbResult<void> MongoDriver::drop_object(const std::string&, const driver::SchemaObject&) const {
    return std::unexpected(DbError::unsupported("Drop object"));
}

DbResult<void> MongoDriver::reload_dictionary(const std::string&, const std::string&) const {
    return std::unexpected(DbError::unsupported("Reload dictionary"));
}

// There is no statement text to hand out for a kill; stopping an operation goes through
// kill_process, which sends the command itself.
DbResult<driver::SqlWithParams> MongoDriver::kill_statement(const driver::ProcessTarget&,
                                                            bool) const {
    return std::unexpected(DbError::unsupported("Kill process"));
}

DbResult<driver::UserListing> MongoDriver::list_users() const {
    return std::unexpected(DbError::unsupported("User management"));
}

DbResult<driver::UserDetails> MongoDriver::user_details(const std::string&,
                                                        const std::optional<std::string>&) const {
    return std::unexpected(DbError::unsupported("User management"));
}

DbResult<std::vector<driver::AccountStatement>> MongoDriver::account_change_statements(
    const driver::UserChange&) const {
    return std::unexpected(DbError::unsupported("User management"));
}

DbResult<void> MongoDriver::apply_user_changes(const std::vector<driver::AccountStatement>&) const {
    return std::unexpected(DbError::unsupported("User management"));
}

DbResult<std::vector<driver::SqlWithParams>> MongoDriver::copy_table_statements(const std::string&,
                                                                                const std::string&,
                                                                                const std::string&,
                                                                                bool) const {
    return std::unexpected(DbError::unsupported("Copying a table"));
}

std::vector<std::string> page_columns(const std::vector<MongoFieldInfo>& fields,
                                      std::span<const Document> documents) {
    return result_columns(fields, documents);
}

std::string collection_ref(std::string_view name) {
    return shell::collection_ref(name);
}

// Takes the first "_id" pair and ignores the other key columns, so {name: "x", _id: 5} locates by
// 5. An empty key ends in the same error as one that lacks "_id".
DbResult<Value> key_document_id(const std::vector<driver::ColumnValue>& key) {
    for (const auto& pair : key) {
        if (pair.column != "_id") continue;
        auto id = tree::cell_to_bson(pair.value);
        if (!id) return std::unexpected(DbError::invalid_data(id.error()));
        return std::move(*id);
    }
    return std::unexpected(DbError::invalid_data("Missing _id to locate document"));
}

}  // namespace velmo::db::mongo
