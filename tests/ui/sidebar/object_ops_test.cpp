/*
 * Checks the step from a sidebar operation to the SQL that carries it out, and the texts and list
 * updates that go with it. operation_statement takes an operation, a dialect number and a schema
 * name, and returns either one statement or a refusal to show the user. Nothing is run against a
 * database here.
 */
#include "ui/sidebar/object_ops.h"

#include <gtest/gtest.h>

namespace velmo::ui::sidebar::object_ops {
namespace {

using db::driver::SchemaObjectKind;

TEST(OperationStatement, PerEngineOrRefused) {
    struct Case {
        ObjectOperation op;
        // The refusal texts show which engine a number selects: 0 is MySQL, 1 PostgreSQL, 2
        // SQLite, 3 DuckDB and 5 SQL Server.
        std::uint8_t dialect;
        std::string expected;  // a refusal starts with "!"
    };
    // Support is decided per operation and not per object kind: dialect 3 can drop a sequence but
    // refuses to reset one. The detail "domain" selects DROP DOMAIN only in that exact spelling;
    // "Domain" or no detail gives DROP TYPE. Quotes inside names are escaped by dialect, so
    // pg"crypto has its quote doubled under 1, and the backtick in d`x gets a backslash under 4.
    const Case cases[] = {
        {Drop{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 1, "DROP SEQUENCE \"app\".\"s\""},
        {Drop{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 3, "DROP SEQUENCE \"app\".\"s\""},
        {Drop{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 5,
         "!SQL Server does not support dropping this object"},
        {Drop{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 2,
         "!SQLite does not support dropping this object"},
        {Drop{{"d", "domain", SchemaObjectKind::Type}}, 1, "DROP DOMAIN \"app\".\"d\""},
        {Drop{{"d", "Domain", SchemaObjectKind::Type}}, 1, "DROP TYPE \"app\".\"d\""},
        {Drop{{"d", std::nullopt, SchemaObjectKind::Type}}, 1, "DROP TYPE \"app\".\"d\""},
        {Drop{{"pg\"crypto", "1.3", SchemaObjectKind::Extension}}, 1,
         "DROP EXTENSION \"pg\"\"crypto\""},
        {Drop{{"e", std::nullopt, SchemaObjectKind::Event}}, 0, "DROP EVENT `app`.`e`"},
        {Drop{{"m", std::nullopt, SchemaObjectKind::MaterializedView}}, 1,
         "DROP MATERIALIZED VIEW \"app\".\"m\""},
        {Drop{{"dict", std::nullopt, SchemaObjectKind::Dictionary}}, 4,
         "DROP DICTIONARY `app`.`dict`"},
        {ResetSequence{"s", -5}, 1, "ALTER SEQUENCE \"app\".\"s\" RESTART WITH -5"},
        {ResetSequence{"s", std::nullopt}, 0, "ALTER SEQUENCE `app`.`s` RESTART"},
        {ResetSequence{"s", 1}, 3, "!DuckDB does not support sequences"},
        {RefreshMaterializedView{"m", true}, 1,
         "REFRESH MATERIALIZED VIEW CONCURRENTLY \"app\".\"m\""},
        {RefreshMaterializedView{"m", false}, 0, "!MySQL does not support materialized views"},
        {SetEventEnabled{"e", false}, 0, "ALTER EVENT `app`.`e` DISABLE"},
        {SetEventEnabled{"e", true}, 1, "!PostgreSQL does not support events"},
        {InstallExtension{"hstore"}, 1, "CREATE EXTENSION \"hstore\" SCHEMA \"app\""},
        {InstallExtension{"hstore"}, 2, "!SQLite does not support extensions"},
        {ReloadDictionary{"d`x"}, 4, "SYSTEM RELOAD DICTIONARY `app`.`d\\`x`"},
        {ReloadDictionary{"d"}, 1, "!Reload Dictionary"},
    };
    for (const auto& c : cases) {
        auto sql = operation_statement(c.op, c.dialect, "app");
        // The "!" is only a marker of this table and is cut off with substr(1) before the
        // comparison. The state is asserted first because reading the error of a successful result
        // is undefined behaviour.
        if (c.expected.starts_with('!')) {
            ASSERT_FALSE(sql.has_value()) << c.expected;
            EXPECT_EQ(sql.error(), c.expected.substr(1));
        } else {
            // The streamed error is evaluated only when the assertion fails, which is when an
            // error exists to be read.
            ASSERT_TRUE(sql.has_value()) << c.expected << ": " << sql.error();
            EXPECT_EQ(*sql, c.expected);
        }
    }
}

TEST(OperationNotices, NameKindAndObject) {
    EXPECT_EQ(notify_done(Drop{{"s", std::nullopt, SchemaObjectKind::Sequence}}),
              "Deleted Sequence s");
    EXPECT_EQ(notify_done(SetEventEnabled{"e", false}), "Event e disabled");
    EXPECT_EQ(routine_kind_label(db::driver::RoutineKind::Procedure), "Stored Procedure");
}

TEST(ForgetRoutine, MatchesIdentityArgumentsExactly) {
    using db::driver::RoutineInfo;
    using db::driver::RoutineKind;
    std::vector<RoutineInfo> routines = {{"f", std::nullopt, RoutineKind::Function},
                                         {"f", "integer", RoutineKind::Function},
                                         {"f", std::nullopt, RoutineKind::Procedure}};
    // A missing argument list is a value of its own and not a wildcard. Removing f without
    // arguments leaves both f(integer) and the procedure f, which differs only in kind, and the
    // two keep their order.
    forget_routine(routines, {"f", std::nullopt, RoutineKind::Function});
    ASSERT_EQ(routines.size(), 2u);
    EXPECT_EQ(routines[0].arguments, "integer");
    EXPECT_EQ(routines[1].kind, RoutineKind::Procedure);
}

}  // namespace
}  // namespace velmo::ui::sidebar::object_ops
