#include "db/sqlite/table_description.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sqlite/statement_runner.h"
#include "lib/ascii_case.h"

namespace velmo::db::sqlite {

using driver::ColumnDescription;
using driver::ColumnReference;
using driver::DbError;
using driver::ForeignKeyInfo;
using driver::IndexColumnInfo;
using driver::IndexInfo;
using driver::TableColumns;

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Cuts at the first parenthesis, so a size falls away: "DECIMAL (10,2)" gives "decimal". Without
// one, find returns npos and substr keeps the whole text; an empty declared type gives an empty
// result.
std::string data_type_of(std::string_view declared) {
    std::string_view head = declared.substr(0, declared.find('('));
    while (!head.empty() && is_blank(head.front())) head.remove_prefix(1);
    while (!head.empty() && is_blank(head.back())) head.remove_suffix(1);
    return lib::ascii_lower(head);
}

// SQLite lets a key column alias the rowid only when its type is exactly INTEGER, in any letter
// case. A looser test would mark INT or BIGINT keys as filled in automatically.
bool is_exactly_integer(std::string_view declared) {
    return lib::ascii_iequal(declared, "integer");
}

// A WITHOUT ROWID table has no rowid for an INTEGER key to alias, so that key is never filled in
// by SQLite.
DbResult<bool> is_without_rowid(sqlite3* db, const std::string& schema, const std::string& table) {
    // The texts bind in list order, table to ?1 and schema to ?2, although the query mentions ?2
    // first.
    auto stmt = prepare_with_texts(
        db, "SELECT wr FROM pragma_table_list WHERE schema = ?2 AND name = ?1", {table, schema});
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    const int rc = sqlite3_step(stmt->get());
    // No matching row counts as an ordinary rowid table, not as an error.
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
    return sqlite3_column_int64(stmt->get(), 0) != 0;
}

struct ColumnRow {
    std::string name;
    std::string type;
    bool not_null = false;
    // The default as SQL text, quotes included; no value when the column has no DEFAULT.
    std::optional<std::string> default_value;
    // 0 outside the primary key, otherwise the column's place in it, counted from 1.
    std::int64_t pk = 0;
    // 0 for an ordinary column, 1 for a hidden column of a virtual table, 2 and 3 for generated
    // columns.
    std::int64_t hidden = 0;
};

// The collation a column's definition names; none for the default BINARY and where SQLite
// gives none (a view's column).
std::optional<std::string> declared_collation(sqlite3* db, const std::string& schema,
                                              const std::string& table, const std::string& column) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, schema.c_str(), table.c_str(), column.c_str(), nullptr,
                                      &collation, nullptr, nullptr, nullptr) != SQLITE_OK ||
        collation == nullptr || lib::ascii_iequal(collation, "BINARY"))
        return std::nullopt;
    // The name lies in memory that SQLite owns, so the caller gets a copy.
    return std::string(collation);
}

}  // namespace

std::string column_extra(std::int64_t hidden, bool auto_increment) {
    if (hidden == 2) return "VIRTUAL GENERATED";
    if (hidden == 3) return "STORED GENERATED";
    return auto_increment ? "auto_increment" : "";
}

std::string unquote_default(std::string_view text) {
    // The size test stops a lone quote, which is both first and last character, from passing as a
    // literal and making size() - 2 wrap around.
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::string(text);
    const std::string_view inner = text.substr(1, text.size() - 2);
    std::string out;
    out.reserve(inner.size());
    // For 'it''s' the inner text is it''s: the first quote of the pair is written, the extra step
    // skips the second, and the result is it's.
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\'') {
            out += inner[i];
        } else if (i + 1 < inner.size() && inner[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else {
            return std::string(text);  // 'a' || 'b': more than one literal
        }
    }
    return out;
}

std::pair<std::string, std::string> trigger_timing_event(std::string_view create_trigger) {
    std::vector<std::string> words;
    std::size_t i = 0;
    // Twelve words cover a long header: in CREATE TEMP TRIGGER IF NOT EXISTS t INSTEAD OF UPDATE
    // the event is the tenth word.
    while (i < create_trigger.size() && words.size() < 12) {
        while (i < create_trigger.size() && is_blank(create_trigger[i])) ++i;
        const std::size_t start = i;
        while (i < create_trigger.size() && !is_blank(create_trigger[i])) ++i;
        if (i > start) {
            words.push_back(lib::ascii_upper(create_trigger.substr(start, i - start)));
        }
    }
    // Stays empty when the text names no timing, which SQLite allows.
    std::string timing;
    if (std::find(words.begin(), words.end(), "INSTEAD") != words.end()) {
        timing = "INSTEAD OF";
    } else {
        for (const std::string& w : words) {
            if (w == "AFTER" || w == "BEFORE") {
                timing = w;
                break;
            }
        }
    }
    std::string event;
    // The first match has to win, since words of the body can fall within the twelve: CREATE
    // TRIGGER t AFTER DELETE ON a BEGIN INSERT holds two event words, and DELETE is the trigger's
    // own.
    for (const std::string& w : words) {
        if (w == "INSERT" || w == "UPDATE" || w == "DELETE") {
            event = w;
            break;
        }
    }
    return {timing, event};
}

// SQLite gives one row per column pair, and the rows of one key share an id. FOREIGN KEY (a, b)
// REFERENCES p (x, y) arrives as two rows and becomes one entry with columns a, b and referenced
// columns x, y. The grouping compares each id with the previous one only, so it depends on the
// ORDER BY.
DbResult<std::vector<ForeignKeyInfo>> read_foreign_keys(sqlite3* db, const std::string& schema,
                                                        const std::string& table) {
    auto stmt =
        prepare_with_texts(db,
                           "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM "
                           "pragma_foreign_key_list(?1, ?2) ORDER BY id, seq",
                           {table, schema});
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::vector<ForeignKeyInfo> keys;
    // Has no value before the first row, so that id 0, where SQLite starts counting, still opens a
    // new key.
    std::optional<std::int64_t> last_id;
    for (;;) {
        const int rc = sqlite3_step(stmt->get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
        sqlite3_stmt* s = stmt->get();
        const std::int64_t id = sqlite3_column_int64(s, 0);
        if (!last_id || *last_id != id) {
            ForeignKeyInfo key;
            // A foreign key names a table of its own database.
            key.referenced_schema = schema;
            key.referenced_table = column_text(s, 1);
            key.on_update = column_text(s, 4);
            key.on_delete = column_text(s, 5);
            keys.push_back(std::move(key));
            last_id = id;
        }
        keys.back().columns.push_back(column_text(s, 2));
        // The target column is NULL when the key names none, as in REFERENCES p, which means the
        // primary key of p. The empty text keeps both lists equally long, so positions still pair
        // up.
        keys.back().referenced_columns.push_back(optional_column_text(s, 3).value_or(""));
    }
    return keys;
}

DbResult<TableColumns> read_columns(sqlite3* db, const std::string& schema,
                                    const std::string& table) {
    // table_xinfo is needed here because table_info leaves out generated and hidden columns.
    auto stmt = prepare_with_texts(db,
                                   "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM "
                                   "pragma_table_xinfo(?1, ?2) ORDER BY cid",
                                   {table, schema});
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::vector<ColumnRow> rows;
    for (;;) {
        const int rc = sqlite3_step(stmt->get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
        sqlite3_stmt* s = stmt->get();
        rows.push_back(ColumnRow{column_text(s, 0), column_text(s, 1),
                                 sqlite3_column_int64(s, 2) != 0, optional_column_text(s, 3),
                                 sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5)});
    }
    if (rows.empty())
        return std::unexpected(DbError::query("Table '" + table + "' does not exist"));

    // Rows come in declaration order, but a key has an order of its own. Sorting the pairs by pk
    // first gives b, a for PRIMARY KEY (b, a) on a table declared as a, b.
    std::vector<std::pair<std::int64_t, std::string>> key_parts;
    for (const ColumnRow& row : rows)
        if (row.pk > 0) key_parts.emplace_back(row.pk, row.name);
    std::sort(key_parts.begin(), key_parts.end());

    auto foreign_keys = read_foreign_keys(db, schema, table);
    if (!foreign_keys) return std::unexpected(std::move(foreign_keys.error()));
    auto without_rowid = is_without_rowid(db, schema, table);
    if (!without_rowid) return std::unexpected(std::move(without_rowid.error()));

    TableColumns result;
    for (auto& part : key_parts) result.primary_key.push_back(part.second);
    for (ColumnRow& row : rows) {
        // A pk of 1 is not enough by itself: the first column of PRIMARY KEY (a, b) has it too,
        // and a composite key never aliases the rowid.
        const bool auto_increment =
            !*without_rowid && row.pk == 1 && key_parts.size() == 1 && is_exactly_integer(row.type);
        ColumnDescription column;
        column.name = row.name;
        column.data_type = data_type_of(row.type);
        column.column_type = row.type;
        column.extra = column_extra(row.hidden, auto_increment);
        column.collation = declared_collation(db, schema, table, row.name);
        // SQLite computes a generated column and refuses a value given for it.
        if (row.hidden == 2 || row.hidden == 3) {
            result.read_only_columns.push_back(row.name);
            result.generated_columns.push_back(row.name);
        }
        // SQLite enforces NOT NULL on every key column of a WITHOUT ROWID table.
        column.nullable = !row.not_null && !auto_increment && !(*without_rowid && row.pk > 0);
        if (row.default_value) {
            column.default_value = unquote_default(*row.default_value);
            // Text changed by unquoting must have been a quoted literal: 'abc' becomes abc and
            // sets the flag, while 5 or CURRENT_TIMESTAMP comes back unchanged and leaves it
            // unset. The default '' becomes an empty text with the flag set, which stays distinct
            // from having no default.
            column.default_literal = *column.default_value != *row.default_value;
        }
        // A column shows one reference only, that of the first key by id which contains it; the
        // list from read_foreign_keys still holds the others.
        for (const ForeignKeyInfo& key : *foreign_keys) {
            const auto it = std::find(key.columns.begin(), key.columns.end(), row.name);
            if (it == key.columns.end()) continue;
            // The place within the key finds the matching target: for (a, b) referencing (x, y),
            // column b is at 1 and points to y.
            const auto position = static_cast<std::size_t>(it - key.columns.begin());
            column.foreign_key = ColumnReference{
                "", schema, key.referenced_table,
                position < key.referenced_columns.size() ? key.referenced_columns[position] : ""};
            break;
        }
        result.columns.push_back(std::move(column));
    }
    return result;
}

DbResult<driver::TableDescription> read_description(sqlite3* db, const std::string& schema,
                                                    const std::string& table) {
    auto columns = read_columns(db, schema, table);
    if (!columns) return std::unexpected(std::move(columns.error()));

    driver::TableDescription description;
    auto index_list = prepare_with_texts(
        db,
        "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1, ?2) ORDER BY seq "
        "DESC",
        {table, schema});
    if (!index_list) return std::unexpected(std::move(index_list.error()));
    // Prepared once and bound anew for each index. The key = 1 filter drops the rowid or primary
    // key columns that SQLite appends to an index to locate the row.
    auto parts = prepare_single(
        db,
        "SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 ORDER BY seqno");
    // Indexes an edit would re-make without their WHERE, expression or collation: they get
    // their stored CREATE INDEX text, or a constraint's index its keys and collations, as what the
    // grid does not show.
    std::vector<std::string> fuller;
    if (!parts) return std::unexpected(std::move(parts.error()));
    for (;;) {
        const int rc = sqlite3_step(index_list->get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
        IndexInfo index;
        index.name = column_text(index_list->get(), 0);
        index.unique = sqlite3_column_int64(index_list->get(), 1) != 0;
        // The origin is "pk" for a PRIMARY KEY, "u" for a UNIQUE constraint and "c" for CREATE
        // INDEX.
        index.primary = column_text(index_list->get(), 2) == "pk";
        // Set when the plain column list does not tell the whole index. It starts from the partial
        // flag, and the key loop below adds expressions and differing collations.
        bool more = sqlite3_column_int64(index_list->get(), 3) != 0;
        std::string keys;

        sqlite3_stmt* p = parts->get();
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this must
        // come before the binds from the second index on.
        sqlite3_reset(p);
        if (sqlite3_bind_text64(p, 1, index.name.data(), index.name.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8) != SQLITE_OK ||
            sqlite3_bind_text64(p, 2, schema.data(), schema.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8) != SQLITE_OK)
            return std::unexpected(sqlite_error(db));
        for (;;) {
            const int prc = sqlite3_step(p);
            if (prc == SQLITE_DONE) break;
            if (prc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
            IndexColumnInfo part;
            part.column = optional_column_text(p, 0);
            if (!part.column) part.expression = "<expression>";
            // Compares the index's collation with the column's own, taking BINARY where none is
            // declared. A NOCASE key over a plain column counts as different; over a column itself
            // declared NOCASE it does not.
            if (!part.column ||
                !lib::ascii_iequal(
                    declared_collation(db, schema, table, *part.column).value_or("BINARY"),
                    column_text(p, 2)))
                more = true;
            keys += (keys.empty() ? "" : ", ") +
                    (part.column ? sql::quote_ident(driver::kDialectSqlite, *part.column)
                                 : *part.expression) +
                    " COLLATE " + column_text(p, 2);
            part.descending = sqlite3_column_int64(p, 1) != 0;
            index.columns.push_back(std::move(part));
        }
        if (more) {
            fuller.push_back(index.name);
            // A first version built from the keys. The loop over sqlite_master replaces it where a
            // CREATE INDEX text exists; an index made by a constraint has none, so it keeps this
            // one.
            index.fuller_definition = (index.unique ? "UNIQUE (" : "(") + keys + ")";
        }
        description.indexes.push_back(std::move(index));
    }
    const bool has_primary_index =
        std::any_of(description.indexes.begin(), description.indexes.end(),
                    [](const IndexInfo& index) { return index.primary; });
    // A rowid alias such as id INTEGER PRIMARY KEY has no index of its own and is missing from the
    // index list. An entry is made from the key columns and put first, so the key still shows
    // among the indexes.
    if (!columns->primary_key.empty() && !has_primary_index) {
        IndexInfo primary;
        primary.name = "PRIMARY";
        primary.primary = true;
        primary.unique = true;
        for (const std::string& name : columns->primary_key)
            primary.columns.push_back(IndexColumnInfo{name, std::nullopt, std::nullopt, false});
        description.indexes.insert(description.indexes.begin(), std::move(primary));
    }

    auto foreign_keys = read_foreign_keys(db, schema, table);
    if (!foreign_keys) return std::unexpected(std::move(foreign_keys.error()));
    description.foreign_keys = std::move(*foreign_keys);

    // The schema is part of a table name here and cannot be a bound value, hence the quoting.
    // Indexes that SQLite makes for constraints have a NULL sql and are skipped. The CASE puts the
    // table or view before its indexes and those before triggers, so each statement in the joined
    // text follows what it refers to.
    auto objects = prepare_with_texts(
        db,
        "SELECT type, name, sql FROM " + sql::quote_ident(driver::kDialectSqlite, schema) +
            ".sqlite_master WHERE tbl_name = ?1 AND sql IS NOT NULL ORDER BY "
            "CASE type WHEN 'table' THEN 0 WHEN 'view' THEN 0 WHEN 'index' "
            "THEN 1 ELSE 2 END, name",
        {table});
    if (!objects) return std::unexpected(std::move(objects.error()));
    for (;;) {
        const int rc = sqlite3_step(objects->get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
        const std::string type = column_text(objects->get(), 0);
        const std::string sql = column_text(objects->get(), 2);
        if (type == "index")
            for (auto& index : description.indexes) {
                if (index.name != column_text(objects->get(), 1)) continue;
                index.stored_sql = sql;
                // Each index with a stored text gets stored_sql, but only those noted in the loop
                // above also show it as their fuller definition.
                if (std::find(fuller.begin(), fuller.end(), index.name) != fuller.end())
                    index.fuller_definition = sql;
            }
        if (!description.ddl.empty()) description.ddl += '\n';
        // SQLite stores the text without a closing semicolon, so one is added to separate the
        // statements.
        description.ddl += sql + ";";
        if (type == "trigger") {
            auto [timing, event] = trigger_timing_event(sql);
            description.triggers.push_back(driver::TriggerInfo{
                column_text(objects->get(), 1), std::move(timing), std::move(event), sql});
        }
    }
    // Moved out last, because the primary key columns were still needed for the made-up index
    // entry.
    description.columns = std::move(*columns);
    return description;
}

}  // namespace velmo::db::sqlite
