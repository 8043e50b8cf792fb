// Browsing: the server, its databases, the schemas with their object counts, and the per-schema
// lists the object tree shows. Every name reaches the server as a bound parameter.

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "db/sqlserver/driver.h"
#include "db/sqlserver/schema_order.h"
#include "db/sqlserver/sequences.h"
#include "lib/ascii_case.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

namespace {

// The one-element list binds as @P1, so a statement can name that parameter more than once, as
// list_views does, without a second value.
std::vector<CellValue> text_param(std::string_view text) {
    return {CellValue::from_text(text)};
}

// Columns are read by position in list_schemas_detailed, so their order must match the cell
// indexes there. Column 5 counts what a schema owns, user-defined types and XML schema collections
// included; column 6 counts what the lists show, taken from sys.system_views for ids 3 and 4. The
// LEFT JOIN keeps a schema whose principal is not found, with a null owner. There is no ORDER BY
// because the caller sorts.
constexpr std::string_view kSchemasQuery =
    "SELECT s.name, s.schema_id, dp.name, RTRIM(dp.type), CAST(CASE WHEN s.name = SCHEMA_NAME() "
    "THEN 1 ELSE "
    "0 END AS bit), (SELECT COUNT_BIG(*) FROM sys.objects o WHERE o.schema_id = s.schema_id AND "
    "o.is_ms_shipped = 0 AND o.parent_object_id = 0) + (SELECT COUNT_BIG(*) FROM sys.types t WHERE "
    "t.schema_id = s.schema_id AND t.is_user_defined = 1 AND t.is_table_type = 0) + (SELECT "
    "COUNT_BIG(*) "
    "FROM sys.xml_schema_collections x WHERE x.schema_id = s.schema_id AND s.schema_id <> 4), CASE "
    "WHEN "
    "s.schema_id IN (3, 4) THEN (SELECT COUNT_BIG(*) FROM sys.system_views v WHERE v.schema_id = "
    "s.schema_id) ELSE (SELECT COUNT_BIG(*) FROM sys.objects o WHERE o.schema_id = s.schema_id AND "
    "o.type "
    "IN ('U', 'V', 'P', 'PC', 'FN', 'IF', 'TF', 'FS', 'FT')) END, CAST(CASE WHEN DB_ID() <= 4 THEN "
    "1 ELSE 0 "
    "END AS bit) FROM sys.schemas s LEFT JOIN sys.database_principals dp ON dp.principal_id = "
    "s.principal_id";

}  // namespace

// An answer without rows passes an empty string to short_server_version instead of failing.
DbResult<std::string> SqlServerDriver::server_version() const {
    auto rows =
        first_column("SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), @@VERSION");
    if (!rows) return std::unexpected(std::move(rows.error()));
    return driver::short_server_version(rows->empty() ? std::string() : rows->front());
}

DbResult<std::optional<std::string>> SqlServerDriver::session_tls() const {
    // The pooled connection is held for the whole method: @@SPID names the session that runs the
    // query, and the TLS version below must come from the client of that same session.
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto rows = query(
        **connection,
        "SELECT encrypt_option, auth_scheme FROM sys.dm_exec_connections WHERE session_id = @@SPID",
        {});
    if (!rows) return std::unexpected(std::move(rows.error()));
    // No row, or an encrypt_option other than TRUE, counts as an unencrypted session and gives
    // nullopt, which callers can tell apart from an error.
    if (rows->rows.empty() || cell_text(rows->rows.front(), 0) != "TRUE") return std::nullopt;
    // The server does not say which version; the client knows what it negotiated.
    const std::string& version = (*connection)->client->session().tls_version;
    return version;
}

// HAS_DBACCESS leaves out databases that the current login may not enter.
DbResult<std::vector<std::string>> SqlServerDriver::list_databases() const {
    return first_column(
        "SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name");
}

// Sorts the rows into user and system schemas, drops empty built-in ones, and returns user schemas
// first with the session's default at their head. list_schemas builds on this order.
DbResult<std::vector<driver::SchemaEntry>> SqlServerDriver::list_schemas_detailed() const {
    auto result = rows_of(kSchemasQuery);
    if (!result) return std::unexpected(std::move(result.error()));
    std::vector<driver::SchemaEntry> user, system;
    for (const auto& row : result->rows) {
        driver::SchemaEntry entry;
        entry.name = cell_text(row, 0);
        const auto id = cell_int(row, 1);
        const std::string owner = cell_text(row, 2);
        const std::string owner_type = cell_text(row, 3);
        // The owner stays unset when the join found no principal, rather than becoming an empty
        // name.
        if (cell_has_text(row, 2) && !owner.empty()) entry.owner = owner;
        entry.is_default = cell_flag(row, 4);
        const auto own = cell_count(row, 5);
        const auto listed = cell_count(row, 6);
        const bool system_database = cell_flag(row, 7);
        // The count shown is the listed one; the wider own count serves only to decide below
        // whether a schema is really empty.
        entry.object_count = listed;
        // System schemas leave the loop here, so the test for empty schemas never hides them.
        if (id == 3 || id == 4) {
            entry.is_system = true;
            system.push_back(std::move(entry));
            continue;
        }
        const bool fixed = id == 2 || (id >= 16384 && id <= 16399);
        // A schema named after the role that owns it, compared without regard to ASCII case, is a
        // candidate for hiding only in a system database. Elsewhere it is kept even when empty,
        // unless its id is in the fixed range.
        const bool role_schema =
            cell_has_text(row, 3) && owner_type == "R" && cell_has_text(row, 2) &&
            lib::ascii_lower(owner) == lib::ascii_lower(entry.name) && system_database;
        // Both counts must be zero. Id 16390 with nothing in it is dropped, but with a single
        // user-defined type own is 1 and listed 0, so it stays. The session's default schema stays
        // even when empty.
        if (listed == 0 && own == 0 && !entry.is_default && (fixed || role_schema)) continue;
        user.push_back(std::move(entry));
    }
    // Comparing is_default first puts the default schema ahead whatever its name; the name order
    // decides among the rest.
    std::stable_sort(user.begin(), user.end(),
                     [](const driver::SchemaEntry& a, const driver::SchemaEntry& b) {
                         if (a.is_default != b.is_default) return a.is_default;
                         return schema_name_before(a.name, b.name);
                     });
    std::stable_sort(system.begin(), system.end(),
                     [](const driver::SchemaEntry& a, const driver::SchemaEntry& b) {
                         return schema_name_before(a.name, b.name);
                     });
    // System schemas are appended after both sorts, so they follow the user ones even when one of
    // them is the default.
    user.insert(user.end(), std::make_move_iterator(system.begin()),
                std::make_move_iterator(system.end()));
    return user;
}

// Keeps the order of list_schemas_detailed, so a default user schema comes first here too. The
// names are moved out, since the detailed list is discarded afterwards.
DbResult<std::vector<std::string>> SqlServerDriver::list_schemas() const {
    auto detailed = list_schemas_detailed();
    if (!detailed) return std::unexpected(std::move(detailed.error()));
    std::vector<std::string> names;
    for (auto& s : *detailed)
        if (!s.is_system) names.push_back(std::move(s.name));
    return names;
}

// SCHEMA_ID gives NULL for an unknown schema and the comparison then matches nothing, so the
// result is an empty list and not an error. The other lists that filter through SCHEMA_ID behave
// alike.
DbResult<std::vector<std::string>> SqlServerDriver::list_tables(const std::string& schema) const {
    return first_column(
        "SELECT t.name FROM sys.tables t WHERE t.schema_id = SCHEMA_ID(@P1) ORDER BY t.name",
        text_param(schema));
}

// The second half adds rows for schema ids 3 and 4 alone, whose views sys.views does not hold.
// ORDER BY 1 sorts the combined result by its single column.
DbResult<std::vector<std::string>> SqlServerDriver::list_views(const std::string& schema) const {
    return first_column(
        "SELECT v.name FROM sys.views v WHERE v.schema_id = SCHEMA_ID(@P1) UNION ALL SELECT v.name "
        "FROM "
        "sys.system_views v WHERE v.schema_id = SCHEMA_ID(@P1) AND v.schema_id IN (3, 4) ORDER BY "
        "1",
        text_param(schema));
}

DbResult<std::vector<driver::RoutineInfo>> SqlServerDriver::list_routines(
    const std::string& schema) const {
    // The type column is a fixed two characters wide, so a P arrives padded with a space; RTRIM
    // makes the comparison with "P" below hold.
    auto rows = rows_of(
        "SELECT o.name, RTRIM(o.type) FROM sys.objects o WHERE o.schema_id = SCHEMA_ID(@P1) AND "
        "o.type IN "
        "('P', 'PC', 'FN', 'IF', 'TF', 'FS', 'FT') ORDER BY o.name",
        text_param(schema));
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::RoutineInfo> out;
    for (const auto& row : rows->rows)
        out.push_back({cell_text(row, 0), std::nullopt,
                       cell_text(row, 1) == "P" ? driver::RoutineKind::Procedure
                                                : driver::RoutineKind::Function});
    return out;
}

DbResult<std::string> SqlServerDriver::routine_definition(
    const std::string& schema, const driver::RoutineInfo& routine) const {
    // OBJECT_ID takes one multi-part name, so schema and routine are joined by qualified_name
    // before being bound as a single value.
    auto rows = rows_of("SELECT OBJECT_DEFINITION(OBJECT_ID(@P1))",
                        text_param(qualified_name(schema, routine.name)));
    if (!rows) return std::unexpected(std::move(rows.error()));
    // The SELECT yields a row even when the server has no text to give, for example for an
    // encrypted module or one the login may not see; the cell is then null. That is reported as an
    // error so that a caller never takes an empty string for a definition.
    if (rows->rows.empty() || !cell_has_text(rows->rows.front(), 0))
        return std::unexpected(DbError::query(routine.name + " has no readable definition"));
    return cell_text(rows->rows.front(), 0);
}

DbResult<std::vector<driver::SchemaObject>> SqlServerDriver::list_schema_objects(
    const std::string& schema, std::optional<driver::SchemaObjectKind> kind) const {
    // Sequences are the one kind listed here. A missing kind means no filter and so lists them
    // too; another kind gives an empty list without asking the server.
    if (kind && *kind != driver::SchemaObjectKind::Sequence)
        return std::vector<driver::SchemaObject>{};
    // A sequence can be a decimal of up to 38 digits, more than a 64-bit integer holds, so its
    // value travels as text; 40 characters leave room for the sign.
    auto rows = rows_of(
        "SELECT s.name, CAST(s.current_value AS nvarchar(40)) FROM sys.sequences s WHERE "
        "s.schema_id = "
        "SCHEMA_ID(@P1) ORDER BY s.name",
        text_param(schema));
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::SchemaObject> out;
    for (const auto& row : rows->rows) {
        driver::SchemaObject object{cell_text(row, 0), std::nullopt,
                                    driver::SchemaObjectKind::Sequence};
        if (auto detail = cell_text(row, 1); !detail.empty()) object.detail = std::move(detail);
        out.push_back(std::move(object));
    }
    return out;
}

DbResult<std::string> SqlServerDriver::object_definition(const std::string& schema,
                                                         const driver::SchemaObject& object) const {
    // The kind is tested before the query, so an unsupported object costs no request.
    if (object.kind != driver::SchemaObjectKind::Sequence)
        return std::unexpected(DbError::unsupported("Object definition"));
    auto rows = rows_of(kSequenceQuery, text_param(qualified_name(schema, object.name)));
    if (!rows) return std::unexpected(std::move(rows.error()));
    // Unlike OBJECT_DEFINITION, which answers with a null cell, a missing sequence gives no row at
    // all.
    if (rows->rows.empty())
        return std::unexpected(DbError::query("Sequence " + object.name + " does not exist"));
    return sequence_statement(schema, object.name, rows->rows.front());
}

DbResult<std::vector<driver::TableSizeRow>> SqlServerDriver::table_sizes(
    const std::string& schema) const {
    // Index ids 0 and 1 make up the row count and the table's own size, higher ids the index size.
    // The sums run over partitions, so a partitioned table still gives one row. Sizes come as
    // pages times 8, in KB.
    auto rows = rows_of(
        "SELECT t.name, (SELECT SUM(p.rows) FROM sys.partitions p WHERE p.object_id = t.object_id "
        "AND "
        "p.index_id IN (0, 1)), (SELECT SUM(a.total_pages) * 8 FROM sys.partitions p JOIN "
        "sys.allocation_units a ON a.container_id = p.partition_id WHERE p.object_id = t.object_id "
        "AND "
        "p.index_id IN (0, 1)), (SELECT SUM(a.total_pages) * 8 FROM sys.partitions p JOIN "
        "sys.allocation_units a ON a.container_id = p.partition_id WHERE p.object_id = t.object_id "
        "AND "
        "p.index_id > 1) FROM sys.tables t JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE "
        "s.name = "
        "@P1 ORDER BY t.name",
        text_param(schema));
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::TableSizeRow> out;
    for (const auto& row : rows->rows)
        if (auto size = table_size_row(row)) out.push_back(std::move(*size));
    return out;
}

// Turns one row of the table_sizes query into bytes. A row without a name gives nullopt and is
// skipped by the caller; a shorter row leaves the later fields unset. For example, cells t, 5, 80,
// 16 give 5 rows, a table size of 81920, an index size of 16384 and a total of 98304.
std::optional<driver::TableSizeRow> table_size_row(const std::vector<CellValue>& row) {
    if (!cell_has_text(row, 0)) return std::nullopt;
    driver::TableSizeRow out;
    out.table = cell_text(row, 0);
    // A null count leaves the estimate unset, so that unknown is not shown as zero rows.
    if (row.size() >= 2 && !row[1].is_null()) out.row_estimate = cell_count(row, 1);
    if (row.size() >= 3) out.table_size = cell_count(row, 2) * 1024;
    if (row.size() >= 4) {
        const std::uint64_t index_size = cell_count(row, 3) * 1024;
        out.index_size = index_size;
        out.total_size = out.table_size.value_or(0) + index_size;
    }
    return out;
}

}  // namespace velmo::db::sqlserver
