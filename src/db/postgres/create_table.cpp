/*
 * Rebuilds a table's DDL from the PostgreSQL catalogue: the SQL constants have the server quote
 * names and print types, expressions and definitions, and the C++ joins the pieces into
 * statements. create_table_ddl runs the column, constraint and index queries, lets
 * column_type_word settle each type, and gathers the comments to run after the objects they
 * describe. partition_own_statements collects what a partition holds by itself, in separate
 * groups. The first failed query ends a call with its error and no partial result. The server
 * leaves out the schema of names that search_path finds, so the path in force at the call shapes
 * the text.
 */
#include "db/postgres/create_table.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/sql/quoting.h"

namespace velmo::db::postgres::catalog {

namespace {

// One row per live column in attnum order, read by position in create_table_ddl. The collation is
// NULL where it equals the type's default, so COLLATE appears only for a real difference. The last
// field is NULL unless the type lives outside both pg_catalog and the table's own schema; for an
// array it names the element type, as the array type's own name (_mood for mood[]) is not how a
// column line spells it. attisdropped filters out columns that stay in the catalogue after DROP
// COLUMN.
constexpr const char* kColumns =
    "SELECT quote_ident(a.attname), format_type(a.atttypid, a.atttypmod), a.attnotnull, "
    "pg_get_expr(d.adbin, d.adrelid), a.attidentity::text, a.attgenerated::text, "
    "quote_ident(co.collname), col_description(a.attrelid, a.attnum), "
    "pg_get_serial_sequence(a.attrelid::regclass::text, a.attname) IS NOT NULL, CASE WHEN "
    "bn.nspname <> 'pg_catalog' AND bn.oid <> (SELECT relnamespace FROM pg_catalog.pg_class WHERE "
    "oid = $1) THEN quote_ident(bn.nspname) || '.' || quote_ident(bt.typname) END FROM "
    "pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid LEFT JOIN "
    "pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum LEFT JOIN "
    "pg_catalog.pg_collation co ON co.oid = a.attcollation AND a.attcollation <> t.typcollation "
    "LEFT JOIN pg_catalog.pg_type bt ON bt.oid = CASE WHEN t.typcategory = 'A' THEN t.typelem "
    "ELSE t.oid END LEFT JOIN pg_catalog.pg_namespace bn ON bn.oid = bt.typnamespace WHERE "
    "a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

// The primary key comes first, then unique and check constraints, then foreign keys and
// exclusions, by name within a rank, so the text is stable between runs. $2 false drops the
// foreign keys. Not-null rows, on servers that keep them here, are not selected, because the
// column line writes NOT NULL itself.
constexpr const char* kConstraints =
    "SELECT quote_ident(conname), pg_get_constraintdef(oid, true) FROM pg_catalog.pg_constraint "
    "WHERE conrelid = $1 AND contype IN ('p', 'u', 'f', 'c', 'x') AND ($2 OR contype <> 'f') "
    "ORDER BY CASE contype WHEN 'p' THEN 0 WHEN 'u' THEN 1 WHEN 'c' THEN 2 ELSE 3 END, conname";

// An index that a pg_constraint row names as its conindid is left out: a primary key's index, for
// example, comes back with its CONSTRAINT line, and a CREATE INDEX under the same name would then
// fail.
constexpr const char* kIndexes =
    "SELECT pg_get_indexdef(i.indexrelid, 0, true) FROM pg_catalog.pg_index i JOIN "
    "pg_catalog.pg_class ic ON ic.oid = i.indexrelid WHERE i.indrelid = $1 AND NOT EXISTS (SELECT "
    "1 FROM pg_catalog.pg_constraint c WHERE c.conindid = i.indexrelid) ORDER BY ic.relname";

// Comments on the table's indexes (constraint ones too) and on the constraints its CREATE TABLE
// writes.
constexpr const char* kPartComments =
    "SELECT 'INDEX ' || quote_ident(ic.relname), pg_catalog.obj_description(ic.oid, 'pg_class') "
    "FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid WHERE "
    "i.indrelid = $1 AND pg_catalog.obj_description(ic.oid, 'pg_class') IS NOT NULL UNION ALL "
    "SELECT 'CONSTRAINT ' || quote_ident(conname) || ' ON ' || $3, "
    "pg_catalog.obj_description(oid, 'pg_constraint') FROM pg_catalog.pg_constraint WHERE "
    "conrelid = $1 AND contype IN ('p', 'u', 'f', 'c', 'x') AND ($2 OR contype <> 'f') AND "
    "pg_catalog.obj_description(oid, 'pg_constraint') IS NOT NULL ORDER BY 1";

// A partition's indexes no constraint owns, attached to a parent's index or not: the restore makes
// them under their source names before the parent's, so no automatic clone takes a name first.
constexpr const char* kPartitionIndexes =
    "SELECT pg_get_indexdef(i.indexrelid, 0, true) FROM pg_catalog.pg_index i JOIN "
    "pg_catalog.pg_class ic ON ic.oid = i.indexrelid WHERE i.indrelid = $1 AND NOT EXISTS (SELECT "
    "1 FROM pg_catalog.pg_constraint c WHERE c.conindid = i.indexrelid) ORDER BY ic.relname";

// Pairs each index of the partition with its parent index through pg_inherits. A pair is skipped
// when a constraint names either index. Both names are written without a schema, so the script
// needs a search_path that finds them.
constexpr const char* kPartitionAttaches =
    "SELECT 'ALTER INDEX ' || quote_ident(pi.relname) || ' ATTACH PARTITION ' || "
    "quote_ident(ci.relname) FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class ci ON ci.oid = "
    "i.indexrelid JOIN pg_catalog.pg_inherits h ON h.inhrelid = i.indexrelid JOIN "
    "pg_catalog.pg_class pi ON pi.oid = h.inhparent WHERE i.indrelid = $1 AND NOT EXISTS (SELECT 1 "
    "FROM pg_catalog.pg_constraint c WHERE c.conindid IN (i.indexrelid, h.inhparent)) ORDER BY "
    "ci.relname";

// Constraints the partition has of its own; PARTITION OF re-creates only the inherited ones. Its
// own foreign keys are left out, as the tables they reference may not exist yet.
constexpr const char* kPartitionConstraints =
    "SELECT 'ALTER TABLE ' || $2 || ' ADD CONSTRAINT ' || quote_ident(conname) || ' ' || "
    "pg_get_constraintdef(oid, true) FROM pg_catalog.pg_constraint WHERE conrelid = $1 AND "
    "contype IN ('p', 'u', 'c', 'x') AND conislocal AND coninhcount = 0 ORDER BY CASE contype WHEN "
    "'p' THEN 0 WHEN 'u' THEN 1 WHEN 'c' THEN 2 ELSE 3 END, conname";

// Only what the script makes under its source name gets a comment; an inherited constraint and its
// index come back under a name the server picks.
constexpr const char* kPartitionPartComments =
    "SELECT 'INDEX ' || quote_ident(ic.relname), pg_catalog.obj_description(ic.oid, 'pg_class') "
    "FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid WHERE "
    "i.indrelid = $1 AND pg_catalog.obj_description(ic.oid, 'pg_class') IS NOT NULL AND NOT "
    "EXISTS (SELECT 1 FROM pg_catalog.pg_constraint c WHERE c.conindid = i.indexrelid AND NOT "
    "(c.conrelid = $1 AND c.contype <> 'f' AND c.conislocal AND c.coninhcount = 0)) UNION ALL "
    "SELECT 'CONSTRAINT ' || quote_ident(conname) || ' ON ' || $2, "
    "pg_catalog.obj_description(oid, 'pg_constraint') FROM pg_catalog.pg_constraint WHERE "
    "conrelid = $1 AND contype IN ('p', 'u', 'c', 'x') AND conislocal AND coninhcount = 0 AND "
    "pg_catalog.obj_description(oid, 'pg_constraint') IS NOT NULL ORDER BY 1";

// Yields the object and comment pairs that comment_statement takes, for the partition and its live
// columns. $1 and $2 mean the same as in kPartitionPartComments, which lets
// partition_own_statements run both queries with one parameter list.
constexpr const char* kPartitionComments =
    "SELECT 'TABLE ' || $2, pg_catalog.obj_description($1, 'pg_class') WHERE "
    "pg_catalog.obj_description($1, 'pg_class') IS NOT NULL UNION ALL SELECT 'COLUMN ' || $2 || "
    "'.' || quote_ident(attname), pg_catalog.col_description(attrelid, attnum) FROM "
    "pg_catalog.pg_attribute WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped AND "
    "pg_catalog.col_description(attrelid, attnum) IS NOT NULL";

// Matches the spelling format_type gives, so "integer" and not "int4". Any other type, "integer[]"
// included, has no serial form and gives nullopt.
std::optional<std::string> serial_word(std::string_view type_text) {
    if (type_text == "integer") return "serial";
    if (type_text == "smallint") return "smallserial";
    if (type_text == "bigint") return "bigserial";
    return std::nullopt;
}

}  // namespace

// Decides from the catalogue's facts alone, without a query. When keeps_default comes back false,
// the caller must drop the default, because the type word already implies it.
ColumnTypeWord column_type_word(const std::string& type_text,
                                const std::optional<std::string>& qualified_base,
                                bool owns_sequence, const std::string& identity,
                                const std::optional<std::string>& default_expr, bool cockroach) {
    if (cockroach) {
        // Without a qualified base the server's spelling stands. With one, the array suffix has to
        // be put back, since the base names the element: "mood[]" with base "other.mood" gives
        // "other.mood[]".
        if (!qualified_base) return {type_text, true};
        bool array = type_text.size() > 1 && type_text.ends_with("[]");
        return {*qualified_base + (array ? "[]" : ""), true};
    }
    // All the conditions are needed. An identity column owns a sequence too, but is written as
    // GENERATED ... AS IDENTITY, and a column may own a sequence while its default is something
    // else. For example, "integer" with an owned sequence, no identity and default
    // nextval('t_id_seq'::regclass) becomes "serial" without a default.
    if (auto serial = serial_word(type_text); serial && owns_sequence && identity.empty() &&
                                              default_expr &&
                                              default_expr->starts_with("nextval(")) {
        return {*serial, false};
    }
    return {type_text, true};
}

// The result starts with CREATE TABLE, followed by the indexes, the table's comment, the column
// comments and the comments on indexes and constraints. A COMMENT ON fails if its object does not
// exist yet, so the comments must stay behind what they describe.
Result<std::vector<std::string>> create_table_ddl(pg_conn* connection,
                                                  const CreateTableInput& input) {
    Params by_oid{oid_param(input.table_oid)};
    auto columns = query(connection, kColumns, by_oid);
    if (!columns) return std::unexpected(std::move(columns.error()));

    std::vector<std::string> lines;
    std::vector<std::string> column_comments;
    for (int row = 0; row < columns->size(); ++row) {
        std::string name = columns->text(row, 0);
        std::string type_text = columns->text(row, 1);
        bool not_null = columns->boolean(row, 2);
        std::optional<std::string> default_expr = columns->optional_text(row, 3);
        std::string identity = columns->text(row, 4);
        std::string generated = columns->text(row, 5);
        std::optional<std::string> collation = columns->optional_text(row, 6);
        std::optional<std::string> comment = columns->optional_text(row, 7);
        bool owns_sequence = columns->boolean(row, 8);
        std::optional<std::string> qualified_base = columns->optional_text(row, 9);

        ColumnTypeWord word = column_type_word(type_text, qualified_base, owns_sequence, identity,
                                               default_expr, input.cockroach);
        // A serial type creates its own sequence and default. Writing the old nextval(...) as well
        // would give the column two defaults, which the server rejects.
        if (!word.keeps_default) default_expr.reset();
        std::string line = name + " " + word.type;
        if (collation) line += " COLLATE " + *collation;
        // Identity, generated and default exclude one another, so a single branch is taken. The
        // order matters for generated columns: their expression is stored in pg_attrdef like a
        // default and arrives in default_expr, so testing the default first would turn GENERATED
        // ALWAYS AS (a + b) STORED into DEFAULT a + b.
        if (identity == "d") {
            line += " GENERATED BY DEFAULT AS IDENTITY";
        } else if (identity == "a") {
            line += " GENERATED ALWAYS AS IDENTITY";
        } else if (generated == "s") {
            line += " GENERATED ALWAYS AS (" + default_expr.value_or("") + ") STORED";
        } else if (default_expr) {
            line += " DEFAULT " + *default_expr;
        }
        if (not_null) line += " NOT NULL";
        lines.push_back(std::move(line));
        if (comment) {
            // Held back until the CREATE TABLE and the indexes are in the output. The name is
            // already quoted by the server and goes in unchanged.
            column_comments.push_back(
                comment_statement("COLUMN " + input.quoted_name + "." + name, *comment));
        }
    }

    // Constraints join the same list as the columns and follow them, so one comma-separated join
    // covers both.
    auto constraints = query(connection, kConstraints,
                             {oid_param(input.table_oid), bool_param(input.include_foreign_keys)});
    if (!constraints) return std::unexpected(std::move(constraints.error()));
    for (int row = 0; row < constraints->size(); ++row) {
        lines.push_back("CONSTRAINT " + constraints->text(row, 0) + " " +
                        constraints->text(row, 1));
    }

    std::string create =
        fmt::format("CREATE TABLE {} (\n  {}\n)", input.quoted_name, fmt::join(lines, ",\n  "));
    // The key is the text that follows PARTITION BY: "RANGE (day)" gives ") PARTITION BY RANGE
    // (day)" at the end of the statement.
    if (input.partition_key) create += " PARTITION BY " + *input.partition_key;

    auto indexes = text_column(connection, kIndexes, by_oid);
    if (!indexes) return std::unexpected(std::move(indexes.error()));

    std::vector<std::string> out;
    out.push_back(std::move(create));
    for (std::string& index : *indexes) {
        // Only CockroachDB's text needs its table reference cut to the bare name; elsewhere the
        // server's definition is used unchanged.
        out.push_back(input.cockroach ? cockroach::index_definition(index, input.quoted_name)
                                      : std::move(index));
    }
    if (input.comment)
        out.push_back(comment_statement("TABLE " + input.quoted_name, *input.comment));
    for (std::string& comment : column_comments) out.push_back(std::move(comment));
    // On CockroachDB the query for index and constraint comments is not run, so the output ends
    // with the column comments.
    if (!input.cockroach) {
        auto parts = part_comment_statements(connection, input.table_oid, input.quoted_name,
                                             input.include_foreign_keys);
        if (!parts) return std::unexpected(std::move(parts.error()));
        for (std::string& comment : *parts) out.push_back(std::move(comment));
    }
    return out;
}

// The flag must match the one used for the CREATE TABLE: with foreign keys left out there, a
// comment on one would name a constraint the script never made. quoted_name becomes $3, the table
// part of "CONSTRAINT c ON t".
Result<std::vector<std::string>> part_comment_statements(pg_conn* connection, std::uint32_t oid,
                                                         const std::string& quoted_name,
                                                         bool include_foreign_keys) {
    auto parts = query(connection, kPartComments,
                       {oid_param(oid), bool_param(include_foreign_keys), quoted_name});
    if (!parts) return std::unexpected(std::move(parts.error()));
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(parts->size()));
    for (int row = 0; row < parts->size(); ++row)
        out.push_back(comment_statement(parts->text(row, 0), parts->text(row, 1)));
    return out;
}

// Runs five catalogue queries and returns the first error. The groups stay apart because the
// attachments need the parent's indexes as well as the partition's, and the comments need the
// objects of the earlier groups.
Result<PartitionStatements> partition_own_statements(pg_conn* connection, std::uint32_t oid,
                                                     const std::string& quoted_name) {
    const Params params{oid_param(oid), quoted_name};
    auto constraints = text_column(connection, kPartitionConstraints, params);
    if (!constraints) return std::unexpected(std::move(constraints.error()));
    auto indexes = text_column(connection, kPartitionIndexes, {oid_param(oid)});
    if (!indexes) return std::unexpected(std::move(indexes.error()));
    auto attaches = text_column(connection, kPartitionAttaches, {oid_param(oid)});
    if (!attaches) return std::unexpected(std::move(attaches.error()));
    // Filled by position, and the four members share one type, so a swapped pair would still
    // compile and put statements in the wrong group. The comments start empty and are appended
    // below.
    PartitionStatements out{std::move(*constraints), std::move(*indexes), std::move(*attaches), {}};
    for (const char* sql : {kPartitionComments, kPartitionPartComments}) {
        auto comments = query(connection, sql, params);
        if (!comments) return std::unexpected(std::move(comments.error()));
        for (int row = 0; row < comments->size(); ++row)
            out.comments.push_back(
                comment_statement(comments->text(row, 0), comments->text(row, 1)));
    }
    return out;
}

// Only the comment is turned into a literal here. The object goes in as given, so its names must
// be quoted already: "INDEX i" and "by day" give COMMENT ON INDEX i IS 'by day'.
std::string comment_statement(std::string_view object, std::string_view comment) {
    return "COMMENT ON " + std::string(object) + " IS " + sql::quote_string_literal(comment);
}

}  // namespace velmo::db::postgres::catalog

namespace velmo::db::postgres::cockroach {

// Keeps what stands before " ON " and after " USING " and puts the bare table name between them.
// In "CREATE INDEX u ON db.public.t USING btree (a)" with table "t", " ON " is at 14 and the
// marker ".t USING " at 27, so the tail starts at 36 and the result is "CREATE INDEX u ON t USING
// btree (a)". table_name must be quoted just as it is in the definition, or the marker is not
// found.
std::string index_definition(std::string_view definition, std::string_view table_name) {
    std::string marker = "." + std::string(table_name) + " USING ";
    std::size_t on = definition.find(" ON ");
    std::size_t at = definition.find(marker);
    // A definition without the qualified reference, such as one that already says "ON t USING", is
    // returned as it came.
    if (on == std::string_view::npos || at == std::string_view::npos || on >= at) {
        return std::string(definition);
    }
    return std::string(definition.substr(0, on)) + " ON " + std::string(table_name) + " USING " +
           std::string(definition.substr(at + marker.size()));
}

}  // namespace velmo::db::postgres::cockroach
