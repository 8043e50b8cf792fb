/*
 * Builds the SQL for operations on schema objects and the messages shown around them; no statement
 * is run here. An ObjectOperation is a variant, and operation_statement tries its alternatives one
 * by one, returning a statement or, when the dialect is not accepted, a refusal text as the error.
 * notify_done takes the same variant and words the success message. Names go into the SQL quoted,
 * with the schema in front where the object belongs to one.
 */
#include "ui/sidebar/object_ops.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/sql/quoting.h"
#include "lib/i18n.h"

namespace velmo::ui::sidebar::object_ops {
namespace {

namespace i18n = lib::i18n;
using db::driver::SchemaObjectKind;

// These numbers are also indexes into the names in engine_name, so both must change together.
// SQLite (2) and SQL Server (5) have no constant because no operation below accepts them.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kDuckDb = 3, kClickHouse = 4;

std::string engine_name(std::uint8_t dialect) {
    static constexpr const char* names[] = {"MySQL",  "PostgreSQL", "SQLite",
                                            "DuckDB", "ClickHouse", "SQL Server"};
    // There are six names, so 0 to 5 are valid; a larger number falls back to "MySQL" instead of
    // reading past the array.
    return dialect < 6 ? names[dialect] : "MySQL";
}

std::unexpected<std::string> refused(std::uint8_t dialect, std::string_view what) {
    return std::unexpected(fmt::format("{} does not support {}", engine_name(dialect), what));
}

// ClickHouse names: backticks, with backslash and backtick escaped.
std::string clickhouse_ident(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        // The backslash has to go in before the character it escapes. Backslash itself is escaped
        // too, otherwise a name ending in one would cancel the closing backtick.
        if (c == '\\' || c == '`') out += '\\';
        out += c;
    }
    return out + "`";
}

}  // namespace

std::expected<std::string, std::string> operation_statement(const ObjectOperation& operation,
                                                            std::uint8_t dialect,
                                                            const std::string& schema) {
    auto qualified = [&](const std::string& name) {
        return db::sql::qualified_name(dialect, schema, name);
    };
    if (const auto* drop = std::get_if<Drop>(&operation)) {
        const auto& o = drop->object;
        // None of these statements says CASCADE, so PostgreSQL refuses to drop an object that
        // others depend on.
        switch (o.kind) {
            case SchemaObjectKind::Sequence:
                if (dialect == kMySql || dialect == kPostgres || dialect == kDuckDb)
                    return "DROP SEQUENCE " + qualified(o.name);
                break;
            case SchemaObjectKind::Event:
                if (dialect == kMySql) return "DROP EVENT " + qualified(o.name);
                break;
            // A domain arrives as a type whose detail is exactly "domain". PostgreSQL's DROP
            // DOMAIN rejects a type that is not a domain, so the two are told apart here.
            case SchemaObjectKind::Type:
                if (dialect == kPostgres)
                    return std::string(o.detail == "domain" ? "DROP DOMAIN " : "DROP TYPE ") +
                           qualified(o.name);
                break;
            // A PostgreSQL extension belongs to the database and not to a schema, so its name is
            // only quoted.
            case SchemaObjectKind::Extension:
                if (dialect == kPostgres)
                    return "DROP EXTENSION " + db::sql::quote_ident(dialect, o.name);
                break;
            case SchemaObjectKind::MaterializedView:
                if (dialect == kPostgres) return "DROP MATERIALIZED VIEW " + qualified(o.name);
                break;
            case SchemaObjectKind::Dictionary:
                if (dialect == kClickHouse) return "DROP DICTIONARY " + qualified(o.name);
                break;
        }
        // The cases that break because the dialect does not fit share this refusal.
        return refused(dialect, "dropping this object");
    }
    if (const auto* reset = std::get_if<ResetSequence>(&operation)) {
        if (dialect != kMySql && dialect != kPostgres) return refused(dialect, "sequences");
        std::string sql = "ALTER SEQUENCE " + qualified(reset->name) + " RESTART";
        // Without a value PostgreSQL goes back to the sequence's recorded start value; with 100
        // the statement ends in "RESTART WITH 100".
        if (reset->restart_with) sql += fmt::format(" WITH {}", *reset->restart_with);
        return sql;
    }
    if (const auto* refresh = std::get_if<RefreshMaterializedView>(&operation)) {
        if (dialect != kPostgres) return refused(dialect, "materialized views");
        // CONCURRENTLY lets others read the view during the refresh, but PostgreSQL then needs a
        // suitable unique index on it.
        return std::string("REFRESH MATERIALIZED VIEW ") +
               (refresh->concurrently ? "CONCURRENTLY " : "") + qualified(refresh->name);
    }
    if (const auto* event = std::get_if<SetEventEnabled>(&operation)) {
        if (dialect != kMySql) return refused(dialect, "events");
        return "ALTER EVENT " + qualified(event->name) + (event->enabled ? " ENABLE" : " DISABLE");
    }
    if (const auto* install = std::get_if<InstallExtension>(&operation)) {
        if (dialect != kPostgres) return refused(dialect, "extensions");
        // There is no IF NOT EXISTS, so installing an extension that is already present fails on
        // the server.
        return "CREATE EXTENSION " + db::sql::quote_ident(dialect, install->name) + " SCHEMA " +
               db::sql::quote_ident(dialect, schema);
    }
    // ReloadDictionary is the alternative left, since each branch above returns. A new alternative
    // needs its own branch, or std::get throws std::bad_variant_access here.
    const auto& reload = std::get<ReloadDictionary>(operation);
    if (dialect != kClickHouse)
        return std::unexpected(i18n::t("shell.object_ops.reload_dictionary"));
    return "SYSTEM RELOAD DICTIONARY " + clickhouse_ident(schema) + "." +
           clickhouse_ident(reload.name);
}

std::string object_kind_label(SchemaObjectKind kind) {
    switch (kind) {
        case SchemaObjectKind::Sequence:
            return i18n::t("shell.object_ops.sequence");
        case SchemaObjectKind::Type:
            return i18n::t("shell.object_ops.type");
        case SchemaObjectKind::Extension:
            return i18n::t("shell.object_ops.extension");
        case SchemaObjectKind::Event:
            return i18n::t("shell.object_ops.event");
        case SchemaObjectKind::MaterializedView:
            return i18n::t("shell.object_ops.materialized_view");
        case SchemaObjectKind::Dictionary:
            return i18n::t("shell.object_ops.dictionary");
    }
    return {};
}

std::string routine_kind_label(db::driver::RoutineKind kind) {
    return i18n::t(kind == db::driver::RoutineKind::Function ? "shell.routine_ops.function"
                                                             : "shell.routine_ops.procedure");
}

std::string notify_done(const ObjectOperation& operation) {
    return std::visit(
        [](const auto& op) -> std::string {
            using T = std::decay_t<decltype(op)>;
            // Drop keeps its name inside object, so it cannot use op.name like the rest. The last
            // else stands for ReloadDictionary, and a new alternative with a name member would
            // fall into it without a compile error.
            if constexpr (std::is_same_v<T, Drop>)
                return i18n::t(
                    "shell.object_ops.dropped_object_notify",
                    {{"kind", object_kind_label(op.object.kind)}, {"name", op.object.name}});
            else if constexpr (std::is_same_v<T, ResetSequence>)
                return i18n::t("shell.object_ops.reset_sequence_notify", {{"name", op.name}});
            else if constexpr (std::is_same_v<T, RefreshMaterializedView>)
                return i18n::t("shell.object_ops.refreshed_matview_notify", {{"name", op.name}});
            else if constexpr (std::is_same_v<T, SetEventEnabled>)
                return i18n::t(op.enabled ? "shell.object_ops.enabled_event_notify"
                                          : "shell.object_ops.disabled_event_notify",
                               {{"name", op.name}});
            else if constexpr (std::is_same_v<T, InstallExtension>)
                return i18n::t("shell.object_ops.installed_extension_notify", {{"name", op.name}});
            else
                return i18n::t("shell.object_ops.reloaded_dictionary_notify", {{"name", op.name}});
        },
        operation);
}

void forget_routine(std::vector<db::driver::RoutineInfo>& routines,
                    const db::driver::RoutineInfo& routine) {
    // Overloads share name and kind, so the arguments are compared too: dropping f(int) leaves
    // f(text) in the list. With no match the list stays as it is.
    std::erase_if(routines, [&](const db::driver::RoutineInfo& r) {
        return r.name == routine.name && r.kind == routine.kind && r.arguments == routine.arguments;
    });
}

}  // namespace velmo::ui::sidebar::object_ops
