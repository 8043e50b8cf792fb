/*
 * Turns rows of SQL Server's sys catalogue views into column lists, row keys, index, foreign key
 * and trigger specs, CREATE scripts and whole descriptions of tables and views. Reading and
 * shaping are kept apart: functions that take a connection send a statement or fetch a catalogue
 * batch, and the row functions build results from cells by position, so a statement's select list
 * and its row function must change together. A single description and a list of them both end in
 * description_from, which works on one catalogue entry. The driver methods at the end mostly
 * borrow a pooled connection and pass it down. Failures travel up as unexpected values, and an
 * object without column rows counts as missing.
 */
#include "db/sqlserver/structure.h"

#include <algorithm>
#include <map>

#include "db/driver/relations.h"
#include "db/sql/sqlserver_types.h"
#include "db/sqlserver/driver.h"
#include "lib/ascii_case.h"
#include "lib/white_space.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

namespace {

// Clamps instead of letting the narrowing cast wrap: 300 becomes 255, where a bare cast would give
// 44. Used for precision and scale, which the type text function takes as bytes.
std::uint8_t small(std::uint64_t v) {
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255));
}

// Makes empty text absent, so that callers can test an optional rather than compare strings. An
// empty default, comment or filter is therefore the same as none.
std::optional<std::string> non_empty(const std::vector<CellValue>& row, std::size_t i) {
    auto t = cell_text(row, i);
    if (t.empty()) return std::nullopt;
    return t;
}

// Cells by position: 0 name, 1 type, 2 max length, 3 precision, 4 scale, 5 nullable, 6 identity, 7
// computed, 8 default's definition, 9 default's name, 10 collation, 11 comment, 12 computed
// expression, 13 in primary key. An alias type is resolved to its system type, but an assembly
// type such as geometry keeps its own name, because those types share one system type id. The LEFT
// JOINs keep a column that has no default, comment or key.
constexpr std::string_view kColumnQuery =
    "SELECT c.name, CASE WHEN ut.is_assembly_type = 1 THEN ut.name ELSE "
    "TYPE_NAME(c.system_type_id) END, "
    "c.max_length, c.precision, c.scale, c.is_nullable, c.is_identity, c.is_computed, "
    "dc.definition, dc.name, "
    "c.collation_name, CAST(ep.value AS nvarchar(4000)), cc.definition, CAST(CASE WHEN "
    "ic.column_id IS NULL "
    "THEN 0 ELSE 1 END AS bit) FROM sys.all_columns c JOIN sys.types ut ON ut.user_type_id = "
    "c.user_type_id "
    "LEFT JOIN sys.default_constraints dc ON dc.parent_object_id = c.object_id AND "
    "dc.parent_column_id = "
    "c.column_id LEFT JOIN sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id "
    "= "
    "c.column_id LEFT JOIN sys.extended_properties ep ON ep.class = 1 AND ep.major_id = "
    "c.object_id AND "
    "ep.minor_id = c.column_id AND ep.name = N'MS_Description' LEFT JOIN sys.indexes pk ON "
    "pk.object_id = "
    "c.object_id AND pk.is_primary_key = 1 LEFT JOIN sys.index_columns ic ON ic.object_id = "
    "pk.object_id AND "
    "ic.index_id = pk.index_id AND ic.column_id = c.column_id WHERE c.object_id = OBJECT_ID(@P1) "
    "ORDER BY "
    "c.column_id";

// The inner SELECT settles on one index: unique, unfiltered, enabled and without a nullable key
// column, so that its values single out one row. The primary key sorts first, then the lowest
// index id. With no primary key, a unique index 2 on a nullable column and a unique index 3 on a
// NOT NULL one, index 3 is taken. The outer ORDER BY gives the columns in key order, not table
// order.
constexpr std::string_view kRowKeyQuery =
    "SELECT c.name FROM sys.index_columns ic JOIN sys.columns c ON c.object_id = ic.object_id AND "
    "c.column_id "
    "= ic.column_id WHERE ic.object_id = OBJECT_ID(@P1) AND ic.is_included_column = 0 AND "
    "ic.index_id = ( "
    "SELECT TOP (1) i.index_id FROM sys.indexes i WHERE i.object_id = OBJECT_ID(@P1) AND "
    "i.is_unique = 1 AND "
    "i.has_filter = 0 AND i.is_disabled = 0 AND i.is_hypothetical = 0 AND NOT EXISTS (SELECT 1 "
    "FROM "
    "sys.index_columns x JOIN sys.columns xc ON xc.object_id = x.object_id AND xc.column_id = "
    "x.column_id "
    "WHERE x.object_id = i.object_id AND x.index_id = i.index_id AND x.is_included_column = 0 AND "
    "xc.is_nullable = 1) ORDER BY i.is_primary_key DESC, i.index_id) ORDER BY ic.key_ordinal";

// Cells: 0 row count, 1 data size in KB, 2 index size in KB, 3 created, 4 modified, 5 comment.
// Index ids 0 and 1 are the heap and the clustered index, which hold the rows themselves; summing
// rows over higher ids too would count each row again for every further index. Pages are 8 KB,
// hence the factor.
constexpr std::string_view kTableInfoQuery =
    "SELECT (SELECT SUM(p.rows) FROM sys.partitions p WHERE p.object_id = o.object_id AND "
    "p.index_id IN (0, "
    "1)), (SELECT SUM(a.total_pages) * 8 FROM sys.partitions p JOIN sys.allocation_units a ON "
    "a.container_id "
    "= p.partition_id WHERE p.object_id = o.object_id AND p.index_id IN (0, 1)), (SELECT "
    "SUM(a.total_pages) * "
    "8 FROM sys.partitions p JOIN sys.allocation_units a ON a.container_id = p.partition_id WHERE "
    "p.object_id "
    "= o.object_id AND p.index_id > 1), CONVERT(nvarchar(30), o.create_date, 120), "
    "CONVERT(nvarchar(30), "
    "o.modify_date, 120), CAST(ep.value AS nvarchar(4000)) FROM sys.objects o LEFT JOIN "
    "sys.extended_properties ep ON ep.class = 1 AND ep.major_id = o.object_id AND ep.minor_id = 0 "
    "AND ep.name "
    "= N'MS_Description' WHERE o.object_id = OBJECT_ID(@P1)";

// One row per index column, not per index. The ORDER BY keeps the rows of an index together, which
// add_index_rows depends on, and puts key columns in key order before included ones. Type 0 is the
// heap, which is no index to list.
constexpr std::string_view kIndexQuery =
    "SELECT i.name, i.is_primary_key, i.is_unique, i.is_unique_constraint, i.type_desc, "
    "i.filter_definition, "
    "c.name, ic.is_included_column, ic.is_descending_key FROM sys.indexes i JOIN sys.index_columns "
    "ic ON "
    "ic.object_id = i.object_id AND ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = "
    "ic.object_id "
    "AND c.column_id = ic.column_id WHERE i.object_id = OBJECT_ID(@P1) AND i.type > 0 AND "
    "i.is_hypothetical = "
    "0 ORDER BY i.is_primary_key DESC, i.index_id, ic.is_included_column, ic.key_ordinal, "
    "ic.index_column_id";

// One row per column pair of a key. Sorting by key name and then by constraint_column_id keeps a
// key's rows adjacent and its pairs in declared order, as add_foreign_key_rows needs.
constexpr std::string_view kForeignKeyQuery =
    "SELECT fk.name, pc.name, OBJECT_SCHEMA_NAME(fk.referenced_object_id), "
    "OBJECT_NAME(fk.referenced_object_id), "
    "rc.name, fk.update_referential_action_desc, fk.delete_referential_action_desc FROM "
    "sys.foreign_keys fk "
    "JOIN sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id JOIN sys.columns "
    "pc ON "
    "pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id JOIN sys.columns "
    "rc ON "
    "rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id WHERE "
    "fk.parent_object_id = OBJECT_ID(@P1) ORDER BY fk.name, fkc.constraint_column_id";

// One row per event, so a trigger for INSERT and DELETE comes twice. The CASE fixes the order of
// the events as INSERT, UPDATE, DELETE, and add_trigger_rows joins them in that order.
constexpr std::string_view kTriggerQuery =
    "SELECT t.name, t.is_instead_of_trigger, t.is_disabled, te.type_desc, "
    "OBJECT_DEFINITION(t.object_id) FROM "
    "sys.triggers t JOIN sys.trigger_events te ON te.object_id = t.object_id WHERE t.parent_id = "
    "OBJECT_ID(@P1) AND t.parent_class = 1 ORDER BY t.name, CASE te.type_desc WHEN 'INSERT' THEN 1 "
    "WHEN "
    "'UPDATE' THEN 2 ELSE 3 END";

// Holds what the column statement lacks: identity seed and increment, and whether a computed
// column is persisted. The numbers are read as text because an identity may be a decimal of 38
// digits, beyond a 64-bit integer; 40 characters leave room for the sign. Plain columns come too,
// with null numbers and a 0 flag.
constexpr std::string_view kIdentityQuery =
    "SELECT c.name, CAST(idc.seed_value AS nvarchar(40)), CAST(idc.increment_value AS "
    "nvarchar(40)), "
    "CAST(COALESCE(cc.is_persisted, 0) AS bit) FROM sys.columns c LEFT JOIN sys.identity_columns "
    "idc ON "
    "idc.object_id = c.object_id AND idc.column_id = c.column_id LEFT JOIN sys.computed_columns cc "
    "ON "
    "cc.object_id = c.object_id AND cc.column_id = c.column_id WHERE c.object_id = OBJECT_ID(@P1) "
    "ORDER BY "
    "c.column_id";

constexpr std::string_view kCollationQuery =
    "SELECT CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') AS nvarchar(128))";

// Filters by table only, so checks declared on a column and checks declared on the table both come
// back.
constexpr std::string_view kCheckQuery =
    "SELECT cc.name, cc.definition FROM sys.check_constraints cc WHERE cc.parent_object_id = "
    "OBJECT_ID(@P1) "
    "ORDER BY cc.name";

std::string replace_underscores(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// The single @P1 of the per-table statements, which hand it to OBJECT_ID. Passing the name as a
// parameter keeps it out of the statement's text.
std::vector<CellValue> name_param(const std::string& schema, const std::string& table) {
    return {CellValue::from_text(qualified_name(schema, table))};
}

}  // namespace

// Shared by the readers for a lookup without rows. OBJECT_ID yields NULL for an unknown name and a
// comparison with NULL matches nothing, so the server reports no error by itself.
DbError missing_table(const std::string& schema, const std::string& table) {
    return DbError::query("Table " + schema + "." + table + " does not exist");
}

// Expects the cell order of kColumnQuery and keeps the order of the rows. Cell 12, the computed
// expression, is left to table_spec_from, as only a script needs it.
std::vector<SqlServerColumn> columns_from_rows(const CatalogueRows& rows) {
    std::vector<SqlServerColumn> out;
    for (const auto& row : rows) {
        SqlServerColumn col;
        col.info.name = cell_text(row, 0);
        // Lower case matters beyond display: edit_info_from compares this text with names such as
        // "timestamp" and "money" exactly.
        col.info.data_type = lib::ascii_lower(cell_text(row, 1));
        col.info.column_type =
            sql::sqlserver_column_type_text(col.info.data_type, cell_int(row, 2),
                                            small(cell_count(row, 3)), small(cell_count(row, 4)));
        col.info.nullable = cell_flag(row, 5);
        col.is_identity = cell_flag(row, 6);
        col.is_computed = cell_flag(row, 7);
        col.in_primary_key = cell_flag(row, 13);
        col.info.default_value = non_empty(row, 8);
        // A single text for both traits, with identity tested first; a plain column gets an empty
        // one.
        col.info.extra = col.is_identity ? "IDENTITY" : col.is_computed ? "VIRTUAL GENERATED" : "";
        col.info.comment = cell_text(row, 11);
        col.info.collation = non_empty(row, 10);
        out.push_back(std::move(col));
    }
    return out;
}

DbResult<std::vector<SqlServerColumn>> read_columns(SqlServerConnection& c,
                                                    const std::string& schema,
                                                    const std::string& table) {
    auto rows = query(c, kColumnQuery, name_param(schema, table));
    if (!rows) return std::unexpected(std::move(rows.error()));
    // An empty result is the only sign that the name matched nothing, so it becomes an error here
    // instead of an empty column list.
    if (rows->rows.empty()) return std::unexpected(missing_table(schema, table));
    return columns_from_rows(rows->rows);
}

// Keeps the order of the rows, which is the key order, and skips a row without a name.
std::vector<std::string> row_key_from_rows(const CatalogueRows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        if (cell_has_text(row, 0)) out.push_back(cell_text(row, 0));
    return out;
}

DbResult<std::vector<std::string>> read_row_key(SqlServerConnection& c, const std::string& schema,
                                                const std::string& table) {
    // Unlike read_columns, this lets an empty result through as success: a table may have no
    // usable key. A missing table therefore gives an empty key as well, not an error.
    auto rows = query(c, kRowKeyQuery, name_param(schema, table));
    if (!rows) return std::unexpected(std::move(rows.error()));
    return row_key_from_rows(rows->rows);
}

DbResult<driver::TableColumns> read_table_edit_info(SqlServerConnection& c,
                                                    const std::string& schema,
                                                    const std::string& table) {
    // The columns and the row key in one request.
    auto batch = read_catalogue_batch(c, schema, {table});
    if (!batch) return std::unexpected(std::move(batch.error()));
    // One name was asked for, so the batch's first entry is the one for this table. The entry
    // itself is optional and is tested before use.
    const auto& entry = batch->entries.front();
    if (!entry || entry->columns.empty()) return std::unexpected(missing_table(schema, table));
    return edit_info_from(columns_from_rows(entry->columns), row_key_from_rows(entry->row_key));
}

driver::TableColumns edit_info_from(const std::vector<SqlServerColumn>& columns,
                                    std::vector<std::string> key) {
    // Sorts columns into two overlapping lists. Read-only ones cannot be edited in the grid;
    // generated ones get their value from the server. An int identity column is only in the first,
    // a computed or timestamp column is in both, and a money column is only in the first.
    driver::TableColumns out;
    bool has_primary = false;
    static const std::vector<std::string> kConverted = {"money",     "smallmoney",  "geometry",
                                                        "geography", "hierarchyid", "sql_variant"};
    for (const auto& col : columns) {
        out.columns.push_back(col.info);
        has_primary = has_primary || col.in_primary_key;
        const auto& t = col.info.data_type;
        if (col.is_identity || col.is_computed || t == "timestamp" ||
            std::find(kConverted.begin(), kConverted.end(), t) != kConverted.end())
            out.read_only_columns.push_back(col.info.name);
        // Converted types are only read-only in the grid: the server takes a value for them.
        if (col.is_computed || t == "timestamp") out.generated_columns.push_back(col.info.name);
    }
    // The key arrives as bare names, so the column flags decide what it is. This fits
    // kRowKeyQuery, which prefers the primary key: if some column is flagged, the names are the
    // primary key's, otherwise those of a unique index. At most one of the two fields is filled,
    // and neither when the table has no usable key.
    if (has_primary)
        out.primary_key = std::move(key);
    else if (!key.empty())
        out.row_key = std::move(key);
    return out;
}

DbResult<TableObjects> read_table_objects(SqlServerConnection& c, const std::string& schema,
                                          const std::string& table) {
    // One parameter list serves the four statements, which run one after another; the first
    // failure ends the read and drops what was gathered. No rows is not an error here, so an
    // unknown table yields empty objects.
    const auto param = name_param(schema, table);
    TableObjects out;
    auto info = query(c, kTableInfoQuery, param);
    if (!info) return std::unexpected(std::move(info.error()));
    if (!info->rows.empty()) out.comment = non_empty(info->rows.front(), 5);

    auto indexes = query(c, kIndexQuery, param);
    if (!indexes) return std::unexpected(std::move(indexes.error()));
    add_index_rows(out, indexes->rows);
    auto keys = query(c, kForeignKeyQuery, param);
    if (!keys) return std::unexpected(std::move(keys.error()));
    add_foreign_key_rows(out, keys->rows);
    auto triggers = query(c, kTriggerQuery, param);
    if (!triggers) return std::unexpected(std::move(triggers.error()));
    add_trigger_rows(out, triggers->rows);
    return out;
}

// Folds the rows of kIndexQuery into one spec per index. A new spec starts when the name differs
// from the last one's: rows (ix, a), (ix, b), (pk, id) give ix with two columns and pk with one.
// Only the last spec is compared, so rows that are not grouped by index would split one index into
// several specs.
void add_index_rows(TableObjects& out, const CatalogueRows& rows) {
    for (const auto& row : rows) {
        const std::string name = cell_text(row, 0);
        if (out.indexes.empty() || out.indexes.back().name != name) {
            sql::SqlServerIndexSpec spec;
            spec.name = name;
            spec.is_primary_key = cell_flag(row, 1);
            spec.is_unique = cell_flag(row, 2);
            spec.is_unique_constraint = cell_flag(row, 3);
            spec.kind = cell_text(row, 4);
            spec.filter = non_empty(row, 5);
            out.indexes.push_back(std::move(spec));
        }
        // Included columns have no sort direction, so only the name is kept; a key column is
        // stored with its descending flag.
        if (cell_flag(row, 7))
            out.indexes.back().included_columns.push_back(cell_text(row, 6));
        else
            out.indexes.back().key_columns.emplace_back(cell_text(row, 6), cell_flag(row, 8));
    }
}

void add_foreign_key_rows(TableObjects& out, const CatalogueRows& rows) {
    for (const auto& row : rows) {
        const std::string name = cell_text(row, 0);
        // The same grouping by neighbouring names as for indexes. The first row always opens a
        // spec, which is what makes back() valid below.
        if (out.foreign_keys.empty() || out.foreign_keys.back().name != name) {
            sql::SqlServerForeignKeySpec spec;
            spec.name = name;
            spec.referenced_schema = cell_text(row, 2);
            spec.referenced_table = cell_text(row, 3);
            // The catalogue writes actions as SET_NULL or NO_ACTION, while the SQL clause needs
            // SET NULL and NO ACTION.
            spec.on_update = replace_underscores(cell_text(row, 5));
            spec.on_delete = replace_underscores(cell_text(row, 6));
            out.foreign_keys.push_back(std::move(spec));
        }
        // Both lists grow by one for every row, so equal positions belong together: a key from (a,
        // b) to (x, y) pairs a with x and b with y. Adding to one list alone would shift the
        // pairs.
        out.foreign_keys.back().columns.push_back(cell_text(row, 1));
        out.foreign_keys.back().referenced_columns.push_back(cell_text(row, 4));
    }
}

void add_trigger_rows(TableObjects& out, const CatalogueRows& rows) {
    for (const auto& row : rows) {
        const std::string name = cell_text(row, 0);
        // A further row for the same trigger adds only its event; timing and definition were taken
        // from the first row. Rows for INSERT and UPDATE give "INSERT, UPDATE".
        if (!out.triggers.empty() && out.triggers.back().name == name) {
            out.triggers.back().events += ", " + cell_text(row, 3);
            continue;
        }
        sql::SqlServerTriggerSpec spec;
        spec.name = name;
        // Timing and state share one text, for example "AFTER (DISABLED)". Whoever compares the
        // timing must allow for the suffix.
        spec.timing = std::string(cell_flag(row, 1) ? "INSTEAD OF" : "AFTER") +
                      (cell_flag(row, 2) ? " (DISABLED)" : "");
        spec.events = cell_text(row, 3);
        spec.definition = cell_text(row, 4);
        out.triggers.push_back(std::move(spec));
    }
}

DbResult<sql::SqlServerTableSpec> table_spec_of(SqlServerConnection& c, const std::string& schema,
                                                const std::string& table) {
    // Runs up to four statements on the one connection. The columns come first, so a missing table
    // ends the work before the other three are sent.
    const auto param = name_param(schema, table);
    auto columns = query(c, kColumnQuery, param);
    if (!columns) return std::unexpected(std::move(columns.error()));
    // A table without columns is one that is gone: no script would create it.
    if (columns->rows.empty()) return std::unexpected(missing_table(schema, table));
    auto identity = query(c, kIdentityQuery, param);
    if (!identity) return std::unexpected(std::move(identity.error()));
    auto checks = query(c, kCheckQuery, param);
    if (!checks) return std::unexpected(std::move(checks.error()));
    auto collation = query(c, kCollationQuery);
    if (!collation) return std::unexpected(std::move(collation.error()));
    return table_spec_from(columns->rows, identity->rows, checks->rows, collation->rows);
}

sql::SqlServerTableSpec table_spec_from(const CatalogueRows& columns, const CatalogueRows& identity,
                                        const CatalogueRows& checks,
                                        const CatalogueRows& collation) {
    // Joins the identity rows to the column rows by column name. The value holds the seed and
    // increment, where there are any, and the persisted flag of a computed column.
    std::map<std::string, std::pair<std::optional<std::pair<std::string, std::string>>, bool>>
        extras;
    for (const auto& row : identity) {
        const auto name = cell_text(row, 0);
        if (name.empty()) continue;
        std::optional<std::pair<std::string, std::string>> seed;
        // Seed and increment count only as a pair; with either one empty the column is scripted
        // without an identity.
        if (!cell_text(row, 1).empty() && !cell_text(row, 2).empty())
            seed.emplace(cell_text(row, 1), cell_text(row, 2));
        extras[name] = {seed, cell_flag(row, 3)};
    }
    // Fills columns, checks and the database's collation only. Indexes, the comment, foreign keys
    // and triggers are added later by table_script.
    sql::SqlServerTableSpec spec;
    for (const auto& row : columns) {
        sql::SqlServerColumnSpec col;
        col.name = cell_text(row, 0);
        const std::string type = lib::ascii_lower(cell_text(row, 1));
        // rowversion is the current name of the type the catalogue calls timestamp. It takes no
        // length, precision or scale, so it skips the type text function.
        col.data_type = type == "timestamp" ? "rowversion"
                                            : sql::sqlserver_column_type_text(
                                                  type, cell_int(row, 2), small(cell_count(row, 3)),
                                                  small(cell_count(row, 4)));
        const auto extra = extras.find(col.name);
        if (extra != extras.end()) col.identity = extra->second.first;
        col.nullable = cell_flag(row, 5);
        // The pair is name, then definition, the reverse of the cell order. Both are required, as
        // the script states the constraint by name.
        if (cell_has_text(row, 8) && cell_has_text(row, 9))
            col.default_constraint.emplace(cell_text(row, 9), cell_text(row, 8));
        // The expression goes with its persisted flag, which comes from the identity rows; a
        // column without an entry there counts as not persisted.
        if (cell_flag(row, 7))
            col.computed.emplace(cell_text(row, 12), extra != extras.end() && extra->second.second);
        if (cell_has_text(row, 10)) col.collation = cell_text(row, 10);
        if (cell_has_text(row, 11)) col.comment = cell_text(row, 11);
        spec.columns.push_back(std::move(col));
    }
    for (const auto& row : checks) spec.checks.push_back({cell_text(row, 0), cell_text(row, 1)});
    if (!collation.empty()) spec.database_collation = non_empty(collation.front(), 0);
    return spec;
}

DbResult<std::vector<std::string>> create_table_statements(SqlServerConnection& c,
                                                           const std::string& schema,
                                                           const std::string& table,
                                                           const TableObjects& objects,
                                                           bool with_foreign_keys_and_triggers,
                                                           const std::string& script_name) {
    // Reads the table afresh, then leaves the rest to table_script. The objects come from the
    // caller, who may have read them once for several uses.
    auto spec = table_spec_of(c, schema, table);
    if (!spec) return std::unexpected(std::move(spec.error()));
    return table_script(c, schema, table, std::move(*spec), objects, with_foreign_keys_and_triggers,
                        script_name);
}

DbResult<std::vector<std::string>> table_script(SqlServerConnection& c, const std::string& schema,
                                                const std::string& table,
                                                sql::SqlServerTableSpec spec,
                                                const TableObjects& objects,
                                                bool with_foreign_keys_and_triggers,
                                                const std::string& script_name) {
    // Indexes and comment are replaced in every case. Foreign keys and triggers are set only on
    // request; otherwise the spec keeps what it came with, which is none for one made by
    // table_spec_from.
    spec.indexes = objects.indexes;
    spec.comment = objects.comment;
    if (with_foreign_keys_and_triggers) {
        spec.foreign_keys = objects.foreign_keys;
        spec.triggers = objects.triggers;
    }
    // The connection is needed only in this branch. An empty script name, or one equal to the
    // table's, scripts the table as it is without a request.
    if (!script_name.empty() && script_name != table) {
        // Constraint and index names are unique per schema: the copy's must not meet any of them.
        auto taken = query(c, "SELECT name FROM sys.objects WHERE schema_id = SCHEMA_ID(@P1)",
                           {driver::CellValue::from_text(schema)});
        if (!taken) return std::unexpected(std::move(taken.error()));
        std::vector<std::string> names;
        for (const auto& row : taken->rows)
            if (auto name = cell_text(row, 0); !name.empty()) names.push_back(std::move(name));
        // The names already in the schema go along so that the copy's own can be chosen around
        // them. From here on the spec is the copy's, and it is scripted under script_name.
        spec = sql::sqlserver_spec_for_copy(std::move(spec), table, script_name, std::move(names));
        return sql::sqlserver_create_table_script(schema, script_name, spec);
    }
    return sql::sqlserver_create_table_script(schema, table, spec);
}

driver::IndexInfo index_info_from_spec(const sql::SqlServerIndexSpec& spec) {
    // Only key columns go into the column list. Included columns and the filter become text in the
    // comment, such as "INCLUDE (a, b) WHERE ([x]>(0))", with the include part first.
    driver::IndexInfo info;
    info.name = spec.name;
    info.method = spec.kind;
    info.primary = spec.is_primary_key;
    info.unique = spec.is_unique;
    for (const auto& [name, descending] : spec.key_columns)
        info.columns.push_back({name, std::nullopt, std::nullopt, descending});
    std::vector<std::string> parts;
    if (!spec.included_columns.empty()) {
        std::string inc;
        for (const auto& n : spec.included_columns) inc += (inc.empty() ? "" : ", ") + n;
        parts.push_back("INCLUDE (" + inc + ")");
    }
    if (spec.filter) parts.push_back("WHERE " + *spec.filter);
    for (const auto& p : parts) info.comment += (info.comment.empty() ? "" : " ") + p;
    // An edit re-makes a key CLUSTERED and any other index a NONCLUSTERED plain one, bare.
    const bool rebuilt_alike = spec.kind == (spec.is_primary_key ? "CLUSTERED" : "NONCLUSTERED") &&
                               !spec.is_unique_constraint && parts.empty();
    // Set only when a plain rebuild would lose something, so its presence warns that the index is
    // more than its columns and uniqueness. A unique NONCLUSTERED index that includes b gets
    // "UNIQUE NONCLUSTERED INCLUDE (b)", and a primary key of kind NONCLUSTERED gets "PRIMARY KEY
    // NONCLUSTERED". An ordinary NONCLUSTERED index without extras leaves it unset.
    if (!rebuilt_alike)
        info.fuller_definition = std::string(spec.is_primary_key         ? "PRIMARY KEY "
                                             : spec.is_unique_constraint ? "UNIQUE constraint "
                                             : spec.is_unique            ? "UNIQUE "
                                                                         : "") +
                                 spec.kind + (info.comment.empty() ? "" : " " + info.comment);
    return info;
}

std::optional<std::string> trimmed_definition(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    // Trimming only takes characters off the end, so the trimmed length is the length of the
    // prefix to keep, and the string is cut in place.
    text->resize(lib::trim_white_space_end(*text).size());
    if (text->empty()) return std::nullopt;
    return text;
}

DbResult<std::optional<std::string>> read_definition(SqlServerConnection& c,
                                                     const std::string& schema,
                                                     const std::string& name) {
    auto def = query(c, "SELECT OBJECT_DEFINITION(OBJECT_ID(@P1))", name_param(schema, name));
    if (!def) return std::unexpected(std::move(def.error()));
    // Success with nothing inside, as distinct from the error above: the statement ran, but the
    // server gave no text. Callers must test both levels.
    if (def->rows.empty() || !cell_has_text(def->rows.front(), 0)) return std::nullopt;
    return trimmed_definition(cell_text(def->rows.front(), 0));
}

// The batch counterpart of read_table_objects. It uses the same row functions, so the entry's rows
// must have the cell order of the single statements.
TableObjects objects_from(const CatalogueEntry& entry) {
    TableObjects objects;
    objects.comment = entry.comment;
    add_index_rows(objects, entry.indexes);
    add_foreign_key_rows(objects, entry.foreign_keys);
    add_trigger_rows(objects, entry.triggers);
    return objects;
}

namespace {

// Always gives text that can stand in a script: where the definition is absent or blank, the
// result is an SQL comment line such as "-- v: definition is encrypted".
std::string view_ddl(const std::string& view, std::optional<std::string> definition) {
    return trimmed_definition(std::move(definition))
        .value_or("-- " + view + ": definition is encrypted");
}

// Builds the whole description from rows already fetched. It sends no statement of its own,
// because the empty script name passed below keeps table_script away from its name lookup. That
// lets callers describe many objects from one catalogue read.
DbResult<driver::TableDescription> description_from(SqlServerConnection& c,
                                                    const std::string& schema,
                                                    const std::string& table,
                                                    const CatalogueEntry& entry,
                                                    const CatalogueRows& collation) {
    if (entry.columns.empty()) return std::unexpected(missing_table(schema, table));
    const TableObjects objects = objects_from(entry);
    const auto columns = columns_from_rows(entry.columns);
    driver::TableDescription out;
    // A view shows its own definition; other objects get a script built from the entry, foreign
    // keys and triggers included.
    if (entry.type == "V") {
        out.ddl = view_ddl(table, entry.view_definition);
    } else {
        auto script =
            table_script(c, schema, table,
                         table_spec_from(entry.columns, entry.identity, entry.checks, collation),
                         objects, true, {});
        if (!script) return std::unexpected(std::move(script.error()));
        // The statements are joined by a single line break, with none before the first.
        for (const auto& s : *script) out.ddl += (out.ddl.empty() ? "" : "\n") + s;
    }
    out.comment = objects.comment;
    out.columns = edit_info_from(columns, row_key_from_rows(entry.row_key));
    for (const auto& i : objects.indexes) out.indexes.push_back(index_info_from_spec(i));
    for (const auto& f : objects.foreign_keys)
        out.foreign_keys.push_back({f.name, f.columns, f.referenced_schema, f.referenced_table,
                                    f.referenced_columns, f.on_update, f.on_delete});
    for (const auto& t : objects.triggers)
        out.triggers.push_back({t.name, t.timing, t.events, t.definition});
    return out;
}

}  // namespace

DbResult<std::string> view_definition_text(SqlServerConnection& c, const std::string& schema,
                                           const std::string& view) {
    // A failed read stays an error; only a successful read without text turns into the comment
    // line.
    auto def = read_definition(c, schema, view);
    if (!def) return std::unexpected(std::move(def.error()));
    return view_ddl(view, std::move(*def));
}

// Errors have two levels. The outer one means that the batch could not be read and nothing is
// known; an inner one concerns a single name, so one dropped table does not spoil the others.
DbResult<std::vector<DbResult<driver::TableDescription>>> describe_many(
    SqlServerConnection& c, const std::string& schema, const std::vector<std::string>& names) {
    auto batch = read_catalogue_batch(c, schema, names);
    if (!batch) return std::unexpected(std::move(batch.error()));
    std::vector<DbResult<driver::TableDescription>> out;
    out.reserve(names.size());
    // Entries are matched to names by position, and a missing object still adds an element. Result
    // i therefore always belongs to names[i].
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& entry = batch->entries[i];
        if (!entry)
            out.emplace_back(std::unexpected(missing_table(schema, names[i])));
        else
            out.push_back(description_from(c, schema, names[i], *entry, batch->collation));
    }
    return out;
}

DbResult<driver::TableDescription> describe_on(SqlServerConnection& c, const std::string& schema,
                                               const std::string& table) {
    auto described = describe_many(c, schema, {table});
    if (!described) return std::unexpected(std::move(described.error()));
    // One name gives exactly one result, so front() exists. It is itself a result and may carry
    // the missing table error.
    return std::move(described->front());
}

// ---------------------------------------------------------------------------------------------

DbResult<driver::TableInfo> SqlServerDriver::table_info(const std::string& schema,
                                                        const std::string& table) const {
    auto rows = rows_of(kTableInfoQuery, name_param(schema, table));
    if (!rows) return std::unexpected(std::move(rows.error()));
    driver::TableInfo info;
    // An unknown table gives a default TableInfo rather than an error, unlike the describe
    // methods.
    if (rows->rows.empty()) return info;
    const auto& row = rows->rows.front();
    // The sum is NULL when no partition matches, as for an ordinary view. The estimate then stays
    // unset, which keeps "unknown" apart from a count of 0.
    if (!row.empty() && !row[0].is_null()) info.row_estimate = cell_count(row, 0);
    // The statement gives KB and these fields hold bytes. 10 data pages and 3 index pages arrive
    // as 80 and 24, and become 81920, 24576 and a total of 106496.
    info.table_size = cell_count(row, 1) * 1024;
    info.index_size = cell_count(row, 2) * 1024;
    info.total_size = (cell_count(row, 1) + cell_count(row, 2)) * 1024;
    info.comment = non_empty(row, 5);
    return info;
}

DbResult<std::vector<driver::ColumnDescription>> SqlServerDriver::table_columns(
    const std::string& schema, const std::string& table) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    // Goes through the edit reader and keeps only the columns; the keys and the read-only lists
    // are dropped.
    auto edit = read_table_edit_info(**connection, schema, table);
    if (!edit) return std::unexpected(std::move(edit.error()));
    return std::move(edit->columns);
}

DbResult<driver::TableDescription> SqlServerDriver::describe_table(const std::string& schema,
                                                                   const std::string& table) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return describe_on(**connection, schema, table);
}

DbResult<std::vector<DbResult<driver::TableDescription>>> SqlServerDriver::describe_tables(
    const std::string& schema, const std::vector<std::string>& names) const {
    // Nothing to describe, so no connection is taken from the pool and no batch is sent for an
    // empty list.
    if (names.empty()) return std::vector<DbResult<driver::TableDescription>>{};
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return describe_many(**connection, schema, names);
}

DbResult<driver::RelationList> SqlServerDriver::list_relations(const std::string& schema) const {
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    // One catalogue read serves the whole list, since description_from works from the entries
    // alone.
    auto catalogue = read_schema_catalogue(**connection, schema);
    if (!catalogue) return std::unexpected(std::move(catalogue.error()));
    // The tables, then the views, each by name as their lists give them; the first that cannot
    // be described fails the list.
    std::vector<driver::DescribedRelation> described;
    // Two passes over the same objects, first for what is not a view and then for views, so each
    // group keeps the catalogue's own order without a sort.
    for (const bool views : {false, true})
        for (const auto& [name, entry] : catalogue->objects) {
            if ((entry.type == "V") != views) continue;
            auto description =
                description_from(**connection, schema, name, entry, catalogue->collation);
            if (!description) return std::unexpected(std::move(description.error()));
            described.push_back({name, views, std::move(*description)});
        }
    // Hands over column_type, the full type text built from length, precision and scale, as the
    // member to read, not the bare data_type.
    return driver::relation_list(std::move(described), &driver::ColumnDescription::column_type);
}

}  // namespace velmo::db::sqlserver
