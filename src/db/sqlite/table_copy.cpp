/*
 * Builds the list of statements that copy a table, from the CREATE texts SQLite stores in
 * sqlite_master. The table comes first because the indexes and the insert refer to it. Names
 * already taken are collected before any index is named, and each new name joins them. The first
 * failed read or rewrite ends the work with its error and no partial list.
 */
#include "db/sqlite/table_copy.h"

#include <sqlite3.h>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql/table_copy.h"
#include "db/sql/table_copy_ddl.h"
#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::sqlite {

using driver::DbError;

namespace {

// Reads the whole result as text. The count in `columns` must match the SELECT, since callers
// index the cells unchecked. A failing step discards the rows read so far.
DbResult<std::vector<std::vector<std::string>>> read_texts(sqlite3* db, const std::string& sql,
                                                           const std::vector<std::string>& params,
                                                           int columns) {
    auto stmt = prepare_with_texts(db, sql, params);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::vector<std::vector<std::string>> rows;
    for (;;) {
        const int rc = sqlite3_step(stmt->get());
        if (rc == SQLITE_DONE) return rows;
        if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
        std::vector<std::string> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row.push_back(column_text(stmt->get(), c));
        rows.push_back(std::move(row));
    }
}

}  // namespace

// Passes at the first character that is not white space, which may take several bytes, so the
// index moves by its length. Two spaces and "a" pass at index 2; three spaces reach the end and
// fail.
DbResult<void> check_new_table_name(const std::string& new_table) {
    std::size_t i = 0;
    while (i < new_table.size()) {
        const std::size_t ws = sql_split::white_space_length_at(new_table, i);
        if (ws == 0) return {};
        i += ws;
    }
    return std::unexpected(DbError::invalid_data("New table name cannot be empty"));
}

DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(sqlite3* db,
                                                                   const std::string& schema,
                                                                   const std::string& source,
                                                                   const std::string& new_table,
                                                                   bool copy_rows) {
    // An identifier cannot be a bound parameter, so the schema is quoted into the text while the
    // table name is bound.
    const std::string s = sql::quote_ident(driver::kDialectSqlite, schema);
    // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have a null sql and are left out;
    // creating the new table makes them again.
    auto objects = read_texts(db,
                              "SELECT type, name, sql FROM " + s +
                                  ".sqlite_master WHERE tbl_name = ?1 AND type IN ('table', "
                                  "'index') AND sql IS NOT NULL ORDER BY rowid",
                              {source}, 3);
    if (!objects) return std::unexpected(std::move(objects.error()));
    // Every type is read, because tables, views and indexes share one set of names in a schema.
    auto names = read_texts(db, "SELECT name FROM " + s + ".sqlite_master", {}, 1);
    if (!names) return std::unexpected(std::move(names.error()));
    std::vector<std::string> in_use;
    for (auto& row : *names) in_use.push_back(std::move(row[0]));

    const std::vector<std::string>* table_row = nullptr;
    for (const auto& row : *objects) {
        if (row[0] == "table") {
            table_row = &row;
            break;
        }
    }
    // A view has no row of type 'table', so it ends here too.
    if (table_row == nullptr)
        return std::unexpected(DbError::query("Table " + source + " does not exist"));

    std::vector<driver::SqlWithParams> statements;
    auto create = sql::rewrite_create_table((*table_row)[2], new_table);
    if (!create) return std::unexpected(std::move(create.error()));
    statements.push_back({std::move(*create), {}});
    // Added before the indexes are named, so none of them is given the new table's name.
    in_use.push_back(new_table);

    for (const auto& row : *objects) {
        if (row[0] != "index") continue;
        std::string index_name =
            sql::copy_index_name(row[1], source, new_table, sql::no_length_limit, in_use);
        auto index = sql::rewrite_create_index(row[2], index_name, new_table);
        if (!index) return std::unexpected(std::move(index.error()));
        statements.push_back({std::move(*index), {}});
        in_use.push_back(std::move(index_name));
    }

    if (copy_rows) {
        // A nonzero hidden marks generated columns, which an INSERT may not set, and hidden
        // columns of virtual tables. For a, b and a generated c, only a and b are copied.
        auto column_rows =
            read_texts(db, "SELECT name FROM pragma_table_xinfo(?1, ?2) WHERE hidden = 0",
                       {source, schema}, 1);
        if (!column_rows) return std::unexpected(std::move(column_rows.error()));
        std::vector<std::string> columns;
        for (auto& row : *column_rows) columns.push_back(std::move(row[0]));
        auto insert =
            sql::copy_rows_statement(driver::kDialectSqlite, schema, source, new_table, columns);
        if (!insert) return std::unexpected(std::move(insert.error()));
        statements.push_back(std::move(*insert));
    }
    return statements;
}

}  // namespace velmo::db::sqlite
