/*
 * Checks the workspace's layout decisions as plain calculations, with no window or Qt application.
 * Two tests are tables: each row gives inputs and the flags expected from them, and a trace names
 * the row when a check fails. The third compares the text of the splitter ids. Expected flags are
 * written by position, so their order in a row must follow the members of the result types.
 */
#include "ui/workspace/workspace_layout.h"

#include <gtest/gtest.h>

namespace velmo::ui::workspace {
namespace {

// The menu allowance is 24 without a menu bar and 162 with one. At 530 the limits are 560 and 510,
// so the navigation buttons go but the badge stays full; at 509 both limits are missed.
TEST(TitleFlags, ThresholdsPlusTheMenuAllowanceAreStrict) {
    struct Case {
        float available;
        bool menu_bar;
        TitleFlags flags;
    };
    const Case cases[] = {
        {530, false, {false, true, true, false}},  // 530 < 536 + 24, not < 486 + 24
        {509, false, {false, true, true, true}},
        {560, false, {false, true, false, false}},  // exactly 536 + 24 keeps the buttons
        {600, true, {true, true, true, true}},      // 600 < 536 + 162 and < 486 + 162
        {1271, true, {true, false, false, false}},  // one pixel short of what the menus need
        {1272, true, {false, false, false, false}},
        {1000, false, {false, false, false, false}},  // no menu bar: never collapsed
    };
    for (const auto& c : cases) {
        // The rows give the width left after the 12 passed as second argument, so 530 goes in as
        // 542. The last argument is the width the menus need, which is why 1271 collapses them and
        // 1272 does not.
        const auto flags = title_flags(c.available + 12, 12, c.menu_bar, 1272);
        SCOPED_TRACE(std::to_string(c.available) + (c.menu_bar ? " with menu" : ""));
        EXPECT_EQ(flags.menu_collapsed, c.flags.menu_collapsed);
        EXPECT_EQ(flags.search_narrow, c.flags.search_narrow);
        EXPECT_EQ(flags.hide_navigation, c.flags.hide_navigation);
        EXPECT_EQ(flags.compact_badge, c.flags.compact_badge);
    }
}

// The id changes with either flag or either rounded width. 310.4 becomes 310 and 310.5 becomes
// 311, where rounding half to even would give 310.
TEST(SplitId, FlagsAndWidthsRoundedHalfAwayFromZero) {
    EXPECT_EQ(split_id(true, true, 240, 280), "workspace-split-true-true-240-280");
    EXPECT_EQ(split_id(false, true, 240, 280), "workspace-split-false-true-240-280");
    EXPECT_EQ(split_id(true, false, 310.4F, 280), "workspace-split-true-false-310-280");
    EXPECT_EQ(split_id(true, true, 310.5F, 279.5F), "workspace-split-true-true-311-280");
}

// The baseline the rows below start from: a connected, writable PostgreSQL record with a session
// and a one-pane query tab. The values are positional and several are bools, so swapping two would
// still compile.
AvailabilityInputs postgres_query_tab() {
    return {false, db::driver::kDialectPostgres, true, 1, true,
            true,  storage::DbKind::Postgres,    false};
}

// Each row changes only what it is about, so a flag that differs from the first row's comes from
// that change. The session's dialect decides the diagram and server-wide entries while there is a
// session; without one, the record's kind does.
TEST(MoreMenuState, AvailabilityFollowsTheEngineAndTheConnection) {
    using storage::DbKind;
    namespace d = db::driver;
    struct Case {
        const char* name;
        // A plain function pointer, so the row lambdas can't capture anything.
        void (*change)(AvailabilityInputs&);
        MoreMenuState out;
    };
    const Case cases[] = {
        {"PostgreSQL with a one-pane query tab",
         [](AvailabilityInputs&) {},
         {true, false, true, true, true, true, true}},
        {"three panes: no split",
         [](AvailabilityInputs& i) { i.query_panes = 3; },
         {false, false, true, true, true, true, true}},
        {"SQLite",
         [](AvailabilityInputs& i) {
             // Dialect and record kind are set together because they drive different entries. The
             // Redis row changes the kind alone, and only backup and restore switch off.
             i.session_dialect = d::kDialectSqlite;
             i.record_kind = DbKind::Sqlite;
         },
         {true, false, true, false, false, true, true}},
        {"DuckDB: no backup or restore (the backup window makes its folder)",
         [](AvailabilityInputs& i) {
             i.session_dialect = d::kDialectDuckDb;
             i.record_kind = DbKind::DuckDb;
         },
         {true, false, true, false, false, false, false}},
        {"Redis record: no backup or restore",
         [](AvailabilityInputs& i) { i.record_kind = DbKind::Redis; },
         {true, false, true, true, true, false, false}},
        {"ClickHouse",
         [](AvailabilityInputs& i) {
             i.session_dialect = d::kDialectClickHouse;
             i.record_kind = DbKind::ClickHouse;
         },
         {true, false, false, true, true, true, true}},
        {"MongoDB before any session",
         [](AvailabilityInputs& i) {
             // The diagram goes off, while the process and user entries stay on without a session.
             i.mongo = true;
             i.session_dialect.reset();
             i.record_kind = DbKind::MongoDb;
         },
         {true, true, false, true, true, true, true}},
        {"PostgreSQL before any session: the server-wide tabs, no diagram",
         [](AvailabilityInputs& i) { i.session_dialect.reset(); },
         {true, false, false, true, true, true, true}},
        {"MariaDB with no database chosen: the diagram asks for one",
         [](AvailabilityInputs& i) {
             i.session_dialect.reset();
             i.record_kind = DbKind::MariaDb;
             // With the connection up and no database entered, the diagram entry is on even
             // without a session. Backup and restore go off, since they need a database.
             i.database_entered = false;
         },
         {true, false, true, true, true, false, false}},
        {"MariaDB still connecting",
         [](AvailabilityInputs& i) {
             i.session_dialect.reset();
             i.record_kind = DbKind::MariaDb;
             i.database_entered = false;
             // Differs from the row above only in the connection, and that alone turns the diagram
             // entry off.
             i.connected = false;
         },
         {true, false, false, true, true, false, false}},
        {"MariaDB with a database chosen, its session still on its way",
         [](AvailabilityInputs& i) {
             // Here a database is entered, so there is nothing to ask for and the diagram waits
             // for the session; backup and restore are already on.
             i.session_dialect.reset();
             i.record_kind = DbKind::MariaDb;
         },
         {true, false, false, true, true, true, true}},
        {"SQL Server before any session",
         [](AvailabilityInputs& i) {
             i.session_dialect.reset();
             i.record_kind = DbKind::SqlServer;
         },
         {true, false, false, true, true, true, true}},
        {"ClickHouse before any session",
         [](AvailabilityInputs& i) {
             i.session_dialect.reset();
             i.record_kind = DbKind::ClickHouse;
         },
         {true, false, false, true, true, true, true}},
        {"SQLite before any session: nothing server-wide",
         [](AvailabilityInputs& i) {
             i.session_dialect.reset();
             i.record_kind = DbKind::Sqlite;
         },
         {true, false, false, false, false, true, true}},
        {"no session and no record",
         [](AvailabilityInputs& i) {
             // With neither a dialect nor a kind to go by, the diagram and server-wide entries are
             // off, yet backup and restore stay on. The later row that clears only the record
             // keeps them all on through the dialect.
             i.session_dialect.reset();
             i.record_kind.reset();
         },
         {true, false, false, false, false, true, true}},
        {"read-only: backup but no restore",
         [](AvailabilityInputs& i) { i.read_only = true; },
         {true, false, true, true, true, true, false}},
        {"still connecting",
         [](AvailabilityInputs& i) { i.connected = false; },
         {true, false, true, true, true, false, false}},
        {"no database entered",
         [](AvailabilityInputs& i) { i.database_entered = false; },
         {true, false, true, true, true, false, false}},
        {"no record: backup allowed",
         [](AvailabilityInputs& i) { i.record_kind.reset(); },
         {true, false, true, true, true, true, true}},
        {"no query tab active",
         [](AvailabilityInputs& i) { i.active_is_query = false; },
         {false, false, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each row, so one row's change can't carry over into the next.
        auto inputs = postgres_query_tab();
        c.change(inputs);
        const auto s = more_menu_state(inputs);
        EXPECT_EQ(s.split_enabled, c.out.split_enabled);
        EXPECT_EQ(s.mongo, c.out.mongo);
        EXPECT_EQ(s.er_enabled, c.out.er_enabled);
        EXPECT_EQ(s.process_list_enabled, c.out.process_list_enabled);
        EXPECT_EQ(s.users_enabled, c.out.users_enabled);
        EXPECT_EQ(s.backup_enabled, c.out.backup_enabled);
        EXPECT_EQ(s.restore_enabled, c.out.restore_enabled);
    }
}

}  // namespace
}  // namespace velmo::ui::workspace
