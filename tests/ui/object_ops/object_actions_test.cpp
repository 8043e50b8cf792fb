/*
 * Turns object actions into the texts a user or server sees and compares them: the statement for
 * one engine or its refusal, the dialog that asks first, and the notice once it is done. The
 * statement and dialog tests run a table of cases through one loop, so a new action or engine
 * needs only a new row. The functions under test work from plain values, with no connection
 * involved. The last test covers taking a dropped routine out of a list held in memory.
 */
#include "ui/object_ops/object_actions.h"

#include <gtest/gtest.h>

namespace velmo::ui::object_ops {
namespace {

using db::driver::SchemaObjectKind;
using storage::WriteProtection;

// Each row pins one choice. A type is dropped as a domain only when its second field is exactly
// "domain", so "Domain" falls back to DROP TYPE. An extension is dropped by name alone, without
// the schema, while installing one puts the schema in a clause of its own. Names are escaped the
// engine's way: pg"crypto is written "pg""crypto" for dialect 1, and d`x is written `d\`x` for
// dialect 4.
TEST(OperationStatement, PerEngineOrRefused) {
    struct Case {
        ObjectAction action;
        // The refusals in the table tie the numbers to engines: 0 is MySQL, 1 PostgreSQL, 2
        // SQLite, 3 DuckDB and 5 SQL Server.
        std::uint8_t dialect;
        std::string expected;  // a refusal starts with "!"
    };
    const Case cases[] = {
        {DropObject{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 1,
         "DROP SEQUENCE \"app\".\"s\""},
        {DropObject{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 3,
         "DROP SEQUENCE \"app\".\"s\""},
        {DropObject{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 5,
         "!SQL Server does not support dropping this object"},
        {DropObject{{"s", std::nullopt, SchemaObjectKind::Sequence}}, 2,
         "!SQLite does not support dropping this object"},
        {DropObject{{"d", "domain", SchemaObjectKind::Type}}, 1, "DROP DOMAIN \"app\".\"d\""},
        {DropObject{{"d", "Domain", SchemaObjectKind::Type}}, 1, "DROP TYPE \"app\".\"d\""},
        {DropObject{{"pg\"crypto", "1.3", SchemaObjectKind::Extension}}, 1,
         "DROP EXTENSION \"pg\"\"crypto\""},
        {DropObject{{"e", std::nullopt, SchemaObjectKind::Event}}, 0, "DROP EVENT `app`.`e`"},
        {DropObject{{"m", std::nullopt, SchemaObjectKind::MaterializedView}}, 1,
         "DROP MATERIALIZED VIEW \"app\".\"m\""},
        {DropObject{{"dict", std::nullopt, SchemaObjectKind::Dictionary}}, 4,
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
        auto sql = operation_statement(c.action, c.dialect, "app");
        if (c.expected.starts_with('!')) {
            // Asserted rather than expected, since error() may only be read from a result without
            // a value. A failure here ends the whole test, so the rows after it do not run.
            ASSERT_FALSE(sql.has_value()) << c.expected;
            // The marker is cut off first: the row "!SQLite does not support extensions" expects
            // the error without its exclamation mark.
            EXPECT_EQ(sql.error(), c.expected.substr(1));
        } else {
            ASSERT_TRUE(sql.has_value()) << c.expected << ": " << sql.error();
            EXPECT_EQ(*sql, c.expected);
        }
    }
}

// A drop asks at each of the three levels tried, even with protection off, while for a refresh the
// level decides.
TEST(ObjectConfirmation, DropsAlwaysAskOthersOnlyAtConfirm) {
    const ObjectAction drop = DropObject{{"s", std::nullopt, SchemaObjectKind::Sequence}};
    const ObjectAction refresh = RefreshMaterializedView{"m", false};
    for (const auto level :
         {WriteProtection::Off, WriteProtection::Dangerous, WriteProtection::Confirm}) {
        EXPECT_TRUE(needs_confirmation(drop, level));
        EXPECT_EQ(needs_confirmation(refresh, level), level == WriteProtection::Confirm);
    }
}

TEST(ObjectConfirmation, TitlesWarningsButtonsAndStyles) {
    struct Case {
        ObjectAction action;
        std::string title;
        bool warns;
        std::string button;
        bool danger;
    };
    const Case cases[] = {
        {DropObject{{"s", std::nullopt, SchemaObjectKind::Sequence}}, "Drop Sequence \"s\"?", true,
         "Delete", true},
        {SetEventEnabled{"e", false}, "Disable event \"e\"?", false, "Disable", false},
        {SetEventEnabled{"e", true}, "Enable event \"e\"?", false, "Enable", false},
        {ReloadDictionary{"d"}, "Reload dictionary \"d\"?", false, "Reload", false},
        {RefreshMaterializedView{"m", true}, "Refresh materialized view \"m\"?", false, "Refresh",
         false},
        {ResetSequence{"s", 3}, "Reset sequence \"s\"?", true, "Reset", true},
        {InstallExtension{"x"}, "Install extension \"x\"?", false, "Install", false},
    };
    for (const auto& c : cases) {
        const auto texts = confirmation_texts(c.action);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.warning.has_value(), c.warns) << c.title;
        // The fallback equals the expected text, so a row without a warning passes here and the
        // check above alone decides whether one must exist. A warning that is present has to read
        // exactly like this.
        EXPECT_EQ(texts.warning.value_or("This action cannot be undone."),
                  "This action cannot be undone.");
        EXPECT_EQ(texts.confirm_label, c.button);
        EXPECT_EQ(texts.danger, c.danger) << c.title;
    }
}

// Notices give the bare name without the quotes the dialog titles use, and a drop is reported as
// "Deleted".
TEST(OperationNotices, NameKindAndObject) {
    EXPECT_EQ(notify_done(DropObject{{"s", std::nullopt, SchemaObjectKind::Sequence}}),
              "Deleted Sequence s");
    EXPECT_EQ(notify_done(SetEventEnabled{"e", false}), "Event e disabled");
    EXPECT_EQ(notify_done(InstallExtension{"bloom"}), "Extension bloom installed");
    EXPECT_EQ(routine_kind_label(db::driver::RoutineKind::Procedure), "Stored Procedure");
}

TEST(ForgetRoutine, MatchesIdentityArgumentsExactly) {
    using db::driver::RoutineInfo;
    using db::driver::RoutineKind;
    // The second and third entries share the name of the first and differ from it in one field
    // each: the second in its arguments, the third in its kind.
    std::vector<RoutineInfo> routines = {{"f", std::nullopt, RoutineKind::Function},
                                         {"f", "integer", RoutineKind::Function},
                                         {"f", std::nullopt, RoutineKind::Procedure}};
    // Absent arguments are a value to match, not a wildcard, so f(integer) stays. The two
    // remaining entries keep their order, which the index checks below rely on.
    forget_routine(routines, {"f", std::nullopt, RoutineKind::Function});
    ASSERT_EQ(routines.size(), 2u);
    EXPECT_EQ(routines[0].arguments, "integer");
    EXPECT_EQ(routines[1].kind, RoutineKind::Procedure);
}

}  // namespace
}  // namespace velmo::ui::object_ops
