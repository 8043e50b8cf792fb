// The processes tab's rows without a server: search, the internal filter and counts, the cell
// texts and widths, the state tones, the order, and which row-menu items are offered.

#include "ui/content/processes_tab/process_rows.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QString>

#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/content/processes_tab/process_grid.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/sizes.h"

// These tests feed hand-built rows to the tab's plain functions and compare what comes back:
// filtered rows, counts, cell texts, column widths, chip tones, sort order, menu items and
// notices. Rows start from row(), and ids() and enabled() reduce results to bare lists, so a
// failure prints short values. The tooltip and cell id tests go through ProcessModel, because
// those values are served by its data() roles.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::process_tab {
namespace {

using kit::process_tab::SortDirection;
using kit::process_tab::SortState;

ProcessRow row(std::uint64_t id, std::string user, std::string state = "idle") {
    ProcessRow r;
    r.id = id;
    r.user = std::move(user);
    r.client = "10.0.0.1:5000";
    r.state = std::move(state);
    return r;
}

// Keeps the order of the rows, so the result checks both which rows remain and how they are
// sorted.
std::vector<std::uint64_t> ids(const std::vector<ProcessRow>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

TEST(ProcessSearch, NeedleMatchesIdTextsAndOnlyPresentFields) {
    ProcessRow a = row(4123, "Root", "Sleep");
    ProcessRow b = row(7, "app", "Query \u00b7 waiting 12");
    ProcessRow c = row(8, "app");
    c.database = "Shop";
    c.statement = "SELECT * FROM Orders";
    struct Case {
        std::string typed;
        std::vector<std::uint64_t> expected;
    };
    // The needle is trimmed and matched without regard to case, so "  ROOT " finds "Root". "12"
    // finds row 4123 by its id and row 7 by its state text, but not row 8. Only the third row has
    // a database and a statement; the others must not match through those absent fields. An empty
    // needle keeps every row.
    const Case cases[] = {
        {"", {4123, 7, 8}}, {"  ROOT ", {4123}},        {"12", {4123, 7}},       {"shop", {8}},
        {"orders", {8}},    {"10.0.0.1", {4123, 7, 8}}, {"nothing like it", {}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ids(visible_rows({a, b, c}, search_needle(k.typed), false)), k.expected)
            << k.typed;
}

// A row is internal only when its user is exactly "__system". Ids 1 and 2 qualify, while the
// upper-case name and the one with a trailing digit stay visible, which leaves 10 - 2 = 8 rows.
TEST(ProcessSearch, InternalRowsHideOnlyWhenAskedAndAreCounted) {
    std::vector<ProcessRow> rows;
    for (std::uint64_t i = 1; i <= 10; ++i) rows.push_back(row(i, i <= 2 ? "__system" : "u"));
    rows[3].user = "__SYSTEM";
    rows[4].user = "__system2";
    EXPECT_EQ(visible_rows(rows, "", true).size(), 8U);
    EXPECT_EQ(visible_rows(rows, "", false).size(), 10U);
    // The arguments are total, visible and hidden internal rows. 8 + 2 accounts for all 10, so no
    // search narrowed the list and the plain total is shown; 3 + 2 does not, so the text becomes a
    // fraction.
    EXPECT_EQ(count_text(10, 8, 2), "10 sessions");
    EXPECT_EQ(hidden_text(2), "(2 internal hidden)");
    EXPECT_EQ(count_text(10, 3, 2), "3 / 10 sessions");
    EXPECT_EQ(hidden_text(0), "");
}

TEST(ProcessCells, DurationsStatementsAndWidths) {
    // Two units at most are shown, and seconds drop out from one hour on. Hours do not roll over
    // into days: 90061 s is 25 * 3600 + 61, hence "25h 1m".
    const std::pair<std::uint64_t, const char*> durations[] = {
        {0, "0s"},       {59, "59s"},     {60, "1m 0s"},    {3599, "59m 59s"},
        {3600, "1h 0m"}, {3661, "1h 1m"}, {90061, "25h 1m"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(duration_text(seconds), text);
    ProcessRow r = row(1, "u");
    // A duration that was never set gives an empty cell, unlike a duration of zero, which reads
    // "0s".
    EXPECT_EQ(cell_text(r, 5), "");
    // Every run of blanks, tabs, line breaks or no-break spaces becomes one space, and trailing
    // ones vanish, so a statement of several lines fits a single grid line.
    r.statement = "SELECT a,\n\t  b\r\nFROM t\u00a0 ";
    EXPECT_EQ(cell_text(r, 6), "SELECT a, b FROM t");
    EXPECT_EQ(cell_text(r, 3), "");

    // No rows: the header (or the minimum) decides.
    EXPECT_EQ(column_width(0, {}), 56.0F);
    EXPECT_EQ(column_width(3, {}), 88.0F);
    std::vector<ProcessRow> rows = {row(1, "alice_adm")};
    const float plain = column_width(1, rows);
    rows[0].is_current = true;
    EXPECT_EQ(plain, 95.5F);
    // The own session's row reserves 120 px more for its chip: 95.5 + 120 = 215.5, still under the
    // 240 px cap that the forty-character name reaches next.
    EXPECT_EQ(column_width(1, rows), plain + 120.0F);
    rows[0].user = std::string(40, 'x');
    EXPECT_EQ(column_width(1, rows), 240.0F);
    // The statement column takes what the first six columns leave of the given width, but never
    // less than its minimum. Here 300 px leave too little, while six + 500 below leaves exactly
    // 500.
    EXPECT_EQ(statement_width(300.0F, rows), kMinStatementWidth);
    float six = 0;
    for (int c = 0; c < 6; ++c) six += column_width(c, rows);
    EXPECT_EQ(statement_width(six + 500.0F, rows), 500.0F);
}

// The statement's tooltip is cut by characters: one outside the BMP counts once and is never
// split.
// A header or value that fits its column at 13 px fits at a larger text too, the counts and
// bounds grown with it.
TEST(ProcessCells, WidthsGrowWithTheTextSize) {
    const test::ThemeFontSize sizes;
    const std::vector<ProcessRow> rows = {row(12345, "alice_adm", "executing")};
    std::vector<bool> fit_at_13;
    // 13 has to come first: that pass records which texts fit, and the larger sizes are checked
    // against the record.
    for (const double size : {13.0, 18.0, 20.0}) {
        sizes.set(size);
        QFont font;
        font.setPixelSize(static_cast<int>(size));
        const QFontMetrics metrics(font);
        const auto scale = static_cast<float>(kit::text_scale());
        // Numbers the texts in the order they are visited, header then value for each of six
        // columns, so column 2's value is entry 5 at every size. It must advance for texts that
        // did not fit too, or later entries would be compared with the wrong one.
        std::size_t at = 0;
        for (int column = 0; column < 6; ++column) {
            const float width = column_width(column, rows, scale);
            for (const QString& text : {column_header(column), cell_text(rows[0], column)}) {
                // The cell's padding, as at 13 px.
                const bool fits =
                    width - 28.0F >= static_cast<float>(metrics.horizontalAdvance(text));
                if (size == 13.0) {
                    fit_at_13.push_back(fits);
                } else if (fit_at_13[at]) {
                    EXPECT_TRUE(fits) << text.toStdString() << " at " << size << " px";
                }
                ++at;
            }
        }
        EXPECT_EQ(statement_width(0.0F, rows, scale), kMinStatementWidth * scale);
    }
    // Guards against an empty test: texts that do not fit at 13 px are skipped at the larger
    // sizes, so at least 8 of the 12 must fit there.
    EXPECT_GE(std::count(fit_at_13.begin(), fit_at_13.end(), true), 8);
}

// Exactly 500 characters stay whole; the 501st brings the cut and the three dots. The emoji is
// four bytes in UTF-8 and two QChar units, yet 499 letters plus the emoji count as 500 and are not
// cut.
TEST(ProcessCells, StatementTooltipCutsAtFiveHundredCharacters) {
    const std::string emoji = "\U0001F600";
    struct Case {
        std::string statement;
        QString expected;
    };
    const Case cases[] = {
        {std::string(500, 'a'), QString(500, QLatin1Char('a'))},
        {std::string(501, 'a'), QString(500, QLatin1Char('a')) + QStringLiteral("...")},
        {std::string(499, 'a') + emoji,
         QString(499, QLatin1Char('a')) + QString::fromStdString(emoji)},
        {std::string(499, 'a') + emoji + "b",
         QString(499, QLatin1Char('a')) + QString::fromStdString(emoji) + QStringLiteral("...")},
    };
    for (const auto& c : cases) {
        ProcessRow r = row(1, "u");
        r.statement = c.statement;
        ProcessModel model;
        model.set_rows({r});
        EXPECT_EQ(model.data(model.index(0, 6), Qt::ToolTipRole).toString(), c.expected)
            << c.statement.size();
    }
}

// A cell's id counts the cells row by row, seven to a row.
TEST(ProcessCells, CellsCarryTheirIdsRowByRow) {
    ProcessModel model;
    model.set_rows({row(1, "a"), row(2, "b")});
    // The number is row * 7 + column, so row 1, column 4 gives 7 + 4 = 11.
    const struct {
        int row;
        int column;
        const char* id;
    } cases[] = {
        {0, 0, "proc-td-0"}, {0, 6, "proc-td-6"}, {1, 0, "proc-td-7"}, {1, 4, "proc-td-11"}};
    for (const auto& c : cases)
        EXPECT_EQ(model.data(model.index(c.row, c.column), kit::kElementIdRole).toString(), c.id)
            << c.row << "," << c.column;
}

TEST(ProcessCells, StateTones) {
    // The order of the checks shows where words compete: killed wins over lock, and lock wins over
    // a running word such as Query. "PgSleep" does not mute an active state, and case is ignored
    // throughout.
    const std::pair<const char*, kit::ChipTone> cases[] = {
        {"Killed", kit::ChipTone::Danger},
        {"Query \u00b7 Waiting for table metadata LOCK", kit::ChipTone::Warning},
        {"killed \u00b7 lock", kit::ChipTone::Danger},
        {"Query", kit::ChipTone::Primary},
        {"Execute", kit::ChipTone::Primary},
        {"active \u00b7 PgSleep", kit::ChipTone::Primary},
        {"running", kit::ChipTone::Primary},
        {"runnable", kit::ChipTone::Primary},
        {"Sleep", kit::ChipTone::Muted},
        {"idle", kit::ChipTone::Muted},
        {"idle in transaction", kit::ChipTone::Muted},
    };
    for (const auto& [state, tone] : cases) EXPECT_EQ(state_tone(state), tone) << state;
}

TEST(ProcessOrder, StableByColumnWithAbsentValuesLast) {
    ProcessRow alice = row(3, "alice");
    ProcessRow bob = row(1, "Bob");
    ProcessRow carol = row(2, "alice");
    alice.seconds = 5;
    bob.seconds = 50;
    // The third row is also named "alice", so it ties with the first when sorted by user, and its
    // lower id must not move it ahead.
    std::vector<ProcessRow> rows = {alice, bob, carol};
    sort_rows(rows, {1, SortDirection::Ascending});
    EXPECT_EQ(ids(rows),
              (std::vector<std::uint64_t>{3, 2, 1}));  // case ignored, equal keys keep order
    // Each sort works in place on the result of the one before. Column 5 is the duration: 50 s,
    // then 5 s, then the row without one.
    sort_rows(rows, {5, SortDirection::Descending});
    EXPECT_EQ(ids(rows), (std::vector<std::uint64_t>{1, 3, 2}));
    sort_rows(rows, {5, SortDirection::Ascending});
    EXPECT_EQ(ids(rows), (std::vector<std::uint64_t>{3, 1, 2}));  // untimed row last both ways
    // The default direction ignores the column passed with it and restores id order, here from 3,
    // 1, 2.
    sort_rows(rows, {5, SortDirection::Default});
    EXPECT_EQ(ids(rows), (std::vector<std::uint64_t>{1, 2, 3}));
    sort_rows(rows, {0, SortDirection::None});
    EXPECT_EQ(ids(rows), (std::vector<std::uint64_t>{1, 2, 3}));
}

// The list's length counts in the comparison as well, so an added or missing menu item fails a
// case even when the flags agree.
std::vector<bool> enabled(const std::vector<MenuItem>& items) {
    std::vector<bool> out;
    for (const auto& item : items) out.push_back(item.enabled);
    return out;
}

TEST(ProcessMenu, ItemsOfferedPerEngineProtectionAndRow) {
    using storage::WriteProtection;
    ProcessRow running = row(5, "u", "active");
    running.statement = "SELECT pg_sleep(9)";
    running.running = true;
    // Differs from the running row only in its flag. SQL menus still offer the cancel, while the
    // mongo menu turns its kill off, since there the flag tells whether an operation exists.
    ProcessRow idle = running;
    // An idle session still shows its last statement; its cancel is offered and the driver
    // answers that nothing runs.
    idle.running = false;
    ProcessRow own = running;
    own.is_current = true;
    ProcessRow bare = row(6, "u");
    struct Case {
        const char* name;
        ProcessRow row;
        db::driver::SqlDialect dialect;
        bool mongo;
        std::optional<WriteProtection> protection;
        std::vector<bool> expected;  // cancel, kill, copy, open
    };
    // Read-only protection and the own session each turn off both cancel and kill, but leave copy
    // and open, which only need a statement. Confirm and Dangerous block nothing here, and an
    // absent protection behaves like Off. SQL Server lacks the cancel and ClickHouse the kill.
    // Mongo menus have three items because a single kill replaces the first two.
    const Case cases[] = {
        {"running",
         running,
         db::driver::kDialectPostgres,
         false,
         WriteProtection::Off,
         {true, true, true, true}},
        {"no profile",
         running,
         db::driver::kDialectMySql,
         false,
         std::nullopt,
         {true, true, true, true}},
        {"idle",
         idle,
         db::driver::kDialectPostgres,
         false,
         WriteProtection::Confirm,
         {true, true, true, true}},
        {"own",
         own,
         db::driver::kDialectPostgres,
         false,
         WriteProtection::Off,
         {false, false, true, true}},
        {"read-only",
         running,
         db::driver::kDialectMySql,
         false,
         WriteProtection::ReadOnly,
         {false, false, true, true}},
        {"no statement",
         bare,
         db::driver::kDialectMySql,
         false,
         WriteProtection::Off,
         {false, true, false, false}},
        {"sql server",
         running,
         db::driver::kDialectSqlServer,
         false,
         WriteProtection::Off,
         {false, true, true, true}},
        {"clickhouse",
         running,
         db::driver::kDialectClickHouse,
         false,
         WriteProtection::Off,
         {true, false, true, true}},
        {"mongo",
         running,
         db::driver::kDialectNone,
         true,
         WriteProtection::Dangerous,
         {true, true, true}},
        // Listed by its connection number: killOp would take it for an operation's.
        {"mongo connection without an operation",
         bare,
         db::driver::kDialectNone,
         true,
         WriteProtection::Dangerous,
         {false, false, false}},
        {"mongo idle with its last command",
         idle,
         db::driver::kDialectNone,
         true,
         WriteProtection::Off,
         {false, true, true}},
        {"mongo read-only",
         running,
         db::driver::kDialectNone,
         true,
         WriteProtection::ReadOnly,
         {false, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enabled(row_menu(c.row, c.dialect, c.mongo, c.protection)), c.expected) << c.name;

    // The disabled item carries its reason in its label, so the user learns why a cancel is not
    // offered on this engine.
    const auto tds = row_menu(running, db::driver::kDialectSqlServer, false, std::nullopt);
    EXPECT_EQ(tds[0].label, "Cancel Query (SQL Server can only end the session)");
    const auto mongo = row_menu(running, db::driver::kDialectNone, true, std::nullopt);
    EXPECT_EQ(mongo[0].label, "Kill Operation");
    EXPECT_EQ(mongo[1].label, "Copy Command");
    // With one kill item, the separator falls before the second entry, dividing the kill from the
    // copy.
    EXPECT_TRUE(mongo[1].separator_before);
}

TEST(ProcessNotices, TextOfEachOutcome) {
    // The first flag selects the operation wording and overrules the second, which otherwise tells
    // an ended connection from a canceled query.
    EXPECT_EQ(kill_notice(true, false, 4711), "Killed operation 4711");
    EXPECT_EQ(kill_notice(true, true, 4711), "Killed operation 4711");
    EXPECT_EQ(kill_notice(false, true, 4711), "Killed connection for process 4711");
    EXPECT_EQ(kill_notice(false, false, 4711), "Canceled running query for process 4711");
    EXPECT_EQ(failure_notice("boom"), "Operation failed: boom");
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
