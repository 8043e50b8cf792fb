/*
 * Checks the connection rail from its text helpers up to the whole widget. The helpers turn a
 * stored record and a position into a tooltip and a key hint, the entry menu hands a record back
 * to its owner, and the rail rebuilds its entries on a call to set_state. Clicks and menu choices
 * leave the rail through the callbacks in RailTargets, which here write into local vectors and
 * counters captured by reference. Those locals are declared before the rail or menu that can call
 * them, so they outlive it.
 */
#include "ui/connection_rail/connection_rail.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "support/follows_keymap.h"
#include "support/qt_application.h"
#include "ui/brand/brand_assets.h"
#include "ui/kit/sizes.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connection_rail {
namespace {

// The id goes into the name too, so "a" gives "Orders a". Two calls with the same id give equal
// records, which the menu test relies on when it compares copies.
storage::StoredConnectionConfig pg_record(std::string id) {
    storage::StoredConnectionConfig record;
    record.id = id;
    record.name = "Orders " + id;
    record.kind = storage::DbKind::Postgres;
    record.user = "app";
    record.host = "db.local";
    record.port = 5432;
    record.database = "orders";
    return record;
}

// The Add Connection tooltip names its key as bound, also after a rebind while it is shown.
TEST(ConnectionRailKeys, AddConnectionTooltipNamesTheCurrentBinding) {
    ConnectionRail rail(RailTargets{});
    rail.show();
    auto* add = rail.findChild<QWidget*>("rail-add");
    ASSERT_NE(add, nullptr);
    // The tooltip is passed as a lambda, not as a string, so that it can be read again after the
    // key has changed.
    test::expect_texts_follow_keymap(
        {{"global.add_connection", "alt-f4", [&] { return add->toolTip(); }}});
}

TEST(RailKeyHint, FirstEightThenNineOnlyForTheLast) {
    struct Case {
        std::size_t position;
        std::size_t count;
        std::optional<std::string> hint;
    };
    // Positions count from zero, so position 2 gives "secondary-3". Position 8 gets the ninth key
    // among 9 entries, where it is the last, but no key among 12, where position 11 has it.
    const Case cases[] = {
        {0, 3, "secondary-1"},   {2, 3, "secondary-3"}, {7, 9, "secondary-8"},
        {8, 9, "secondary-9"},   {8, 12, std::nullopt}, {10, 12, std::nullopt},
        {11, 12, "secondary-9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rail_key_hint(c.position, c.count), c.hint) << c.position << " of " << c.count;
    }
}

TEST(RailTooltip, NameSummaryAndHint) {
    const auto record = pg_record("1");
    EXPECT_EQ(rail_tooltip(record, std::string("Ctrl+1")),
              "Orders 1 \u00b7 app@db.local:5432 \u00b7 orders  Ctrl+1");
    // Without a hint the two spaces in front of it go as well.
    EXPECT_EQ(rail_tooltip(record, std::nullopt),
              "Orders 1 \u00b7 app@db.local:5432 \u00b7 orders");
    EXPECT_EQ(keystroke_label("secondary-3"), "Ctrl+3");
    // A file database shows its whole path, as the connections window's list does.
    for (const auto kind : {storage::DbKind::Sqlite, storage::DbKind::DuckDb}) {
        storage::StoredConnectionConfig file;
        file.name = "Notes";
        file.kind = kind;
        file.path = "/data/app/notes.db";
        // Set so that the expected text proves a file database's tooltip leaves this field out.
        file.database = "ignored";
        EXPECT_EQ(rail_tooltip(file, std::nullopt), "Notes \u00b7 /data/app/notes.db");
    }
}

TEST(RailMenu, EditHandsAFreshCopyOfTheRecordAsItWasWhenTheMenuWasBuilt) {
    auto record = pg_record("7");
    std::vector<storage::StoredConnectionConfig> opened;
    std::vector<std::string> closed;
    RailTargets targets;
    targets.edit_connection = [&](storage::StoredConnectionConfig copy) {
        // Stored before the name is changed, so opened holds exactly what the menu passed.
        opened.push_back(copy);
        copy.name = "changed by the window";  // the window owns its copy
    };
    targets.close_connection = [&](const std::string& id) { closed.push_back(id); };
    QWidget parent;
    // Declared after parent and so destroyed before it: a menu deleted first leaves its Qt parent,
    // which then can't delete it a second time.
    std::unique_ptr<QMenu> menu(rail_item_menu(record, targets, &parent));
    // An action that only referred to record would hand over this new name.
    record.name = "renamed after the menu was built";

    auto* edit = menu->findChild<QAction*>("rail-edit-connection");
    auto* close = menu->findChild<QAction*>("rail-close-connection");
    ASSERT_TRUE(edit && close);
    EXPECT_EQ(edit->text(), "Edit Connection…");
    EXPECT_EQ(close->text(), "Close Connection");
    // Qt counts a separator as an action, so two commands make three.
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    // The second trigger shows that the change made to the first copy did not reach the record the
    // menu keeps.
    edit->trigger();
    edit->trigger();
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0], pg_record("7"));
    EXPECT_EQ(opened[1], pg_record("7"));
    close->trigger();
    EXPECT_EQ(closed, std::vector<std::string>{"7"});
}

// The tile's rounded corners show what lies behind the entry, in whatever colour the window
// has after a theme change, rather than a colour painted into the tile when it was made.
TEST(Rail, ATilesCornersShowTheRailBehindThem) {
    brand::init_assets();
    QWidget behind;
    QPalette palette = behind.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    behind.setPalette(palette);
    // Qt then fills this widget with the palette's Window colour before it paints the entry on
    // top.
    behind.setAutoFillBackground(true);
    RailEntry entry(pg_record("a"), false, &behind);
    entry.adjustSize();
    behind.resize(entry.size());
    behind.show();
    const QImage shot = behind.grab().toImage();
    const int tile = kit::rem_px(2.5);
    // The tile sits in the middle of the entry, so half of the spare room lies on each side. A 40
    // px tile in a 72 px wide entry would start at x = 16.
    const QPoint corner((entry.width() - tile) / 2, (entry.height() - tile) / 2);
    // The grabbed image is in device pixels: at a ratio of 2 the point (16, 16) is found at (32,
    // 32).
    EXPECT_EQ(shot.pixelColor(corner * shot.devicePixelRatio()), QColor(255, 0, 255));
}

TEST(Rail, EntriesCarryTheirStateAndClicksReachTheirTargets) {
    brand::init_assets();
    std::vector<std::size_t> activated;
    std::vector<std::string> cancelled;
    int added = 0;
    RailTargets targets;
    targets.activate = [&](std::size_t position) { activated.push_back(position); };
    targets.cancel_opening = [&](const std::string& id) { cancelled.push_back(id); };
    targets.add_connection = [&] { ++added; };
    ConnectionRail rail(targets);
    rail.resize(72, 600);
    rail.show();

    auto failed = pg_record("b");
    failed.color = storage::ColorTag::Red;
    // Entries come out in the order of the lists: the two sessions at positions 0 and 1, then the
    // connection that is still opening.
    rail.set_state({{pg_record("a"), 0, kStatusConnected}, {failed, 1, kStatusFailed}},
                   {pg_record("c")}, 1, 2);
    auto entries = rail.entries();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_FALSE(entries[0]->active());
    EXPECT_TRUE(entries[1]->active());
    EXPECT_EQ(entries[1]->status(), kStatusFailed);
    EXPECT_TRUE(entries[2]->opening());
    EXPECT_EQ(entries[2]->toolTip(), "Connecting to Orders c… Click to cancel");

    QTest::mouseClick(entries[0], Qt::LeftButton);
    // An entry that is still opening reports its id to cancel_opening, while a session's entry
    // reports its position to activate.
    QTest::mouseClick(entries[2], Qt::LeftButton);
    QTest::mouseClick(rail.add_button(), Qt::LeftButton);
    EXPECT_EQ(activated, std::vector<std::size_t>{0});
    EXPECT_EQ(cancelled, std::vector<std::string>{"c"});
    EXPECT_EQ(added, 1);
    EXPECT_EQ(rail.add_button()->toolTip(), "Add Connection Ctrl+Shift+K");

    // A retry that succeeded: the same position is rebuilt without the failure.
    rail.set_state({{pg_record("a"), 0, kStatusConnected}, {failed, 1, kStatusConnected}}, {}, 1,
                   2);
    QApplication::processEvents();
    // Read again because set_state rebuilds the entries, so the pointers taken earlier may no
    // longer be valid.
    entries = rail.entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1]->status(), kStatusConnected);
}

}  // namespace
}  // namespace velmo::ui::connection_rail
