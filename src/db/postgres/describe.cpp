/*
 * Reads what the catalogue holds on one table or view and composes the DDL that goes with it.
 * describe_table opens a transaction and hands over to describe_in, which sets the search path,
 * resolves the name to an oid and runs the other queries by that oid. Views and materialized views
 * end with their own CREATE statement; the rest go through create_table_ddl, with the triggers
 * added last. On CockroachDB the triggers and the fuller index and foreign key definitions are not
 * read. An error from any step is returned in place of a partial description.
 */
#include "db/postgres/describe.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <libpq-fe.h>

#include <algorithm>

#include "db/postgres/create_table.h"
#include "db/postgres/table_info_columns.h"
#include "lib/ascii_case.h"

namespace velmo::db::postgres::catalog {

namespace {

// The partition key is asked for only when relkind is 'p', so other relations get NULL and no
// PARTITION BY. The name comes quoted, ready for the DDL.
constexpr const char* kRelation =
    "SELECT c.relkind::text, obj_description(c.oid, 'pg_class'), CASE WHEN c.relkind = 'p' THEN "
    "pg_get_partkeydef(c.oid) END, quote_ident(c.relname) FROM pg_catalog.pg_class c WHERE c.oid "
    "= $1";

// The index list; its last column says what the server's definition holds beyond the grid's
// fields, or nothing. CockroachDB's catalogue is not read for that: it runs without that column.
constexpr const char* kIndexes =
    "SELECT ic.relname::text, i.indisprimary, i.indisunique, CASE WHEN am.amname = 'prefix' THEN "
    "'BTREE' ELSE upper(am.amname) END, coalesce(obj_description(i.indexrelid, 'pg_class'), ''), "
    "ARRAY(SELECT CASE WHEN i.indkey[k - 1] = 0 THEN NULL ELSE (SELECT a.attname::text FROM "
    "pg_catalog.pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum = i.indkey[k - 1]) END "
    "FROM generate_series(1, i.indnkeyatts) k ORDER BY k), ARRAY(SELECT "
    "pg_get_indexdef(i.indexrelid, k, true) FROM generate_series(1, i.indnkeyatts) k ORDER BY k), "
    "ARRAY(SELECT (i.indoption[k - 1] & 1) = 1 FROM generate_series(1, i.indnkeyatts) k ORDER BY "
    "k){} FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid JOIN "
    "pg_catalog.pg_am am ON am.oid = ic.relam WHERE i.indrelid = $1 ORDER BY i.indisprimary DESC, "
    "ic.relname";

// A key column's collation is compared with the column's. An expression's own collation is not in
// the catalogue, but the server prints COLLATE for it only where it differs: for a collatable
// expression key, COLLATE anywhere in the definition counts.
constexpr const char* kIndexFuller =
    "CASE WHEN am.amname NOT IN ('btree', 'prefix') OR i.indpred IS NOT NULL OR i.indnatts > "
    "i.indnkeyatts OR ic.reloptions IS NOT NULL OR ic.reltablespace <> 0 OR i.indisreplident OR "
    "i.indisclustered OR EXISTS (SELECT 1 FROM unnest(i.indclass::oid[]) c(oid) JOIN "
    "pg_catalog.pg_opclass o ON o.oid = c.oid WHERE NOT o.opcdefault) OR EXISTS (SELECT 1 FROM "
    "generate_series(1, i.indnkeyatts) k WHERE ((i.indoption[k - 1] & 1) = 1) <> "
    "((i.indoption[k - 1] & 2) = 2)) OR EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a WHERE "
    "a.attrelid = i.indexrelid AND a.attstattarget >= 0) OR EXISTS (SELECT 1 FROM "
    "generate_series(1, i.indnkeyatts) k LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = "
    "i.indrelid AND a.attnum = i.indkey[k - 1] WHERE i.indcollation[k - 1] <> 0 AND CASE WHEN "
    "a.attnum IS NULL THEN pg_get_indexdef(i.indexrelid) LIKE '% COLLATE %' ELSE "
    "i.indcollation[k - 1] <> a.attcollation END) OR EXISTS (SELECT 1 FROM "
    "pg_catalog.pg_constraint con WHERE con.conindid = "
    "i.indexrelid AND con.conrelid = i.indrelid AND con.contype IN ('p', 'u', 'x') AND "
    "(con.condeferrable OR con.contype = 'x')) OR pg_get_indexdef(i.indexrelid) LIKE '% NULLS "
    "NOT DISTINCT%' THEN substr(pg_get_indexdef(i.indexrelid), strpos(pg_get_indexdef("
    "i.indexrelid), ' USING ') + 1) || coalesce((SELECT ' ' || pg_get_constraintdef(con.oid) "
    "FROM pg_catalog.pg_constraint con WHERE con.conindid = i.indexrelid AND con.conrelid = "
    "i.indrelid AND (con.condeferrable OR con.contype = 'x') LIMIT 1), '') || CASE WHEN "
    "i.indisreplident THEN ' REPLICA IDENTITY' ELSE '' END || CASE WHEN i.indisclustered THEN "
    "' CLUSTER' ELSE '' END ELSE '' END";

// The two column arrays are ordered by their place in conkey and confkey, not by attnum, so
// position k in one refers to position k in the other: FOREIGN KEY (b, a) REFERENCES r (x, y)
// gives {b,a} and {x,y}. The {} takes the optional eighth column, so any other brace added to this
// text must be doubled for fmt.
constexpr const char* kForeignKeys =
    "SELECT con.conname::text, ARRAY(SELECT a.attname::text FROM unnest(con.conkey) WITH "
    "ORDINALITY k(n, o) JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum "
    "= k.n ORDER BY k.o), rn.nspname::text, rc.relname::text, ARRAY(SELECT a.attname::text FROM "
    "unnest(con.confkey) WITH ORDINALITY k(n, o) JOIN pg_catalog.pg_attribute a ON a.attrelid = "
    "con.confrelid AND a.attnum = k.n ORDER BY k.o), con.confupdtype::text, "
    "con.confdeltype::text{} FROM pg_catalog.pg_constraint con JOIN pg_catalog.pg_class rc ON "
    "rc.oid = con.confrelid JOIN pg_catalog.pg_namespace rn ON rn.oid = rc.relnamespace WHERE "
    "con.conrelid = $1 AND con.contype = 'f' ORDER BY con.conname";

// confdelsetcols (ON DELETE SET NULL (a)) came with PostgreSQL 15.
std::string foreign_key_fuller(int server_version) {
    // Gives an empty text for a plain key, one that is not deferrable, matches simply and is
    // validated, and the server's whole definition otherwise. The version decides the SQL text
    // itself, because a query that names a column the catalogue lacks fails outright, even inside
    // a CASE.
    return fmt::format(
        "CASE WHEN con.condeferrable OR con.confmatchtype <> 's' OR NOT con.convalidated{} THEN "
        "pg_get_constraintdef(con.oid) ELSE '' END",
        server_version >= 150000 ? " OR con.confdelsetcols IS NOT NULL" : "");
}

// tgisinternal leaves out the triggers the server makes for itself, such as those that enforce
// foreign keys; they come back with their constraints.
constexpr const char* kTriggers =
    "SELECT t.tgname::text, pg_get_triggerdef(t.oid, true) FROM pg_catalog.pg_trigger t WHERE "
    "t.tgrelid = $1 AND NOT t.tgisinternal ORDER BY t.tgname";

constexpr const char* kViewDefinition = "SELECT pg_get_viewdef($1::oid, true)";

// Semicolons stay, unlike in statement_body: the text pg_get_viewdef returns ends with one, and
// the view's DDL keeps it.
std::string trim_end(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                             text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Builds one entry per index, the primary key first. The key arrays run over indnkeyatts, so
// INCLUDE columns do not appear among the columns.
Result<std::vector<driver::IndexInfo>> read_indexes(pg_conn* connection, const Params& by_oid,
                                                    bool cockroach) {
    // The leading comma belongs to the inserted part, so CockroachDB's query ends its select list
    // cleanly after eight columns. kIndexFuller goes in as an argument, so fmt does not parse its
    // text for braces.
    const std::string text = fmt::format(
        fmt::runtime(kIndexes), cockroach ? std::string() : std::string(", ") + kIndexFuller);
    auto rows = query(connection, text.c_str(), by_oid);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::IndexInfo> out;
    for (int row = 0; row < rows->size(); ++row) {
        driver::IndexInfo index;
        index.name = rows->text(row, 0);
        index.primary = rows->boolean(row, 1);
        index.unique = rows->boolean(row, 2);
        index.method = rows->text(row, 3);
        index.comment = rows->text(row, 4);
        // Field 8 exists only when kIndexFuller was added to the query, so this condition must
        // match the one above.
        if (!cockroach) index.fuller_definition = rows->text(row, 8);
        auto names = rows->array(row, 5);
        auto texts = rows->array(row, 6);
        auto descending = rows->array(row, 7);
        // The three arrays are read in step, and the shortest sets the limit, so no index runs
        // past an end.
        std::size_t n = std::min({names.size(), texts.size(), descending.size()});
        for (std::size_t k = 0; k < n; ++k) {
            driver::IndexColumnInfo column;
            // A NULL name marks an expression key, for which indkey holds 0. For an index on
            // (lower(name), id) the names are {NULL, id}: the first entry takes the expression
            // "lower(name)" from texts, the second the column "id".
            if (names[k]) {
                column.column = names[k];
            } else {
                column.expression = texts[k].value_or("");
            }
            // Array elements arrive as text, so true is "t"; a NULL element compares unequal and
            // counts as ascending.
            column.descending = descending[k] == std::optional<std::string>("t");
            index.columns.push_back(std::move(column));
        }
        out.push_back(std::move(index));
    }
    return out;
}

Result<std::vector<driver::ForeignKeyInfo>> read_foreign_keys(pg_conn* connection,
                                                              const Params& by_oid,
                                                              bool cockroach) {
    // The server version is asked for only when the eighth column will be added.
    const std::string text = fmt::format(
        fmt::runtime(kForeignKeys),
        cockroach ? std::string() : ", " + foreign_key_fuller(PQserverVersion(connection)));
    auto rows = query(connection, text.c_str(), by_oid);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::ForeignKeyInfo> out;
    out.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        // Filled by position in the order of the select list, with the update action before the
        // delete action. Both come from the same function, so swapping them would still compile.
        out.push_back({rows->text(row, 0), rows->text_array(row, 1), rows->text(row, 2),
                       rows->text(row, 3), rows->text_array(row, 4),
                       referential_action(rows->text(row, 5)),
                       referential_action(rows->text(row, 6))});
        if (!cockroach) out.back().fuller_definition = rows->text(row, 7);
    }
    return out;
}

// Expects to run inside the transaction describe_table opens, and leaves ending it to that caller.
Result<driver::TableDescription> describe_in(pg_conn* connection, const std::string& schema,
                                             const std::string& table, bool cockroach) {
    // This has to come before the queries that print types and definitions, because the server
    // writes a name bare or with its schema according to the search path.
    if (auto path = set_local_search_path(connection, schema); !path) {
        return std::unexpected(std::move(path.error()));
    }
    driver::TableDescription out;
    auto columns = table_edit_info(connection, schema, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    out.columns = std::move(*columns);

    auto oid = table_oid(connection, schema, table);
    if (!oid) return std::unexpected(std::move(oid.error()));
    Params by_oid{oid_param(*oid)};

    auto relation = query_one(connection, kRelation, by_oid);
    if (!relation) return std::unexpected(std::move(relation.error()));
    std::string kind = relation->text(0, 0);
    out.comment = relation->optional_text(0, 1);
    std::optional<std::string> partition_key = relation->optional_text(0, 2);
    std::string quoted_name = relation->text(0, 3);

    auto indexes = read_indexes(connection, by_oid, cockroach);
    if (!indexes) return std::unexpected(std::move(indexes.error()));
    out.indexes = std::move(*indexes);

    auto keys = read_foreign_keys(connection, by_oid, cockroach);
    if (!keys) return std::unexpected(std::move(keys.error()));
    out.foreign_keys = std::move(*keys);

    // With triggers skipped, out.triggers stays empty on CockroachDB and the DDL below gets none.
    if (!cockroach) {
        auto triggers = query(connection, kTriggers, by_oid);
        if (!triggers) return std::unexpected(std::move(triggers.error()));
        for (int row = 0; row < triggers->size(); ++row) {
            std::string definition = triggers->text(row, 1);
            // The definition is parsed before it is moved into the entry; timing and events are
            // strings of their own, so the move does not disturb them.
            auto [timing, events] = trigger_timing(definition);
            out.triggers.push_back({triggers->text(row, 0), std::move(timing), std::move(events),
                                    std::move(definition)});
        }
    }

    // A view has no column lines or constraints to write, so it returns before create_table_ddl.
    // Its indexes and triggers are already in their own fields, and the DDL holds the definition
    // alone.
    if (kind == "v" || kind == "m") {
        auto view = query_one(connection, kViewDefinition, by_oid);
        if (!view) return std::unexpected(std::move(view.error()));
        out.ddl = (kind == "v" ? "CREATE VIEW " : "CREATE MATERIALIZED VIEW ") + quoted_name +
                  " AS\n" + trim_end(view->text(0, 0));
        return out;
    }

    // The comment is copied, not moved, since out still has to return it. The true keeps the
    // foreign keys in the CREATE TABLE.
    CreateTableInput input{*oid, quoted_name, partition_key, out.comment, true, cockroach};
    auto statements = create_table_ddl(connection, input);
    if (!statements) return std::unexpected(std::move(statements.error()));
    std::vector<std::string> pieces;
    // create_table_ddl and pg_get_triggerdef both leave out the closing semicolon, so it is added
    // here. Triggers come last because the table must exist before they can be created.
    for (const std::string& statement : *statements) pieces.push_back(statement + ";");
    for (const driver::TriggerInfo& trigger : out.triggers)
        pieces.push_back(trigger.definition + ";");
    out.ddl = fmt::format("{}", fmt::join(pieces, "\n"));
    return out;
}

}  // namespace

Result<driver::TableDescription> describe_table(pg_conn* connection, const std::string& schema,
                                                const std::string& table, bool cockroach) {
    auto transaction = Transaction::begin(connection, false);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto out = describe_in(connection, schema, table, cockroach);
    // The rollback runs for success and failure alike and before the result is returned: after a
    // failed query PostgreSQL refuses further statements until the transaction ends, and the
    // connection goes back to the caller. The reads leave nothing to commit.
    transaction->rollback();
    return out;
}

// Takes the timing and events from a CREATE TRIGGER text by its words. "CREATE TRIGGER x BEFORE
// INSERT OR UPDATE ON t ..." gives {"BEFORE", "INSERT OR UPDATE"}.
std::pair<std::string, std::string> trigger_timing(std::string_view definition) {
    std::vector<std::string> words;
    for (std::string_view word : split_words(definition)) {
        if (!word.empty()) words.emplace_back(word);
    }
    std::size_t at = 0;
    while (at < words.size() && !lib::ascii_iequal(words[at], "AFTER") &&
           !lib::ascii_iequal(words[at], "BEFORE") && !lib::ascii_iequal(words[at], "INSTEAD")) {
        ++at;
    }
    // Without a timing word both parts come back empty; the caller still keeps the full
    // definition.
    if (at == words.size()) return {};
    std::string timing;
    std::size_t events_from = at + 1;
    if (lib::ascii_iequal(words[at], "INSTEAD")) {
        timing = "INSTEAD OF";
        // INSTEAD is followed by OF, so the events begin one word later than after BEFORE or
        // AFTER.
        events_from = at + 2;
    } else {
        timing = words[at];
    }
    std::vector<std::string> events;
    // The events end at the word ON, which opens the table reference, or at the end of the text if
    // there is none.
    for (std::size_t i = events_from; i < words.size() && !lib::ascii_iequal(words[i], "on"); ++i) {
        events.push_back(words[i]);
    }
    return {timing, fmt::format("{}", fmt::join(events, " "))};
}

}  // namespace velmo::db::postgres::catalog
