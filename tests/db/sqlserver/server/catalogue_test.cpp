// Browsing the catalogue and describing tables.

#include <algorithm>

#include "fixture.h"

namespace velmo::db::sqlserver::testing {
namespace {

// Browses a database's catalogue through the driver and compares the names, their order and the
// rebuilt definitions with exact expected values. Each test opens a driver of its own and asserts
// on a result before reading from it. The tests go from plain lists, through single objects, to
// the definition of a whole schema and the relations for a diagram. They share the same objects,
// such as dbo.customers and dbo.orders, and often pick results by position, so a new object in the
// catalogue can shift several expectations at once.
TEST_F(SqlServerDriverTest, ListsWhatTheObjectTreeShows) {
    auto driver = open();
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->server_version().value_or("?"), "16.0.4135.4");
    // The inner optional is the TLS version. A failed call turns into "error" and an empty version
    // stays empty, so neither can pass for TLSv1.2.
    EXPECT_EQ(driver->session_tls().value_or("error"), std::optional<std::string>("TLSv1.2"));
    EXPECT_EQ(value_of(driver->list_databases()),
              (std::vector<std::string>{"master", database, "tempdb"}));
    // The default schema first, then by name; guest and the fixed-role schema left out; system
    // schemas last.
    auto schemas = driver->list_schemas_detailed();
    ASSERT_TRUE(schemas) << schemas.error().display();
    std::vector<std::string> names;
    for (const auto& s : *schemas) names.push_back(s.name + (s.is_system ? "*" : ""));
    // The star marks schemas flagged as system ones. They sort among themselves, after all the
    // others.
    EXPECT_EQ(names, (std::vector<std::string>{"dbo", "bench", "gauges", "reports", "sales",
                                               "INFORMATION_SCHEMA*", "sys*"}));
    // The plain list keeps the same order but drops the system schemas.
    EXPECT_EQ(value_of(driver->list_schemas()),
              (std::vector<std::string>{"dbo", "bench", "gauges", "reports", "sales"}));
    EXPECT_EQ(value_of(driver->list_tables("dbo")),
              (std::vector<std::string>{"audited", "customers", "no_key", "orders"}));
    EXPECT_EQ(value_of(driver->list_tables("nowhere")), std::vector<std::string>{});
    EXPECT_EQ(value_of(driver->list_views("dbo")), std::vector<std::string>{"active_customers"});
    auto routines = driver->list_routines("dbo");
    ASSERT_TRUE(routines);
    // Procedures and functions share one list; the kind tells them apart.
    ASSERT_EQ(routines->size(), 2u);
    EXPECT_EQ((*routines)[0].name, "add_customer");
    EXPECT_EQ((*routines)[0].kind, driver::RoutineKind::Procedure);
    EXPECT_EQ((*routines)[1].kind, driver::RoutineKind::Function);
    EXPECT_TRUE(driver->routine_definition("dbo", (*routines)[0])
                    .value_or("")
                    .starts_with("CREATE PROCEDURE"));
    auto sales_routines = value_of(driver->list_routines("sales"));
    ASSERT_EQ(sales_routines.size(), 1u);
    // The routine is listed all the same; its unreadable text only becomes an error when the
    // definition is asked for.
    auto hidden = driver->routine_definition("sales", sales_routines[0]);
    ASSERT_FALSE(hidden);
    EXPECT_EQ(hidden.error().display(), "Query failed: hidden_proc has no readable definition");
}

// Each schema carries the count of what the tree lists in it (system views for the system
// schemas) and whether it is the session's default, which also goes first.
TEST_F(SqlServerDriverTest, SchemasCarryTheirObjectCountsAndTheDefault) {
    // The suffix goes on the database name passed to open(), and first is the schema that session
    // must have as its default. With "_sales", sales moves ahead of dbo.
    struct Case {
        std::string suffix;
        std::string first;
    };
    for (const auto& c : {Case{"", "dbo"}, Case{"_sales", "sales"}}) {
        SCOPED_TRACE(c.first);
        auto driver = open(database + c.suffix);
        ASSERT_TRUE(driver);
        const auto schemas = value_of(driver->list_schemas_detailed());
        ASSERT_FALSE(schemas.empty());
        EXPECT_EQ(schemas.front().name, c.first);
        for (const auto& s : schemas) {
            EXPECT_EQ(s.is_default, s.name == c.first) << s.name;
            // The count is optional, so this asks that it be known for every schema, system ones
            // included.
            EXPECT_TRUE(s.object_count) << s.name;
        }
        // A schema that is not listed gives an empty count, which fails the comparison instead of
        // reading past the end.
        auto count_of = [&](const std::string& name) {
            const auto it = std::ranges::find(schemas, name, &driver::SchemaEntry::name);
            return it == schemas.end() ? std::nullopt : it->object_count;
        };
        // Four tables, a view and two routines.
        EXPECT_EQ(count_of("dbo"), std::optional<std::uint64_t>(7));
        EXPECT_EQ(count_of("sys"), std::optional<std::uint64_t>(2));
    }
}

TEST_F(SqlServerDriverTest, SequencesAreRebuiltWhereTheyStand) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto sequences = driver->list_schema_objects("dbo", driver::SchemaObjectKind::Sequence);
    ASSERT_TRUE(sequences);
    ASSERT_EQ(sequences->size(), 2u);
    EXPECT_TRUE(
        value_of(driver->list_schema_objects("dbo", driver::SchemaObjectKind::Type)).empty());
    auto unused = driver->object_definition(
        "dbo", {"order_numbers", std::nullopt, driver::SchemaObjectKind::Sequence});
    ASSERT_TRUE(unused) << unused.error().display();
    // CACHE without a number leaves the size to the server; used_seq below has a size of its own
    // and writes CACHE 50.
    EXPECT_EQ(*unused,
              "CREATE SEQUENCE [dbo].[order_numbers] AS bigint START WITH 1000 INCREMENT BY 1 "
              "MINVALUE 1 MAXVALUE "
              "9223372036854775807 NO CYCLE CACHE");
    // START WITH is where a used sequence goes on, so that a rebuilt one does not hand out its
    // earlier numbers again.
    EXPECT_EQ(value_of(driver->object_definition(
                  "dbo", {"used_seq", std::nullopt, driver::SchemaObjectKind::Sequence})),
              "CREATE SEQUENCE [dbo].[used_seq] AS int START WITH 15 INCREMENT BY 5 MINVALUE 1 "
              "MAXVALUE 100 NO CYCLE "
              "CACHE 50");
    // START WITH must lie between the minimum and the maximum. An exhausted sequence has no next
    // value there, so an error is returned instead of a script.
    auto exhausted = driver->object_definition(
        "sales", {"full_seq", std::nullopt, driver::SchemaObjectKind::Sequence});
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error().display(),
              "Query failed: Sequence full_seq is exhausted and cannot be rebuilt");
    auto gone = driver->object_definition(
        "dbo", {"nope", std::nullopt, driver::SchemaObjectKind::Sequence});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Query failed: Sequence nope does not exist");
    // A type is refused as unsupported whatever its name, which differs from the "does not exist"
    // given for a missing sequence.
    EXPECT_TRUE(
        driver->object_definition("dbo", {"x", std::nullopt, driver::SchemaObjectKind::Type})
            .error()
            .is_unsupported());
}

TEST_F(SqlServerDriverTest, DescribesATable) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto columns = driver->table_columns("dbo", "customers");
    ASSERT_TRUE(columns) << columns.error().display();
    ASSERT_EQ(columns->size(), 4u);
    EXPECT_EQ((*columns)[0].extra, "IDENTITY");
    EXPECT_EQ((*columns)[1].column_type, "nvarchar(100)");
    EXPECT_FALSE((*columns)[1].nullable);
    // SQL Server stores a default inside parentheses, and the text is passed on with them.
    EXPECT_EQ((*columns)[2].default_value, "(N'none')");
    EXPECT_EQ((*columns)[2].comment, "Where invoices go");

    auto described = driver->describe_table("dbo", "orders");
    ASSERT_TRUE(described) << described.error().display();
    EXPECT_EQ(described->columns.primary_key, std::vector<std::string>{"id"});
    ASSERT_EQ(described->foreign_keys.size(), 1u);
    EXPECT_EQ(described->foreign_keys[0].on_delete, "CASCADE");
    // NO ACTION is reported here but left out of the script below, where only ON DELETE CASCADE is
    // written; it is what the server assumes anyway.
    EXPECT_EQ(described->foreign_keys[0].on_update, "NO ACTION");
    // Nullability is written out for every column, and the constraints follow the columns: primary
    // key, check, then foreign key.
    EXPECT_EQ(described->ddl,
              "CREATE TABLE [dbo].[orders] (\n"
              "    [id] int NOT NULL,\n"
              "    [customer_id] int NULL,\n"
              "    [total] float NULL,\n"
              "    [note] nvarchar(max) NULL,\n"
              "    CONSTRAINT [PK_orders] PRIMARY KEY CLUSTERED ([id] ASC),\n"
              "    CONSTRAINT [CK_orders_total] CHECK ([total]>=(0)),\n"
              "    CONSTRAINT [FK_orders_customers] FOREIGN KEY ([customer_id]) REFERENCES "
              "[dbo].[customers] ([id]) "
              "ON DELETE CASCADE\n"
              ");");
    auto audited = driver->describe_table("dbo", "audited");
    ASSERT_TRUE(audited);
    ASSERT_EQ(audited->triggers.size(), 1u);
    EXPECT_EQ(audited->triggers[0].events, "INSERT, UPDATE");
    // CREATE TRIGGER must be the first statement of its batch, hence the GO line before it.
    EXPECT_NE(audited->ddl.find("\nGO\nCREATE TRIGGER"), std::string::npos);
    // describe_table takes views too; their script is the view's own text.
    auto view = driver->describe_table("dbo", "active_customers");
    ASSERT_TRUE(view) << view.error().display();
    EXPECT_EQ(view->ddl,
              "CREATE VIEW dbo.active_customers AS SELECT id, name FROM dbo.customers WHERE email "
              "IS NOT NULL");
    // An encrypted view can still be described: a comment line takes the place of its text, where
    // routine_definition returns an error.
    auto sealed = driver->describe_table("sales", "sealed");
    ASSERT_TRUE(sealed) << sealed.error().display();
    EXPECT_EQ(sealed->ddl, "-- sealed: definition is encrypted");
    auto missing = driver->describe_table("dbo", "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Query failed: Table dbo.nope does not exist");

    auto info = driver->table_info("dbo", "customers");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->row_estimate, 3u);
    EXPECT_EQ(info->comment, "People who buy");
    // A table that is not there has no figures at all, not zeros.
    auto gone = driver->table_info("dbo", "nope");
    ASSERT_TRUE(gone) << gone.error().display();
    EXPECT_FALSE(gone->row_estimate);
    EXPECT_FALSE(gone->table_size);
    EXPECT_FALSE(gone->index_size);
    EXPECT_FALSE(gone->total_size);
    EXPECT_FALSE(gone->comment);
    auto no_key = driver->table_columns("dbo", "no_key");
    ASSERT_TRUE(no_key);
}

TEST_F(SqlServerDriverTest, WholeSchemaDefinitionAsARecord) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto ddl = driver->database_ddl("dbo");
    ASSERT_TRUE(ddl) << ddl.error().display();
    // CREATE SCHEMA must also stand first in its batch, so it cannot follow the IF directly and
    // runs inside EXEC.
    EXPECT_EQ(
        ddl->schema_statements,
        std::vector<std::string>{"IF SCHEMA_ID(N'dbo') IS NULL EXEC(N'CREATE SCHEMA [dbo]')"});
    // The whole list is compared, so this also says that nothing in dbo was left out with a note.
    EXPECT_EQ(ddl->notes,
              std::vector<std::string>{
                  "SQL Server logins, jobs and other server-level objects are not included."});
    ASSERT_EQ(ddl->routines.size(), 2u);
    EXPECT_EQ(ddl->routines[0].name, "add_customer");
    EXPECT_EQ(ddl->routines[0].drop_statement, "DROP PROCEDURE IF EXISTS [dbo].[add_customer]");
    EXPECT_EQ(ddl->routines[1].drop_statement, "DROP FUNCTION IF EXISTS [dbo].[customer_count]");
    ASSERT_EQ(ddl->routines[0].statements.size(), 1u);
    EXPECT_TRUE(ddl->routines[0].statements[0].starts_with("CREATE PROCEDURE dbo.add_customer"));
    ASSERT_EQ(ddl->sequences.size(), 2u);
    EXPECT_EQ(ddl->sequences[0].drop_statement, "DROP SEQUENCE IF EXISTS [dbo].[order_numbers]");
    EXPECT_TRUE(ddl->sequences[0].statements.at(0).starts_with(
        "CREATE SEQUENCE [dbo].[order_numbers] AS bigint START WITH 1000"));
    ASSERT_EQ(ddl->views.size(), 1u);
    EXPECT_EQ(ddl->views[0].drop_statement, "DROP VIEW IF EXISTS [dbo].[active_customers]");
    EXPECT_EQ(ddl->views[0].statements,
              std::vector<std::string>{
                  "CREATE VIEW dbo.active_customers AS SELECT id, name FROM dbo.customers WHERE "
                  "email IS NOT NULL"});
    // active_customers reads only dbo.customers, which lies in the same schema, so it is not an
    // outside dependency.
    EXPECT_TRUE(ddl->external_view_dependencies.empty());

    std::vector<std::string> tables;
    for (const auto& t : ddl->tables) tables.push_back(t.object.name);
    EXPECT_EQ(tables, (std::vector<std::string>{"audited", "customers", "no_key", "orders"}));
    // Keys and triggers stand apart from the table's own script, which never holds them.
    const auto& orders = ddl->tables[3];
    EXPECT_EQ(orders.object.drop_statement, "DROP TABLE IF EXISTS [dbo].[orders]");
    ASSERT_FALSE(orders.object.statements.empty());
    EXPECT_TRUE(orders.object.statements[0].starts_with("CREATE TABLE [dbo].[orders] ("));
    // Every statement is searched, not just the CREATE TABLE, because a key could also hide in a
    // later ALTER TABLE.
    for (const auto& statement : orders.object.statements)
        EXPECT_EQ(statement.find("FOREIGN KEY"), std::string::npos);
    ASSERT_EQ(orders.foreign_keys.size(), 1u);
    // As a statement of its own, the key can be added once both tables exist, so the tables can be
    // listed by name without regard to who references whom.
    EXPECT_EQ(orders.foreign_keys[0],
              (driver::ForeignKeyDdl{
                  "dbo",
                  "customers",
                  "ALTER TABLE [dbo].[orders] ADD CONSTRAINT [FK_orders_customers] FOREIGN KEY "
                  "([customer_id]) REFERENCES [dbo].[customers] ([id]) ON DELETE CASCADE",
                  {}}));
    EXPECT_TRUE(orders.non_insertable_columns.empty());
    const auto& audited = ddl->tables[0];
    ASSERT_EQ(audited.triggers.size(), 1u);
    EXPECT_TRUE(audited.triggers[0].starts_with("CREATE TRIGGER [dbo].[tr_audited_log]"));
    // The statements are separate entries here. GO is a separator known to client tools, not
    // T-SQL, and would fail if sent to the server as a statement.
    for (const auto& statement : audited.object.statements) {
        EXPECT_EQ(statement.find("CREATE TRIGGER"), std::string::npos);
        EXPECT_NE(statement, "GO");
    }
    // sequence_values stays empty although dbo has two sequences: their position is already in
    // START WITH.
    EXPECT_TRUE(ddl->types.empty() && ddl->dictionaries.empty() && ddl->sequence_values.empty());
}

TEST_F(SqlServerDriverTest, WholeSchemaDefinitionOrdersViewsAndSkipsWhatCannotBeRead) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto ddl = driver->database_ddl("reports");
    ASSERT_TRUE(ddl) << ddl.error().display();
    // Independent views first by name; the two that read each other are entered at the first
    // by name; the one reading them after both.
    std::vector<std::string> views;
    for (const auto& v : ddl->views) views.push_back(v.name);
    // d_outside reads no view of this schema, so it comes first although its name sorts last.
    // c_top has to wait for both loop views.
    EXPECT_EQ(views, (std::vector<std::string>{"d_outside", "a_loop", "b_loop", "c_top"}));
    // In a loop no order can satisfy both views: a_loop is listed before the b_loop it reads, and
    // its text is kept unchanged.
    EXPECT_EQ(
        ddl->views[1].statements,
        std::vector<std::string>{"CREATE VIEW reports.a_loop AS SELECT * FROM reports.b_loop"});
    // Each entry holds the view, then the schema and name of what it reads. Ordering the views of
    // reports cannot help with this one, as active_customers lives in dbo.
    const std::vector<driver::ViewDependency> outside = {{"d_outside", "dbo", "active_customers"}};
    EXPECT_EQ(ddl->external_view_dependencies, outside);
    // An encrypted view is skipped with a note and is missing from the views above, while the rest
    // of the schema is still returned.
    EXPECT_EQ(ddl->notes,
              (std::vector<std::string>{
                  "SQL Server logins, jobs and other server-level objects are not included.",
                  "View [reports].[e_sealed] is encrypted (WITH ENCRYPTION); its definition "
                  "cannot be read and is not included."}));
    ASSERT_EQ(ddl->tables.size(), 1u);
    const auto& totals = ddl->tables[0];
    // These columns must be left out when rows are copied in; version is a rowversion, which the
    // server fills itself.
    EXPECT_EQ(totals.non_insertable_columns, (std::vector<std::string>{"doubled", "version"}));
    ASSERT_EQ(totals.foreign_keys.size(), 1u);
    // A key may point into another schema, so the referenced schema is recorded beside the table.
    EXPECT_EQ(totals.foreign_keys[0].referenced_schema, "dbo");
    EXPECT_EQ(totals.foreign_keys[0].referenced_table, "customers");
    // A trigger's text is kept as the catalogue gave it, trailing lines and all.
    EXPECT_EQ(
        totals.triggers,
        std::vector<std::string>{"CREATE TRIGGER [reports].[tr_totals_touch] ON [reports].[totals] "
                                 "AFTER UPDATE AS\nSET NOCOUNT ON;\n\n\n"});
    // The catalogue calls this type timestamp; the script must say rowversion.
    EXPECT_NE(totals.object.statements.at(0).find("[version] rowversion NOT NULL"),
              std::string::npos)
        << totals.object.statements[0];

    // A schema with nothing in it still gets created.
    auto empty = driver->database_ddl("nowhere");
    ASSERT_TRUE(empty) << empty.error().display();
    // The whole record is compared with one that has just these two fields set, so anything found
    // by mistake in another field fails the test.
    driver::DatabaseDdl expected;
    expected.schema_statements = {
        "IF SCHEMA_ID(N'nowhere') IS NULL EXEC(N'CREATE SCHEMA [nowhere]')"};
    expected.notes = {"SQL Server logins, jobs and other server-level objects are not included."};
    EXPECT_EQ(*empty, expected);

    // A routine without a readable definition fails the whole definition rather than go missing;
    // the connection it held goes back to the pool.
    auto sales = driver->database_ddl("sales");
    ASSERT_FALSE(sales);
    EXPECT_EQ(sales.error().display(), "Query failed: hidden_proc has no readable definition");
    // reports was read before the failure and must still be readable after it.
    EXPECT_TRUE(driver->database_ddl("reports"));
}

TEST_F(SqlServerDriverTest, RelationsOfASchema) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto relations = driver->list_relations("dbo");
    ASSERT_TRUE(relations) << relations.error().display();
    std::vector<std::string> names;
    for (const auto& r : relations->relations)
        names.push_back(r.name + (r.is_view ? "(view)" : ""));
    // Tables and views are sorted together by name, which puts customers at index 2 for the checks
    // below.
    EXPECT_EQ(names, (std::vector<std::string>{"active_customers(view)", "audited", "customers",
                                               "no_key", "orders"}));
    ASSERT_EQ(relations->foreign_keys.size(), 1u);
    // The first name of the pair is the table that holds the key, not the one it points to.
    EXPECT_EQ(relations->foreign_keys[0].first, "orders");
    EXPECT_TRUE(relations->relations[2].columns[0].indexed);
    // The diagram shows each column's whole type.
    const auto& customers = relations->relations[2].columns;
    // Guards the index below: a failed ASSERT ends the test before customers[1] is read.
    ASSERT_GE(customers.size(), 2u);
    EXPECT_EQ(customers[1].data_type, "nvarchar(100)");
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
