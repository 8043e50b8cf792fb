/*
 * Rebuilds one database's definition from its sqlite_master rows. read_schema_ddl groups each
 * index and trigger with its table or view and adds the statements that must run before everything
 * else or after the rows are loaded. The resulting SchemaDdl then goes either to to_database_ddl,
 * which moves it into the driver's record, or to schema_ddl_script, which writes it out as text
 * with tables before views.
 */
#include "db/sqlite/database_ddl.h"

#include <sqlite3.h>

#include <map>
#include <optional>

#include "db/driver/cell_value.h"
#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql/sql_literal.h"
#include "db/sql_split/unicode_white_space.h"
#include "lib/ascii_case.h"

namespace velmo::db::sqlite {

using driver::DbError;

namespace {

std::string quoted(std::string_view name) {
    return sql::quote_ident(driver::kDialectSqlite, name);
}

std::string literal(std::string_view text) {
    std::string out;
    sql::sql_literal(driver::kDialectSqlite, driver::CellValue::from_text(text), out);
    return out;
}

// For an index or trigger, tbl_name is the table or view it belongs to, which is how
// read_schema_ddl finds its owner.
struct MasterRow {
    std::string type;
    std::string name;
    std::string tbl_name;
    std::string sql;
};

// Every row of a query, each column read by `read`.
template <typename Row, typename Read>
DbResult<std::vector<Row>> read_all(sqlite3* db, const std::string& sql,
                                    const std::vector<std::string>& params, Read read) {
    auto stmt = prepare_with_texts(db, sql, params);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::vector<Row> rows;
    for (;;) {
        const int rc = sqlite3_step(stmt->get());
        if (rc == SQLITE_DONE) return rows;
        if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
        auto row = read(stmt->get());
        if (!row) return std::unexpected(std::move(row.error()));
        rows.push_back(std::move(*row));
    }
}

}  // namespace

// Searches the text with white space removed and ASCII letters lowered, so spacing and case do not
// matter. "CREATE VIRTUAL TABLE d USING fts5(a, content='')" folds to
// "createvirtualtabledusingfts5(a,content='')" and is Contentless; content='docs' gives
// ExternalContent, and no content= at all gives OwnContent. The "=" in the pattern keeps the
// content_rowid option from matching.
Fts5Kind classify_fts5(std::string_view create_table) {
    std::string folded;
    folded.reserve(create_table.size());
    for (std::size_t i = 0; i < create_table.size();) {
        if (const std::size_t ws = sql_split::white_space_length_at(create_table, i); ws > 0) {
            i += ws;
            continue;
        }
        folded += lib::ascii_lower(create_table[i++]);
    }
    if (folded.size() < 18 || !folded.starts_with("createvirtualtable") ||
        folded.find("usingfts5(") == std::string::npos)
        return Fts5Kind::NotFts5;
    const std::size_t content = folded.find("content=");
    if (content == std::string::npos) return Fts5Kind::OwnContent;
    const std::string_view after = std::string_view(folded).substr(content + 8);
    if (after.starts_with("''") || after.starts_with("\"\"")) return Fts5Kind::Contentless;
    return Fts5Kind::ExternalContent;
}

DbResult<SchemaDdl> read_schema_ddl(sqlite3* db, const std::string& schema) {
    const std::string s = quoted(schema);
    // Automatic indexes have no sql text and are left out, as SQLite recreates them with their
    // table; shadow tables likewise come back with their virtual table. The escaped underscore is
    // literal, so the filter drops sqlite_sequence but keeps a table named sqlitedata. Rowid order
    // carries through to the output lists.
    auto objects = read_all<MasterRow>(
        db,
        "SELECT type, name, tbl_name, sql FROM " + s +
            ".sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND "
            "name NOT IN (SELECT name FROM pragma_table_list WHERE schema = ?1 AND type = "
            "'shadow') ORDER BY rowid",
        {schema}, [](sqlite3_stmt* st) -> DbResult<MasterRow> {
            return MasterRow{column_text(st, 0), column_text(st, 1), column_text(st, 2),
                             column_text(st, 3)};
        });
    if (!objects) return std::unexpected(std::move(objects.error()));

    // SQLite creates sqlite_sequence only with the first AUTOINCREMENT table; reading it in a
    // database without one would fail with a missing-table error.
    auto has_counters = read_all<bool>(
        db, "SELECT EXISTS (SELECT 1 FROM " + s + ".sqlite_master WHERE name = 'sqlite_sequence')",
        {}, [](sqlite3_stmt* st) -> DbResult<bool> { return sqlite3_column_int64(st, 0) != 0; });
    if (!has_counters) return std::unexpected(std::move(has_counters.error()));
    std::vector<std::pair<std::string, std::int64_t>> counters;
    if (!has_counters->empty() && has_counters->front()) {
        auto rows = read_all<std::pair<std::string, std::int64_t>>(
            db, "SELECT name, seq FROM " + s + ".sqlite_sequence", {},
            [](sqlite3_stmt* st) -> DbResult<std::pair<std::string, std::int64_t>> {
                // Ordinary statements can write to sqlite_sequence, so seq may hold any type. Read
                // as an integer, a text such as 'abc' would quietly become 0 and restore a wrong
                // counter.
                if (sqlite3_column_type(st, 1) != SQLITE_INTEGER)
                    return std::unexpected(DbError::sqlite(driver::SqliteError{
                        SQLITE_MISMATCH,
                        "sqlite_sequence holds a counter that is not an integer"}));
                return std::pair{column_text(st, 0), sqlite3_column_int64(st, 1)};
            });
        if (!rows) return std::unexpected(std::move(rows.error()));
        counters = std::move(*rows);
    }

    SchemaDdl ddl;
    ddl.run_first.emplace_back("PRAGMA foreign_keys = OFF");
    const auto attached_to = [&](const std::string& type, const std::string& owner) {
        std::vector<std::string> texts;
        for (const MasterRow& row : *objects)
            if (row.type == type && row.tbl_name == owner) texts.push_back(row.sql);
        return texts;
    };
    for (const MasterRow& row : *objects) {
        if (row.type == "view") {
            DdlObject view{row.name, "DROP VIEW IF EXISTS " + quoted(row.name), {row.sql}};
            // A view has no rows to load, so its triggers can be created right after it.
            for (std::string& trigger : attached_to("trigger", row.name))
                view.create_statements.push_back(std::move(trigger));
            ddl.views.push_back(std::move(view));
            continue;
        }
        if (row.type != "table") continue;
        const Fts5Kind fts5 = classify_fts5(row.sql);
        if (fts5 == Fts5Kind::Contentless) {
            ddl.notes.push_back("Contentless FTS5 table " + quoted(row.name) +
                                " is not included: its data cannot be read back");
            continue;
        }
        TableDdl table;
        table.name = row.name;
        // The name carries no schema, so the definition of an attached database can be replayed in
        // another file's main database.
        table.drop_statement = "DROP TABLE IF EXISTS " + quoted(row.name);
        table.create_statements.push_back(row.sql);
        for (std::string& index : attached_to("index", row.name))
            table.create_statements.push_back(std::move(index));
        // Kept apart from the create statements so that rows can be loaded before the triggers
        // exist; otherwise the inserts would fire them.
        table.trigger_statements = attached_to("trigger", row.name);
        // In table_xinfo, hidden is 2 for a virtual generated column and 3 for a stored one.
        // SQLite refuses an INSERT that names either, so a restore must leave them out.
        auto generated = read_all<std::optional<std::string>>(
            db, "SELECT name FROM pragma_table_xinfo(?1, ?2) WHERE hidden IN (2, 3)",
            {row.name, schema}, [](sqlite3_stmt* st) -> DbResult<std::optional<std::string>> {
                if (sqlite3_column_type(st, 0) == SQLITE_NULL) return std::nullopt;
                return column_text(st, 0);
            });
        if (!generated) return std::unexpected(std::move(generated.error()));
        for (auto& name : *generated)
            if (name) table.generated_columns.push_back(std::move(*name));
        for (const auto& [name, seq] : counters) {
            if (name != row.name) continue;
            // Loading rows moves the counter only to the highest id present. If rows up to 12 were
            // handed out but 7 is the highest left, these statements put back 12 and the next id
            // is 13. The DELETE comes first because sqlite_sequence has no unique key, so an
            // INSERT alone would add a second row; an UPDATE would miss a table that had no rows
            // loaded.
            table.after_rows_statements.push_back("DELETE FROM sqlite_sequence WHERE name = " +
                                                  literal(name));
            table.after_rows_statements.push_back(
                "INSERT INTO sqlite_sequence (name, seq) VALUES (" + literal(name) + ", " +
                std::to_string(seq) + ")");
        }
        // Inserting into the column named after the table is FTS5's command form. 'rebuild' reads
        // the content table again, so that table's rows must be in place first.
        if (fts5 == Fts5Kind::ExternalContent)
            table.after_rows_statements.push_back("INSERT INTO " + quoted(row.name) + " (" +
                                                  quoted(row.name) + ") VALUES ('rebuild')");
        ddl.tables.push_back(std::move(table));
    }
    return ddl;
}

// Takes the definition by value and moves its strings out, so a caller that moves it in copies no
// text. The FTS5 rebuild commands travel in serial_values along with the counters.
driver::DatabaseDdl to_database_ddl(SchemaDdl ddl) {
    driver::DatabaseDdl out;
    out.schema_statements = std::move(ddl.run_first);
    out.notes = std::move(ddl.notes);
    for (TableDdl& table : ddl.tables) {
        driver::TableDdl entry;
        entry.object = {std::move(table.name), std::move(table.drop_statement),
                        std::move(table.create_statements)};
        entry.triggers = std::move(table.trigger_statements);
        entry.non_insertable_columns = std::move(table.generated_columns);
        entry.serial_values = std::move(table.after_rows_statements);
        out.tables.push_back(std::move(entry));
    }
    for (DdlObject& view : ddl.views)
        out.views.push_back({std::move(view.name), std::move(view.drop_statement),
                             std::move(view.create_statements)});
    return out;
}

std::string schema_ddl_script(const SchemaDdl& ddl) {
    std::string out;
    const auto statement = [&out](const std::string& text) { out += text + ";\n"; };
    for (const std::string& text : ddl.run_first) statement(text);
    // A name may hold a line break: every line of a note stays inside the comment.
    for (const std::string& note : ddl.notes) out += sql::line_comment(note);
    for (const TableDdl& table : ddl.tables) {
        statement(table.drop_statement);
        for (const std::string& text : table.create_statements) statement(text);
        for (const std::string& text : table.trigger_statements) statement(text);
        for (const std::string& text : table.after_rows_statements) statement(text);
    }
    // Views follow all the tables they may select from, and their create statements already
    // include their triggers.
    for (const DdlObject& view : ddl.views) {
        statement(view.drop_statement);
        for (const std::string& text : view.create_statements) statement(text);
    }
    return out;
}

}  // namespace velmo::db::sqlite
