/*
 * Turns the connection id an AI tool sends into something it can query: a stored record that AI
 * access allows, an opened driver and a database to work in. Each step hands back either its value
 * or a ToolError the tool can answer with. The finders for one kind of connection all go through
 * find_ai_connection, so the access check sits in one place, and resolve_sql_target chains finder,
 * opener and default database. The rest prepares a read: session options, a transaction to roll
 * back, a question for the server, and refusals decided before the statement runs.
 */
#include "mcp/read_tools/capability.h"

#include <fmt/format.h>

#include <memory>

#include "db/driver/db_error.h"
#include "db/driver/loaded_code_check.h"
#include "db/driver/statement_count.h"
#include "db/sql_split/code_reach.h"
#include "db/sql_split/read_only_check.h"
#include "lib/i18n.h"
#include "storage/connection_file.h"
#include "storage/default_schema.h"
#include "storage/driver_opening.h"
#include "storage/record_labels.h"

namespace velmo::mcp {

ToolError connection_not_found() {
    return tool_error("CONNECTION_NOT_FOUND", "No AI-accessible connection has this id.");
}

}  // namespace velmo::mcp

namespace velmo::mcp::capability {

// A failure to load the stored connections is an internal error, kept apart from an id that is not
// in the list.
std::expected<storage::StoredConnectionConfig, ToolError> find_ai_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto stored = storage::load_connections_cached(manager.path());
    if (!stored) return std::unexpected(internal_error(stored.error()));
    for (const auto& record : **stored) {
        if (record.id != connection_id) continue;
        // Leaving the loop here, instead of answering separately, sends a connection closed to AI
        // down the same path as an unknown id, so the reply does not reveal that it exists.
        if (storage::effective_ai_access(record) == storage::AiAccess::Off) break;
        // The record is copied out, so callers do not depend on how long the cached list lives.
        return record;
    }
    return std::unexpected(connection_not_found());
}

std::expected<storage::StoredConnectionConfig, ToolError> find_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = find_ai_connection(manager, connection_id);
    if (!record) return record;
    switch (record->kind) {
        case storage::DbKind::Redis:
        case storage::DbKind::Valkey:
            return std::unexpected(
                tool_error("WRONG_KIND", "Use run_command for Redis connections."));
        case storage::DbKind::MongoDb:
            return std::unexpected(
                tool_error("WRONG_KIND", "Use run_command for MongoDB connections."));
        // Every kind not named above passes as SQL, so a new kind that does not speak SQL needs
        // its own case here.
        default:
            return record;
    }
}

std::expected<storage::StoredConnectionConfig, ToolError> find_redis_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = find_ai_connection(manager, connection_id);
    if (!record) return record;
    if (record->kind != storage::DbKind::Redis && record->kind != storage::DbKind::Valkey)
        return std::unexpected(tool_error("WRONG_KIND", "Use run_select for SQL connections."));
    return record;
}

std::expected<storage::StoredConnectionConfig, ToolError> find_mongo_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = find_ai_connection(manager, connection_id);
    if (!record) return record;
    // Another kind gets the same answer as an unknown id, unlike the Redis finder, which answers
    // WRONG_KIND.
    if (record->kind != storage::DbKind::MongoDb) return std::unexpected(connection_not_found());
    return record;
}

bool writes_allowed(const storage::StoredConnectionConfig& record) {
    // The comparison relies on AiAccess listing its levels from least to most access.
    // ProposeWrites and whatever follows it count as allowed, so a new level has to be inserted at
    // the right place.
    return storage::effective_ai_access(record) >= storage::AiAccess::ProposeWrites;
}

namespace {

// The service answers in English whatever language the app shows.
// The secret's name in English, as every reply of the service is.
std::string secret_name(storage::SecretKind kind) {
    // Without a translation the generic word still leaves a readable sentence: "No saved secret
    // was found in the system keyring."
    return lib::i18n::try_translate_in("en", storage::secret_kind_key(kind)).value_or("secret");
}

}  // namespace

// Only translates an error that has already happened; it unlocks nothing. A needed secret becomes
// CONNECTION_LOCKED only while the keyring itself works. With no keyring the first branch is
// skipped and the reply names the keyring as the cause, since telling the user to save the secret
// there would not help.
ToolError ensure_unlocked(const storage::StorageError& error) {
    const auto no_keyring = error.no_keyring();
    if (const auto* need = std::get_if<storage::StorageError::NeedSecret>(&error.value);
        need && !no_keyring) {
        // Nobody can be asked here: the reply says why the secret is missing and where it goes.
        if (need->lost)
            return tool_error("CONNECTION_LOCKED",
                              fmt::format("No saved {} was found in the system keyring. Save it "
                                          "in Velmo (Edit Connection), or open this connection in "
                                          "Velmo to type it, then retry.",
                                          secret_name(need->kind)));
        return tool_error("CONNECTION_LOCKED",
                          "Open this connection in Velmo once to unlock it, then retry.");
    }
    if (const auto* db = std::get_if<storage::StorageError::Database>(&error.value))
        return db_error(db->error);
    const std::string cause =
        no_keyring ? storage::keyring_unavailable_in_english(*no_keyring) : error.display();
    // The text is cut after the prefix is joined, so the 19 bytes of "Connection failed: " count
    // toward kForeignErrorBytes.
    return ToolError{truncate_utf8("Connection failed: " + cause, kForeignErrorBytes), "DB_ERROR"};
}

std::expected<storage::DriverHandle, ToolError> open_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record) {
    auto driver = storage::open_logged_driver(manager, record);
    if (!driver) return std::unexpected(ensure_unlocked(driver.error()));
    return std::move(*driver);
}

std::expected<std::vector<std::string>, ToolError> user_schema_names(
    const db::driver::Driver& driver) {
    auto schemas = driver.list_schemas_detailed();
    if (!schemas) return std::unexpected(db_error(schemas.error()));
    std::vector<std::string> names;
    // The names are moved out of the listing, which is local and dropped on return. A listing with
    // only system schemas gives an empty vector, which is a success and not an error.
    for (auto& schema : *schemas)
        if (!schema.is_system) names.push_back(std::move(schema.name));
    return names;
}

std::expected<std::optional<std::string>, ToolError> default_database(
    const storage::StoredConnectionConfig& record, const db::driver::Driver& driver) {
    using storage::DbKind;
    // A configured but empty database name counts as not configured.
    const bool configured = record.database && !record.database->empty();
    // Only these kinds ask the server for its schemas. ClickHouse with "sales" configured skips
    // the listing, while PostgreSQL lists even then. For the other kinds names stays empty, and
    // default_schema decides from the record alone.
    const bool lists = record.kind == DbKind::Postgres || record.kind == DbKind::CockroachDb ||
                       record.kind == DbKind::SqlServer || record.kind == DbKind::MongoDb ||
                       (record.kind == DbKind::ClickHouse && !configured);
    std::vector<std::string> names;
    if (lists) {
        auto listed = user_schema_names(driver);
        if (!listed) return std::unexpected(std::move(listed.error()));
        names = std::move(*listed);
    }
    return storage::default_schema(record.kind, record.database, names);
}

std::expected<SqlTarget, ToolError> resolve_sql_target(storage::ConnectionManager& manager,
                                                       const std::string& connection_id,
                                                       const std::optional<std::string>& database) {
    // Checked before the connection is looked up, so a bad name is refused without opening a
    // driver.
    if (auto refused = nul_in_name("database", database)) return std::unexpected(*refused);
    auto record = find_connection(manager, connection_id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto driver = open_driver(manager, *record);
    if (!driver) return std::unexpected(std::move(driver.error()));
    // A given database is taken as it is, without checking that it exists, and spares the listing
    // default_database may need.
    if (database) return SqlTarget{std::move(*driver), database};
    auto chosen = default_database(*record, **driver);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    return SqlTarget{std::move(*driver), std::move(*chosen)};
}

server::SessionFactory read_only_sessions(storage::DriverHandle driver) {
    // The lambda owns the handle, so the factory can outlive the call that made it. Options are
    // built anew for each session, and only the database differs between them.
    return [driver = std::move(driver)](const std::optional<std::string>& database) {
        db::driver::SessionOptions options;
        options.database = database;
        options.read_only = true;
        options.rows_only = true;
        return driver->open_session(options);
    };
}

std::optional<server::StatementGuard> read_guard(storage::DbKind kind) {
    using Kind = server::StatementGuard::Kind;
    if (kind == storage::DbKind::TiDb)
        return server::StatementGuard{Kind::Transaction, "START TRANSACTION", "ROLLBACK"};
    // Transact-SQL has no START TRANSACTION, so SQL Server needs its own pair of statements.
    if (kind == storage::DbKind::SqlServer)
        return server::StatementGuard{Kind::Transaction, "BEGIN TRANSACTION",
                                      "ROLLBACK TRANSACTION"};
    return std::nullopt;
}

namespace {

// Goes through ReadOnlyViolation so that the code and wording match those of the read-only check.
ToolError unreadable_name() {
    const db::sql_split::ReadOnlyViolation refused{
        db::sql_split::ReadOnlyViolation::Kind::Unreadable,
        "a name holding a quote or a backslash"};
    return ToolError{refused.message(), refused.code()};
}

}  // namespace

// There are three outcomes: an error refuses the read, an empty optional means this kind has no
// question to ask, and a vouch carries the check together with the error prepared for a read it
// turns down.
std::expected<std::optional<server::StatementVouch>, ToolError> read_vouch(storage::DbKind kind,
                                                                           std::string_view query) {
    if (kind == storage::DbKind::MySql || kind == storage::DbKind::MariaDb) {
        using db::sql_split::MysqlCheckForm;
        // The check is built in two forms because a server without common table expressions cannot
        // parse the recursive one. Both are made up front, and failing to build either refuses the
        // read. The text is derived from the query itself, so the parameter list stays empty.
        auto check = db::sql_split::mysql_read_check_query(query, MysqlCheckForm::Recursive);
        auto without_ctes =
            db::sql_split::mysql_read_check_query(query, MysqlCheckForm::DerivedTables);
        if (!check || !without_ctes) return std::unexpected(unreadable_name());
        return server::StatementVouch{
            {"velmo_read_check",
             std::make_shared<const std::string>(std::move(*check)),
             {},
             std::move(*without_ctes)},
            tool_error("FORBIDDEN_FUNCTION",
                       "the query calls a stored function or a refused built-in, directly or "
                       "through a view, whose effects the read-only transaction may not stop"),
            false};
    }
    if (kind != storage::DbKind::Postgres) return std::nullopt;
    // What depends on the query goes into the parameters, which is what lets the check's text be
    // shared between statements. They come first, so an unreadable query returns before the text
    // is needed.
    auto params = db::sql_split::postgres_read_check_params(query);
    if (!params) return std::unexpected(unreadable_name());
    // The check's text is the same for every statement, and long: one copy serves them all.
    static const auto check_text =
        std::make_shared<const std::string>(db::sql_split::postgres_read_check_query());
    return server::StatementVouch{
        {"velmo_read_check", check_text, std::move(*params)},
        tool_error("FORBIDDEN_FUNCTION",
                   "the query reaches code of the database's own or a refused function through "
                   "a function, operator, cast, view, policy, type or foreign table, whose "
                   "effects the read-only transaction may not stop")};
}

// True is no proof of a single statement: a driver without a counter and a count that fails both
// give it. A count of 0 gives false just as a count of 2 does.
bool engine_reads_one_statement(const db::driver::Driver& driver, const std::string& text) {
    const auto* counter = driver.extension<db::driver::StatementCount>();
    if (!counter) return true;
    const auto count = counter->count_statements(text);
    return !count || *count == 1;
}

// An empty result means the read may go on, which is also the answer for a driver without this
// check. Otherwise the driver's own text becomes the message unchanged.
std::optional<ToolError> unloaded_code_refusal(const db::driver::Driver& driver,
                                               const std::string& query) {
    const auto* check = driver.extension<db::driver::LoadedCodeCheck>();
    if (!check) return std::nullopt;
    auto refused = check->refuse_unloaded_code(query);
    if (!refused) return std::nullopt;
    return tool_error("EXTENSION_NOT_LOADED", *refused);
}

std::optional<ToolError> nul_in_name(std::string_view field,
                                     const std::optional<std::string>& name) {
    // The search covers the string's full length, so it finds a NUL in the middle: "ab", NUL, "cd"
    // is five bytes here but reads as "ab" in a C string. A missing name passes.
    if (!name || name->find('\0') == std::string::npos) return std::nullopt;
    return tool_error("INVALID_ARGUMENT", fmt::format("{} cannot hold a NUL character.", field));
}

// Built from the driver layer's own error, so it passes through the same db_error conversion as a
// failure reported by a driver.
ToolError no_database_error() {
    return db_error(db::driver::DbError::no_database_selected());
}

}  // namespace velmo::mcp::capability
