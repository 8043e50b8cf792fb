/*
 * Covers the picker of the backup and restore window from its state up to the whole window.
 * TransferSource holds the chosen connection and database and asks a lister for the choices;
 * TransferSourceView shows that state in two selects and some labels; TransferHost adds the pane
 * that fits the connection's kind. A fake lister stands in for servers, and its answers arrive
 * through the event loop, so tests wait for the Loaded or Failed state before they look at the
 * result. Some tests also draw entries into images and measure the pixels.
 */
#include "ui/welcome/transfer_picker/transfer_source.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/welcome/transfer_picker/transfer_window.h"
#include "welcome_fixture.h"

namespace velmo::ui::welcome::transfer_picker {
namespace {

using storage::DbKind;
using testing::connection;

// Answers from a table, counting the requests; never talks to a server.
struct FakeLister {
    // Both members are shared pointers because the lister copies them. The test and a lister
    // already handed out therefore see the same counter and table, and answers may be added after
    // lister() was called.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<std::map<std::string, DatabaseAnswer>> answers =
        std::make_shared<std::map<std::string, DatabaseAnswer>>();
    // The returned function captures copies of the pointers, not the fake itself, so it stays
    // valid without it.
    DatabaseLister lister() {
        return [calls = calls, answers = answers](
                   storage::ConnectionManager*,
                   const storage::StoredConnectionConfig& r) -> DatabaseAnswer {
            ++*calls;
            // File databases go to the real listing code. It gets no manager, as these kinds need
            // no server to name their database.
            if (r.kind == DbKind::Sqlite || r.kind == DbKind::DuckDb)
                return list_databases(nullptr, r);
            auto it = answers->find(r.id);
            // An id without an entry gives a successful but empty list, not a failure. A test that
            // needs a failure must put one in the table.
            if (it == answers->end()) return std::vector<Choice>{};
            return it->second;
        };
    }
};

// Serves both as the lister's answer and as the expected value, so the two are built alike and can
// be compared whole.
std::vector<Choice> names(std::initializer_list<const char*> list) {
    std::vector<Choice> choices;
    for (const char* n : list) choices.push_back(Choice::for_database(n));
    return choices;
}

class TransferTest : public ::testing::Test {
  protected:
    // The tests compare English texts, so the locale must not depend on the machine.
    void SetUp() override { lib::i18n::set_locale("en"); }
};

TEST_F(TransferTest, OffersEveryKindAndPreselectsAsTheWelcomeListSays) {
    FakeLister fake;
    auto lite = connection("s", "Shop", std::nullopt, DbKind::Sqlite);
    auto duck = connection("d", "Duck", std::nullopt, DbKind::DuckDb);
    auto pg = connection("p", "Pg");
    {
        TransferSource source(TransferMode::Backup, nullptr, {duck, lite}, std::nullopt,
                              fake.lister());
        ASSERT_EQ(source.eligible().size(), 2u);
        EXPECT_FALSE(source.chosen_connection()) << "two eligible and no preference: none";
        EXPECT_FALSE(source.hint_line());
    }
    for (auto mode : {TransferMode::Backup, TransferMode::Restore}) {
        // The preferred id belongs to the last of three records, so picking the first one would
        // not pass.
        TransferSource source(mode, nullptr, {lite, pg, duck}, std::string("d"), fake.lister());
        ASSERT_TRUE(source.chosen_connection()) << "a DuckDB database backs up into a folder";
        EXPECT_EQ(source.chosen_connection()->id, "d");
        // The file's database is chosen right after construction, with no events processed in
        // between.
        EXPECT_EQ(source.chosen_database(), std::optional<std::string>("main"));
    }
    {
        TransferSource source(TransferMode::Backup, nullptr, {lite}, std::nullopt, fake.lister());
        ASSERT_TRUE(source.chosen_connection()) << "the only eligible connection is preselected";
        EXPECT_EQ(source.chosen_database(), std::optional<std::string>("main"));
    }
    // With no records the connection select is disabled, and the hint differs by mode: a restore
    // only says that there are none, a backup names the kinds it supports.
    for (auto mode : {TransferMode::Backup, TransferMode::Restore}) {
        TransferSource source(mode, nullptr, {}, std::nullopt, fake.lister());
        EXPECT_FALSE(source.connection_select_enabled());
        EXPECT_EQ(source.hint_line(),
                  mode == TransferMode::Restore
                      ? QString("No connections yet")
                      : QString("Backup supports MySQL, MariaDB, PostgreSQL, SQL Server, "
                                "ClickHouse, MongoDB, and Redis connections. None found."));
    }
    // The loop puts c0 to c5 in the first list and only c6 in the second. The insert below then
    // copies the six in front, giving lists of 6 and 7 that lie on either side of the limit for
    // the search field.
    std::vector<storage::StoredConnectionConfig> six, seven;
    for (int i = 0; i < 7; ++i)
        (i < 6 ? six : seven).push_back(connection("c" + std::to_string(i), "C"));
    seven.insert(seven.begin(), six.begin(), six.end());
    EXPECT_FALSE(TransferSource(TransferMode::Backup, nullptr, six, std::nullopt, fake.lister())
                     .connection_search());
    EXPECT_TRUE(TransferSource(TransferMode::Backup, nullptr, seven, std::nullopt, fake.lister())
                    .connection_search());
}

TEST_F(TransferTest, ConnectionChoicesShowTheEngineTile) {
    FakeLister fake;
    TransferSource source(
        TransferMode::Backup, nullptr,
        {connection("p", "Pg"), connection("s", "Shop", std::nullopt, DbKind::Sqlite)},
        std::nullopt, fake.lister());
    TransferSourceView view(&source);
    auto* select = view.connection_select();
    ASSERT_GE(select->count(), 2);
    const int size = kit::rem_px(1.5);
    EXPECT_EQ(select->iconSize(), QSize(size, size));
    // The tile's own background fills it inside its frame, whatever the logo's shape.
    const QImage tile = select->itemIcon(0).pixmap(size, size).toImage();
    ASSERT_FALSE(tile.isNull());
    // Two pixels in and at mid-height is past the frame, where the tile's background must be
    // opaque.
    const QColor inside = tile.pixelColor(2, tile.height() / 2);
    EXPECT_EQ(inside.alpha(), 255);
    EXPECT_EQ(inside.rgb(), kit::Theme::global().color("background").rgb());
    // The label is the entry's text; the description is its second line, drawn by the list.
    EXPECT_EQ(select->itemText(0), "Pg");
    EXPECT_EQ(select->itemData(0, kDescriptionRole).toString(), "app@db.local:5432");
    // A missing description is an invalid value, not an empty string, so the entry has no second
    // line to draw.
    EXPECT_FALSE(select->itemData(1, kDescriptionRole).isValid()) << "a file without a path";
    auto* delegate = select->view()->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(select->view());
    // More than one and a half font heights proves room for a second line: with a font 16 px high,
    // the entry must be taller than 24 px.
    EXPECT_GT(delegate->sizeHint(option, select->model()->index(0, 0)).height(),
              QFontMetrics(select->font()).height() + QFontMetrics(select->font()).height() / 2);
}

// An entry draws its engine icon at 1.5 rem and its texts 0.75 rem after it.
TEST_F(TransferTest, AnEntrysTextStandsThreeQuartersOfARemAfterItsIcon) {
    FakeLister fake;
    TransferSource source(TransferMode::Backup, nullptr,
                          {connection("p", "Pg"), connection("q", "Other")}, std::nullopt,
                          fake.lister());
    TransferSourceView view(&source);
    auto* select = view.connection_select();
    const int icon = kit::rem_px(1.5);
    // A solid red square replaces the engine icon, so its exact edges can be found by colour.
    QPixmap red(icon, icon);
    red.fill(Qt::red);
    select->setItemIcon(0, QIcon(red));
    QStyleOptionViewItem option;
    option.initFrom(select->view());
    option.decorationSize = select->iconSize();
    const QModelIndex entry = select->model()->index(0, 0);
    const QSize hint = select->itemDelegate()->sizeHint(option, entry);
    QImage drawn(400, hint.height(), QImage::Format_ARGB32);
    // Mid-grey does not count as red, so pixels the delegate leaves alone are not taken for the
    // icon.
    drawn.fill(QColor(128, 128, 128));
    option.rect = drawn.rect();
    {
        QPainter painter(&drawn);
        select->itemDelegate()->paint(&painter, option, entry);
    }
    // Pure red (255, 0, 0) passes, while the grey fill fails on its red value of 128.
    auto is_red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    // These start values mean "not found": -1 for the icon's edges and the image width for the
    // text. The assertions below check them before they are used in sums.
    int icon_left = -1, icon_right = -1, text_left = drawn.width();
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (!is_red(drawn.pixelColor(x, y))) continue;
            if (icon_left < 0 || x < icon_left) icon_left = x;
            icon_right = std::max(icon_right, x);
        }
    }
    ASSERT_GE(icon_left, 0) << "the icon is drawn";
    // Both edges belong to the icon, hence the 1: columns 10 to 33 make 33 - 10 + 1 = 24 px.
    EXPECT_EQ(icon_right - icon_left + 1, icon);
    for (int y = 0; y < drawn.height(); ++y) {
        // The last column serves as each row's background, since the entry's backdrop need not be
        // the same in every row. This relies on the labels being far shorter than 400 px.
        const QRgb background = drawn.pixel(drawn.width() - 1, y);
        // The search stops at the smallest column found so far, so text_left only shrinks and ends
        // as the leftmost text pixel over all rows.
        for (int x = icon_right + 1; x < text_left; ++x)
            if (drawn.pixel(x, y) != background) text_left = x;
    }
    ASSERT_LT(text_left, drawn.width()) << "the label is drawn";
    // The first glyph's own side bearing may add a pixel or two.
    EXPECT_NEAR(text_left - icon_right - 1, kit::rem_px(0.75), 2);
}

// Every line of the picker but the selects is in the small size; the captions are medium weight.
TEST_F(TransferTest, ThePickersLinesAreInTheSmallSize) {
    FakeLister fake;
    // A read-only record in restore mode is the case that calls for the warning line.
    auto locked = connection("r", "Locked", std::nullopt, DbKind::Sqlite);
    locked.write_protection = storage::WriteProtection::ReadOnly;
    // Two sources are needed: the hint about missing connections belongs to an empty list, the
    // other lines to a view with a connection.
    TransferSource source(TransferMode::Restore, nullptr, {}, std::nullopt, fake.lister());
    TransferSourceView empty(&source);
    TransferSource chosen(TransferMode::Restore, nullptr, {locked}, std::nullopt, fake.lister());
    TransferSourceView view(&chosen);
    const int small = kit::rem_px(0.875);
    // If the small size equalled the default font's pixel size, a label that never had its font
    // set would pass as well.
    ASSERT_NE(small, QFont().pixelSize());
    const std::pair<const char*, QLabel*> lines[] = {
        {"no connections", empty.hint_label()},
        {"failure", view.failure_label()},
        {"read-only warning", view.warning_label()},
        {"connection caption", view.connection_label()},
        {"database caption", view.database_label()},
    };
    for (const auto& [name, label] : lines) {
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->font().pixelSize(), small) << name;
    }
    EXPECT_EQ(view.connection_label()->text(), "Connection");
    EXPECT_EQ(view.connection_label()->font().weight(), QFont::Medium);
    EXPECT_EQ(view.database_label()->font().weight(), QFont::Medium);
}

// The connection drop-down searches from 7 connections on; the database drop-down always does.
// The closed selects stay selects, so "Select Connection" shows until one is chosen.
TEST_F(TransferTest, TheDropDownsOfferASearchFieldAsTheirListsNeed) {
    FakeLister fake;
    // Six and seven are the counts just below and at the limit.
    for (std::size_t count : {6u, 7u}) {
        std::vector<storage::StoredConnectionConfig> records;
        for (std::size_t i = 0; i < count; ++i) {
            records.push_back(connection("c" + std::to_string(i), "C" + std::to_string(i)));
            (*fake.answers)[records.back().id] = names({"app", "billing"});
        }
        TransferSource source(TransferMode::Backup, nullptr, records, std::nullopt, fake.lister());
        TransferSourceView view(&source);
        view.show();
        auto* connections = view.connection_select();
        EXPECT_FALSE(connections->isEditable()) << count;
        // Several connections and no preference leave nothing selected, which is what lets the
        // placeholder show.
        EXPECT_EQ(connections->currentIndex(), -1) << count;
        EXPECT_EQ(connections->placeholderText(), "Select Connection") << count;
        connections->showPopup();
        // The field is looked up while the list is open. It must exist for 7 connections and be
        // null for 6.
        EXPECT_EQ(connections->search_input() != nullptr, count > 6) << count;
        connections->hidePopup();

        source.connection_selected("c0");
        // The database list comes through the event loop, so the select is only examined once it
        // has loaded.
        ASSERT_TRUE(test::process_events_until(
            [&] { return std::holds_alternative<Loaded>(source.database_list()); }));
        auto* databases = view.database_select();
        EXPECT_FALSE(databases->isEditable());
        databases->showPopup();
        // Two databases are enough for a search field here; the number of entries plays no part.
        EXPECT_TRUE(databases->search_input()) << count;
        ASSERT_TRUE(databases->entry_view());
        EXPECT_EQ(databases->entry_view()->itemDelegate(), databases->itemDelegate())
            << "the entries are drawn as the picker draws them";
        databases->hidePopup();
    }
}

TEST_F(TransferTest, ConnectionEntriesDescribeTheirTarget) {
    auto pg = connection("p", "Pg");
    pg.host = "127.0.0.1";
    // A default SshConfig is enough: its presence alone adds the "via SSH" part.
    pg.ssh = storage::SshConfig{};
    EXPECT_EQ(Choice::for_connection(pg).description, QString("app@127.0.0.1:5432 · via SSH"));
    // Without a user the "@" goes too, so the text starts with the host.
    pg.user.clear();
    EXPECT_EQ(Choice::for_connection(pg).description, QString("127.0.0.1:5432 · via SSH"));
    pg.ssh.reset();
    EXPECT_EQ(Choice::for_connection(pg).description, QString("127.0.0.1:5432"));
    auto lite = connection("s", "Shop", std::nullopt, DbKind::Sqlite);
    EXPECT_EQ(Choice::for_connection(lite).description, QString(""));
    // Only the file name is shown, not the folder: "/data/shop.sqlite" becomes "shop.sqlite".
    lite.path = "/data/shop.sqlite";
    EXPECT_EQ(Choice::for_connection(lite).description, QString("shop.sqlite"));
    // Each pair is a database index and its key count. {0, 42} is labelled "db0 · 42 keys", and
    // {1, 0} has the index "1" as its value.
    const auto redis = redis_database_choices({{0, 42}, {1, 0}});
    EXPECT_EQ(redis[0].label, "db0 · 42 keys");
    EXPECT_EQ(redis[1].value, "1");
}

TEST_F(TransferTest, PreselectsTheRecordsDatabaseAndDropsLateAnswers) {
    FakeLister fake;
    auto a = connection("a", "A");
    // "billing" is second in the answer for this connection, so taking the first entry would be
    // noticed.
    a.database = "billing";
    auto b = connection("b", "B");
    (*fake.answers)["a"] = names({"app", "billing", "postgres"});
    (*fake.answers)["b"] = names({"app", "Billing"});
    TransferSource source(TransferMode::Backup, nullptr, {a, b}, std::nullopt, fake.lister());
    std::vector<SourceChanged> events;
    QObject::connect(&source, &TransferSource::source_changed,
                     [&](const SourceChanged& e) { events.push_back(e); });

    source.connection_selected("a");
    // The number of a's request is kept so that its answer can be delivered by hand after b has
    // been chosen.
    const auto request_a = source.load_generation();
    EXPECT_EQ(source.database_placeholder(), "Loading database list…");
    // The switch happens before any events are processed, while a's list is still shown as
    // loading.
    source.connection_selected("b");
    EXPECT_TRUE(test::process_events_until(
        [&] { return std::holds_alternative<Loaded>(source.database_list()); }));
    EXPECT_EQ(source.chosen_connection()->id, "b");
    EXPECT_EQ(source.chosen_database(), std::optional<std::string>("app"))
        << "no exact match: the first";
    // The answer carries a's old number, which no longer matches the current load, so b's choices
    // must stay as they are.
    source.databases_loaded(request_a, names({"stale"}));
    EXPECT_EQ(source.database_choices(), names({"app", "Billing"}))
        << "the older answer is dropped";

    // Both counts are taken now, so that choosing b again can be shown to start no request and
    // send no event.
    const auto calls = *fake.calls;
    const auto seen = events.size();
    source.connection_selected("b");
    EXPECT_EQ(*fake.calls, calls) << "choosing the chosen connection asks nothing";
    EXPECT_EQ(events.size(), seen);

    source.connection_selected("a");
    // Going back to a loads its list again, and the record's own database is preselected once it
    // arrives.
    EXPECT_TRUE(test::process_events_until(
        [&] { return source.chosen_database() == std::optional<std::string>("billing"); }));
    source.database_selected("postgres");
    EXPECT_EQ(events.back().database, std::optional<std::string>("postgres"));
    // An empty selection is ignored and the last choice stands, so a cleared select cannot drop
    // the target.
    source.database_selected(std::nullopt);
    EXPECT_EQ(source.chosen_database(), std::optional<std::string>("postgres"));
    // Being busy locks both selects, and ending it must unlock them with the loaded choices still
    // in place.
    source.set_busy(true);
    EXPECT_FALSE(source.database_select_enabled());
    EXPECT_FALSE(source.connection_select_enabled());
    source.set_busy(false);
    EXPECT_TRUE(source.database_select_enabled());
}

TEST_F(TransferTest, FailuresShowTheHintForSecretsAndTunnelsAndTheTextOtherwise) {
    FakeLister fake;
    (*fake.answers)["secret"] = std::unexpected(
        storage::StorageError::need_secret("secret", storage::SecretKind::DatabasePassword));
    (*fake.answers)["tunnel"] =
        std::unexpected(storage::StorageError::tunnel("Authentication failed"));
    (*fake.answers)["down"] = std::unexpected(
        storage::StorageError::database(db::driver::DbError::connection("refused")));
    (*fake.answers)["empty"] = std::vector<Choice>{};
    // A missing secret and a tunnel error share one hint that sends the user to the connection
    // list. The tunnel's own text, "Authentication failed", is not shown; the database error in
    // the last case keeps its text.
    const std::pair<const char*, const char*> cases[] = {
        {"secret",
         "Double-click this connection in the list first to open it. It needs a password or SSH "
         "host confirmation."},
        {"tunnel",
         "Double-click this connection in the list first to open it. It needs a password or SSH "
         "host confirmation."},
        {"down", "Connection failed: refused"},
    };
    for (const auto& [id, message] : cases) {
        // The single connection is preselected, so loading starts without a selection call. Its id
        // doubles as the key into the answer table.
        TransferSource source(TransferMode::Restore, nullptr, {connection(id, id)}, std::nullopt,
                              fake.lister());
        EXPECT_TRUE(test::process_events_until(
            [&] { return std::holds_alternative<Failed>(source.database_list()); }));
        EXPECT_EQ(source.failure_message(), QString(message)) << id;
        EXPECT_EQ(source.database_placeholder(), "No databases available");
        EXPECT_FALSE(source.chosen_database());
    }
    // An empty answer counts as loaded, not failed, yet it disables the select and shows the same
    // placeholder as a failure.
    TransferSource empty(TransferMode::Backup, nullptr, {connection("empty", "E")}, std::nullopt,
                         fake.lister());
    EXPECT_TRUE(test::process_events_until(
        [&] { return std::holds_alternative<Loaded>(empty.database_list()); }));
    EXPECT_FALSE(empty.database_select_enabled());
    EXPECT_EQ(empty.database_placeholder(), "No databases available");
}

TEST_F(TransferTest, TheHostShowsThePaneForTheKindAndNoneForAReadOnlyRestore) {
    FakeLister fake;
    auto lite = connection("s", "Shop", std::nullopt, DbKind::Sqlite);
    auto locked = connection("r", "Locked", std::nullopt, DbKind::Sqlite);
    locked.write_protection = storage::WriteProtection::ReadOnly;
    // Read-only protection rules out a restore, which writes, but not a backup, which only reads.
    EXPECT_EQ(pane_for(TransferMode::Restore, locked), PaneKind::None);
    EXPECT_EQ(pane_for(TransferMode::Backup, locked), PaneKind::SqlBackup);
    // Valkey shares the Redis pane.
    EXPECT_EQ(pane_for(TransferMode::Restore, connection("k", "K", std::nullopt, DbKind::Valkey)),
              PaneKind::RedisTransfer);
    EXPECT_EQ(pane_for(TransferMode::Backup, connection("m", "M", std::nullopt, DbKind::MongoDb)),
              PaneKind::MongoTransfer);
    const auto duck = connection("d", "Duck", std::nullopt, DbKind::DuckDb);
    EXPECT_EQ(pane_for(TransferMode::Backup, duck), PaneKind::SqlBackup);
    EXPECT_EQ(pane_for(TransferMode::Restore, duck), PaneKind::SqlRestore);

    TransferHost host(TransferMode::Restore, nullptr, {lite, locked}, std::string("s"),
                      fake.lister());
    EXPECT_EQ(host.pane(), PaneKind::SqlRestore);
    EXPECT_EQ(host.empty_hint()->text(),
              "Choose a connection and target database, then pick the backup file here.");
    // Moving from a writable to a read-only record must take away the pane already shown and bring
    // up the warning.
    host.source()->connection_selected("r");
    EXPECT_EQ(host.pane(), PaneKind::None);
    EXPECT_TRUE(host.source()->show_readonly_warning());
    // The host is never shown here, so plain visibility would be false; isVisibleTo() asks whether
    // the label would show along with its parent.
    EXPECT_TRUE(host.source_view()->warning_label()->isVisibleTo(host.source_view()));

    TransferHost backup(TransferMode::Backup, nullptr, {lite, locked}, std::nullopt, fake.lister());
    EXPECT_EQ(backup.empty_hint()->text(),
              "Choose a connection and database, then pick what to back up here.");
    EXPECT_EQ(window_title(TransferMode::Backup), "Back Up Database");

    // With no pane shown, the host's own footer names the operation to come.
    for (auto* shown : {&host, &backup}) {
        ASSERT_FALSE(shown->picker_footer()->isHidden());
        // The buttons are found by object name, so renaming them in the footer makes this lookup
        // return null.
        auto* cancel = shown->picker_footer()->findChild<QPushButton*>("transfer-cancel");
        auto* ok = shown->picker_footer()->findChild<QPushButton*>("transfer-ok");
        ASSERT_TRUE(cancel && ok);
        EXPECT_EQ(cancel->text(), "Cancel");
        EXPECT_EQ(ok->text(), shown == &host ? "Start Restore" : "Backup…");
        EXPECT_FALSE(ok->isEnabled()) << "nothing is chosen to act on yet";
    }
}

// Escape leaves the Back Up or Restore window as its close control does, with or without a pane.
TEST_F(TransferTest, EscapeClosesTheTransferWindow) {
    const auto lite = connection("s", "Shop", std::nullopt, DbKind::Sqlite);
    for (const auto mode : {TransferMode::Backup, TransferMode::Restore}) {
        // An empty list gives a window without a pane, and a single connection is preselected and
        // brings one up.
        for (const auto& records : {std::vector<storage::StoredConnectionConfig>{},
                                    std::vector<storage::StoredConnectionConfig>{lite}}) {
            // The guarded pointer turns null when the window is destroyed, which is how the test
            // sees that closing also deletes it.
            QPointer<QWidget> window = open_transfer_window(mode, nullptr, records, std::nullopt);
            window->activateWindow();
            // Keyboard focus is only settled once the window is active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            // The key goes to the focused widget, as a real press would, so Escape must also work
            // from inside a child. The window itself is the fallback when nothing has focus.
            QTest::keyClick(
                QApplication::focusWidget() ? QApplication::focusWidget() : window.data(),
                Qt::Key_Escape);
            EXPECT_TRUE(test::process_events_until([&] { return window.isNull(); }))
                << int(mode) << " with " << records.size() << " connections";
            // Matters only if Escape did not close the window. After a normal close the pointer is
            // null, and deleting null does nothing.
            delete window.data();
        }
    }
}

TEST_F(TransferTest, RestorePanesAskForAFolderOnlyForADuckDbSqlRestore) {
    // A DuckDB backup is a folder, so its restore asks for one. The kind alone decides this within
    // the SQL pane: the same pane with PostgreSQL asks for a file.
    EXPECT_TRUE(restore_path_prompt(PaneKind::SqlRestore, DbKind::DuckDb).folder);
    EXPECT_FALSE(restore_path_prompt(PaneKind::SqlRestore, DbKind::Postgres).folder);
    EXPECT_FALSE(restore_path_prompt(PaneKind::RedisTransfer, DbKind::Redis).folder);
    EXPECT_FALSE(restore_path_prompt(PaneKind::MongoTransfer, DbKind::MongoDb).folder);
    EXPECT_EQ(restore_path_prompt(PaneKind::SqlRestore, DbKind::Sqlite).confirm_label, "Restore");
}

}  // namespace
}  // namespace velmo::ui::welcome::transfer_picker
