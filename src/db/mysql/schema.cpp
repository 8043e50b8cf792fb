/*
 * Describes MySQL-family tables by querying information_schema and the SHOW statements, then
 * folding the flat rows into driver structures. The free functions each read one aspect over a
 * connection the caller supplies, while the MysqlDriver methods take a pooled connection and
 * combine them. The server flavor, detected before that connection is taken, decides how defaults
 * are read and whether column checks and triggers are queried. Several loops build groups from
 * neighbouring rows, so they depend on the ORDER BY of their query. A failed query ends the whole
 * read with its error, and no partial description is returned.
 */
#include "db/mysql/schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "db/mysql/driver.h"
#include "db/mysql/schema_checks.h"
#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::mysql {

using driver::CellValue;
using driver::DbError;
using driver::ResultSet;

namespace {

std::string text(const CellValue& cell) {
    return sql::mysql_cell_text(cell);
}

// Keeps SQL NULL apart from empty text: a NULL default becomes nullopt, while a default of ''
// stays a present, empty string.
std::optional<std::string> optional_text(const CellValue& cell) {
    if (cell.is_null()) return std::nullopt;
    return sql::mysql_cell_text(cell);
}

// Runs a query with bound parameters and moves out its first result set. A reply with no
// statements, or whose first one is not a result set, gives an empty ResultSet instead of an
// error, so callers have to test for missing rows themselves.
DbResult<ResultSet> rows_of(Connection& connection, std::string_view sql,
                            const std::vector<CellValue>& params) {
    auto result = query_rows(connection, sql, &params);
    if (!result) return std::unexpected(std::move(result.error()));
    if (auto* rows = result->statements.empty()
                         ? nullptr
                         : std::get_if<ResultSet>(&result->statements.front()))
        return std::move(*rows);
    return ResultSet{};
}

}  // namespace

std::optional<std::string> column_default_text(const std::optional<std::string>& raw,
                                               sql::MySqlFlavor flavor) {
    if (flavor != sql::MySqlFlavor::MariaDb) return raw;
    // The normalizer also takes the column's extra text. This caller has none to offer and needs
    // only the default, so a local string is passed and then dropped.
    std::string extra;
    return schema::normalize_mariadb_default(raw, extra);
}

// Builds the column list with primary key, foreign key references, engine and, on MariaDB, column
// checks. A table that does not exist is not reported as an error: its queries match no rows, so
// the result simply has no columns.
DbResult<driver::TableColumns> read_columns(Connection& connection, const std::string& schema,
                                            const std::string& table, sql::MySqlFlavor flavor) {
    const std::vector<CellValue> address{CellValue::from_text(schema), CellValue::from_text(table)};
    auto columns =
        rows_of(connection,
                "SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, COLUMN_TYPE, COLUMN_DEFAULT, EXTRA, "
                "COLUMN_COMMENT, CHARACTER_SET_NAME, COLLATION_NAME FROM "
                "information_schema.columns WHERE table_schema = ? AND table_name = ? ORDER BY "
                "ORDINAL_POSITION",
                address);
    if (!columns) return std::unexpected(std::move(columns.error()));
    // One query fetches both the primary key and the foreign key columns. Sorting by
    // ORDINAL_POSITION within a constraint keeps the order of the key's definition, so PRIMARY KEY
    // (b, a) is returned as b, a even if a comes first in the table.
    auto keys = rows_of(connection,
                        "SELECT COLUMN_NAME, CONSTRAINT_NAME, REFERENCED_TABLE_SCHEMA, "
                        "REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME FROM "
                        "information_schema.key_column_usage WHERE table_schema = ? AND "
                        "table_name = ? AND (CONSTRAINT_NAME = 'PRIMARY' OR "
                        "REFERENCED_TABLE_NAME IS NOT NULL) ORDER BY CONSTRAINT_NAME, "
                        "ORDINAL_POSITION",
                        address);
    if (!keys) return std::unexpected(std::move(keys.error()));

    driver::TableColumns out;
    const ResultSet& rows = *columns;
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        driver::ColumnDescription column;
        column.name = text(rows.cell(i, 0));
        // Lower case is a rule other code leans on: the row edits compare data_type with
        // "timestamp" literally. column_type, by contrast, keeps the server's spelling, including
        // lengths and enum members.
        column.data_type = lib::ascii_lower(text(rows.cell(i, 1)));
        const std::string nullable = text(rows.cell(i, 2));
        column.nullable = nullable.size() == 3 && lib::ascii_lower(nullable) == "yes";
        column.column_type = text(rows.cell(i, 3));
        // The extra text has to be filled in before the default, because MariaDB's normalization
        // below works on both. The test for generated columns further down then reads it as well.
        column.extra = text(rows.cell(i, 5));
        column.default_value = optional_text(rows.cell(i, 4));
        if (flavor == sql::MySqlFlavor::MariaDb)
            column.default_value =
                schema::normalize_mariadb_default(column.default_value, column.extra);
        column.comment = text(rows.cell(i, 6));
        column.charset = optional_text(rows.cell(i, 7));
        column.collation = optional_text(rows.cell(i, 8));
        // A SET holds any number of its members at once: only an ENUM's are choices.
        if (lib::ascii_lower(column.data_type) == "enum")
            column.enum_values = driver::type_arguments(column.column_type);
        // A generated column gets its value from the server, so it is listed as read-only as well
        // as generated. It still takes its place in the ordinary column list.
        if (schema::is_generated_column(column.extra)) {
            out.read_only_columns.push_back(column.name);
            out.generated_columns.push_back(column.name);
        }
        out.columns.push_back(std::move(column));
    }
    // This has to follow the loop above, since the checks are worked out against the finished
    // column list. A check is attached to the column that has the same name as the check; one
    // without such a column is passed over.
    if (flavor == sql::MySqlFlavor::MariaDb) {
        auto checks = read_column_checks(connection, schema, table, out.columns);
        if (!checks) return std::unexpected(std::move(checks.error()));
        for (const driver::CheckInfo& check : *checks) {
            auto column = std::find_if(out.columns.begin(), out.columns.end(),
                                       [&](const auto& c) { return c.name == check.name; });
            if (column != out.columns.end()) column->check = check.expression;
        }
    }
    auto engine = rows_of(connection,
                          "SELECT ENGINE FROM information_schema.tables WHERE table_schema = ? "
                          "AND table_name = ?",
                          address);
    if (!engine) return std::unexpected(std::move(engine.error()));
    // The engine stays absent when the table has no row, and also when the server gives NULL for
    // it, as it does for a view.
    if (!engine->empty()) out.engine = optional_text(engine->cell(0, 0));
    const ResultSet& key_rows = *keys;
    // Each row adds one column, either to the primary key or as a reference. In a foreign key (a,
    // b) to t (x, y), column a gets a reference to x and column b one to y, both under the same
    // constraint name. Rows with an incomplete target are skipped.
    for (std::size_t i = 0; i < key_rows.row_count(); ++i) {
        const std::string name = text(key_rows.cell(i, 0));
        const std::string constraint = text(key_rows.cell(i, 1));
        if (constraint == "PRIMARY") {
            out.primary_key.push_back(name);
            continue;
        }
        auto ref_schema = optional_text(key_rows.cell(i, 2));
        auto ref_table = optional_text(key_rows.cell(i, 3));
        auto ref_column = optional_text(key_rows.cell(i, 4));
        if (!ref_schema || !ref_table || !ref_column) continue;
        // A column in several keys keeps the one whose name sorts first.
        auto column = std::find_if(out.columns.begin(), out.columns.end(),
                                   [&](const auto& c) { return c.name == name && !c.foreign_key; });
        // The search above accepts only columns without a reference. If fk_a and fk_b both use
        // user_id, the row of fk_a sets it, and the row of fk_b then finds no free column and is
        // dropped. This works because the rows arrive sorted by constraint name.
        if (column != out.columns.end())
            column->foreign_key =
                driver::ColumnReference{constraint, *ref_schema, *ref_table, *ref_column};
    }
    return out;
}

DbResult<std::vector<driver::CheckInfo>> read_column_checks(
    Connection& connection, const std::string& schema, const std::string& table,
    const std::vector<driver::ColumnDescription>& columns) {
    // The LEVEL column belongs to MariaDB's view and is absent from MySQL's, so this query should
    // be run only against MariaDB, as read_columns does. The columns argument plays no part in the
    // query; it is needed afterwards to interpret the rows.
    auto rows = rows_of(connection,
                        "SELECT CONSTRAINT_NAME, CHECK_CLAUSE FROM "
                        "information_schema.check_constraints WHERE constraint_schema = ? AND "
                        "table_name = ? AND level = 'Column'",
                        {CellValue::from_text(schema), CellValue::from_text(table)});
    if (!rows) return std::unexpected(std::move(rows.error()));
    return schema::column_checks(columns, *rows);
}

DbResult<std::string> read_create_table(Connection& connection, const std::string& schema,
                                        const std::string& table) {
    // A table name cannot be a bound parameter in a SHOW statement, so it is placed in the text
    // through qualified_name, which must not be replaced by plain concatenation.
    auto ddl =
        query_rows(connection, "SHOW CREATE TABLE " +
                                   sql::qualified_name(driver::kDialectMySql, schema, table));
    if (!ddl) return std::unexpected(std::move(ddl.error()));
    const ResultSet& created = first_rows_or_empty(*ddl);
    // The definition is in the second column, after the name. Both the row and the column count
    // are checked before cell(0, 1) is read.
    if (created.empty() || created.column_count() < 2)
        return std::unexpected(DbError::query(
            fmt::format("Cannot get the CREATE TABLE statement for {}.{}", schema, table)));
    return text(created.cell(0, 1));
}

// Gets the indexes from SHOW INDEX, which returns one row per indexed column, and leaves the
// grouping into whole indexes to the schema helper. A reply without rows is passed on as an empty
// set, not as an error.
DbResult<std::vector<driver::IndexInfo>> read_indexes(Connection& connection,
                                                      const std::string& schema,
                                                      const std::string& table) {
    auto shown = query_rows(
        connection, "SHOW INDEX FROM " + sql::qualified_name(driver::kDialectMySql, schema, table));
    if (!shown) return std::unexpected(std::move(shown.error()));
    return schema::indexes_from_show_index(first_rows_or_empty(*shown));
}

// Returns the table's foreign keys sorted by name, each with its columns and the referenced
// columns in matching order. The update and delete rules are in another view, which is why the two
// are joined.
DbResult<std::vector<driver::ForeignKeyInfo>> read_foreign_keys(Connection& c,
                                                                const std::string& schema,
                                                                const std::string& table) {
    auto keys = rows_of(
        c,
        "SELECT k.constraint_name, k.column_name, k.referenced_table_schema, "
        "k.referenced_table_name, k.referenced_column_name, r.update_rule, r.delete_rule FROM "
        "information_schema.key_column_usage k JOIN information_schema.referential_constraints r "
        "ON r.constraint_schema = k.constraint_schema AND r.constraint_name = k.constraint_name "
        "AND r.table_name = k.table_name WHERE k.table_schema = ? AND k.table_name = ? AND "
        "k.referenced_table_name IS NOT NULL ORDER BY k.constraint_name, k.ordinal_position",
        {CellValue::from_text(schema), CellValue::from_text(table)});
    if (!keys) return std::unexpected(std::move(keys.error()));
    std::vector<driver::ForeignKeyInfo> keys_out;
    const ResultSet& fk = (*keys);
    for (std::size_t i = 0; i < fk.row_count(); ++i) {
        const std::string name = text(fk.cell(i, 0));
        // A new key starts when the constraint name differs from the last one. Two rows for fk_a
        // with columns a and b give one key with two columns; a following row for fk_b opens the
        // second. Without the sort by name, one constraint could be split into several entries.
        if (keys_out.empty() || keys_out.back().name != name) {
            driver::ForeignKeyInfo key;
            key.name = name;
            key.referenced_schema = text(fk.cell(i, 2));
            key.referenced_table = text(fk.cell(i, 3));
            key.on_update = text(fk.cell(i, 5));
            key.on_delete = text(fk.cell(i, 6));
            keys_out.push_back(std::move(key));
        }
        keys_out.back().columns.push_back(text(fk.cell(i, 1)));
        keys_out.back().referenced_columns.push_back(text(fk.cell(i, 4)));
    }

    return keys_out;
}

DbResult<driver::TableOptions> read_table_options(Connection& connection, const std::string& schema,
                                                  const std::string& table) {
    // The character set is not in the tables view, so it is looked up through the collation. The
    // LEFT JOIN keeps the table's row when no collation matches, leaving only the character set
    // absent.
    auto rows = rows_of(connection,
                        "SELECT t.TABLE_TYPE, t.ENGINE, c.CHARACTER_SET_NAME, t.TABLE_COLLATION, "
                        "t.TABLE_COMMENT FROM information_schema.tables t LEFT JOIN "
                        "information_schema.collations c ON c.COLLATION_NAME = t.TABLE_COLLATION "
                        "WHERE t.TABLE_SCHEMA = ? AND t.TABLE_NAME = ?",
                        {CellValue::from_text(schema), CellValue::from_text(table)});
    if (!rows) return std::unexpected(std::move(rows.error()));
    driver::TableOptions options;
    // The emptiness test must come first, since it protects the read of cell(0, 0).
    if (rows->empty() || text(rows->cell(0, 0)) == "VIEW") return options;
    options.engine = optional_text(rows->cell(0, 1));
    options.charset = optional_text(rows->cell(0, 2));
    options.collation = optional_text(rows->cell(0, 3));
    options.comment = optional_text(rows->cell(0, 4));
    // The server stores a missing comment as empty text, so an empty one is turned into an absent
    // one. Callers then have just one form of "no comment" to handle.
    if (options.comment && options.comment->empty()) options.comment.reset();
    return options;
}

// Does the full read_columns work and keeps just the column list; the key, engine and
// generated-column information is discarded.
DbResult<std::vector<driver::ColumnDescription>> MysqlDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    auto flavor = detect_flavor();
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto columns = read_columns(**connection, schema, table, *flavor);
    if (!columns) return std::unexpected(std::move(columns.error()));
    return std::move(columns->columns);
}

// Collects the full description over one connection, with one read after another. The first error
// is returned at once, so a caller gets either a complete description or none.
DbResult<driver::TableDescription> MysqlDriver::describe_table(const std::string& schema,
                                                               const std::string& table) const {
    auto flavor = detect_flavor();
    if (!flavor) return std::unexpected(std::move(flavor.error()));
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    Connection& c = **connection;
    driver::TableDescription description;
    auto columns = read_columns(c, schema, table, *flavor);
    if (!columns) return std::unexpected(std::move(columns.error()));
    description.columns = std::move(*columns);
    // The checks attached to columns are also listed on the table, named after their column.
    // Columns without a check add nothing, so outside MariaDB this loop leaves the list empty.
    for (const driver::ColumnDescription& column : description.columns.columns)
        if (column.check) description.checks.push_back({column.name, *column.check});

    auto ddl = read_create_table(c, schema, table);
    if (!ddl) return std::unexpected(std::move(ddl.error()));
    description.ddl = std::move(*ddl);

    auto indexes = read_indexes(c, schema, table);
    if (!indexes) return std::unexpected(std::move(indexes.error()));
    description.indexes = std::move(*indexes);

    auto keys = read_foreign_keys(c, schema, table);
    if (!keys) return std::unexpected(std::move(keys.error()));
    description.foreign_keys = std::move(*keys);

    const std::vector<CellValue> address{CellValue::from_text(schema), CellValue::from_text(table)};
    // TiDB does not support triggers, so the query is skipped there and the list stays empty.
    // Elsewhere ACTION_ORDER comes last in the sort, which keeps triggers with the same timing and
    // event in the order they fire.
    if (*flavor != sql::MySqlFlavor::TiDb) {
        auto triggers = rows_of(c,
                                "SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, "
                                "ACTION_STATEMENT FROM information_schema.triggers WHERE "
                                "EVENT_OBJECT_SCHEMA = ? AND EVENT_OBJECT_TABLE = ? ORDER BY "
                                "ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER",
                                address);
        if (!triggers) return std::unexpected(std::move(triggers.error()));
        const ResultSet& tr = (*triggers);
        for (std::size_t i = 0; i < tr.row_count(); ++i)
            description.triggers.push_back({text(tr.cell(i, 0)), text(tr.cell(i, 1)),
                                            text(tr.cell(i, 2)), text(tr.cell(i, 3))});
    }

    auto options = read_table_options(c, schema, table);
    if (!options) return std::unexpected(std::move(options.error()));
    description.options = std::move(*options);
    // The auto-increment value is taken from the CREATE TABLE text, so the DDL must have been read
    // by now. It must also be set after the options are assigned, because that assignment replaces
    // the whole structure and would wipe it out.
    description.options.auto_increment = schema::auto_increment_from_ddl(description.ddl);
    description.comment = description.options.comment;
    return description;
}

// Lists a schema's tables and views with their columns and foreign keys. It uses three schema-wide
// queries and joins the rows in memory, so the number of queries does not grow with the number of
// tables.
DbResult<driver::RelationList> MysqlDriver::list_relations(const std::string& schema) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    Connection& c = **connection;
    const std::vector<CellValue> at{CellValue::from_text(schema)};
    auto tables = rows_of(c,
                          "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.tables WHERE "
                          "table_schema = ? AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED', "
                          "'VIEW') ORDER BY TABLE_NAME",
                          at);
    if (!tables) return std::unexpected(std::move(tables.error()));
    auto columns = rows_of(c,
                           "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY "
                           "FROM information_schema.columns WHERE table_schema = ? ORDER BY "
                           "TABLE_NAME, ORDINAL_POSITION",
                           at);
    if (!columns) return std::unexpected(std::move(columns.error()));

    driver::RelationList list;
    // Maps a table name to its index in list.relations. An index stays valid while the vector
    // grows, whereas a pointer to an element could be left dangling by a reallocation.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < (*tables).row_count(); ++i) {
        driver::Relation relation;
        relation.name = text((*tables).cell(i, 0));
        relation.is_view = text((*tables).cell(i, 1)) == "VIEW";
        position[relation.name] = list.relations.size();
        list.relations.push_back(std::move(relation));
    }
    for (std::size_t i = 0; i < (*columns).row_count(); ++i) {
        const std::string table = text((*columns).cell(i, 0));
        auto at_table = position.find(table);
        // The column query does not filter by table type, so it can return columns of relations
        // the first query left out, or of a table created between the two. Those rows are skipped.
        if (at_table == position.end()) continue;
        driver::RelationColumn column;
        column.name = text((*columns).cell(i, 1));
        column.data_type = text((*columns).cell(i, 2));
        const std::string nullable = text((*columns).cell(i, 3));
        column.nullable = nullable.size() == 3 && lib::ascii_lower(nullable) == "yes";
        // The server's row key: the primary key, or else the unique NOT NULL key it stands in
        // for. Only the first column of another index is marked, so "indexed" is a lower bound.
        const std::string key = text((*columns).cell(i, 4));
        // COLUMN_KEY is "PRI", "UNI", "MUL" or empty. "MUL" therefore gives indexed without
        // is_primary_key, "PRI" gives both, and an empty text gives neither.
        column.is_primary_key = key == "PRI";
        column.indexed = !key.empty();
        list.relations[at_table->second].columns.push_back(std::move(column));
    }
    auto keys = rows_of(
        c,
        "SELECT k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA, "
        "k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME, r.UPDATE_RULE, r.DELETE_RULE FROM "
        "information_schema.key_column_usage k JOIN information_schema.referential_constraints r "
        "ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
        "AND r.TABLE_NAME = k.TABLE_NAME WHERE k.TABLE_SCHEMA = ? ORDER BY k.TABLE_NAME, "
        "k.CONSTRAINT_NAME, k.ORDINAL_POSITION",
        at);
    if (!keys) return std::unexpected(std::move(keys.error()));
    const ResultSet& fk = *keys;
    // Rows are grouped by table and constraint name together. Comparing the name alone would merge
    // two keys if one table's last constraint had the same name as the next table's first. The
    // query's sort order keeps the rows of a key next to each other, with its columns in key
    // order.
    for (std::size_t i = 0; i < fk.row_count(); ++i) {
        const std::string table = text(fk.cell(i, 0));
        const std::string name = text(fk.cell(i, 1));
        if (list.foreign_keys.empty() || list.foreign_keys.back().first != table ||
            list.foreign_keys.back().second.name != name) {
            driver::ForeignKeyInfo key;
            key.name = name;
            key.referenced_schema = text(fk.cell(i, 3));
            key.referenced_table = text(fk.cell(i, 4));
            key.on_update = text(fk.cell(i, 6));
            key.on_delete = text(fk.cell(i, 7));
            list.foreign_keys.emplace_back(table, std::move(key));
        }
        list.foreign_keys.back().second.columns.push_back(text(fk.cell(i, 2)));
        list.foreign_keys.back().second.referenced_columns.push_back(text(fk.cell(i, 5)));
    }
    return list;
}

}  // namespace velmo::db::mysql
