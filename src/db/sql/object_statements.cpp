#include "db/sql/object_statements.h"

#include <fmt/format.h>

#include "db/driver/clickhouse_version.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/required_text.h"

namespace velmo::db::sql {

namespace {

using driver::SchemaObjectKind;
using driver::SqlWithParams;

SqlWithParams text_only(std::string sql) {
    return SqlWithParams{std::move(sql), {}};
}

bool is(driver::SqlDialect dialect, driver::SqlDialect wanted) {
    return dialect == wanted;
}

}  // namespace

driver::DbError unsupported_by(driver::SqlDialect dialect, std::string_view what) {
    return driver::DbError::unsupported(
        fmt::format("{} does not support {}", driver::dialect_display_name(dialect), what));
}

StatementResult drop_object_statement(driver::SqlDialect dialect, std::string_view schema,
                                      const driver::SchemaObject& object) {
    const auto q_name = [&] { return qualified_name(dialect, schema, object.name); };
    const bool mysql = is(dialect, driver::kDialectMySql);
    const bool postgres = is(dialect, driver::kDialectPostgres);
    switch (object.kind) {
        case SchemaObjectKind::Sequence:
            if (mysql || postgres || is(dialect, driver::kDialectDuckDb)) {
                return text_only("DROP SEQUENCE " + q_name());
            }
            break;
        case SchemaObjectKind::Type:
            if (postgres) {
                const bool domain = object.detail && *object.detail == "domain";
                return text_only(std::string("DROP ") + (domain ? "DOMAIN" : "TYPE") + " " +
                                 q_name());
            }
            break;
        case SchemaObjectKind::Extension:
            if (postgres) return text_only("DROP EXTENSION " + quote_ident(dialect, object.name));
            break;
        case SchemaObjectKind::Event:
            if (mysql) return text_only("DROP EVENT " + q_name());
            break;
        case SchemaObjectKind::MaterializedView:
            if (postgres) return text_only("DROP MATERIALIZED VIEW " + q_name());
            break;
        case SchemaObjectKind::Dictionary:
            if (is(dialect, driver::kDialectClickHouse))
                return text_only("DROP DICTIONARY " + q_name());
            break;
    }
    return std::unexpected(unsupported_by(dialect, "dropping this object"));
}

StatementResult drop_routine_statement(driver::SqlDialect dialect, std::string_view schema,
                                       const driver::RoutineInfo& routine) {
    const std::string kind =
        routine.kind == driver::RoutineKind::Procedure ? "PROCEDURE" : "FUNCTION";
    switch (dialect) {
        case driver::kDialectMySql:
        case driver::kDialectSqlServer:
            return text_only("DROP " + kind + " " + qualified_name(dialect, schema, routine.name));
        case driver::kDialectPostgres:
            return text_only("DROP " + kind + " " + qualified_name(dialect, schema, routine.name) +
                             "(" + routine.arguments.value_or("") + ")");
        case driver::kDialectClickHouse:
            return text_only("DROP " + kind + " " + quote_ident(dialect, routine.name));
        default:
            return std::unexpected(unsupported_by(dialect, "stored procedures / functions"));
    }
}

SqlWithParams drop_table_statement(driver::SqlDialect dialect, std::string_view schema,
                                   std::string_view table) {
    if (dialect <= driver::kDialectDuckDb) {
        return render_statement(dialect, DropTableStatement{table_ref(schema, table)});
    }
    return text_only("DROP TABLE " + qualified_name(dialect, schema, table));
}

SqlWithParams truncate_table_statement(driver::SqlDialect dialect, std::string_view schema,
                                       std::string_view table) {
    if (dialect == driver::kDialectSqlite) {
        return text_only("DELETE FROM " + qualified_name(dialect, schema, table));
    }
    if (dialect <= driver::kDialectDuckDb) {
        return render_statement(dialect, TruncateTableStatement{table_ref(schema, table)});
    }
    return text_only("TRUNCATE TABLE " + qualified_name(dialect, schema, table));
}

SqlWithParams drop_view_statement(driver::SqlDialect dialect, std::string_view schema,
                                  std::string_view view, bool materialized,
                                  std::string_view server_version) {
    // A later server's DROP VIEW refuses a table that has since taken the view's name.
    if (is(dialect, driver::kDialectClickHouse) && driver::clickhouse_before_20_1(server_version))
        return text_only("DROP TABLE " + qualified_name(dialect, schema, view));
    const bool matview = materialized && is(dialect, driver::kDialectPostgres);
    return text_only(std::string("DROP ") + (matview ? "MATERIALIZED VIEW" : "VIEW") + " " +
                     qualified_name(dialect, schema, view));
}

namespace {

// N'…' with inner quotes doubled.
std::string tsql_unicode_literal(std::string_view text) {
    return "N" + quote_string_literal(text);
}

// The rename both kinds share where the engine renames views like tables.
StatementResult rename_relation(driver::SqlDialect dialect, std::string_view keyword,
                                std::string_view schema, std::string_view old_name,
                                std::string_view new_name) {
    switch (dialect) {
        case driver::kDialectMySql:
        case driver::kDialectClickHouse:
            return text_only("RENAME TABLE " + qualified_name(dialect, schema, old_name) + " TO " +
                             qualified_name(dialect, schema, new_name));
        case driver::kDialectSqlServer:
            return text_only("EXEC sp_rename " +
                             tsql_unicode_literal(qualified_name(dialect, schema, old_name)) +
                             ", " + tsql_unicode_literal(new_name) + ", N'OBJECT'");
        default:
            return text_only("ALTER " + std::string(keyword) + " " +
                             qualified_name(dialect, schema, old_name) + " RENAME TO " +
                             quote_ident(dialect, new_name));
    }
}

}  // namespace

StatementResult rename_table_statement(driver::SqlDialect dialect, std::string_view schema,
                                       std::string_view table, std::string_view new_name) {
    auto name = require_non_empty("New table name", new_name);
    if (!name) return std::unexpected(name.error());
    return rename_relation(dialect, "TABLE", schema, table, *name);
}

StatementResult rename_view_statement(driver::SqlDialect dialect, std::string_view schema,
                                      std::string_view view, std::string_view new_name,
                                      bool materialized) {
    auto name = require_non_empty("New view name", new_name);
    if (!name) return std::unexpected(name.error());
    if (is(dialect, driver::kDialectSqlite))
        return std::unexpected(unsupported_by(dialect, "renaming a view"));
    const bool matview = materialized && is(dialect, driver::kDialectPostgres);
    return rename_relation(dialect, matview ? "MATERIALIZED VIEW" : "VIEW", schema, view, *name);
}

driver::SqlWithParams reload_dictionary_statement(std::string_view database,
                                                  std::string_view dictionary) {
    return {"SYSTEM RELOAD DICTIONARY " +
                qualified_name(driver::kDialectClickHouse, database, dictionary),
            {}};
}

StatementResult create_database_statement(driver::SqlDialect dialect, std::string_view name) {
    if (is(dialect, driver::kDialectSqlite) || is(dialect, driver::kDialectDuckDb))
        return std::unexpected(unsupported_by(dialect, "creating database"));
    return text_only("CREATE DATABASE " + quote_ident(dialect, name));
}

StatementResult switch_database_sql(driver::SqlDialect dialect, std::string_view name) {
    switch (dialect) {
        case driver::kDialectSqlite:
            return std::unexpected(unsupported_by(dialect, "switching database"));
        case driver::kDialectSqlServer:
            return std::unexpected(unsupported_by(dialect, "switching the default schema"));
        case driver::kDialectPostgres:
            return text_only("SET search_path TO " + quote_ident(dialect, name) + ", public");
        default:
            return text_only("USE " + quote_ident(dialect, name));
    }
}

StatementResult reset_sequence_statement(driver::SqlDialect dialect, std::string_view schema,
                                         std::string_view sequence,
                                         std::optional<std::int64_t> restart_value) {
    if (!is(dialect, driver::kDialectMySql) && !is(dialect, driver::kDialectPostgres)) {
        return std::unexpected(unsupported_by(dialect, "sequences"));
    }
    std::string sql = "ALTER SEQUENCE " + qualified_name(dialect, schema, sequence) + " RESTART";
    if (restart_value) sql += " WITH " + std::to_string(*restart_value);
    return text_only(std::move(sql));
}

StatementResult install_extension_statement(driver::SqlDialect dialect, std::string_view schema,
                                            std::string_view extension) {
    if (!is(dialect, driver::kDialectPostgres))
        return std::unexpected(unsupported_by(dialect, "extensions"));
    return text_only("CREATE EXTENSION " + quote_ident(dialect, extension) + " SCHEMA " +
                     quote_ident(dialect, schema));
}

StatementResult refresh_materialized_view_statement(driver::SqlDialect dialect,
                                                    std::string_view schema, std::string_view view,
                                                    bool concurrently) {
    if (!is(dialect, driver::kDialectPostgres)) {
        return std::unexpected(unsupported_by(dialect, "materialized views"));
    }
    return text_only(std::string("REFRESH MATERIALIZED VIEW ") +
                     (concurrently ? "CONCURRENTLY " : "") + qualified_name(dialect, schema, view));
}

StatementResult set_event_enabled_statement(driver::SqlDialect dialect, std::string_view schema,
                                            std::string_view event, bool enabled) {
    if (!is(dialect, driver::kDialectMySql))
        return std::unexpected(unsupported_by(dialect, "events"));
    return text_only("ALTER EVENT " + qualified_name(dialect, schema, event) +
                     (enabled ? " ENABLE" : " DISABLE"));
}

StatementResult list_events_statement(driver::SqlDialect dialect, std::string_view schema) {
    if (!is(dialect, driver::kDialectMySql))
        return std::unexpected(unsupported_by(dialect, "listing events"));
    return SqlWithParams{
        "SELECT EVENT_NAME, STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = ? ORDER BY "
        "EVENT_NAME",
        {driver::CellValue::from_text(schema)}};
}

StatementResult list_sequences_statement(driver::SqlDialect dialect, std::string_view schema) {
    if (!is(dialect, driver::kDialectMySql)) {
        return std::unexpected(unsupported_by(dialect, "listing sequences"));
    }
    return SqlWithParams{
        "SELECT TABLE_NAME FROM information_schema.tables WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = "
        "'SEQUENCE' ORDER BY TABLE_NAME",
        {driver::CellValue::from_text(schema)}};
}

}  // namespace velmo::db::sql
