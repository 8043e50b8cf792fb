// The structure draft's rules without a server: cell readers, row ids, change detection, the
// change list and the statements written for it.

#include "db/structure/draft.h"

#include <gtest/gtest.h>

#include "db/sql/column_definition.h"
#include "db/structure/change_list.h"
#include "db/structure/mysql_changes.h"
#include "db/structure/postgres_changes.h"
#include "db/structure/sqlite_rebuild.h"

namespace velmo::db::structure {
namespace {

using driver::DefaultValue;
using driver::IndexKind;

// Builds a column as a driver would report it. The short type is the full type cut at the first
// parenthesis: "varchar(9)" gives "varchar", and "int" has none, so find returns npos and substr
// keeps the whole text. An empty def means that no default is reported, which differs from the
// text "NULL".
driver::ColumnDescription loaded(std::string name, std::string type,
                                 std::optional<std::string> def = {}, std::string extra = {}) {
    driver::ColumnDescription c;
    c.name = std::move(name);
    c.column_type = type;
    c.data_type = type.substr(0, type.find('('));
    c.default_value = std::move(def);
    c.extra = std::move(extra);
    return c;
}

// The result has columns and nothing else; tests that need indexes, foreign keys or a primary key
// set them on it afterwards.
driver::TableDescription table_of(std::vector<driver::ColumnDescription> columns) {
    driver::TableDescription d;
    d.columns.columns = std::move(columns);
    return d;
}

// A call that names no dialect tests the MySQL rules with default capabilities. The database is
// fixed as "db", which is the schema a referenced table gets when it is typed without one.
EditResult edit(StructureDraft& draft, const driver::TableDescription& d, StructureSection section,
                std::size_t row, std::size_t column, std::string_view text,
                driver::SqlDialect dialect = driver::kDialectMySql,
                driver::DriverCapabilities caps = driver::kDefaultCapabilities) {
    return edit_cell(draft, section, d, "db", dialect, caps, row, column, text);
}

TEST(DefaultReader, ClassifiesTypedTexts) {
    struct Case {
        std::string text;
        DefaultValue expected;
    };
    // Blank text means no default, while the bare word null, in lower case and with spaces around
    // it, means a NULL default. Quotes come off only as a closed pair: 'it''s' becomes it's, but
    // 'abc keeps its quote as plain text. now() is an expression and NOW without parentheses is a
    // literal.
    const Case cases[] = {
        {"", DefaultValue::none()},
        {"  null ", DefaultValue::null()},
        {"'it''s'", DefaultValue::literal("it's")},
        {"''", DefaultValue::literal("")},
        {"'abc", DefaultValue::literal("'abc")},
        {"now()", DefaultValue::expression("now()")},
        {"NOW", DefaultValue::literal("NOW")},
        {"b'0101'", DefaultValue::expression("b'0101'")},
        {"(uuid())", DefaultValue::expression("(uuid())")},
        {"current_timestamp(3)", DefaultValue::expression("current_timestamp(3)")},
        {"42", DefaultValue::literal("42")},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_default_text(c.text), c.expected) << c.text;
}

TEST(LoadedColumns, DefaultsAreReadAsTheEngineWritesThem) {
    struct Case {
        driver::SqlDialect dialect;
        driver::ColumnDescription column;
        DefaultValue expected;
    };
    // Its text equals that of the plain NULL column in the first case, so the flag alone tells the
    // string from SQL NULL.
    auto literal = loaded("a", "text", "NULL");
    literal.default_literal = true;  // the driver took 'NULL' out of its quotes
    // One text can mean different things. "NULL" is SQL NULL on SQLite but a four-letter string on
    // MySQL; b'1' is an expression on a bit column but a string on a varchar. A MySQL expression
    // gains parentheses, so uuid() becomes (uuid()), while CURRENT_TIMESTAMP stays bare although
    // it carries the same marker. PostgreSQL keeps even 0 as an expression.
    const Case cases[] = {
        // SQL-keeping engines: NULL, one literal, else an expression.
        {driver::kDialectSqlite, loaded("a", "TEXT", "NULL"), DefaultValue::null()},
        {driver::kDialectSqlite, literal, DefaultValue::literal("NULL")},
        {driver::kDialectSqlite, loaded("a", "TEXT", "datetime('now')"),
         DefaultValue::expression("datetime('now')")},
        {driver::kDialectDuckDb, loaded("a", "VARCHAR", "'x''y'"), DefaultValue::literal("x'y")},
        {driver::kDialectPostgres, loaded("a", "int", "0"), DefaultValue::expression("0")},
        // The MySQL family reports literals bare and marks expressions.
        {driver::kDialectMySql, loaded("a", "varchar(9)", "NULL"), DefaultValue::literal("NULL")},
        {driver::kDialectMySql, loaded("a", "varchar(9)", "uuid()", "DEFAULT_GENERATED"),
         DefaultValue::expression("(uuid())")},
        {driver::kDialectMySql,
         loaded("a", "timestamp", "CURRENT_TIMESTAMP",
                "DEFAULT_GENERATED on update CURRENT_TIMESTAMP"),
         DefaultValue::expression("CURRENT_TIMESTAMP")},
        {driver::kDialectMySql, loaded("a", "bit(1)", "b'1'"), DefaultValue::expression("b'1'")},
        {driver::kDialectMySql, loaded("a", "varchar(9)", "b'1'"), DefaultValue::literal("b'1'")},
    };
    for (const auto& c : cases) {
        auto def = sql::column_definition(c.column, c.dialect);
        ASSERT_TRUE(def) << def.error().display();
        // The message dereferences the default text, which holds because each case above sets one;
        // a case without a default would need another message.
        EXPECT_EQ(def->default_value, c.expected) << *c.column.default_value;
    }
    // A generated column is refused with an error, so no definition comes back from which its
    // generating part is missing.
    auto generated =
        sql::column_definition(loaded("g", "int", {}, "VIRTUAL GENERATED"), driver::kDialectMySql);
    ASSERT_FALSE(generated);
    EXPECT_EQ(
        generated.error().display(),
        "Invalid data format: Column 'g' is a generated column, changing it is not supported yet");
    // "on" without "update" after it is no known attribute. It must be reported and not skipped,
    // or a rebuilt column would silently lose part of its definition.
    auto on = sql::column_definition(loaded("o", "int", {}, "on"), driver::kDialectMySql);
    ASSERT_FALSE(on);
    EXPECT_NE(on.error().display().find("unrecognized attribute 'on'"), std::string::npos);
    // The kind has to be recognized although another note follows it in the same text.
    auto click = sql::column_definition(loaded("m", "UInt8", "1", "MATERIALIZED · sorting key"),
                                        driver::kDialectClickHouse);
    ASSERT_FALSE(click);
    EXPECT_NE(click.error().display().find("Column m is a MATERIALIZED column"), std::string::npos);
}

TEST(DraftRows, IdsChangeDetectionDeleteAndRestore) {
    // Loaded columns take the row numbers 0 to 2, and added rows are numbered on from there.
    const auto d = table_of({loaded("a", "int"), loaded("b", "varchar(9)"), loaded("c", "text")});
    StructureDraft draft;
    // The two added rows become 3 and 4, which is why the name goes to row 4 next.
    ASSERT_TRUE(add_row(draft, StructureSection::Columns, d, "db"));
    ASSERT_TRUE(add_row(draft, StructureSection::Columns, d, "db"));
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 4, kColumnName, "second"));
    // Deleting an added row removes it outright, since the server has nothing to drop. The row
    // named "second" moves from 4 to 3, and number 3 must not stay marked as deleted, or the mark
    // would hit that row.
    delete_row(draft, StructureSection::Columns, d, 3);
    ASSERT_EQ(draft.new_columns.size(), 1u);
    EXPECT_EQ(draft.new_columns[0].name, "second");
    EXPECT_FALSE(is_marked_deleted(draft, StructureSection::Columns, 3));

    // An edit of a loaded column is stored under its row number and compared with the loaded
    // value, so typing the old value again takes the entry away.
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 1, kColumnComment, "x"));
    EXPECT_EQ(draft.changed_columns.size(), 1u);
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 1, kColumnComment, ""));
    EXPECT_TRUE(draft.changed_columns.empty());  // back to the loaded value

    // An edit followed by a delete and a restore brings the row back as it was loaded: the type
    // int typed here is gone afterwards. The one change still counted is the added column
    // "second".
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 1, kColumnType, "int"));
    delete_row(draft, StructureSection::Columns, d, 1);
    restore_row(draft, StructureSection::Columns, 1);
    EXPECT_FALSE(draft.changed_columns.contains(1));
    EXPECT_EQ(change_count(draft), 1u);

    // Three loaded columns and one added make 0 to 3 the valid rows here.
    auto past = edit(draft, d, StructureSection::Columns, 9, kColumnName, "x");
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "Invalid data format: row 9 does not exist");
    // The table has no foreign keys, so row 0 is missing too, and the missing row is reported
    // before the impossible column 99.
    EXPECT_EQ(edit(draft, d, StructureSection::ForeignKeys, 0, 99, "x").error(),
              "Row does not exist");
    EXPECT_EQ(edit(draft, d, StructureSection::Triggers, 0, 0, "x").error(),
              "Triggers and DDL are read-only");
    // Row 99 does not exist either, yet the message is about ClickHouse: the engine's refusal is
    // decided before the row is looked up.
    EXPECT_EQ(
        edit(draft, d, StructureSection::Indexes, 99, 0, "x", driver::kDialectClickHouse).error(),
        "Skip indexes cannot be modified in place: please delete and re-add; primary key is "
        "determined by table options");
}

TEST(ColumnRules, EngineRulesAndRefusals) {
    auto d = table_of({loaded("a", "varchar(255)")});
    d.columns.columns[0].charset = "utf8mb4";
    d.columns.columns[0].collation = "utf8mb4_bin";
    StructureDraft draft;
    // Character set and collation belong to text types. Left on the column after the change to
    // int, they would end up in a definition that does not fit the type.
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 0, kColumnType, "int"));
    EXPECT_FALSE(draft.changed_columns[0].charset);
    EXPECT_FALSE(draft.changed_columns[0].collation);
    // The NULL default is accepted while the column is nullable; turning nullable off afterwards
    // is then refused, because the two contradict each other.
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 0, kColumnDefault, "null"));
    EXPECT_EQ(edit(draft, d, StructureSection::Columns, 0, kColumnNullable, "no").error(),
              "Columns that don't allow NULL can't have a NULL default value");
    // Keywords match in any mix of cases, while the ON UPDATE expression keeps the spelling typed.
    // It also has to end before "invisible", which is read as an attribute of its own.
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 0, kColumnExtra,
                     "AUTO_increment On UPDATE Current_Timestamp invisible"));
    EXPECT_TRUE(draft.changed_columns[0].auto_increment);
    EXPECT_EQ(draft.changed_columns[0].on_update, "Current_Timestamp");
    EXPECT_TRUE(draft.changed_columns[0].invisible);
    struct Case {
        driver::SqlDialect dialect;
        std::string text;
        std::string message;
    };
    // The same text gets a different answer by engine. "on update" without an expression is
    // incomplete on MySQL but simply unrecognized on PostgreSQL, which names ON UPDATE in its
    // refusal once an expression follows. The MySQL message shows the word in lower case, so
    // "Serial" comes back as serial.
    const Case cases[] = {
        {driver::kDialectMySql, "on update", "Missing expression after ON UPDATE"},
        {driver::kDialectMySql, "Serial",
         "Unrecognized Extra: serial (supports auto_increment, on update <expr>, INVISIBLE)"},
        {driver::kDialectPostgres, "on update",
         "Unrecognized Extra (PostgreSQL only supports auto_increment)"},
        {driver::kDialectPostgres, "on update now()",
         "PostgreSQL does not support ON UPDATE (use triggers instead)"},
        {driver::kDialectSqlite, "on update x", "SQLite does not support ON UPDATE"},
        {driver::kDialectSqlServer, "identity",
         "Unrecognized Extra (SQL Server only supports auto_increment)"},
        {driver::kDialectDuckDb, "invisible", "DuckDB does not support INVISIBLE"},
    };
    for (const auto& c : cases) {
        // A new draft for each case keeps one edit from affecting the next message.
        StructureDraft fresh;
        EXPECT_EQ(
            edit(fresh, d, StructureSection::Columns, 0, kColumnExtra, c.text, c.dialect).error(),
            c.message)
            << c.text;
    }
    // SQL Server takes auto_increment here although it refused "identity" above: the cell uses one
    // word for all engines that support it.
    StructureDraft fresh;
    EXPECT_TRUE(edit(fresh, d, StructureSection::Columns, 0, kColumnExtra, "auto_increment",
                     driver::kDialectSqlServer));
    EXPECT_EQ(edit(fresh, d, StructureSection::Columns, 0, kColumnKey, "PK").error(),
              "This column can't be edited");
    // Spaces alone count as an empty name.
    EXPECT_EQ(edit(fresh, d, StructureSection::Columns, 0, kColumnName, "  ").error(),
              "Column name cannot be empty");
}

TEST(IndexRules, ColumnListsKindsAndTypes) {
    struct Case {
        std::string text;
        std::vector<driver::IndexColumnDef> parts;
    };
    using P = driver::IndexColumnDef;
    // The values of P are name, expression, prefix length and descending. DESC is a direction only
    // after a column, so alone it is a name. Commas inside parentheses or quotes do not split:
    // (concat(a, ',', b)), c gives two parts. Empty parts are skipped, "+7" reads as 7, and "a(10"
    // without its closing parenthesis stays a name.
    const Case cases[] = {
        {"a desc", {P{"a", {}, {}, true}}},
        {"DESC", {P{"DESC", {}, {}, false}}},
        {"`name`(10) DESC", {P{"name", {}, 10u, true}}},
        {"a( 10 ), b(+7)", {P{"a", {}, 10u, false}, P{"b", {}, 7u, false}}},
        {"a(10", {P{"a(10", {}, {}, false}}},
        {"(concat(a, ',', b)), c", {P{{}, "concat(a, ',', b)", {}, false}, P{"c", {}, {}, false}}},
        {"a,,b", {P{"a", {}, {}, false}, P{"b", {}, {}, false}}},
    };
    for (const auto& c : cases) {
        auto parts = parse_index_columns(c.text, true);
        ASSERT_TRUE(parts) << c.text << ": " << parts.error();
        EXPECT_EQ(*parts, c.parts) << c.text;
    }
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold, and
    // must be refused instead of wrapping round to 0. "lower(a)" fails because without outer
    // parentheses it reads as a column "lower" with the prefix length "a".
    for (std::string bad : {"a(-1)", "a(x)", "a()", "a(4294967296)", "lower(a)"})
        EXPECT_EQ(parse_index_columns(bad, true).error(), "Invalid prefix length: " + bad);
    // Empty parts are skipped, so separators alone leave no column at all; a pair of backquotes is
    // a part, but one with an empty name, and gets its own message.
    EXPECT_EQ(parse_index_columns(" , ,  ", true).error(), "At least one column is required");
    EXPECT_EQ(parse_index_columns("``", true).error(), "Empty column name: ``");
    // With false as the second argument an expression in parentheses is refused, where true
    // accepted the concat case above.
    EXPECT_FALSE(parse_index_columns("(lower(a))", false));

    // Row 0 of the indexes is the primary key, and the edits below all aim at it.
    auto d = table_of({loaded("a", "int")});
    driver::IndexInfo primary;
    primary.name = "PRIMARY";
    primary.primary = primary.unique = true;
    primary.columns = {{"a", {}, {}, {}}};
    d.indexes = {primary};
    StructureDraft draft;
    // The typed word is judged before the row: "nonsense" and, on PostgreSQL, FULLTEXT get their
    // own messages although row 0 is a primary key. Only a type the engine has, such as btree,
    // reaches the rule that a primary key keeps its type.
    EXPECT_EQ(edit(draft, d, StructureSection::Indexes, 0, kIndexType, "nonsense").error(),
              "Index type must be BTREE, UNIQUE, FULLTEXT, or SPATIAL");
    EXPECT_EQ(
        edit(draft, d, StructureSection::Indexes, 0, kIndexType, "FULLTEXT",
             driver::kDialectPostgres)
            .error(),
        "PostgreSQL has no FULLTEXT / SPATIAL index (create GIN / GiST indexes in SQL editor)");
    EXPECT_EQ(edit(draft, d, StructureSection::Indexes, 0, kIndexType, "btree").error(),
              "The type of a primary key can't be changed");
    EXPECT_EQ(edit(draft, d, StructureSection::Indexes, 0, kIndexUnique, "NO").error(),
              "Primary keys are always unique");
    // On MySQL a primary key is always named PRIMARY, so under the name pk2 the index can only be
    // a unique one. Typing PRIMARY again restores the loaded state, and the entry disappears from
    // the draft.
    ASSERT_TRUE(edit(draft, d, StructureSection::Indexes, 0, kIndexName, "pk2"));
    EXPECT_EQ(draft.changed_indexes[0].kind, IndexKind::Unique);
    ASSERT_TRUE(edit(draft, d, StructureSection::Indexes, 0, kIndexName, "PRIMARY"));
    EXPECT_TRUE(draft.changed_indexes.empty());
    // TiDB shares the MySQL dialect, so the capabilities passed here are what brings this refusal.
    EXPECT_EQ(edit(draft, d, StructureSection::Indexes, 0, kIndexType, "FULLTEXT",
                   driver::kDialectMySql, driver::kTidbCapabilities)
                  .error(),
              "TiDB has no FULLTEXT / SPATIAL index (TiDB ignores them without creating anything)");

    // Only the MySQL family's key is the index named PRIMARY: elsewhere a renamed key stays the
    // key; SQLite cannot name one at all, and SQL Server keeps no index comment.
    for (auto dialect : {driver::kDialectPostgres, driver::kDialectSqlServer}) {
        StructureDraft renamed;
        ASSERT_TRUE(edit(renamed, d, StructureSection::Indexes, 0, kIndexName, "pk2", dialect));
        EXPECT_EQ(renamed.changed_indexes[0].kind, IndexKind::Primary) << int(dialect);
    }
    StructureDraft other;
    const auto unnamed =
        edit(other, d, StructureSection::Indexes, 0, kIndexName, "pk_a", driver::kDialectSqlite);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error(), "SQLite names a primary key's index itself; it can't be renamed");
    const auto commented =
        edit(other, d, StructureSection::Indexes, 0, kIndexComment, "c", driver::kDialectSqlServer);
    ASSERT_FALSE(commented);
    EXPECT_EQ(commented.error(), "SQL Server index comments can't be set here");
    // Opening the cell is refused with the same message as saving it, so a user is not left typing
    // a comment that can't be stored.
    const auto opened = cell_edit_text(other, StructureSection::Indexes, d, "db",
                                       driver::kDialectSqlServer, 0, kIndexComment);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "SQL Server index comments can't be set here");
    // Both refused edits went to this draft, and neither may leave an entry behind, or a change
    // nobody made would be pending.
    EXPECT_TRUE(other.changed_indexes.empty());
}

TEST(ForeignKeyRules, TablesColumnsAndRules) {
    auto d = table_of({loaded("a", "int")});
    StructureDraft draft;
    // No keys are loaded, so the new row is number 0 and also the first entry of new_foreign_keys.
    const std::size_t row = *add_row(draft, StructureSection::ForeignKeys, d, "db");
    EXPECT_EQ(draft.new_foreign_keys[0].on_delete, "RESTRICT");
    // Names are trimmed and lose their backquotes, and empty entries are dropped, the one after
    // the last comma included.
    ASSERT_TRUE(edit(draft, d, StructureSection::ForeignKeys, row, kKeyColumns, " a , `b`,, c ,"));
    EXPECT_EQ(draft.new_foreign_keys[0].columns, (std::vector<std::string>{"a", "b", "c"}));
    // The split is at the first dot, so "a.b.c" is the table "b.c" in schema "a".
    ASSERT_TRUE(edit(draft, d, StructureSection::ForeignKeys, row, kKeyTable, "a.b.c"));
    EXPECT_EQ(draft.new_foreign_keys[0].referenced_schema, "a");
    EXPECT_EQ(draft.new_foreign_keys[0].referenced_table, "b.c");
    // Without a dot the schema goes back to the current database; keeping "a" from the edit before
    // would point the key at the wrong table.
    ASSERT_TRUE(edit(draft, d, StructureSection::ForeignKeys, row, kKeyTable, "orders"));
    EXPECT_EQ(draft.new_foreign_keys[0].referenced_schema, "db");
    // Rules are stored in one form, upper case with single spaces, so " set   null " becomes SET
    // NULL. The gap itself is required, which is why NOACTION is refused below.
    ASSERT_TRUE(edit(draft, d, StructureSection::ForeignKeys, row, kKeyOnDelete, " set   null "));
    EXPECT_EQ(draft.new_foreign_keys[0].on_delete, "SET NULL");
    EXPECT_TRUE(parse_foreign_key_rule("set default"));
    EXPECT_FALSE(parse_foreign_key_rule("NOACTION"));
    EXPECT_EQ(edit(draft, d, StructureSection::ForeignKeys, row, kKeyTable, "  ").error(),
              "Referenced table cannot be empty");
    // An unknown engine counts as supporting foreign keys, so the section is not blocked for lack
    // of information.
    EXPECT_TRUE(engine_supports_foreign_keys(std::nullopt));
    EXPECT_TRUE(engine_supports_foreign_keys("InnoDB"));
    EXPECT_FALSE(engine_supports_foreign_keys("myisam"));
}

TEST(EditorTexts, ReadBackToTheSameRow) {
    struct Case {
        DefaultValue value;
        std::string text;
    };
    // Quotes are added only where the bare text would read back as something else: NULL,
    // CURRENT_TIMESTAMP, an empty string or a leading space. it's needs none, because its quote is
    // not at the start.
    const Case cases[] = {
        {DefaultValue::literal("abc"), "abc"},
        {DefaultValue::literal("NULL"), "'NULL'"},
        {DefaultValue::literal("it's"), "it's"},
        {DefaultValue::literal(""), "''"},
        {DefaultValue::literal("CURRENT_TIMESTAMP"), "'CURRENT_TIMESTAMP'"},
        {DefaultValue::literal(" a"), "' a'"},
        {DefaultValue::null(), "NULL"},
        {DefaultValue::none(), ""},
        {DefaultValue::expression("now()"), "now()"},
    };
    for (const auto& c : cases) {
        driver::ColumnDef column;
        column.default_value = c.value;
        // Both directions are checked, since opening a cell and saving it unchanged must give the
        // same default and so no pending change.
        EXPECT_EQ(default_edit_text(column), c.text);
        EXPECT_EQ(parse_default_text(c.text), c.value) << c.text;
    }
    auto d = table_of({loaded("a", "int")});
    StructureDraft draft;
    EXPECT_EQ(cell_edit_text(draft, StructureSection::Columns, d, "db", driver::kDialectDuckDb, 0,
                             kColumnComment)
                  .error(),
              "SQLite doesn't support column comments");
    // The key cell can't be opened, because what it shows follows from the indexes.
    EXPECT_EQ(cell_edit_text(draft, StructureSection::Columns, d, "db", driver::kDialectMySql, 0,
                             kColumnKey)
                  .error(),
              "Keys are determined by indexes. Change them in the indexes section.");
}

TEST(TableOptions, OnlyDifferencesArePending) {
    driver::TableOptions loaded_options;
    loaded_options.comment = " note ";
    loaded_options.ttl = "d + INTERVAL 1 DAY";
    std::optional<driver::TableOptions> pending;
    // The texts are comment, TTL and settings. The loaded comment " note " equals the typed "note"
    // once trimmed, so nothing is pending.
    ASSERT_TRUE(stage_table_options(pending, loaded_options, "note", "d + INTERVAL 1 DAY", ""));
    EXPECT_FALSE(pending);
    // Clearing the TTL is a change and is kept as an empty string, not as a missing value. Laid
    // over the loaded options, that empty string then gives a table without a TTL.
    ASSERT_TRUE(stage_table_options(pending, loaded_options, "note", "", ""));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->ttl, "");
    EXPECT_FALSE(apply_option_overrides(pending, loaded_options).ttl);
    // Now there are loaded settings, so the empty third text means clearing them, which is
    // refused. The refusal must leave the draft alone, with the cleared TTL from before still
    // pending.
    loaded_options.settings = "index_granularity = 8192";
    EXPECT_EQ(stage_table_options(pending, loaded_options, "changed", "", "").error(),
              "SETTINGS can't be cleared (ClickHouse has no statement to clear SETTINGS)");
    EXPECT_EQ(pending->ttl, "");  // left as it was
}

TEST(ChangeList, OrderAndCount) {
    auto d = table_of({loaded("a", "int"), loaded("b", "int")});
    d.indexes.resize(2);
    d.indexes[0].name = "i0";
    d.indexes[1].name = "i1";
    d.indexes[1].columns = {{"a", {}, {}, {}}};
    // Key 0 is deleted, key 2 is renamed and key 1 stays untouched, so f1 must not appear in the
    // list.
    d.foreign_keys.resize(3);
    for (int i = 0; i < 3; ++i) d.foreign_keys[i].name = "f" + std::to_string(i);
    StructureDraft draft;
    delete_row(draft, StructureSection::ForeignKeys, d, 0);
    ASSERT_TRUE(edit(draft, d, StructureSection::ForeignKeys, 2, kKeyName, "f2b"));
    ASSERT_TRUE(edit(draft, d, StructureSection::Indexes, 1, kIndexComment, "c"));
    ASSERT_TRUE(edit(draft, d, StructureSection::Columns, 0, kColumnComment, "x"));
    add_row(draft, StructureSection::Columns, d, "db");
    draft.table_options = driver::TableOptions{};
    draft.table_options->comment = "t";
    // The six are the deleted key, the renamed key, the changed index, the changed column, the
    // added column and the table options.
    EXPECT_EQ(change_count(draft), 6u);
    // Six changes become eight entries, because a changed index and a changed key are each a drop
    // and an add.
    const auto list = build_change_list(draft, d);
    std::vector<std::size_t> kinds;
    for (const auto& change : list) kinds.push_back(change.index());
    // The numbers are positions of the alternatives in the StructureChange variant, so reordering
    // those alternatives changes them. The order reads: both key drops, the index drop, the two
    // column changes, the index add, the key add, the table options. Keys and indexes go before
    // the columns they use are altered and come back afterwards.
    EXPECT_EQ(kinds, (std::vector<std::size_t>{6, 6, 4, 1, 0, 3, 5, 7}));
    // The drop must use the name the server knows, f2, and the add the new one, f2b.
    EXPECT_EQ(std::get<sql::DropForeignKey>(list[1]).name, "f2");
    EXPECT_EQ(std::get<sql::AddForeignKey>(list[6]).key.name, "f2b");
}

// Builds the wanted state of a column, where loaded() above builds the reported one. Everything
// except name and type keeps its default, which MySQL statements write out as NULL.
driver::ColumnDef column(std::string name, std::string type) {
    driver::ColumnDef c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    return c;
}

TEST(MysqlStatements, GroupedSplitAndPerChange) {
    // The last two values are ON UPDATE and then ON DELETE, the reverse of the order in the SQL:
    // CASCADE here ends up after ON UPDATE.
    driver::ForeignKeyDef key{"fk", {"a"}, "db", "p", {"id"}, "CASCADE", "RESTRICT"};
    driver::IndexDef index{"idx", IndexKind::Index, {{"a", {}, {}, false}}, ""};
    // The adds stand before the drops on purpose, and idx and fk are both dropped and added, so
    // the planner has to put the drops first for the names to be free.
    const std::vector<sql::StructureChange> changes{
        sql::AddForeignKey{key},   sql::AddIndex{index},      sql::DropIndex{"idx"},
        sql::DropForeignKey{"fk"}, sql::DropIndex{"PRIMARY"}, sql::DropIndex{"primary"}};
    auto grouped = mysql_plan_table_changes(false, "db", "t", changes);
    ASSERT_TRUE(grouped) << grouped.error().display();
    // Dropping the foreign key is a statement of its own and runs first, so fk no longer exists
    // when the second statement adds it again. Only the exact name PRIMARY becomes DROP PRIMARY
    // KEY; "primary" is quoted like any other index name.
    EXPECT_EQ(*grouped,
              (std::vector<std::string>{
                  "ALTER TABLE `db`.`t`\n  DROP FOREIGN KEY `fk`",
                  "ALTER TABLE `db`.`t`\n  DROP INDEX `idx`,\n  DROP PRIMARY KEY,\n  DROP INDEX "
                  "`primary`,\n  ADD INDEX `idx` (`a`),\n  ADD CONSTRAINT `fk` FOREIGN KEY (`a`) "
                  "REFERENCES `db`.`p` (`id`) ON DELETE RESTRICT ON UPDATE CASCADE"}));
    // With true there is one statement per change instead of one grouped ALTER TABLE, and the drop
    // still moves ahead of the add.
    auto tidb =
        mysql_plan_table_changes(true, "db", "t", {sql::AddIndex{index}, sql::DropColumn{"c"}});
    ASSERT_TRUE(tidb);
    EXPECT_EQ(*tidb, (std::vector<std::string>{"ALTER TABLE `db`.`t`\n  DROP COLUMN `c`",
                                               "ALTER TABLE `db`.`t`\n  ADD INDEX `idx` (`a`)"}));
    auto renamed = column("d", "int");
    // Renaming c to d must carry into the CHECK text, or it would name a column that is gone. The
    // quoted `c` and the bare c both become `d`, while '`c`' inside the string literal is data and
    // stays.
    renamed.check = "`c` > 0 and `note` <> '`c`' and c < 9";
    auto rename = mysql_plan_table_changes(false, "db", "t", {sql::ModifyColumn{"c", renamed, {}}});
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->front(),
              "ALTER TABLE `db`.`t`\n  CHANGE COLUMN `c` `d` int NULL CHECK (`d` > 0 and `note` <> "
              "'`c`' and `d` < 9)");
    // Options with nothing set produce no SQL, and that is an error, not an empty plan that would
    // look like success.
    EXPECT_EQ(
        mysql_plan_table_changes(false, "db", "t", {sql::SetTableOptions{}}).error().display(),
        "Invalid data format: No structure changes to apply");
}

TEST(PostgresStatements, ColumnChangesIndexesAndCockroach) {
    auto d = table_of({loaded("c", "text"), loaded("a", "int")});
    // The loaded comment matters because the changed column below has none: that difference is
    // what yields COMMENT ON COLUMN with IS NULL.
    d.columns.columns[0].comment = "old";
    driver::IndexInfo ix;
    ix.name = "ix";
    d.indexes = {ix};
    auto changed = column("b", "int");
    const std::vector<sql::StructureChange> changes{
        sql::ModifyColumn{"c", changed, {}},
        sql::DropIndex{"ix"},
        sql::AddColumn{column("n1", "int"), {}},
        sql::AddColumn{column("n2", "text"), {}},
        sql::AddIndex{{"", IndexKind::Unique, {{"n1", {}, {}, false}}, ""}},
        sql::AddIndex{{"nx", IndexKind::Index, {{"n2", {}, {}, false}}, "about"}}};
    auto pg = postgres_plan_table_changes("s", "t", d, changes, driver::kDefaultCapabilities);
    ASSERT_TRUE(pg) << pg.error().display();
    // The rename runs before the type change, so the later statements can use the name b. The two
    // added columns share one ALTER TABLE, and their indexes follow once the columns exist. The
    // index without a name leaves the naming to the server. Comments come last, when the objects
    // they describe are there.
    EXPECT_EQ(pg->statements,
              (std::vector<std::string>{
                  "DROP INDEX IF EXISTS \"s\".\"ix\"",
                  "ALTER TABLE \"s\".\"t\" RENAME COLUMN \"c\" TO \"b\"",
                  "ALTER TABLE \"s\".\"t\"\n  ALTER COLUMN \"b\" TYPE int USING \"b\"::int",
                  "ALTER TABLE \"s\".\"t\"\n  ADD COLUMN \"n1\" int,\n  ADD COLUMN \"n2\" text",
                  "CREATE UNIQUE INDEX ON \"s\".\"t\" (\"n1\")",
                  "CREATE INDEX \"nx\" ON \"s\".\"t\" (\"n2\")",
                  "COMMENT ON COLUMN \"s\".\"t\".\"b\" IS NULL",
                  "COMMENT ON INDEX \"s\".\"nx\" IS 'about'"}));
    EXPECT_TRUE(pg->after_commit.empty());
    // The same changes under CockroachDB differ in three places: the index drop gets CASCADE, the
    // type change has no USING, and the index comment moves to the list that runs after the
    // commit.
    auto crdb = postgres_plan_table_changes("s", "t", d, changes, driver::kCockroachCapabilities);
    ASSERT_TRUE(crdb);
    EXPECT_EQ(crdb->statements[0], "DROP INDEX IF EXISTS \"s\".\"ix\" CASCADE");
    EXPECT_EQ(crdb->statements[2], "ALTER TABLE \"s\".\"t\"\n  ALTER COLUMN \"b\" TYPE int");
    EXPECT_EQ(crdb->after_commit,
              (std::vector<std::string>{"COMMENT ON INDEX \"s\".\"nx\" IS 'about'"}));
    // COMMENT ON INDEX has to name its index, and a name picked by the server is not known while
    // planning, so a comment without a name is refused.
    auto refused = postgres_plan_table_changes(
        "s", "t", d, {sql::AddIndex{{"", IndexKind::Index, {{"a", {}, {}, false}}, "c"}}},
        driver::kDefaultCapabilities);
    EXPECT_EQ(refused.error().display(),
              "Invalid data format: Indexes with a comment require an index name");
}

TEST(SqliteStatements, RebuildOfARename) {
    auto d = table_of({loaded("id", "INTEGER"), loaded("amount", "REAL")});
    // The primary key is given as a column list and as an index. The rebuilt table must have it
    // once, as a PRIMARY KEY clause, with no CREATE INDEX for the index named PRIMARY.
    d.columns.primary_key = {"id"};
    driver::IndexInfo primary;
    primary.name = "PRIMARY";
    primary.primary = primary.unique = true;
    primary.columns = {{"id", {}, {}, false}};
    d.indexes = {primary};
    auto total = column("total", "REAL");
    auto plan = sqlite_rebuild_plan("main", "orders", d, {sql::ModifyColumn{"amount", total, {}}});
    ASSERT_TRUE(plan) << plan.error().display();
    // The order protects the rows: the new table is created under a temporary name and filled
    // before the old one is dropped, and only then takes its name. The copy matches columns by
    // position, so "amount" from the old table fills "total" in the new one.
    EXPECT_EQ(
        plan->statements,
        (std::vector<std::string>{"CREATE TABLE \"main\".\"orders__rt_new\" (\n  \"id\" INTEGER,\n "
                                  " \"total\" REAL,\n  PRIMARY KEY (\"id\")\n)",
                                  "INSERT INTO \"main\".\"orders__rt_new\" (\"id\", \"total\") "
                                  "SELECT \"id\", \"amount\" FROM \"main\".\"orders\"",
                                  "DROP TABLE \"main\".\"orders\"",
                                  "ALTER TABLE \"main\".\"orders__rt_new\" RENAME TO \"orders\""}));
    EXPECT_EQ(plan->renamed_columns, (std::vector<driver::ColumnRename>{{"amount", "total"}}));
    // SQLite ignores case in column names, so going from id to ID still needs a plan but does not
    // count as a rename.
    auto upper = column("ID", "INTEGER");
    auto case_only = sqlite_rebuild_plan("main", "orders", d, {sql::ModifyColumn{"id", upper, {}}});
    ASSERT_TRUE(case_only);
    EXPECT_TRUE(case_only->renamed_columns.empty());
    // An empty change list is an error; otherwise the whole table would be copied for nothing.
    EXPECT_EQ(sqlite_rebuild_plan("main", "orders", d, {}).error().display(),
              "Invalid data format: No structure changes to apply");
}

}  // namespace
}  // namespace velmo::db::structure
