/*
 * Reads one PostgreSQL or CockroachDB schema from the system catalogs and turns it into the DDL
 * statements that rebuild it. schema_script runs one_attempt, which opens a transaction, lets
 * read_schema collect notes, types, routines, sequences, tables and views into a
 * DatabaseDefinition, then rolls back. Tables and views are sorted so that what they depend on can
 * come first. Foreign keys, triggers and sequence positions stay in lists of their own, apart from
 * the CREATE statements. to_database_ddl then moves the finished definition into the driver's
 * types. The first error met ends an attempt and is passed up.
 */
#include "db/postgres/schema_ddl.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <unordered_map>

#include "db/postgres/cockroach_retry.h"
#include "db/postgres/create_table.h"
#include "db/sql/dependency_order.h"
#include "db/sql/quoting.h"

namespace velmo::db::postgres::dump {

namespace {

using catalog::oid_array_param;
using catalog::oid_param;
using catalog::Params;
using catalog::query;
using catalog::Rows;
using catalog::text_column;

// The name is fetched through quote_ident as well because read_routines must match it against text
// in which the server has already quoted the schema.
constexpr const char* kSchema =
    "SELECT oid, quote_ident(nspname) FROM pg_catalog.pg_namespace WHERE nspname = $1";

// plpgsql is skipped because PostgreSQL installs it in new databases by default, so naming it
// would put a note on nearly every backup.
constexpr const char* kExtensions =
    "SELECT extname::text FROM pg_catalog.pg_extension WHERE extname <> 'plpgsql' ORDER BY 1";

// Label n describes column n of left_out_counts_query, and add_notes loops over exactly seven
// columns. A new entry needs the same position here, in the query and a higher loop bound, or
// counts get the wrong label.
constexpr const char* kLeftOutLabels[] = {
    "aggregate / window functions",        "foreign tables",
    "row-level security policies",         "rules (RULE)",
    "range types and custom base types",   "table inheritance (INHERITS) relations",
    "partitions located in other schemas",
};

// Shared by the counts and the routine listing so both leave out the same extension members. The
// text refers to p.oid, so a query using it must alias pg_proc as p.
std::string routine_filter() {
    return catalog::extension_member_filter("pg_catalog.pg_proc", "p.oid");
}

// Gives one row of seven counts. $1 is the schema's oid; $2 is its name, needed because the
// pg_rules view exposes only a name. Array types (category 'A') are not counted, as the server
// creates them itself alongside other types. Inheritance counts children that are not partitions,
// while the last column counts partitions whose parent is in this schema but which live in another
// one, the ones kPartitions filters out.
std::string left_out_counts_query() {
    return "SELECT (SELECT count(*) FROM pg_catalog.pg_proc p WHERE p.pronamespace = $1 AND "
           "p.prokind IN ('a', 'w') AND " +
           routine_filter() +
           "), (SELECT count(*) FROM pg_catalog.pg_class c WHERE c.relnamespace = $1 AND "
           "c.relkind = 'f'), (SELECT count(*) FROM pg_catalog.pg_policy pol JOIN "
           "pg_catalog.pg_class c ON c.oid = pol.polrelid WHERE c.relnamespace = $1), (SELECT "
           "count(*) FROM pg_catalog.pg_rules WHERE schemaname = $2), (SELECT count(*) FROM "
           "pg_catalog.pg_type t WHERE t.typnamespace = $1 AND (t.typtype = 'r' OR (t.typtype = "
           "'b' AND t.typcategory <> 'A')) AND " +
           catalog::extension_member_filter("pg_catalog.pg_type", "t.oid") +
           "), (SELECT count(*) FROM pg_catalog.pg_inherits i JOIN pg_catalog.pg_class c ON "
           "c.oid = i.inhrelid WHERE c.relnamespace = $1 AND NOT coalesce(c.relispartition, "
           "false)), (SELECT count(*) FROM pg_catalog.pg_inherits i JOIN pg_catalog.pg_class c ON "
           "c.oid = i.inhrelid JOIN pg_catalog.pg_class pc ON pc.oid = i.inhparent WHERE "
           "pc.relnamespace = $1 AND c.relispartition AND c.relnamespace <> $1)";
}

// Only functions and procedures are selected, since pg_get_functiondef raises an error for an
// aggregate, which would fail the whole read. Ordering by oid roughly follows creation order.
std::string routines_query() {
    return "SELECT p.proname::text, quote_ident(p.proname), p.prokind::text, "
           "pg_get_function_identity_arguments(p.oid), pg_get_functiondef(p.oid), "
           "pg_catalog.obj_description(p.oid, 'pg_proc') FROM "
           "pg_catalog.pg_proc p WHERE p.pronamespace = $1 AND p.prokind IN ('f', 'p') AND " +
           routine_filter() + " ORDER BY p.oid";
}

// Partitions are left out here because read_table emits them together with their root table. The
// partition key is null for a plain table, and read_table uses that to tell the two kinds apart.
constexpr const char* kTables =
    "SELECT c.oid, c.relname::text, quote_ident(c.relname), CASE WHEN c.relkind = 'p' THEN "
    "pg_get_partkeydef(c.oid) END, obj_description(c.oid, 'pg_class') FROM pg_catalog.pg_class c "
    "WHERE c.relnamespace = $1 AND c.relkind IN ('r', 'p') AND NOT coalesce(c.relispartition, "
    "false) ORDER BY c.relname";

// Walks the partition tree down from the root $1 and sorts by depth, so a parent is created before
// its own partitions: for t split into t_a, itself split into t_a1, t_a has depth 1 and t_a1 depth
// 2. read_table also relies on this order when it reverses the attach statements.
constexpr const char* kPartitions =
    "WITH RECURSIVE parts(oid, depth) AS ( SELECT i.inhrelid, 1 FROM pg_catalog.pg_inherits i "
    "WHERE i.inhparent = $1 UNION ALL SELECT i.inhrelid, p.depth + 1 FROM pg_catalog.pg_inherits i "
    "JOIN parts p ON i.inhparent = p.oid) SELECT quote_ident(c.relname), quote_ident(pc.relname), "
    "pg_get_expr(c.relpartbound, c.oid, true), CASE WHEN c.relkind = 'p' THEN "
    "pg_get_partkeydef(c.oid) END, c.oid FROM parts JOIN pg_catalog.pg_class c ON c.oid = "
    "parts.oid JOIN "
    "pg_catalog.pg_inherits i ON i.inhrelid = c.oid JOIN pg_catalog.pg_class pc ON pc.oid = "
    "i.inhparent WHERE c.relispartition AND c.relnamespace = $2 ORDER BY parts.depth, c.oid";

// The constraint name comes quoted, ready for DDL, while the referenced schema and table come as
// raw names, since they are kept as data and not pasted into a statement.
constexpr const char* kForeignKeys =
    "SELECT quote_ident(con.conname), pg_get_constraintdef(con.oid, true), rn.nspname::text, "
    "rc.relname::text, pg_catalog.obj_description(con.oid, 'pg_constraint') FROM "
    "pg_catalog.pg_constraint con JOIN pg_catalog.pg_class rc ON rc.oid = con.confrelid JOIN "
    "pg_catalog.pg_namespace rn ON rn.oid = rc.relnamespace WHERE "
    "con.conrelid = $1 AND con.contype = 'f' ORDER BY con.conname";

// Internal triggers are the ones the server makes itself, for example to enforce foreign keys.
// They come back with the constraint, so scripting them too would duplicate them.
constexpr const char* kTriggers =
    "SELECT pg_get_triggerdef(t.oid, true), quote_ident(t.tgname), "
    "pg_catalog.obj_description(t.oid, 'pg_trigger') FROM pg_catalog.pg_trigger t WHERE t.tgrelid "
    "= $1 AND NOT t.tgisinternal ORDER BY t.tgname";

// Stored generated columns reject explicit values in an INSERT, so their names travel with the
// table. attnum > 0 leaves out system columns such as ctid.
constexpr const char* kGeneratedColumns =
    "SELECT attname::text FROM pg_catalog.pg_attribute WHERE attrelid = $1 AND attnum > 0 AND NOT "
    "attisdropped AND attgenerated = 's' ORDER BY attnum";

// Finds sequences tied to a column: 'a' marks a serial or OWNED BY link, 'i' an identity column.
// The value is null when the role has neither SELECT nor USAGE on the sequence, or when the
// sequence has not been used yet. read_table skips both cases, so a missing privilege does not
// fail the dump.
constexpr const char* kSerialPositions =
    "SELECT a.attname::text, CASE WHEN pg_catalog.has_sequence_privilege(s.oid, 'SELECT,USAGE') "
    "THEN pg_catalog.pg_sequence_last_value(s.oid) END FROM pg_catalog.pg_depend d JOIN "
    "pg_catalog.pg_class s ON s.oid = d.objid AND s.relkind = 'S' JOIN pg_catalog.pg_attribute a "
    "ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid WHERE d.classid = "
    "'pg_catalog.pg_class'::regclass AND d.refclassid = 'pg_catalog.pg_class'::regclass AND "
    "d.refobjid = $1 AND d.deptype IN ('a', 'i') ORDER BY a.attnum";

// Each row is (referencing table, referenced table), the dependent first, as in_dependency_order
// expects. Both ends must be in the list, so keys into other schemas do not affect the order.
constexpr const char* kTableOrder =
    "SELECT conrelid, confrelid FROM pg_catalog.pg_constraint WHERE contype = 'f' AND conrelid = "
    "ANY($1) AND confrelid = ANY($1)";

// Takes both plain ('v') and materialized ('m') views; add_views tells them apart by the fourth
// column. The options column is null for a view without any.
std::string views_query() {
    return "SELECT c.oid, c.relname::text, quote_ident(c.relname), c.relkind::text, "
           "pg_get_viewdef(c.oid, true), obj_description(c.oid, 'pg_class'), "
           "array_to_string(c.reloptions, ', ') FROM pg_catalog.pg_class c WHERE c.relnamespace "
           "= $1 AND c.relkind IN ('v', 'm') AND " +
           catalog::extension_member_filter("pg_catalog.pg_class", "c.oid") + " ORDER BY c.oid";
}

constexpr const char* kMaterializedViewIndexes =
    "SELECT pg_get_indexdef(i.indexrelid, 0, true) FROM pg_catalog.pg_index i JOIN "
    "pg_catalog.pg_class ic ON ic.oid = i.indexrelid WHERE i.indrelid = $1 AND NOT i.indisprimary "
    "ORDER BY ic.relname";

// A view depends on others through its rewrite rule, not directly, hence the join over pg_rewrite.
// That rule also depends on its own view, which the last condition removes, and a dependency is
// recorded per column used, so DISTINCT folds the repeats.
constexpr const char* kViewOrder =
    "SELECT DISTINCT r.ev_class, d.refobjid FROM pg_catalog.pg_rewrite r JOIN pg_catalog.pg_depend "
    "d ON d.classid = 'pg_catalog.pg_rewrite'::regclass AND d.objid = r.oid AND d.refclassid = "
    "'pg_catalog.pg_class'::regclass WHERE r.ev_class = ANY($1) AND d.refobjid = ANY($1) AND "
    "d.refobjid <> r.ev_class";

// Lists views of this schema that read a view in another schema. These cannot be ordered here, as
// the other view is not part of the script, so they are reported as references with unquoted
// names.
constexpr const char* kExternalViews =
    "SELECT DISTINCT v.relname::text, rn.nspname::text, rv.relname::text FROM "
    "pg_catalog.pg_rewrite r JOIN pg_catalog.pg_class v ON v.oid = r.ev_class JOIN "
    "pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_rewrite'::regclass AND d.objid = r.oid "
    "AND d.refclassid = 'pg_catalog.pg_class'::regclass JOIN pg_catalog.pg_class rv ON rv.oid = "
    "d.refobjid AND rv.relkind IN ('v', 'm') JOIN pg_catalog.pg_namespace rn ON rn.oid = "
    "rv.relnamespace WHERE r.ev_class = ANY($1) AND rv.relnamespace <> $2";

// Takes its argument by value and shortens that copy. Text made up only of these four characters
// comes back empty.
std::string trim_end(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                             text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Positions in `oids` of (dependent, dependency) rows whose two oids are both listed, ordered.
template <typename Record>
Result<std::vector<Record>> in_dependency_order(pg_conn* connection, const char* sql,
                                                const std::vector<std::uint32_t>& oids,
                                                std::vector<Record> records) {
    // oids[i] must be the oid of records[i]: positions found through the first list are used to
    // index the second.
    auto rows = query(connection, sql, {oid_array_param(oids)});
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::unordered_map<std::uint32_t, std::size_t> position;
    for (std::size_t i = 0; i < oids.size(); ++i) position.emplace(oids[i], i);
    std::vector<dependency::DependencyPair> pairs;
    for (int row = 0; row < rows->size(); ++row) {
        auto dependent = position.find(rows->oid(row, 0));
        auto dependency = position.find(rows->oid(row, 1));
        // A row naming an oid outside the list has no record to place, so it is ignored.
        if (dependent == position.end() || dependency == position.end()) continue;
        // With oids {10, 20} and a row (10, 20), the pair is (0, 1): the record at 0 needs the
        // record at 1, so 1 should come out first.
        pairs.emplace_back(dependent->second, dependency->second);
    }
    std::vector<Record> out;
    // The records are moved out one by one, so an index must not come up twice; a second visit
    // would find an emptied record.
    for (std::size_t index : dependency::order_objects(records.size(), std::move(pairs))) {
        out.push_back(std::move(records[index]));
    }
    return out;
}

// Tells the user what the script will not restore. The notes are plain sentences, not SQL, and a
// category with a count of zero gets none.
Result<void> add_notes(pg_conn* connection, std::uint32_t schema_oid, const std::string& schema,
                       DatabaseDefinition& out) {
    auto extensions = text_column(connection, kExtensions);
    if (!extensions) return std::unexpected(std::move(extensions.error()));
    if (!extensions->empty()) {
        out.notes.push_back(fmt::format(
            "Extensions installed in the database: {} (not included in the backup; install them "
            "in the target database before restoring)",
            fmt::join(*extensions, ", ")));
    }
    auto counts =
        catalog::query_one(connection, left_out_counts_query(), {oid_param(schema_oid), schema});
    if (!counts) return std::unexpected(std::move(counts.error()));
    for (int column = 0; column < 7; ++column) {
        std::int64_t count = counts->int64(0, column);
        if (count > 0) {
            out.notes.push_back(fmt::format("Not included: {} {}", count, kLeftOutLabels[column]));
        }
    }
    return {};
}

// Builds a DROP, a CREATE and, where there is one, a COMMENT for each routine. Overloads share a
// name, so DROP and COMMENT carry the identity arguments to hit the right one.
Result<std::vector<ObjectDefinition>> read_routines(pg_conn* connection, std::uint32_t schema_oid,
                                                    const std::string& quoted_schema) {
    auto rows = query(connection, routines_query(), {oid_param(schema_oid)});
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<ObjectDefinition> out;
    for (int row = 0; row < rows->size(); ++row) {
        std::string kind = rows->text(row, 2) == "p" ? "PROCEDURE" : "FUNCTION";
        std::string definition = rows->text(row, 4);
        std::string qualified = fmt::format("{} {}.", kind, quoted_schema);
        // pg_get_functiondef always writes the schema before the name. Only the first match, the
        // one in the header, is cut: "CREATE OR REPLACE FUNCTION app.f(x integer)" becomes "CREATE
        // OR REPLACE FUNCTION f(x integer)", so the routine lands in whatever schema is current at
        // restore. Qualified names later in the body stay as written.
        if (std::size_t at = definition.find(qualified); at != std::string::npos) {
            definition.replace(at, qualified.size(), kind + " ");
        }
        const std::string signature = rows->text(row, 1) + "(" + rows->text(row, 3) + ")";
        ObjectDefinition routine{rows->text(row, 0),
                                 fmt::format("DROP {} IF EXISTS {}", kind, signature),
                                 {trim_end(std::move(definition))}};
        if (auto comment = rows->optional_text(row, 5))
            routine.create_statements.push_back(
                catalog::comment_statement(fmt::format("{} {}", kind, signature), *comment));
        out.push_back(std::move(routine));
    }
    return out;
}

// Builds everything for the table at `row` of a kTables result: its DDL with partitions, then
// foreign keys, triggers, generated columns and serial positions. Any failed query gives up the
// whole table, so no partial definition is returned.
Result<TableDefinition> read_table(pg_conn* connection, std::uint32_t schema_oid,
                                   const Rows& tables, int row, bool cockroach) {
    std::uint32_t oid = tables.oid(row, 0);
    std::string quoted = tables.text(row, 2);
    Params by_oid{oid_param(oid)};
    TableDefinition table;
    table.definition.name = tables.text(row, 1);
    table.definition.drop_statement = "DROP TABLE IF EXISTS " + quoted;
    // Set only for a plain table outside CockroachDB. A partitioned table holds no rows itself,
    // since they all sit in its partitions, so reading only its own would yield nothing.
    table.own_rows_only = !cockroach && !tables.optional_text(row, 3);

    catalog::CreateTableInput input{
        oid, quoted, tables.optional_text(row, 3), tables.optional_text(row, 4), false, cockroach};
    auto create = catalog::create_table_ddl(connection, input);
    if (!create) return std::unexpected(std::move(create.error()));
    table.definition.create_statements = std::move(*create);

    // All partitions exist before any index no constraint owns, so none is cloned under a name
    // the server picks; each is made under its source name and attached as the source has it.
    auto partitions = query(connection, kPartitions, {oid_param(oid), oid_param(schema_oid)});
    if (!partitions) return std::unexpected(std::move(partitions.error()));
    std::vector<std::string> early;
    catalog::PartitionStatements late;
    for (int p = 0; p < partitions->size(); ++p) {
        std::string statement = "CREATE TABLE " + partitions->text(p, 0) + " PARTITION OF " +
                                partitions->text(p, 1) + " " + partitions->text(p, 2);
        // A partition that is itself split needs its own key, giving for example "CREATE TABLE t_a
        // PARTITION OF t FOR VALUES IN (1) PARTITION BY RANGE (day)".
        if (auto key = partitions->optional_text(p, 3)) statement += " PARTITION BY " + *key;
        early.push_back(std::move(statement));
        // For CockroachDB just the CREATE TABLE of a partition is kept; its constraints, indexes,
        // attaches and comments are not read.
        if (cockroach) continue;
        auto own = catalog::partition_own_statements(connection, partitions->oid(p, 4),
                                                     partitions->text(p, 0));
        if (!own) return std::unexpected(std::move(own.error()));
        std::ranges::move(own->constraints, std::back_inserter(late.constraints));
        std::ranges::move(own->indexes, std::back_inserter(late.indexes));
        std::ranges::move(own->attaches, std::back_inserter(late.attaches));
        std::ranges::move(own->comments, std::back_inserter(late.comments));
    }
    std::ranges::move(late.constraints, std::back_inserter(early));
    std::vector<std::string>& statements = table.definition.create_statements;
    // Inserting after the first statement requires create_table_ddl to have returned at least one,
    // the CREATE TABLE itself. From {T, I}, partitions {P1, P2} and constraint C the list becomes
    // {T, P1, P2, C, I}; partition indexes, attaches and comments are then appended, as an attach
    // needs both indexes to exist.
    statements.insert(statements.begin() + 1, std::make_move_iterator(early.begin()),
                      std::make_move_iterator(early.end()));
    std::ranges::move(late.indexes, std::back_inserter(statements));
    // The deepest first: a sub-partition's index is complete before it joins its parent's.
    std::ranges::move(late.attaches | std::views::reverse, std::back_inserter(statements));
    std::ranges::move(late.comments, std::back_inserter(statements));

    auto keys = query(connection, kForeignKeys, by_oid);
    if (!keys) return std::unexpected(std::move(keys.error()));
    // Keys are kept out of the CREATE statements so that tables referring to each other can all be
    // created before any key is added. A key's comment goes into its after_statements, because it
    // can only run once the constraint exists.
    for (int k = 0; k < keys->size(); ++k) {
        auto statements = foreign_key_statements(quoted, keys->text(k, 0), keys->text(k, 1),
                                                 keys->text(k, 2), keys->text(k, 3));
        if (auto comment = keys->optional_text(k, 4))
            statements.definition.after_statements.push_back(catalog::comment_statement(
                "CONSTRAINT " + keys->text(k, 0) + " ON " + quoted, *comment));
        table.foreign_keys.push_back(std::move(statements.definition));
        table.foreign_key_drops.push_back(std::move(statements.drop_statement));
    }

    // Triggers are not read for CockroachDB. Each comment is pushed right behind its trigger in
    // the same list, so running the list in order finds the trigger in place.
    if (!cockroach) {
        auto triggers = query(connection, kTriggers, by_oid);
        if (!triggers) return std::unexpected(std::move(triggers.error()));
        for (int t = 0; t < triggers->size(); ++t) {
            table.triggers.push_back(triggers->text(t, 0));
            if (auto comment = triggers->optional_text(t, 2))
                table.triggers.push_back(catalog::comment_statement(
                    "TRIGGER " + triggers->text(t, 1) + " ON " + quoted, *comment));
        }
    }

    auto generated = text_column(connection, kGeneratedColumns, by_oid);
    if (!generated) return std::unexpected(std::move(generated.error()));
    table.generated_columns = std::move(*generated);

    auto serials = query(connection, kSerialPositions, by_oid);
    if (!serials) return std::unexpected(std::move(serials.error()));
    for (int s = 0; s < serials->size(); ++s) {
        // No value means no setval: a sequence that was never used keeps its start value after the
        // restore.
        if (auto value = serials->optional_int64(s, 1)) {
            table.serial_values.push_back(serial_setval(quoted, serials->text(s, 0), *value));
        }
    }
    return table;
}

// Reads the tables by name, then sorts them so that a referenced table can precede the ones
// pointing at it. `oids` and `records` grow together, one entry per row, as in_dependency_order
// needs.
Result<void> add_tables(pg_conn* connection, std::uint32_t schema_oid, bool cockroach,
                        DatabaseDefinition& out) {
    auto tables = query(connection, kTables, {oid_param(schema_oid)});
    if (!tables) return std::unexpected(std::move(tables.error()));
    std::vector<std::uint32_t> oids;
    std::vector<TableDefinition> records;
    for (int row = 0; row < tables->size(); ++row) {
        oids.push_back(tables->oid(row, 0));
        auto table = read_table(connection, schema_oid, *tables, row, cockroach);
        if (!table) return std::unexpected(std::move(table.error()));
        records.push_back(std::move(*table));
    }
    auto ordered = in_dependency_order(connection, kTableOrder, oids, std::move(records));
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    out.tables = std::move(*ordered);
    return {};
}

// Reads plain and materialized views, orders them by their dependencies on each other, then
// records which ones lean on views of other schemas.
Result<void> add_views(pg_conn* connection, std::uint32_t schema_oid, DatabaseDefinition& out) {
    auto views = query(connection, views_query(), {oid_param(schema_oid)});
    if (!views) return std::unexpected(std::move(views.error()));
    std::vector<std::uint32_t> oids;
    std::vector<ObjectDefinition> records;
    for (int row = 0; row < views->size(); ++row) {
        // Pushed before anything else because the queries for a materialized view below use
        // oids.back() as the current view's oid.
        oids.push_back(views->oid(row, 0));
        bool materialized = views->text(row, 3) == "m";
        std::string kind = materialized ? "MATERIALIZED VIEW" : "VIEW";
        std::string quoted = views->text(row, 2);
        std::string options;
        // Stored options such as "security_barrier=true" become " WITH (security_barrier=true)"
        // after the view name. Null or empty text adds nothing, since an empty WITH () would be a
        // syntax error.
        if (auto text = views->optional_text(row, 6); text && !text->empty()) {
            options = " WITH (" + *text + ")";
        }
        // pg_get_viewdef ends its text with a semicolon. It is cut so the statement is bare like
        // the others in the script: "SELECT 1;" becomes "SELECT 1".
        std::string body = trim_end(views->text(row, 4));
        while (!body.empty() && body.back() == ';') body.pop_back();
        ObjectDefinition view{views->text(row, 1),
                              fmt::format("DROP {} IF EXISTS {}", kind, quoted),
                              {fmt::format("CREATE {} {}{} AS\n{}", kind, quoted, options, body)}};
        // Indexes and the comments on parts exist only for the materialized kind here. They follow
        // the CREATE in the same list because they refer to the view by name.
        if (materialized) {
            auto indexes =
                text_column(connection, kMaterializedViewIndexes, {oid_param(oids.back())});
            if (!indexes) return std::unexpected(std::move(indexes.error()));
            for (std::string& index : *indexes) view.create_statements.push_back(std::move(index));
            auto comments =
                catalog::part_comment_statements(connection, oids.back(), quoted, false);
            if (!comments) return std::unexpected(std::move(comments.error()));
            for (std::string& line : *comments) view.create_statements.push_back(std::move(line));
        }
        if (auto comment = views->optional_text(row, 5)) {
            view.create_statements.push_back(
                catalog::comment_statement(fmt::format("{} {}", kind, quoted), *comment));
        }
        records.push_back(std::move(view));
    }
    auto ordered = in_dependency_order(connection, kViewOrder, oids, std::move(records));
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    out.views = std::move(*ordered);

    // `oids` is still in the order the views were read, which does not matter for this query; the
    // sort above moved the records and left the list untouched.
    auto external =
        query(connection, kExternalViews, {oid_array_param(oids), oid_param(schema_oid)});
    if (!external) return std::unexpected(std::move(external.error()));
    for (int row = 0; row < external->size(); ++row) {
        out.external_view_references.push_back(
            {external->text(row, 0), external->text(row, 1), external->text(row, 2)});
    }
    return {};
}

// Must run inside an open transaction, which one_attempt provides, so that the search path setting
// stays local to it and all the catalog queries share it.
Result<DatabaseDefinition> read_schema(pg_conn* connection, const std::string& schema,
                                       bool cockroach) {
    // Has to come before the catalog reads: the server's definition functions leave out the schema
    // of a name that is visible on the search path and write it out otherwise.
    if (auto path = catalog::set_local_search_path(connection, schema); !path) {
        return std::unexpected(std::move(path.error()));
    }
    auto found = query(connection, kSchema, {schema});
    if (!found) return std::unexpected(std::move(found.error()));
    // An unknown schema is reported as an error, so it cannot be mistaken for an existing schema
    // with nothing in it.
    if (found->size() == 0) {
        return std::unexpected(driver::DbError::query("Schema " + schema + " does not exist"));
    }
    std::uint32_t schema_oid = found->oid(0, 0);
    std::string quoted_schema = found->text(0, 1);

    DatabaseDefinition out;
    // Without this, creating a SQL function whose body names a table that does not exist yet would
    // fail during the restore.
    out.preamble.emplace_back("SET check_function_bodies = false");
    if (auto notes = add_notes(connection, schema_oid, schema, out); !notes) {
        return std::unexpected(std::move(notes.error()));
    }
    auto types = type_definitions(connection, schema_oid, std::nullopt);
    if (!types) return std::unexpected(std::move(types.error()));
    out.types = std::move(*types);

    auto routines = read_routines(connection, schema_oid, quoted_schema);
    if (!routines) return std::unexpected(std::move(routines.error()));
    out.routines = std::move(*routines);

    auto sequences = sequence_definitions(connection, schema_oid, std::nullopt);
    if (!sequences) return std::unexpected(std::move(sequences.error()));
    for (SequenceDefinition& sequence : *sequences) {
        // The position is kept apart from the sequence's CREATE statements, so it can be applied
        // at a different point of the restore. A sequence without a set_value adds nothing.
        if (sequence.set_value) out.sequence_values.push_back(*sequence.set_value);
        out.sequences.push_back({std::move(sequence.name), std::move(sequence.drop_statement),
                                 std::move(sequence.create_statements)});
    }

    if (auto tables = add_tables(connection, schema_oid, cockroach, out); !tables) {
        return std::unexpected(std::move(tables.error()));
    }
    if (auto views = add_views(connection, schema_oid, out); !views) {
        return std::unexpected(std::move(views.error()));
    }
    return out;
}

// Each call starts a new transaction and a new DatabaseDefinition, so it can be repeated after a
// failure without carrying over anything from the earlier try.
Result<DatabaseDefinition> one_attempt(pg_conn* connection, const std::string& schema,
                                       bool cockroach) {
    auto transaction = catalog::Transaction::begin(connection, true);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto out = read_schema(connection, schema, cockroach);
    // Runs whether the read succeeded or not. The attempt only reads, so there is nothing to
    // commit; the result is already in memory, and ending the transaction also drops the local
    // search path.
    transaction->rollback();
    return out;
}

}  // namespace

// Expects the table and constraint names already quoted, while the referenced names are passed
// through as data. The drop uses IF EXISTS for both table and constraint, so it also runs against
// a target that has neither.
ForeignKeyStatements foreign_key_statements(const std::string& quoted_table,
                                            const std::string& quoted_constraint,
                                            const std::string& constraint_definition,
                                            std::string referenced_schema,
                                            std::string referenced_table) {
    return {{std::move(referenced_schema),
             std::move(referenced_table),
             "ALTER TABLE " + quoted_table + " ADD CONSTRAINT " + quoted_constraint + " " +
                 constraint_definition,
             {}},
            "ALTER TABLE IF EXISTS " + quoted_table + " DROP CONSTRAINT IF EXISTS " +
                quoted_constraint};
}

// pg_get_serial_sequence parses its first argument as an identifier but takes the column name
// literally, so the table must arrive quoted and the column raw. The final true marks the value as
// used: for a value of 41 and a step of 1, the next one handed out is 42.
std::string serial_setval(const std::string& quoted_table, const std::string& column,
                          std::int64_t value) {
    return fmt::format(
        "SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence({}, {}), {}, true)",
        sql::quote_string_literal(quoted_table), sql::quote_string_literal(column), value);
}

// Takes the definition by value and moves its strings and lists out, so a caller that passes its
// own with std::move must not read it afterwards. The order of every list is kept, which preserves
// the dependency order worked out earlier.
driver::DatabaseDdl to_database_ddl(DatabaseDefinition definition) {
    const auto object = [](ObjectDefinition& from) {
        return driver::DdlObject{std::move(from.name), std::move(from.drop_statement),
                                 std::move(from.create_statements)};
    };
    const auto objects = [&](std::vector<ObjectDefinition>& from) {
        std::vector<driver::DdlObject> out;
        out.reserve(from.size());
        for (ObjectDefinition& item : from) out.push_back(object(item));
        return out;
    };
    driver::DatabaseDdl out;
    out.schema_statements = std::move(definition.preamble);
    out.notes = std::move(definition.notes);
    out.types = objects(definition.types);
    out.routines = objects(definition.routines);
    out.sequences = objects(definition.sequences);
    for (TableDefinition& table : definition.tables) {
        driver::TableDdl entry;
        entry.object = object(table.definition);
        for (ForeignKeyDefinition& key : table.foreign_keys)
            entry.foreign_keys.push_back(
                {std::move(key.referenced_schema), std::move(key.referenced_table),
                 std::move(key.add_statement), std::move(key.after_statements)});
        entry.foreign_key_drops = std::move(table.foreign_key_drops);
        entry.triggers = std::move(table.triggers);
        // Generated columns are handed on as columns an INSERT must leave out.
        entry.non_insertable_columns = std::move(table.generated_columns);
        entry.serial_values = std::move(table.serial_values);
        entry.own_rows_only = table.own_rows_only;
        out.tables.push_back(std::move(entry));
    }
    out.dictionaries = objects(definition.dictionaries);
    out.views = objects(definition.views);
    out.sequence_values = std::move(definition.sequence_values);
    for (ViewReference& reference : definition.external_view_references)
        out.external_view_dependencies.push_back({std::move(reference.view),
                                                  std::move(reference.referenced_schema),
                                                  std::move(reference.referenced_view)});
    return out;
}

// A retry repeats the entire attempt, not just the query that failed, because a transaction that
// hit an error accepts no further queries until it is rolled back.
Result<DatabaseDefinition> schema_script(pg_conn* connection, const std::string& schema,
                                         bool cockroach) {
    return with_cockroach_retries(cockroach,
                                  [&] { return one_attempt(connection, schema, cockroach); });
}

}  // namespace velmo::db::postgres::dump
