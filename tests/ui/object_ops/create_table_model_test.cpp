/*
 * Drives the New Table form's model with no window and no database, and checks the SQL or the
 * error text it produces. A model comes from new_model with a single id column, a test edits its
 * fields directly or through the row functions, and built() turns the plan into one string to
 * compare. Foreign key rows are addressed by id, and a load of referenced columns also by the
 * generation handed out when the table was chosen. The tests play the loader themselves: they pass
 * lists or errors to the apply functions in whatever order they want to prove.
 */
#include "ui/object_ops/create_table_model.h"

#include <gtest/gtest.h>

namespace velmo::ui::object_ops::create_table_form {
namespace {

// The statements joined by ";\n", or "error: " and its text.
std::string built(const CreateTableModel& model) {
    const auto plan = build(model);
    if (!plan) return "error: " + plan.error();
    std::string out;
    // The separator goes between statements only: two statements A and B give "A;\nB", and a
    // single one has no semicolon at all, which the exact comparisons below rely on.
    for (const auto& s : plan->statements) out += (out.empty() ? "" : ";\n") + s.sql;
    return out;
}

// Fields not passed keep ColumnRow's own defaults. Nullable starts ticked, so column("a", "TEXT")
// builds as "a" TEXT with no NOT NULL.
ColumnRow column(std::string name, std::string type, std::string default_text = {}) {
    ColumnRow row;
    row.name = std::move(name);
    row.type = std::move(type);
    row.default_text = std::move(default_text);
    return row;
}

// The id column from new_model stays in place. A test that wants other columns assigns the whole
// list, and one that pushes back gets its columns after id.
CreateTableModel form(std::uint8_t dialect, std::string table = "items") {
    auto model = new_model("shop", dialect, db::driver::kDefaultCapabilities);
    model.table_name = std::move(table);
    return model;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CreateTableModel, NewFormsStartWithTheDialectsIdColumn) {
    struct Case {
        std::uint8_t dialect;
        const char* type;
        // One flag covers both key and auto-increment, since the two go together in each dialect
        // here: ClickHouse starts with neither, the others with both.
        bool keyed;
        const char* engine;
    };
    for (const auto& c : {Case{0, "int unsigned", true, "InnoDB"}, Case{1, "int", true, "InnoDB"},
                          Case{2, "int", true, "InnoDB"}, Case{3, "INTEGER", true, "InnoDB"},
                          Case{4, "UInt64", false, "MergeTree"}, Case{5, "int", true, "InnoDB"}}) {
        const auto model = new_model("db", c.dialect, db::driver::kDefaultCapabilities);
        // Asserted, not expected, because the next line indexes the list.
        ASSERT_EQ(model.columns.size(), 1u);
        const auto& id = model.columns[0];
        EXPECT_EQ(id.name, "id");
        // A std::uint8_t streams as a character, so the dialect is cast to int to be readable in
        // the failure text.
        EXPECT_EQ(id.type, c.type) << int(c.dialect);
        EXPECT_FALSE(id.nullable);
        EXPECT_EQ(id.primary_key, c.keyed);
        EXPECT_EQ(id.auto_increment, c.keyed);
        // The engine and the ORDER BY text are filled for every dialect, even those that have no
        // use for them.
        EXPECT_EQ(model.engine, c.engine);
        EXPECT_EQ(model.order_by, "id");
        EXPECT_TRUE(model.tables.empty());
        EXPECT_FALSE(model.tables_error);
    }
}

TEST(CreateTableModel, ChecksRunInOrderAndTheFirstFailureWins) {
    auto blank_name = form(1, "   ");
    // This row is wrong as well, having a default but no name. Only the table name is reported, so
    // that check comes before those on the columns.
    blank_name.columns = {column("", "int", "0")};
    EXPECT_EQ(built(blank_name), "error: Table name is required");

    auto skipped = form(2);
    // The middle row has a type but no name, default or key, and counts as blank: it is left out
    // without an error. A type alone is not taken as input.
    skipped.columns = {column("a", "TEXT"), column("", "TEXT"), column("c", "TEXT")};
    EXPECT_EQ(built(skipped), "CREATE TABLE \"shop\".\"items\" (\n  \"a\" TEXT,\n  \"c\" TEXT\n)");

    // A row with only a default, or only a key tick, is not blank.
    auto only_default = form(2);
    // The message counts the form's rows from 1, so the row at index 1 is column 2.
    only_default.columns = {column("a", "TEXT"), column("", "", "0")};
    EXPECT_EQ(built(only_default), "error: Name and type for column 2 cannot be empty");
    auto only_key = form(2);
    only_key.columns = {column("a", "TEXT"), column("", "")};
    only_key.columns[1].primary_key = true;
    EXPECT_EQ(built(only_key), "error: Name and type for column 2 cannot be empty");
    auto no_type = form(2);
    // A type made of one blank is as good as none.
    no_type.columns = {column("a", "TEXT"), column("b", " ")};
    EXPECT_EQ(built(no_type), "error: Name and type for column 2 cannot be empty");

    auto none = form(2);
    // When every row is skipped as blank, the result is the same error as for an empty list, not a
    // statement without columns.
    none.columns = {column("", "TEXT"), column("", "")};
    EXPECT_EQ(built(none), "error: At least one column is required");
    none.columns.clear();
    EXPECT_EQ(built(none), "error: At least one column is required");
}

TEST(CreateTableModel, KeyColumnsAreNotNullAndDefaultsAreRead) {
    auto model = form(1);
    model.columns = {column("a", "int"), column("b", "text", "NULL"),
                     column("c", "text", "'it''s'"), column("d", "timestamp", "CURRENT_TIMESTAMP")};
    // set_primary_key clears nullable, but the field can still be set directly afterwards, as the
    // next line does. NOT NULL must therefore come from the build reading the key flag, not from
    // nullable alone.
    model.columns[0].set_primary_key(true);
    model.columns[0].nullable = true;  // ticked again after the key: still NOT NULL
    model.columns[1].set_primary_key(true);
    model.columns[1].nullable = true;
    model.columns[1].default_text.clear();
    const auto sql = built(model);
    EXPECT_TRUE(has(sql, "\"a\" int NOT NULL")) << sql;
    EXPECT_TRUE(has(sql, "\"b\" text NOT NULL")) << sql;
    // Both keys end up in one table constraint, in the order of the rows.
    EXPECT_TRUE(has(sql, "PRIMARY KEY (\"a\", \"b\")")) << sql;
    // A default that is already a quoted literal passes through with its doubled quote intact, and
    // CURRENT_TIMESTAMP stays an expression without quotes.
    EXPECT_TRUE(has(sql, "\"c\" text DEFAULT 'it''s'")) << sql;
    EXPECT_TRUE(has(sql, "\"d\" timestamp DEFAULT CURRENT_TIMESTAMP")) << sql;

    ColumnRow row;
    row.nullable = true;
    row.set_primary_key(true);
    EXPECT_FALSE(row.nullable);
    // Clearing the key does not tick nullable again: the row does not remember what it was before.
    row.set_primary_key(false);
    EXPECT_FALSE(row.nullable);
}

// The comment is trimmed: one of blanks only is none.
TEST(CreateTableModel, TheCommentGoesWhereTheDialectKeepsOne) {
    for (std::uint8_t dialect : {0, 1, 2, 3, 4, 5}) {
        auto model = form(dialect);
        model.comment = " c ";
        const auto sql = built(model);
        // Dialects 2 and 3, SQLite and DuckDB, build without the comment, and the text must not
        // turn up anywhere in their SQL.
        const bool kept = dialect == 0 || dialect == 1 || dialect == 4 || dialect == 5;
        // SQL Server has no COMMENT clause. Its comment is kept as the extended property
        // MS_Description, so that name is the one to look for.
        const char* marker = dialect == 5 ? "MS_Description" : "COMMENT";
        EXPECT_EQ(has(sql, marker), kept) << int(dialect) << "\n" << sql;
        EXPECT_EQ(has(sql, "'c'"), kept) << int(dialect) << "\n" << sql;
        EXPECT_FALSE(has(sql, "' c '")) << int(dialect) << "\n" << sql;
        // A tab is trimmed like a blank, so no empty comment clause is written.
        model.comment = " \t  ";
        const auto blank = built(model);
        EXPECT_FALSE(has(blank, marker)) << int(dialect) << "\n" << blank;
    }
}

// A backslash in a default or the comment is written as the connection's sessions read it.
TEST(CreateTableModel, MySqlTextsFollowTheSessionsEscapeMode) {
    const struct {
        db::sql::MySqlEscapes escapes;
        // The raw strings show the SQL exactly as sent. A session that reads backslash as an
        // escape needs C:\\dir to store C:\dir, while one that does not would store both
        // backslashes, so there it is written once.
        const char* literal;
    } cases[] = {{db::sql::MySqlEscapes::Backslash, R"('C:\\dir')"},
                 {db::sql::MySqlEscapes::NoBackslash, R"('C:\dir')"}};
    for (const auto& c : cases) {
        auto model = form(0);
        model.escapes = c.escapes;
        // The same input serves both modes. The default is typed as a quoted literal and the
        // comment as bare text, yet both come out as the same literal.
        model.columns.push_back(column("path", "varchar(20)", R"('C:\dir')"));
        model.comment = R"(C:\dir)";
        const auto sql = built(model);
        EXPECT_TRUE(has(sql, std::string("DEFAULT ") + c.literal)) << sql;
        EXPECT_TRUE(has(sql, std::string("COMMENT=") + c.literal)) << sql;
    }
}

TEST(CreateTableModel, PostgresUsesTheConnectionsCapabilities) {
    auto model = form(1);
    EXPECT_TRUE(has(built(model), "\"id\" int GENERATED BY DEFAULT AS IDENTITY NOT NULL"))
        << built(model);
    // A CockroachDB connection has no identity columns: the row-id form.
    model.capabilities.flags[8] = false;
    // The row-id form replaces the type as well: the form's int becomes INT8, and the default
    // takes the place of the identity clause. NOT NULL stays.
    EXPECT_TRUE(has(built(model), "\"id\" INT8 DEFAULT unique_rowid() NOT NULL")) << built(model);
}

TEST(CreateTableModel, ClickHouseBuildsItsOwnStatementWithoutForeignKeys) {
    auto model = form(4, "events");
    model.columns.push_back(column("at", "DateTime"));
    model.columns.push_back(column("user", "String"));
    add_foreign_key_row(model);  // left unfinished: never read on ClickHouse
    model.partition_by = "toYYYYMM(at)";
    // Optional clauses made of blanks are left out, so no TTL keyword appears below.
    model.ttl = "  ";
    SkipIndexRow skip;
    skip.name = "ix_user";
    skip.expression = "user";
    skip.type = "bloom_filter(0.01)";
    // The sign is accepted and dropped: "+4" is read as a number and written as GRANULARITY 4.
    skip.granularity = "+4";
    model.skip_indexes.push_back(skip);
    const auto sql = built(model);
    EXPECT_TRUE(has(sql, "CREATE TABLE `shop`.`events`")) << sql;
    EXPECT_TRUE(has(sql, "INDEX `ix_user` user TYPE bloom_filter(0.01) GRANULARITY 4")) << sql;
    EXPECT_TRUE(has(sql, "ENGINE = MergeTree")) << sql;
    EXPECT_TRUE(has(sql, "PARTITION BY toYYYYMM(at)")) << sql;
    // This is the ORDER BY text that new_model filled in; the test never sets it. The id column
    // has no key flag on ClickHouse, hence no PRIMARY KEY either.
    EXPECT_TRUE(has(sql, "ORDER BY id")) << sql;
    EXPECT_FALSE(has(sql, "TTL")) << sql;
    EXPECT_FALSE(has(sql, "PRIMARY KEY")) << sql;

    // One bad skip index fails the whole build; it is not dropped from the statement.
    model.skip_indexes[0].granularity = "0";
    EXPECT_EQ(built(model), "error: GRANULARITY must be a positive integer");
}

TEST(CreateTableModel, SkipIndexGranularity) {
    SkipIndexRow row;
    row.name = " ix ";
    row.expression = " lower(name) ";
    auto index = skip_index_from_row(row);
    ASSERT_TRUE(index);
    // Granularity and type were not set on the row, so these are the values a new row yields: 1
    // and minmax. Name and expression are trimmed on the way.
    EXPECT_EQ(index->granularity, 1u);
    EXPECT_EQ(index->name, "ix");
    EXPECT_EQ(index->expression, "lower(name)");
    EXPECT_EQ(index->index_type, "minmax");
    // Only a whole decimal number from 1 to 4294967295 with at most one plus sign passes.
    // 4294967296 is one more than 32 unsigned bits hold and must be refused, not wrapped round to
    // 0.
    for (const char* bad : {"0", "-1", "1.5", "4294967296", "+", "1 2", "++1", "0x10"}) {
        row.granularity = bad;
        EXPECT_FALSE(skip_index_from_row(row)) << bad;
    }
    // The upper bound itself is allowed, and blanks around the number are trimmed.
    for (const auto& [text, value] : {std::pair{"+8", 8u}, {" 4294967295 ", 4294967295u}}) {
        row.granularity = text;
        auto ok = skip_index_from_row(row);
        ASSERT_TRUE(ok) << text;
        EXPECT_EQ(ok->granularity, value);
    }
    // The granularity is read before the blank name the builder refuses.
    row.name.clear();
    row.granularity = "x";
    EXPECT_EQ(skip_index_from_row(row).error(), "GRANULARITY must be a positive integer");
}

// A form "items" with id (key), parent_id and owner_id, and a row per foreign key.
CreateTableModel keyed_form(std::uint8_t dialect) {
    auto model = form(dialect);
    // On MySQL the id column is int unsigned, and a foreign key needs the same signedness on both
    // sides, so parent_id follows it.
    model.columns.push_back(column("parent_id", dialect == 0 ? "int unsigned" : "int"));
    model.columns.push_back(column("owner_id", "int"));
    return model;
}

TEST(CreateTableModel, ForeignKeyRowChecks) {
    auto model = keyed_form(1);
    const auto id = add_foreign_key_row(model);
    // This reference points into the model's list, so adding or removing key rows could leave it
    // dangling. The part on removal further down uses a second model.
    auto& row = *find_foreign_key_row(model, id);
    EXPECT_EQ(row.on_update.chosen, "NO ACTION");
    EXPECT_EQ(row.on_delete.chosen, "NO ACTION");
    EXPECT_EQ(row.ref_table.items, std::vector<std::string>{"(this table)"});
    EXPECT_EQ(row.column.items, (std::vector<std::string>{"id", "parent_id", "owner_id"}));
    // An unfinished row gives no warning, only a build error. Warnings are for choices that have
    // stopped being valid.
    EXPECT_FALSE(foreign_key_warning(model, row));
    // The local column is asked for before the referenced table, and the message counts the key
    // rows from 1.
    EXPECT_EQ(built(model), "error: Foreign key 1: select a local column");
    row.column.chosen = "parent_id";
    EXPECT_EQ(built(model), "error: Foreign key 1: select a referenced table");

    // Self reference: the own-table entry offers the form's columns and picks the key.
    EXPECT_FALSE(on_referenced_table_changed(model, id, "(this table)", true));
    EXPECT_EQ(row.ref_column.chosen, "id");
    // Choosing the own table raises the generation too, although no load was asked for.
    EXPECT_EQ(row.generation, 1u);
    auto sql = built(model);
    // The constraint name is made of the prefix fk_, the table and the local column: items and
    // parent_id give fk_items_parent_id.
    EXPECT_TRUE(has(sql,
                    "CONSTRAINT \"fk_items_parent_id\" FOREIGN KEY (\"parent_id\") "
                    "REFERENCES \"shop\".\"items\" (\"id\") ON DELETE NO ACTION ON UPDATE "
                    "NO ACTION"))
        << sql;

    // SET NULL on a column that does not allow NULL; UPDATE is reported first.
    row.on_delete.chosen = "SET NULL";
    model.columns[1].nullable = false;
    EXPECT_EQ(built(model),
              "error: Foreign key 1: ON DELETE SET NULL needs the column to allow NULL");
    // Both actions are now wrong at once, and the message changes from DELETE to UPDATE, although
    // the SQL writes ON DELETE first.
    row.on_update.chosen = "SET NULL";
    EXPECT_EQ(built(model),
              "error: Foreign key 1: ON UPDATE SET NULL needs the column to allow NULL");
    model.columns[1].nullable = true;
    EXPECT_TRUE(has(built(model), "ON DELETE SET NULL ON UPDATE SET NULL")) << built(model);

    // A renamed local column stays chosen and is reported by its old name.
    model.columns[1].name = "parent";
    refresh_foreign_key_columns(model);
    // The three current names come first, and the lost choice is added at the end so that the
    // select can still show it.
    EXPECT_EQ(row.column.items,
              (std::vector<std::string>{"id", "parent", "owner_id", "parent_id"}));
    EXPECT_EQ(foreign_key_warning(model, row), "local column parent_id no longer exists");
    EXPECT_EQ(built(model), "error: Foreign key 1: local column parent_id no longer exists");
    // The choice is held by name, so giving the column its old name back is enough to end the
    // warning.
    model.columns[1].name = "parent_id";
    refresh_foreign_key_columns(model);
    EXPECT_FALSE(foreign_key_warning(model, row));

    // The referenced own column renamed away.
    model.columns[0].name = "";
    // The referenced column is held by name too. A column with an empty name is not offered, so
    // the chosen id can no longer be found.
    refresh_foreign_key_columns(model);
    EXPECT_EQ(foreign_key_warning(model, row), "referenced column id no longer exists");

    // Removing rows keeps the others' ids; positions follow the list.
    auto second = keyed_form(1);
    const auto a = add_foreign_key_row(second);
    const auto b = add_foreign_key_row(second);
    const auto c = add_foreign_key_row(second);
    remove_foreign_key_row(second, b);
    // An id that no row has is ignored.
    remove_foreign_key_row(second, 99);
    ASSERT_EQ(second.foreign_keys.size(), 2u);
    EXPECT_EQ(second.foreign_keys[0].id, a);
    EXPECT_EQ(second.foreign_keys[1].id, c);
    // The next id does not come from the size of the list, which is 2 here. Reusing a number would
    // let a late answer for a removed row reach a new one.
    EXPECT_EQ(add_foreign_key_row(second), 3u);
}

TEST(CreateTableModel, ReferencedTablesAndColumnsFollowTheLastChoice) {
    auto model = keyed_form(0);
    const auto early = add_foreign_key_row(model);  // added before the list arrives
    // The arriving list also updates rows that exist already, keeping the own table first.
    apply_referenced_tables(model, std::vector<std::string>{"users", "orders"});
    auto& row = *find_foreign_key_row(model, early);
    EXPECT_EQ(row.ref_table.items, (std::vector<std::string>{"(this table)", "users", "orders"}));
    row.column.chosen = "owner_id";

    // Two choices in a row give two requests for the same row id. Only the generation tells their
    // answers apart.
    const auto users = on_referenced_table_changed(model, early, "users", true);
    const auto orders = on_referenced_table_changed(model, early, "orders", true);
    ASSERT_TRUE(users && orders);
    EXPECT_NE(users->generation, orders->generation);
    // Orders answers first, then the older users answer: it is dropped.
    EXPECT_TRUE(apply_referenced_columns(model, ColumnList{{"oid", "total"}, "oid"}, early,
                                         orders->generation));
    // False means the answer was ignored. The lists checked next still hold the columns of orders.
    EXPECT_FALSE(
        apply_referenced_columns(model, ColumnList{{"uid"}, "uid"}, early, users->generation));
    EXPECT_EQ(row.ref_column.items, (std::vector<std::string>{"oid", "total"}));
    // The second member of ColumnList is the column to preselect, here the key of orders.
    EXPECT_EQ(row.ref_column.chosen, "oid");
    EXPECT_TRUE(has(built(model), "REFERENCES `shop`.`orders` (`oid`)")) << built(model);

    // A failed column load blocks the build until the table is chosen again.
    const auto retry = on_referenced_table_changed(model, early, "users", true);
    // A failure that belongs to the latest choice is accepted like any answer, so this returns
    // true. It empties the column list and leaves the error on the row.
    EXPECT_TRUE(apply_referenced_columns(model, std::unexpected(std::string("gone")), early,
                                         retry->generation));
    EXPECT_TRUE(row.ref_column.items.empty());
    EXPECT_EQ(foreign_key_warning(model, row), "Failed to load columns: gone");
    EXPECT_EQ(built(model), "error: Foreign key 1: Failed to load columns: gone");
    // Choosing the table again clears the error at once, before any new answer comes in, so the
    // returned request is not needed here.
    on_referenced_table_changed(model, early, "users", true);
    EXPECT_FALSE(row.error);

    // A table without a primary key: its columns, none chosen. A removed row drops the answer.
    const auto again = on_referenced_table_changed(model, early, "orders", true);
    EXPECT_TRUE(apply_referenced_columns(model, ColumnList{{"a", "b"}, std::nullopt}, early,
                                         again->generation));
    EXPECT_FALSE(row.ref_column.chosen);
    // The variable row refers to the entry removed here and is not used after this point.
    remove_foreign_key_row(model, early);
    // The generation is still the latest one, so it is the missing row id that makes the answer
    // drop.
    EXPECT_FALSE(apply_referenced_columns(model, ColumnList{{"x"}, "x"}, early, again->generation));

    // Without a driver nothing loads; the list failure leaves only the own table.
    auto offline = keyed_form(0);
    const auto lone = add_foreign_key_row(offline);
    EXPECT_FALSE(on_referenced_table_changed(offline, lone, "users", false));
    // A failed list replaces the offered tables with the own table alone, and its message belongs
    // to the model, not to a key row.
    apply_referenced_tables(offline, std::unexpected(std::string("no route")));
    EXPECT_EQ(offline.tables_error, "Failed to load tables: no route");
    EXPECT_EQ(offline.foreign_keys[0].ref_table.items, std::vector<std::string>{"(this table)"});
    EXPECT_FALSE(offline.foreign_keys[0].ref_table.chosen);  // "users" is not offered any more
}

TEST(CreateTableModel, OwnTableDefaultIsTheFirstKeyRowOnly) {
    auto model = keyed_form(2);
    model.columns[0].name = " ";  // the first key row has no name
    // owner_id is now a key as well, but only as the second key row. It must not be preselected in
    // place of the first, which has no name.
    model.columns[2].set_primary_key(true);
    const auto id = add_foreign_key_row(model);
    // No driver is needed for the own table: the columns are offered even with false, and the row
    // with the blank name is left out.
    on_referenced_table_changed(model, id, "(this table)", false);
    const auto& row = model.foreign_keys[0];
    EXPECT_EQ(row.ref_column.items, (std::vector<std::string>{"parent_id", "owner_id"}));
    EXPECT_FALSE(row.ref_column.chosen);
}

TEST(CreateTableModel, RemovingColumnsRefreshesTheChoices) {
    auto model = keyed_form(3);
    const auto id = add_foreign_key_row(model);
    model.foreign_keys[0].column.chosen = "owner_id";
    remove_column(model, 2);
    // An index past the end changes nothing, so two of the three columns remain.
    remove_column(model, 7);
    EXPECT_EQ(model.columns.size(), 2u);
    // owner_id is gone from the form but still listed, because the key row has it chosen.
    EXPECT_EQ(model.foreign_keys[0].column.items,
              (std::vector<std::string>{"id", "parent_id", "owner_id"}));
    EXPECT_EQ(foreign_key_warning(model, *find_foreign_key_row(model, id)),
              "local column owner_id no longer exists");
    // The new blank row lands at index 1 and pushes parent_id to index 2. It starts nullable.
    insert_column_after(model, 0);
    EXPECT_EQ(model.columns[1].name, "");
    EXPECT_TRUE(model.columns[1].nullable);
    EXPECT_EQ(model.columns[2].name, "parent_id");
}

TEST(CreateTableModel, EachDialectLaysOutItsParts) {
    struct Case {
        std::uint8_t dialect;
        FormParts parts;
    };
    const char* plain = "query.table_forms.engine_placeholder";
    const char* clickhouse = "query.table_forms.ch_engine_placeholder";
    // beside name, MySQL options, ClickHouse options, foreign keys, key columns, placeholder
    const Case cases[] = {
        {db::driver::kDialectMySql, {true, true, false, true, true, plain}},
        {db::driver::kDialectPostgres, {true, false, false, true, true, plain}},
        {db::driver::kDialectSqlite, {false, false, false, true, true, plain}},
        {db::driver::kDialectDuckDb, {false, false, false, true, true, plain}},
        {db::driver::kDialectClickHouse, {false, false, true, false, false, clickhouse}},
        {db::driver::kDialectSqlServer, {true, false, false, true, true, plain}},
    };
    for (const auto& c : cases) {
        const auto parts = form_parts(c.dialect);
        EXPECT_EQ(parts, c.parts) << int(c.dialect);
        // Compared as text, since == on two const char pointers would compare only their
        // addresses.
        EXPECT_STREQ(parts.engine_placeholder_key, c.parts.engine_placeholder_key)
            << int(c.dialect);
    }
}

TEST(CreateTableModel, ThePreviewEndsEachStatementOnce) {
    for (const std::uint8_t dialect :
         {db::driver::kDialectMySql, db::driver::kDialectPostgres, db::driver::kDialectSqlite,
          db::driver::kDialectDuckDb, db::driver::kDialectClickHouse,
          db::driver::kDialectSqlServer}) {
        const auto statements = preview_statements(form(dialect));
        ASSERT_TRUE(statements) << int(dialect) << statements.error();
        // An empty list would pass the loop below without checking anything.
        ASSERT_FALSE(statements->empty()) << int(dialect);
        for (const auto& statement : *statements) {
            // Together the two checks mean exactly one semicolon: the preview adds the one that
            // the built SQL lacks, without doubling any.
            EXPECT_TRUE(statement.ends_with(';')) << statement;
            EXPECT_FALSE(statement.ends_with(";;")) << statement;
        }
    }
    // An empty table name fails the preview with the same text as the build.
    EXPECT_EQ(preview_statements(form(db::driver::kDialectMySql, "")).error(),
              build(form(db::driver::kDialectMySql, "")).error());
}

TEST(CreateTableModel, SubmitKeepsTheMessageUntilABuildSucceeds) {
    auto model = form(db::driver::kDialectPostgres, "");
    EXPECT_FALSE(submit(model));
    ASSERT_TRUE(model.submit_error);
    // submit keeps the build's own message on the model, where it stays until a later submit
    // succeeds.
    EXPECT_EQ(*model.submit_error, build(model).error());
    model.table_name = "items";
    const auto plan = submit(model);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->table_name, "items");
    // The successful submit clears the message. Editing the name alone is not what this test
    // relies on.
    EXPECT_FALSE(model.submit_error);
}

TEST(CreateTableModel, AnAddedForeignKeyOpensItsSection) {
    auto model = form(db::driver::kDialectPostgres);
    EXPECT_FALSE(model.foreign_keys_open);
    // Opening the section is part of adding the row, so the caller does not have to do it.
    add_foreign_key_row(model);
    EXPECT_TRUE(model.foreign_keys_open);
}

}  // namespace
}  // namespace velmo::ui::object_ops::create_table_form
