/*
 * Plans a structure change of an SQLite table as a full rebuild, because SQLite's ALTER TABLE
 * cannot make most such changes: create a table under a temporary name, copy the rows, drop the
 * old table, rename the new one, then make its indexes and triggers again. The change list is
 * first folded into a Model of the wanted table, and rebuild_statements turns that model into SQL
 * text; nothing is executed here. Column renames and drops gathered in the model drive the
 * rewriting of CHECKs, indexes, foreign keys and triggers, so columns are worked out before
 * everything else. Two further planners cover the rest of the schema: tables whose foreign keys
 * point at renamed columns, and views and triggers that read a rebuilt table. A small token reader
 * does the text inspection, so words inside comments and string literals do not count as names.
 */
#include "db/structure/sqlite_rebuild.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/sql/column_definition.h"
#include "db/sql/quoting.h"
#include "db/sql/rename_rewriting.h"
#include "db/sql/required_text.h"
#include "db/sql/sqlite_create_table.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/white_space_trim.h"
#include "db/structure/draft.h"
#include "lib/ascii_case.h"

namespace velmo::db::structure {

namespace {

using driver::ColumnDef;
using driver::ColumnRename;
using driver::DbError;
using driver::IndexDef;
using driver::IndexKind;
constexpr driver::SqlDialect kSqlite = driver::kDialectSqlite;

// Names are compared without regard to ASCII case, as SQLite does.
constexpr auto iequal = [](std::string_view a, std::string_view b) {
    return lib::ascii_iequal(a, b);
};

std::string quote(std::string_view name) {
    return sql::quote_ident(kSqlite, name);
}

std::string qualified(std::string_view schema, std::string_view name) {
    return sql::qualified_name(kSqlite, schema, name);
}

// --- A small token reader over SQLite text: names (bare or quoted), strings, punctuation.

struct Tok {
    // The kind keeps a string literal apart from a name with the same letters, so 'check' in a
    // DEFAULT is not taken for the keyword.
    enum Kind : std::uint8_t { Name, String, Punct } kind;
    // Byte offsets into the text that was read, end exclusive; table_extras cuts expressions out
    // with them, so they must be used with that same text.
    std::size_t begin, end;
    std::string value;  // a name without its quotes; the punctuation byte
};

// Bytes from 0x80 up count as name bytes, which keeps a UTF-8 name in one token.
bool name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// Expects a non-empty token that begins with its opening quote. Brackets have no escape, so their
// inside is taken as it is; for the other quotes a doubled quote stands for one, so "a""b" gives
// a"b.
std::string unquoted_name(std::string_view token) {
    const char open = token.front();
    if (open == '[') return std::string(token.substr(1, token.size() >= 2 ? token.size() - 2 : 0));
    std::string out;
    for (std::size_t i = 1; i + 1 < token.size(); ++i) {
        out += token[i];
        // Steps over the second quote of a doubled pair, which the line above has already added
        // once.
        if (token[i] == open && token[i + 1] == open) ++i;
    }
    return out;
}

// Comments and quoted parts are found by the shared lexer; anything else it reports is split here
// byte by byte into names and single punctuation marks. Comments leave no token, so two words with
// a comment between them are still neighbours in the list.
std::vector<Tok> tokens(std::string_view text) {
    std::vector<Tok> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto token = sql_split::next_token(kSqlite, text, at, 0);
        if (token.kind == sql_split::TokenKind::Comment) {
            at = token.end;
            continue;
        }
        if (token.kind == sql_split::TokenKind::Quoted) {
            const std::string_view slice = text.substr(at, token.end - at);
            if (slice.front() == '\'') {
                // A string keeps its quotes and gets its own kind, so is_word and sqlite_mentions
                // pass over it.
                out.push_back({Tok::String, at, token.end, std::string(slice)});
            } else {
                out.push_back({Tok::Name, at, token.end, unquoted_name(slice)});
            }
            at = token.end;
            continue;
        }
        // The cast matters where char is signed: without it a UTF-8 byte would be negative and
        // fail the 0x80 test.
        const auto c = static_cast<unsigned char>(text[at]);
        if (name_byte(c)) {
            std::size_t end = at;
            while (end < text.size() && name_byte(static_cast<unsigned char>(text[end]))) ++end;
            out.push_back({Tok::Name, at, end, std::string(text.substr(at, end - at))});
            at = end;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            ++at;
        } else {
            out.push_back({Tok::Punct, at, at + 1, std::string(1, text[at])});
            ++at;
        }
    }
    return out;
}

bool is_word(const Tok& token, std::string_view word) {
    return token.kind == Tok::Name && iequal(token.value, word);
}
bool is_punct(const Tok& token, char c) {
    return token.kind == Tok::Punct && token.value[0] == c;
}

// What the table's CREATE text says beyond its columns and keys.
struct TableExtras {
    struct Check {
        std::string name;  // empty when unnamed
        std::string expression;
    };
    std::vector<Check> checks;
    bool without_rowid = false;
    bool strict = false;
    bool autoincrement = false;
};

// Reads the text in three steps: AUTOINCREMENT anywhere, CHECKs inside the outer parentheses,
// table options after them. For CREATE TABLE t (a INT CHECK (a > 0)) STRICT it returns one unnamed
// check with the expression a > 0, and strict set. Text without a parenthesis, such as an empty
// one, yields the defaults.
TableExtras table_extras(std::string_view ddl) {
    TableExtras out;
    const std::vector<Tok> list = tokens(ddl);
    for (const auto& token : list)
        if (is_word(token, "autoincrement")) out.autoincrement = true;
    std::size_t i = 0;
    while (i < list.size() && !is_punct(list[i], '(')) ++i;
    // Depth 1 is the column list itself; anything deeper is a type length, an expression or a
    // key's column list.
    int depth = 0;
    for (; i < list.size(); ++i) {
        if (is_punct(list[i], '(')) {
            ++depth;
            continue;
        }
        if (is_punct(list[i], ')')) {
            // This parenthesis closes the column list. Stepping past it leaves i at the first
            // table option for the last loop.
            if (--depth == 0) {
                ++i;
                break;
            }
            continue;
        }
        // Column and table CHECKs both stand at depth 1 and are collected alike, so a column's
        // CHECK returns as a table constraint, which enforces the same condition.
        if (depth != 1 || !is_word(list[i], "check") || i + 1 >= list.size() ||
            !is_punct(list[i + 1], '('))
            continue;
        // Finds the parenthesis that closes the CHECK by counting nested ones: in CHECK (a IN (1,
        // 2)) the first closing mark brings the count from 2 to 1 and the second ends the search.
        // A parenthesis inside a string is part of a String token and is not counted.
        std::size_t close = i + 1;
        for (int inner = 0; close < list.size(); ++close) {
            if (is_punct(list[close], '(')) ++inner;
            if (is_punct(list[close], ')') && --inner == 0) break;
        }
        if (close >= list.size()) break;
        TableExtras::Check check;
        // Cut from the original text, not joined from tokens, so spacing, quoting and comments
        // stay as written.
        check.expression =
            std::string(ddl.substr(list[i + 1].end, list[close].begin - list[i + 1].end));
        if (i >= 2 && is_word(list[i - 2], "constraint") && list[i - 1].kind == Tok::Name)
            check.name = list[i - 1].value;
        out.checks.push_back(std::move(check));
        // Continues after the CHECK's closing parenthesis. Neither of its outer parentheses went
        // through the depth counter, so depth is still 1.
        i = close;
    }
    for (; i < list.size(); ++i) {
        if (is_word(list[i], "strict")) out.strict = true;
        if (is_word(list[i], "rowid") && i > 0 && is_word(list[i - 1], "without"))
            out.without_rowid = true;
    }
    return out;
}

// Each rename works on the text left by the one before it; with no renames the text comes back
// unchanged.
std::string renamed_sql(std::string sql, std::string_view table,
                        const std::vector<ColumnRename>& renames) {
    for (const auto& rename : renames)
        sql = sql::rename_in_sql(sql, table, rename.old_name, rename.new_name);
    return sql;
}

// The type must match exactly, the name only without regard to case. The result points into the
// caller's vector, so it is valid only while that vector is unchanged; null means not found.
const SqliteObject* find_object(const std::vector<SqliteObject>& objects, std::string_view type,
                                std::string_view name) {
    for (const auto& object : objects)
        if (object.type == type && iequal(object.name, name)) return &object;
    return nullptr;
}

// SQLite makes these indexes itself for UNIQUE and PRIMARY KEY constraints and reserves the
// sqlite_ prefix, so a CREATE INDEX with such a name would be refused.
bool is_auto_index(std::string_view name) {
    return name.starts_with("sqlite_autoindex_");
}

// --- The new table.

struct ModelColumn {
    ColumnDef column;
    // The column's name in the old table, from which its rows are copied. Empty for an added
    // column, which is left out of the copy.
    std::optional<std::string> source;
};
struct ModelIndex {
    IndexDef index;
    std::optional<std::string> stored_sql;  // the loaded index's own CREATE INDEX
};
// The wanted table, independent of how it came about: the list of changes is not looked at again
// once this is filled.
struct Model {
    std::vector<ModelColumn> columns;
    std::vector<ModelIndex> indexes;  // the primary key first
    std::vector<driver::ForeignKeyDef> foreign_keys;
    std::vector<ColumnRename> renamed;
    // Old names, used to refuse a CHECK that still needs one of them.
    std::vector<std::string> dropped;
};

// A column part takes the first rename that matches its old name and stops there, so with a to b
// and b to c a part on a becomes b, not c. Expression parts are rewritten as SQL text.
IndexDef renamed_index(IndexDef index, std::string_view table,
                       const std::vector<ColumnRename>& renames) {
    for (auto& part : index.columns) {
        for (const auto& rename : renames) {
            if (part.column && iequal(*part.column, rename.old_name)) {
                part.column = rename.new_name;
                break;
            }
        }
        if (part.expression) part.expression = renamed_sql(*part.expression, table, renames);
    }
    return index;
}

// Decides how an existing index returns: inside CREATE TABLE when a constraint owns it, from its
// stored text when that is usable, or otherwise built again from its parts, signalled by an empty
// stored_sql.
ModelIndex loaded_index(const driver::IndexInfo& info, std::string_view schema,
                        std::string_view table, const std::vector<ColumnRename>& renames,
                        const std::vector<SqliteObject>& objects) {
    ModelIndex out{renamed_index(index_draft_from_info(info), table, renames), std::nullopt};
    if (is_auto_index(out.index.name) || out.index.kind == IndexKind::Primary) {
        // A UNIQUE or PRIMARY KEY constraint's own index: made again inside the table.
        if (out.index.kind != IndexKind::Primary) out.index.name.clear();
        return out;
    }
    // SQLite stores the text without a schema qualifier, so running it for an attached database
    // would aim at main. Those indexes are built from their parts with the schema named.
    const bool main = schema.empty() || iequal(schema, "main");
    if (!main) return out;
    if (const auto* stored = find_object(objects, "index", info.name)) {
        out.stored_sql = renamed_sql(stored->sql, table, renames);
    } else if (objects.empty() && !info.stored_sql.empty()) {
        // Listed without the schema read: the description holds the same stored text, so the
        // listing shows the statement the apply runs.
        out.stored_sql = renamed_sql(info.stored_sql, table, renames);
    }
    return out;
}

// Everything after the model: the statements of one rebuild.
std::expected<std::vector<std::string>, DbError> rebuild_statements(
    std::string_view schema, std::string_view table, const Model& model,
    const driver::TableDescription& description, const std::vector<SqliteObject>& objects) {
    // For a table named orders this is orders__rt_new; the name lasts until the RENAME below.
    const std::string temp = std::string(table) + "__rt_new";
    // What the old CREATE text holds beyond columns and keys goes into the new one.
    const SqliteObject* own = find_object(objects, "table", table);
    const TableExtras extras =
        table_extras(own ? std::string_view(own->sql) : std::string_view(description.ddl));
    std::vector<ColumnDef> columns;
    columns.reserve(model.columns.size());
    // Holds the new names, since create_table_statement matches them against the new columns.
    std::vector<std::string> typeless;
    for (const auto& entry : model.columns) {
        columns.push_back(entry.column);
        // SQLite columns may have no declared type; one the table already has so stays so.
        if (entry.source &&
            std::any_of(description.columns.columns.begin(), description.columns.columns.end(),
                        [&](const auto& c) {
                            return c.name == *entry.source &&
                                   sql_split::trim_white_space(c.column_type).empty();
                        }))
            typeless.push_back(entry.column.name);
        // The driver reports every rowid key as auto-increment; one the table declared without
        // AUTOINCREMENT stays a plain rowid key, which reuses freed keys and has no counter.
        if (!extras.autoincrement && entry.source &&
            std::any_of(description.columns.columns.begin(), description.columns.columns.end(),
                        [&](const auto& c) {
                            return c.name == *entry.source && c.extra == "auto_increment";
                        }))
            columns.back().auto_increment = false;
    }
    // The primary key and unnamed UNIQUE indexes become constraints of the new table. A named
    // UNIQUE index is left for its own CREATE INDEX after the rename, which keeps its name.
    std::vector<IndexDef> inside;
    for (const auto& entry : model.indexes)
        if (entry.index.kind == IndexKind::Primary ||
            (entry.index.kind == IndexKind::Unique && entry.index.name.empty()))
            inside.push_back(entry.index);
    auto create = sql::create_table_statement(schema, temp, columns, inside, model.foreign_keys, {},
                                              typeless);
    if (!create) return std::unexpected(create.error());
    std::string create_sql = create->front().sql;

    // CHECKs are not part of the column model, so they are carried over as text with the renames
    // applied. One that mentions a dropped column stops the whole plan, as the new table could not
    // be created with it.
    std::string constraints;
    for (const auto& check : extras.checks) {
        for (const auto& dropped : model.dropped)
            if (sqlite_mentions(check.expression, dropped))
                return sql::refuse_invalid(fmt::format(
                    "The CHECK ({}) of table '{}' uses column '{}', which would be dropped; change "
                    "or drop the CHECK first",
                    check.expression, table, dropped));
        constraints +=
            ",\n  " +
            (check.name.empty() ? std::string() : "CONSTRAINT " + quote(check.name) + " ") +
            "CHECK (" + renamed_sql(check.expression, table, model.renamed) + ")";
    }
    // Two bytes from the end is just before the closing line, so the CHECKs land after the last
    // definition: a INT, newline, ) becomes a INT, comma, newline, CHECK (a > 0), newline, ).
    if (create_sql.ends_with("\n)")) create_sql.insert(create_sql.size() - 2, constraints);
    // SQLite separates table options with commas, so both together end the statement as WITHOUT
    // ROWID, STRICT.
    std::vector<std::string> options;
    if (extras.without_rowid) options.emplace_back("WITHOUT ROWID");
    if (extras.strict) options.emplace_back("STRICT");
    for (std::size_t i = 0; i < options.size(); ++i) create_sql += (i ? ", " : " ") + options[i];

    std::vector<std::string> statements{create_sql};
    // The two lists pair up by position: new name in targets, old name in sources. With a renamed
    // to b and c added, the copy inserts into (b) a SELECT of a, and c takes its default.
    std::vector<std::string> targets;
    std::vector<std::string> sources;
    for (const auto& entry : model.columns) {
        if (!entry.source) continue;
        targets.push_back(entry.column.name);
        sources.push_back(*entry.source);
    }
    // If no old column is kept there is nothing to select, so the copy is left out.
    if (!targets.empty()) {
        auto into = sql::join_quoted_columns("Columns", targets);
        if (!into) return std::unexpected(into.error());
        auto from = sql::join_quoted_columns("Columns", sources);
        if (!from) return std::unexpected(from.error());
        statements.push_back("INSERT INTO " + qualified(schema, temp) + " (" + *into + ") SELECT " +
                             *from + " FROM " + qualified(schema, table));
    }
    // The AUTOINCREMENT counter survives: the copy alone would restart it at the largest key.
    const bool counter =
        std::any_of(columns.begin(), columns.end(), [](const auto& c) { return c.auto_increment; });
    if (counter) {
        const std::string sequence = qualified(schema, "sqlite_sequence");
        const std::string old_name = sql::quote_string_literal(table);
        const std::string new_name = sql::quote_string_literal(temp);
        const std::string old_seq =
            "(SELECT seq FROM " + sequence + " WHERE name = " + old_name + ")";
        // Covers a counter row the copy has already made for the temporary name. If rows up to key
        // 7 remain but the old counter stood at 12, the copy leaves 7 and this raises it to 12.
        // The seq comparison keeps it from ever being lowered.
        statements.push_back("UPDATE " + sequence + " SET seq = " + old_seq +
                             " WHERE name = " + new_name + " AND seq < " + old_seq);
        // Covers the case where the temporary name has no counter row yet, as can happen when the
        // old table was empty. Both statements must come before the DROP, which deletes the old
        // table's counter row; the RENAME then carries the new row to the final name.
        statements.push_back("INSERT INTO " + sequence + " (name, seq) SELECT " + new_name +
                             ", seq FROM " + sequence + " WHERE name = " + old_name +
                             " AND NOT EXISTS (SELECT 1 FROM " + sequence +
                             " WHERE name = " + new_name + ")");
    }
    // Has to follow the copy and precede the RENAME, since the name must be free. The old table's
    // indexes and triggers go with it, which also frees their names for the statements below.
    statements.push_back("DROP TABLE " + qualified(schema, table));
    statements.push_back("ALTER TABLE " + qualified(schema, temp) + " RENAME TO " + quote(table));
    for (const auto& entry : model.indexes) {
        // These are already constraints in the CREATE TABLE.
        if (entry.index.kind == IndexKind::Primary || entry.index.name.empty()) continue;
        if (entry.stored_sql) {
            statements.push_back(*entry.stored_sql);
            continue;
        }
        if (entry.index.kind != IndexKind::Unique && entry.index.kind != IndexKind::Index)
            return sql::refuse_invalid(
                "SQLite has no FULLTEXT / SPATIAL indexes (full-text search needs a separate FTS5 "
                "virtual table)");
        std::string parts;
        for (const auto& part : entry.index.columns) {
            auto text = sql::sqlite_index_column(part);
            if (!text) return std::unexpected(text.error());
            parts += (parts.empty() ? "" : ", ") + *text;
        }
        // Checked here because an index without parts would otherwise give an empty column list.
        if (parts.empty())
            return sql::refuse_invalid("Index '" + entry.index.name +
                                       "' requires at least one column");
        // Names the final table, not the temporary one, because the RENAME has run by then.
        auto index = sql::sqlite_create_index_statement(schema, table, entry.index, parts,
                                                        entry.index.kind == IndexKind::Unique);
        if (!index) return std::unexpected(index.error());
        statements.push_back(index->sql);
    }
    // Triggers come last: the DROP removed them, and had they existed earlier they could have
    // fired during the copy.
    for (const auto& trigger : description.triggers)
        statements.push_back(renamed_sql(trigger.definition, table, model.renamed));
    return statements;
}

bool has_change(const std::vector<sql::StructureChange>& changes, auto predicate) {
    return std::any_of(changes.begin(), changes.end(), predicate);
}

}  // namespace

// Compares whole names, quoted or bare, so id is found in "ID" > 0 but not in order_id > 0 or in
// 'id'. It does not know which table a name belongs to, so a column of the same name elsewhere
// counts too.
bool sqlite_mentions(std::string_view sql, std::string_view name) {
    for (const Tok& token : tokens(sql))
        if (token.kind == Tok::Name && iequal(token.value, name)) return true;
    return false;
}

// Fills the model in a fixed order: loaded columns first, as they produce the renames and drops
// that indexes and foreign keys need, then added columns, indexes and foreign keys. An error
// returns no statements at all.
std::expected<SqliteRebuild, DbError> sqlite_rebuild_plan(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<sql::StructureChange>& changes, const std::vector<SqliteObject>& objects) {
    if (changes.empty()) return sql::refuse_invalid("No structure changes to apply");
    // Only a non-empty set of options is refused; an empty one passes and changes nothing.
    for (const auto& change : changes)
        if (const auto* options = std::get_if<sql::SetTableOptions>(&change);
            options && !options->options.empty())
            return sql::refuse_invalid(
                "SQLite tables have no engine, character set, collation, AUTO_INCREMENT or table "
                "comment");

    Model model;
    for (const auto& loaded : description.columns.columns) {
        // Drops are looked for first, so a column both dropped and modified is dropped.
        if (has_change(changes, [&](const auto& c) {
                const auto* drop = std::get_if<sql::DropColumn>(&c);
                return drop && drop->name == loaded.name;
            })) {
            model.dropped.push_back(loaded.name);
            continue;
        }
        const auto modify = std::find_if(changes.begin(), changes.end(), [&](const auto& c) {
            const auto* m = std::get_if<sql::ModifyColumn>(&c);
            return m && m->old_name == loaded.name;
        });
        if (modify != changes.end()) {
            const auto& change = std::get<sql::ModifyColumn>(*modify);
            // A change of case only, such as ID to id, gives the column its new spelling but is
            // not recorded as a rename, because SQL that uses the old spelling still resolves.
            if (!iequal(change.column.name, loaded.name))
                model.renamed.push_back({loaded.name, change.column.name});
            model.columns.push_back({change.column, loaded.name});
            continue;
        }
        auto column = sql::column_definition(loaded, kSqlite);
        if (!column) return std::unexpected(column.error());
        model.columns.push_back({std::move(*column), loaded.name});
    }
    // Added columns go in one at a time in list order, so one may follow another added before it.
    // From a, b, adding c after a and then d after c gives a, c, d, b.
    for (const auto& change : changes) {
        const auto* add = std::get_if<sql::AddColumn>(&change);
        if (!add) continue;
        ModelColumn entry{add->column, std::nullopt};
        auto at = model.columns.end();
        if (add->position.kind == sql::ColumnPosition::Kind::First) {
            at = model.columns.begin();
        } else if (add->position.kind == sql::ColumnPosition::Kind::After) {
            // The anchor may be given by its old or its new name, so a position still resolves
            // when the same change list renames that column. An unknown anchor leaves the new
            // column at the end.
            at = std::find_if(model.columns.begin(), model.columns.end(), [&](const auto& c) {
                return iequal(c.source.value_or(c.column.name), add->position.after) ||
                       iequal(c.column.name, add->position.after);
            });
            // The end iterator must not be advanced, hence the test.
            if (at != model.columns.end()) ++at;
        }
        model.columns.insert(at, std::move(entry));
    }

    auto dropped_index = [&](const std::string& name) {
        return has_change(changes, [&](const auto& c) {
            const auto* drop = std::get_if<sql::DropIndex>(&c);
            return drop && drop->name == name;
        });
    };
    // An added primary key replaces the loaded one even without a drop. Otherwise the loaded key
    // stays, unless it is dropped as PRIMARY or under its own name.
    std::optional<ModelIndex> primary;
    for (const auto& change : changes)
        if (const auto* add = std::get_if<sql::AddIndex>(&change);
            add && add->index.kind == IndexKind::Primary) {
            primary = ModelIndex{add->index, std::nullopt};
            break;
        }
    for (const auto& info : description.indexes) {
        if (info.primary) {
            if (!primary && !dropped_index("PRIMARY") && !dropped_index(info.name))
                primary = loaded_index(info, schema, table, model.renamed, objects);
            continue;
        }
        if (dropped_index(info.name)) continue;
        model.indexes.push_back(loaded_index(info, schema, table, model.renamed, objects));
    }
    // New indexes are taken as given, without the renames, so their parts must already use the new
    // column names.
    for (const auto& change : changes)
        if (const auto* add = std::get_if<sql::AddIndex>(&change);
            add && add->index.kind != IndexKind::Primary)
            model.indexes.push_back({add->index, std::nullopt});
    if (primary) model.indexes.insert(model.indexes.begin(), std::move(*primary));

    // Kept keys get the column renames; added ones further down are used as they come.
    for (const auto& key : description.foreign_keys) {
        if (has_change(changes, [&](const auto& c) {
                const auto* drop = std::get_if<sql::DropForeignKey>(&c);
                return drop && drop->name == key.name;
            }))
            continue;
        model.foreign_keys.push_back(
            sql::rename_fk_columns(foreign_key_def(key), table, model.renamed));
    }
    for (const auto& change : changes)
        if (const auto* add = std::get_if<sql::AddForeignKey>(&change))
            model.foreign_keys.push_back(add->key);
    // Tested only after the additions, so dropping the last old column while adding a new one is
    // allowed.
    if (model.columns.empty()) return sql::refuse_invalid("Table requires at least one column");

    auto statements = rebuild_statements(schema, table, model, description, objects);
    if (!statements) return std::unexpected(statements.error());
    // The renames and drops go back to the caller in the form the two planners below take. They
    // are moved out only now, since rebuild_statements reads them.
    return SqliteRebuild{std::move(*statements), std::move(model.renamed),
                         std::move(model.dropped)};
}

// Has three outcomes: an error when a key points at a dropped column, an empty optional when the
// table can stay as it is, or the statements of its rebuild.
std::expected<std::optional<std::vector<std::string>>, DbError> sqlite_referencing_table_plan(
    std::string_view schema, std::string_view other, const driver::TableDescription& description,
    std::string_view rebuilt, const std::vector<ColumnRename>& renamed,
    const std::vector<std::string>& dropped, const std::vector<SqliteObject>& objects) {
    auto references = [&](const driver::ForeignKeyInfo& key) {
        return iequal(key.referenced_table, rebuilt);
    };
    for (const auto& key : description.foreign_keys) {
        if (!references(key)) continue;
        for (const auto& column : key.referenced_columns)
            for (const auto& name : dropped)
                if (iequal(column, name))
                    return sql::refuse_invalid(
                        fmt::format("Foreign key on table '{}' references columns of '{}' that "
                                    "will be dropped; "
                                    "modify or drop that foreign key first",
                                    other, rebuilt));
    }
    // Only a renamed referenced column calls for a rebuild. A key without listed referenced
    // columns does not count as affected.
    const bool affected = std::any_of(
        description.foreign_keys.begin(), description.foreign_keys.end(), [&](const auto& key) {
            return references(key) &&
                   std::any_of(key.referenced_columns.begin(), key.referenced_columns.end(),
                               [&](const auto& column) {
                                   return std::any_of(
                                       renamed.begin(), renamed.end(),
                                       [&](const auto& r) { return iequal(column, r.old_name); });
                               });
        });
    if (!affected) return std::nullopt;
    // The model's renames and drops stay empty, because this table's own columns do not change;
    // its CHECKs, indexes and triggers return with their text as it was.
    Model model;
    for (const auto& loaded : description.columns.columns) {
        auto column = sql::column_definition(loaded, kSqlite);
        if (!column) return std::unexpected(column.error());
        model.columns.push_back({std::move(*column), loaded.name});
    }
    std::optional<ModelIndex> primary;
    for (const auto& info : description.indexes) {
        ModelIndex entry = loaded_index(info, schema, other, {}, objects);
        if (info.primary) {
            if (!primary) primary = std::move(entry);
        } else {
            model.indexes.push_back(std::move(entry));
        }
    }
    if (primary) model.indexes.insert(model.indexes.begin(), std::move(*primary));
    for (const auto& key : description.foreign_keys) {
        // Only keys that point at the rebuilt table are altered. The break limits each column to
        // one rename, so with a to b and b to c a reference to a ends at b.
        driver::ForeignKeyDef def = foreign_key_def(key);
        if (references(key))
            for (auto& column : def.referenced_columns)
                for (const auto& r : renamed)
                    if (iequal(column, r.old_name)) {
                        column = r.new_name;
                        break;
                    }
        model.foreign_keys.push_back(std::move(def));
    }
    auto statements = rebuild_statements(schema, other, model, description, objects);
    if (!statements) return std::unexpected(statements.error());
    return std::optional(std::move(*statements));
}

// Collects what must be dropped before the rebuild and made again after it. SQLite's ALTER TABLE
// ... RENAME can fail when a view or trigger names a table that does not exist at that moment, as
// the old one does not between DROP and RENAME.
DependentObjects sqlite_dependent_objects(std::string_view schema,
                                          const std::vector<std::string>& rebuilt,
                                          const std::vector<SqliteObject>& objects,
                                          std::string_view renamed_table,
                                          const std::vector<ColumnRename>& renamed) {
    // Starts as the rebuilt tables and grows with each view found, while rebuilt stays fixed for
    // the test on a table's own triggers.
    std::vector<std::string> gone(rebuilt.begin(), rebuilt.end());
    std::vector<const SqliteObject*> dependents;
    auto is_gone = [&](std::string_view name) {
        return std::any_of(gone.begin(), gone.end(),
                           [&](const auto& g) { return iequal(g, name); });
    };
    // A rebuilt table's own triggers are made again by its rebuild.
    for (bool grew = true; grew;) {
        // Passes repeat until one finds nothing new, because a view may be listed before the view
        // it reads. If v2 reads v1 and v1 reads t, with v2 listed first, the first pass finds v1
        // and the second finds v2. An object is picked once at most, so the loop ends.
        grew = false;
        for (const auto& object : objects) {
            if (object.type != "view" && object.type != "trigger") continue;
            // Without stored text an object could be dropped but not made again, so it is left
            // alone. The address test skips those already picked.
            if (object.sql.empty() ||
                std::find(dependents.begin(), dependents.end(), &object) != dependents.end())
                continue;
            if (object.type == "trigger" &&
                std::any_of(rebuilt.begin(), rebuilt.end(),
                            [&](const auto& t) { return iequal(t, object.table); }))
                continue;
            // A trigger depends on what it sits on as well as on names in its body, so triggers on
            // a dropped view are included.
            const bool reads = (object.type == "trigger" && is_gone(object.table)) ||
                               std::any_of(gone.begin(), gone.end(), [&](const auto& g) {
                                   return sqlite_mentions(object.sql, g);
                               });
            if (!reads) continue;
            dependents.push_back(&object);
            // Only views are added, since no SQL can select from a trigger.
            if (object.type == "view") gone.push_back(object.name);
            grew = true;
        }
    }
    // Made again in their first order, views before the triggers that may sit on them.
    std::stable_sort(dependents.begin(), dependents.end(), [&](const auto* a, const auto* b) {
        // The pointers all lead into objects, so their distance from its start is the original
        // listing position.
        const auto position = [&](const SqliteObject* o) { return o - objects.data(); };
        const bool a_view = a->type == "view", b_view = b->type == "view";
        if (a_view != b_view) return a_view;
        return position(a) < position(b);
    });
    // Both lists run in the same order, so the entry at one index of drop and of create concerns
    // the same object.
    DependentObjects out;
    for (const auto* object : dependents) {
        const bool view = object->type == "view";
        // Dropping a view drops the triggers that sit on it; DROP ... IF EXISTS covers them.
        out.drop.push_back(std::string(view ? "DROP VIEW IF EXISTS " : "DROP TRIGGER IF EXISTS ") +
                           qualified(schema, object->name));
        // The renames are applied as columns of renamed_table only, even when rebuilt names more
        // tables.
        out.create.push_back(renamed_sql(object->sql, renamed_table, renamed));
    }
    return out;
}

}  // namespace velmo::db::structure
