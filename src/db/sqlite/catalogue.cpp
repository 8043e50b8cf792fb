/*
 * Reads names, relations, sizes and row counts from SQLite's own tables: sqlite_master for the
 * objects, dbstat for the pages they fill and sqlite_stat1 for the figures ANALYZE left. Lists and
 * relations report a failure to the caller, while a size or count that cannot be had is left
 * absent. Row counts depend on the sizes, so the sizes are read first: a table without an estimate
 * is counted exactly when its measured size is small enough.
 */
#include "db/sqlite/catalogue.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql/unicode_case.h"
#include "db/sqlite/table_description.h"

namespace velmo::db::sqlite {

using driver::DbError;

namespace {

// The largest table, 64 MiB of data pages, that is still counted row by row; a count reads through
// the whole table or one of its indexes, so its cost grows with the table.
constexpr std::uint64_t kExactCountLimitBytes = 64ULL * 1024 * 1024;

std::string quoted(const std::string& name) {
    return sql::quote_ident(driver::kDialectSqlite, name);
}

// Keeps "not measured" apart from zero: sum() over no rows gives NULL, which becomes absent. A
// negative value is raised to 0, since the cast to unsigned would turn it into a huge size.
std::optional<std::uint64_t> optional_size_column(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    const sqlite3_int64 value = sqlite3_column_int64(stmt, column);
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// One size query with the table name as ?1; every failure gives absent.
std::optional<std::uint64_t> optional_size(sqlite3* db, const std::string& sql,
                                           const std::string& table) {
    // Preparing fails where SQLite was built without the dbstat table, so this is an ordinary way
    // to end up with an absent size.
    auto stmt = prepare_single(db, sql);
    if (!stmt || sqlite3_bind_parameter_count(stmt->get()) != 1) return std::nullopt;
    if (sqlite3_bind_text64(stmt->get(), 1, table.data(), table.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        return std::nullopt;
    if (sqlite3_step(stmt->get()) != SQLITE_ROW) return std::nullopt;
    return optional_size_column(stmt->get(), 0);
}

// Takes the leading number of a sqlite_stat1 text, which is the row count: "1000 10 1" gives 1000.
// The whole first word must be a number that fits 64 bits, so "12x", "-5" and an overflowing value
// give absent.
std::optional<std::uint64_t> first_number(std::string_view stat) {
    const std::size_t start = stat.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view word = stat.substr(start);
    word = word.substr(0, word.find_first_of(" \t\n\r\f\v"));
    // from_chars accepts no plus sign, so one is removed here; a lone "+" leaves an empty word and
    // gives absent.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Prefers the ANALYZE estimate whatever the table's size, and otherwise counts exactly. An unknown
// size is treated like a large one, because nothing then bounds the cost of the count.
std::optional<std::uint64_t> row_count(sqlite3* db, const std::string& quoted_schema,
                                       const std::map<std::string, std::uint64_t>& estimates,
                                       const std::string& table,
                                       std::optional<std::uint64_t> data_bytes) {
    if (const auto it = estimates.find(table); it != estimates.end()) return it->second;
    if (!data_bytes || *data_bytes > kExactCountLimitBytes) return std::nullopt;
    auto stmt = prepare_single(db, "SELECT count(*) FROM " + quoted_schema + "." + quoted(table));
    if (!stmt || sqlite3_step(stmt->get()) != SQLITE_ROW) return std::nullopt;
    const sqlite3_int64 value = sqlite3_column_int64(stmt->get(), 0);
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Goes directly after a name column and ends in AND, so another condition must follow it. The
// escape makes the underscore literal; as a LIKE wildcard it would also hide a user's table called
// "sqliteXdata".
constexpr const char* kNotInternal = " NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND ";

}  // namespace

std::vector<std::string> list_schemas() {
    return {"main"};
}

namespace {

// Whether the connection knows the schema, matched as SQLite matches one (ASCII case aside; "temp"
// is there before anything is made in it).
DbResult<bool> schema_exists(sqlite3* db, const std::string& schema) {
    auto stmt = prepare_single(db,
                               "SELECT EXISTS (SELECT 1 FROM pragma_database_list WHERE name = ?1 "
                               "COLLATE NOCASE) OR ?1 = 'temp' COLLATE NOCASE");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (sqlite3_bind_text64(stmt->get(), 1, schema.data(), schema.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK ||
        sqlite3_step(stmt->get()) != SQLITE_ROW)
        return std::unexpected(sqlite_error(db));
    return sqlite3_column_int(stmt->get(), 0) != 0;
}

}  // namespace

DbResult<std::vector<std::string>> list_names(sqlite3* db, const std::string& schema,
                                              const std::string& object_type) {
    // A schema that is not there holds nothing, as on the servers, rather than failing.
    auto exists = schema_exists(db, schema);
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (!*exists) return std::vector<std::string>{};
    const std::string sql = "SELECT name FROM " + quoted(schema) +
                            ".sqlite_master WHERE type = ?1 AND name" + kNotInternal +
                            "name NOT IN (SELECT name FROM pragma_table_list WHERE schema = ?2 "
                            "AND type = 'shadow') ORDER BY name";
    auto stmt = prepare_single(db, sql);
    if (!stmt) {
        // map_error turns a busy or locked database into a message that says another session holds
        // it; other SQLite errors keep their code and text.
        if (const auto* e = stmt.error().as<DbError::Sqlite>())
            return std::unexpected(map_error(e->error));
        return std::unexpected(std::move(stmt.error()));
    }
    sqlite3_stmt* s = stmt->get();
    // Code 0 marks a failure raised here and not by SQLite; map_error tests for it before it reads
    // the code as a SQLite result.
    if (sqlite3_bind_parameter_count(s) != 2)
        return std::unexpected(
            DbError::sqlite(driver::SqliteError{0, "Unexpected parameter count"}));
    if (sqlite3_bind_text64(s, 1, object_type.data(), object_type.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK ||
        sqlite3_bind_text64(s, 2, schema.data(), schema.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
            SQLITE_OK)
        return std::unexpected(sqlite_error(db));
    std::vector<std::string> names;
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        // Anything but a row or the regular end fails the whole call, so a list cut short is not
        // returned as complete.
        if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
        names.push_back(column_text(s, 0));
    }
    return names;
}

// Works in two passes. The first reads every table and view and collects the foreign keys as
// declared; the second matches their targets, which has to wait because a key may point to a table
// that is read later.
DbResult<driver::RelationList> read_relations(sqlite3* db, const std::vector<std::string>& tables,
                                              const std::vector<std::string>& views) {
    driver::RelationList list;
    // Lower-cased name to the name as stored and its primary key columns, so that a key declared
    // as REFERENCES Users finds the table users.
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> by_lower_name;
    const auto add = [&](const std::string& name, bool is_view) -> DbResult<void> {
        auto columns = read_columns(db, "main", name);
        if (!columns) return std::unexpected(std::move(columns.error()));
        if (!is_view) {
            auto keys = read_foreign_keys(db, "main", name);
            if (!keys) return std::unexpected(std::move(keys.error()));
            for (auto& key : *keys) list.foreign_keys.emplace_back(name, std::move(key));
        }
        driver::Relation relation{name, is_view, {}};
        for (const auto& column : columns->columns) {
            const bool in_key = std::find(columns->primary_key.begin(), columns->primary_key.end(),
                                          column.name) != columns->primary_key.end();
            relation.columns.push_back(driver::RelationColumn{column.name, column.column_type,
                                                              column.nullable, in_key, in_key});
        }
        list.relations.push_back(std::move(relation));
        by_lower_name[sql::unicode_lower(name)] = {name, columns->primary_key};
        return {};
    };
    for (const std::string& name : tables)
        if (auto added = add(name, false); !added) return std::unexpected(std::move(added.error()));
    for (const std::string& name : views)
        if (auto added = add(name, true); !added) return std::unexpected(std::move(added.error()));

    for (auto& [table, key] : list.foreign_keys) {
        const auto it = by_lower_name.find(sql::unicode_lower(key.referenced_table));
        // A target outside the given lists keeps the spelling of its declaration, since SQLite
        // accepts a key to a table that does not exist.
        if (it == by_lower_name.end()) continue;
        key.referenced_table = it->second.first;
        // "REFERENCES parent" without columns means the parent's primary key, and SQLite then
        // reports no column names.
        const bool unnamed =
            std::all_of(key.referenced_columns.begin(), key.referenced_columns.end(),
                        [](const std::string& c) { return c.empty(); });
        // The primary key is filled in only when the column counts agree: a key (a, b) to a parent
        // with primary key (x, y) gets x and y, but to one with the single key x it stays unnamed.
        if (unnamed && it->second.second.size() == key.columns.size())
            key.referenced_columns = it->second.second;
    }
    // Mixes tables and views into one list by byte order, so "Zoo" comes before "apple".
    std::sort(list.relations.begin(), list.relations.end(),
              [](const driver::Relation& a, const driver::Relation& b) { return a.name < b.name; });
    return list;
}

std::map<std::string, std::uint64_t> row_estimates(sqlite3* db, const std::string& quoted_schema) {
    std::map<std::string, std::uint64_t> estimates;
    // The table sqlite_stat1 does not exist until ANALYZE has run; the failed prepare then gives
    // an empty map, and callers fall back to counting.
    auto stmt = prepare_single(db, "SELECT tbl, stat FROM " + quoted_schema + ".sqlite_stat1");
    if (!stmt || sqlite3_bind_parameter_count(stmt->get()) != 0) return estimates;
    while (sqlite3_step(stmt->get()) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt->get(), 1) == SQLITE_NULL) continue;
        const auto number = first_number(column_text(stmt->get(), 1));
        if (!number) continue;
        // ANALYZE writes a row for each index, and a partial index covers fewer rows than its
        // table. Rows of 40 and 1000 for one table give 1000; a new entry starts at 0, so the
        // first number always replaces it.
        std::uint64_t& stored = estimates[column_text(stmt->get(), 0)];
        stored = std::max(stored, *number);
    }
    return estimates;
}

// Measures the table's own pages and those of its indexes separately, then uses the data size to
// decide how the rows are counted.
driver::TableInfo read_table_info(sqlite3* db, const std::string& schema,
                                  const std::string& table) {
    const std::string s = quoted(schema);
    const auto data =
        optional_size(db, "SELECT sum(pgsize) FROM " + s + ".dbstat WHERE name = ?1", table);
    const auto index =
        optional_size(db,
                      "SELECT sum(pgsize) FROM " + s + ".dbstat WHERE name IN (SELECT name FROM " +
                          s + ".sqlite_master WHERE type = 'index' AND tbl_name = ?1)",
                      table);
    driver::TableInfo info;
    info.table_size = data;
    // With the data size known, an absent index sum means that no index pages were found, so it
    // becomes 0. With both absent, dbstat gave nothing and the index size stays unknown.
    info.index_size = index ? index : (data ? std::optional<std::uint64_t>(0) : std::nullopt);
    // The index size is always set when data is, so it can be read here: 8192 bytes of data and no
    // index give a total of 8192.
    if (data) info.total_size = *data + *info.index_size;
    info.row_estimate = row_count(db, s, row_estimates(db, s), table, data);
    return info;
}

// Reads the sizes of all the schema's tables in one query, then adds the row counts in a second
// step.
DbResult<std::vector<driver::TableSizeRow>> read_table_sizes(sqlite3* db,
                                                             const std::string& schema) {
    const std::string s = quoted(schema);
    // Shared by the query with sizes and the one without, so both have the single parameter ?1 and
    // the checks and binding below fit either.
    const std::string filter = std::string(" FROM ") + s +
                               ".sqlite_master m WHERE m.type = 'table' AND m.name" + kNotInternal +
                               "m.name NOT IN (SELECT name FROM pragma_table_list WHERE schema = "
                               "?1 AND type = 'shadow') ORDER BY m.name";
    const std::string with_stats =
        "SELECT m.name, (SELECT sum(d.pgsize) FROM " + s +
        ".dbstat d WHERE d.name = m.name), (SELECT sum(d.pgsize) FROM " + s +
        ".dbstat d WHERE d.name IN (SELECT i.name FROM " + s +
        ".sqlite_master i WHERE i.type = 'index' AND i.tbl_name = m.name))" + filter;
    auto stmt = prepare_single(db, with_stats);
    // Without dbstat the names are still listed. The two NULLs keep the column positions, so the
    // loop below reads both queries alike and the sizes come out absent.
    if (!stmt) stmt = prepare_single(db, "SELECT m.name, NULL, NULL" + filter);
    if (!stmt) {
        if (const auto* e = stmt.error().as<DbError::Sqlite>())
            return std::unexpected(map_error(e->error));
        return std::unexpected(std::move(stmt.error()));
    }
    sqlite3_stmt* st = stmt->get();
    if (sqlite3_bind_parameter_count(st) != 1)
        return std::unexpected(
            DbError::sqlite(driver::SqliteError{0, "Unexpected parameter count"}));
    if (sqlite3_bind_text64(st, 1, schema.data(), schema.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        return std::unexpected(map_error(db));

    struct Sized {
        std::string name;
        std::optional<std::uint64_t> data;
        std::optional<std::uint64_t> index;
    };
    // Holds the rows until the statement is done, because the row counts below run statements of
    // their own on the same connection.
    std::vector<Sized> sized;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(map_error(db));
        sized.push_back(
            Sized{column_text(st, 0), optional_size_column(st, 1), optional_size_column(st, 2)});
    }
    *stmt = PreparedStatement{};  // finish the read before counting

    // Read once for all tables; row_count looks each one up here.
    const auto estimates = row_estimates(db, s);
    std::vector<driver::TableSizeRow> rows;
    for (Sized& entry : sized) {
        driver::TableSizeRow row;
        row.table = entry.name;
        row.table_size = entry.data;
        row.index_size = entry.index
                             ? entry.index
                             : (entry.data ? std::optional<std::uint64_t>(0) : std::nullopt);
        if (entry.data) row.total_size = *entry.data + *row.index_size;
        // For a table whose size is absent this gives the estimate or nothing, never an exact
        // count.
        row.row_estimate = row_count(db, s, estimates, entry.name, entry.data);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace velmo::db::sqlite
