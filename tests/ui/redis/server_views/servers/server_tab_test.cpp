// The server tab on the test servers: every page of Redis 7 and Valkey 8, disconnecting a client,
// clearing the slow log, editing a setting, read-only refusals, and on the cluster the node
// picker, node errors and actions that stay on the node they were opened for.

#include "ui/redis/server/server_tab.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include "db/redis/client/connection.h"
#include "lib/i18n.h"
#include "support/interface_size.h"
#include "support/server_lock.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/windows.h"
#include "ui/kit/wrapping_text.h"
#include "ui/redis/node_choice/node_choice.h"
#include "ui/redis/server/redis_ui_fixture.h"

// Drives a real server tab against live servers and checks both what it draws and what it changes
// there. Two fixtures, one run for each standalone product and one for a cluster, save a
// connection record, take a driver from it and show a window that owns the tab. A test starts a
// page, waits until its load has ended, then reads widgets or sends mouse and key events. Changes
// to clients and settings are confirmed by asking the server through a driver, since the tab's own
// view is what is under test. Settings outlive the tab, so the tests that change one write the old
// value back.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis::testing {
namespace {

using server::ServerTab;
using tabs::ServerPage;

// A client of its own on a node, known by its name in CLIENT LIST.
std::unique_ptr<db::redis::client::Connection> named_client(const std::string& host, int port,
                                                            const std::string& password,
                                                            const std::string& name) {
    // The caller must hold the returned connection for as long as the client has to be listed,
    // because closing it would remove the client without any disconnect from the tab. A failed
    // connection gives nullptr and a recorded test failure.
    db::redis::client::ConnectInfo info;
    info.host = host;
    info.port = static_cast<std::uint16_t>(port);
    // An empty password is left unset rather than passed on as an empty one; the cluster test
    // calls it that way.
    if (!password.empty()) info.password = password;
    auto connection = db::redis::client::Connection::open(info, std::chrono::seconds(5));
    // The message after << is evaluated just when the check fails, so error() is not read on a
    // good connection. ASSERT cannot be used here because the function returns a value, hence the
    // separate return below.
    EXPECT_TRUE(connection) << connection.error().text;
    if (!connection) return nullptr;
    EXPECT_TRUE((*connection)->command({"CLIENT", "SETNAME", name}));
    return std::move(*connection);
}

// Asks the server itself and not the tab. A failed query also returns false, but it records a test
// failure first, so a wait for a client to vanish cannot pass unnoticed on an error.
bool lists_client(db::redis::KvDriver& driver, const std::string& name) {
    auto clients = driver.client_list();
    EXPECT_TRUE(clients) << clients.error().display();
    if (!clients) return false;
    return std::any_of(clients->begin(), clients->end(),
                       [&](const auto& c) { return c.name == name; });
}

// Searches the list the tab holds, with no request of its own. "Not loaded" and "not listed" both
// give nullopt, so a caller waiting for a client to disappear has to check loaded() as well.
std::optional<std::uint64_t> listed_id(const ServerTab& tab, const std::string& name) {
    if (!tab.clients().loaded()) return std::nullopt;
    for (const auto& c : tab.clients().data) {
        if (c.name == name) return c.id;
    }
    return std::nullopt;
}

// Returns the value of the first pair the server answers with, which is the setting itself when
// the name is written out in full without wildcards. An empty string stands for both a failure and
// an unknown name.
std::string config_value(db::redis::KvDriver& driver, const std::string& name) {
    auto pairs = driver.config_get(name);
    EXPECT_TRUE(pairs) << pairs.error().display();
    return pairs && !pairs->empty() ? pairs->front().second : std::string();
}

// Held by tests that log, read or clear the server's slow log, which no database scopes.
std::string slow_log_lock(const test_servers::RedisServer& server) {
    // The port is part of the lock's name, so tests on one server wait for each other while those
    // on servers with other ports run side by side.
    return "redis-slow-log-" + std::to_string(server.port);
}

// The theme's monospace family, set for the life of the value.
class MonoFamily {
  public:
    // set_fonts takes both families' sizes along with the name, so the current sizes are handed
    // back unchanged.
    explicit MonoFamily(const QString& family) : before_(theme().mono_font_family()) {
        theme().set_fonts(family, theme().font_size(), theme().mono_font_size());
    }
    // The sizes are read again here rather than remembered, so a text size set during the value's
    // life is not undone; just the family returns to what it was.
    ~MonoFamily() { theme().set_fonts(before_, theme().font_size(), theme().mono_font_size()); }
    // A copy would restore the family a second time, perhaps over a later change.
    MonoFamily(const MonoFamily&) = delete;
    MonoFamily& operator=(const MonoFamily&) = delete;

  private:
    static kit::Theme& theme() { return kit::Theme::global(); }
    QString before_;
};

// The parameter picks the server and the kind stored in the record, so every test written with
// this fixture runs against both products.
class ServerTabOnServer : public RedisUi, public ::testing::WithParamInterface<Product> {
  protected:
    void SetUp() override {
        // The macro declares s, which the lines below use; it is also copied into the member for
        // the tests that connect by themselves.
        VELMO_REQUIRE_SERVER(
            s, GetParam() == Product::Valkey ? test_servers::valkey() : test_servers::redis());
        server = s;
        auto r = standalone_record(
            s, "server-tab",
            GetParam() == Product::Valkey ? storage::DbKind::Valkey : storage::DbKind::Redis);
        save({r});
        driver = driver_of(r);
        // A fatal failure here skips the test's body but not TearDown, which therefore has to cope
        // with a tab that was never created.
        ASSERT_TRUE(driver);
        window.resize(1200, 800);
        window.show();
    }
    void TearDown() override {
        // Dialogs are cancelled while the tab they were opened from still exists.
        for (auto* dialog : kit::open_dialogs(&window)) dialog->cancel();
        // The pointer is null when no tab was opened or the tab has already gone, and deleting
        // null does nothing. Otherwise the tab's destructor takes it out of the window's children,
        // so the window does not delete it again.
        delete tab.data();
    }
    // Returns while the first load may still be running, so a test has to wait with settled()
    // before reading any data. The window is the parent, which is where the tests look for dialogs
    // and toasts.
    ServerTab* open(ServerPage page, bool read_only = false) {
        tab = new ServerTab(driver, read_only, page, &window);
        tab->resize(1100, 700);
        tab->show();
        return tab;
    }
    // True once the load has ended, well or badly, and false on a timeout. A test that needs data
    // must therefore check loaded() too. The tab's own loading flag is part of the condition so
    // that a state kept from an earlier load does not end the wait too soon.
    template <typename T>
    bool settled(const server::LoadState<T>& state) {
        return wait_for([&] { return !tab->loading() && (state.loaded() || state.failed()); });
    }

    test_servers::RedisServer server;
    std::shared_ptr<db::redis::KvDriver> driver;
    // Declared after the driver and so destroyed before it: whatever the window still owns goes
    // while the driver lives.
    QWidget window;
    // Becomes null by itself when the tab is deleted.
    QPointer<ServerTab> tab;
};

TEST_P(ServerTabOnServer, OverviewShowsTheProductAndCollapsesAllButServerAndMemory) {
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    ASSERT_TRUE(tab->overview().loaded()) << tab->overview().error;
    auto* version = tab->findChild<kit::MetricCard*>("server-stat-version");
    auto* mode = tab->findChild<kit::MetricCard*>("server-stat-mode");
    ASSERT_TRUE(version && mode);
    // The two products word the card differently: Valkey puts its name before the number, Redis
    // shows the bare number.
    if (GetParam() == Product::Valkey) {
        EXPECT_TRUE(version->value()->full_text().startsWith("Valkey 8"))
            << version->value()->full_text().toStdString();
    } else {
        EXPECT_TRUE(version->value()->full_text().startsWith("7."));
    }
    EXPECT_EQ(mode->value()->full_text().toStdString(), "Standalone \u00b7 Primary");
    EXPECT_TRUE(tab->collapsed_sections().contains("Clients"));
    EXPECT_FALSE(tab->collapsed_sections().contains("Server"));
    EXPECT_FALSE(tab->collapsed_sections().contains("Memory"));

    // The user's toggles survive reloads; a filter opens every matching section.
    tab->toggle_section("Clients");
    tab->load(ServerPage::Info);
    ASSERT_TRUE(wait_for([&] { return !tab->loading(); }));
    EXPECT_FALSE(tab->collapsed_sections().contains("Clients"));
    // Typed in capitals while the fields are in lower case: "MEM" has to match used_memory and
    // must not match redis_version.
    QTest::keyClicks(tab->filter_input(), "MEM");
    ASSERT_TRUE(wait_for([&] { return tab->findChild<QWidget*>("info-section-0") != nullptr; }));
    // The sections of each earlier render go by deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A section's header: the chevron at the kit's extra-small size, the name in 0.875 rem, 600.
    QPushButton* header = nullptr;
    // Keeps the last header found; the style is the same for whichever is taken, so one is enough.
    for (auto* button : tab->findChildren<QPushButton*>())
        if (button->objectName().startsWith("info-section-")) header = button;
    ASSERT_NE(header, nullptr);
    // A style sheet's font and icon size reach a widget when it is polished, which may not have
    // happened yet for one that was never painted.
    header->ensurePolished();
    const int chevron = kit::rem_px(kit::icon_size_rem(kit::IconSize::XSmall));
    EXPECT_EQ(header->iconSize(), QSize(chevron, chevron));
    EXPECT_EQ(header->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(header->font().weight(), QFont::DemiBold);
    bool found_used_memory = false;
    for (auto* label : tab->findChildren<QLabel*>()) {
        if (label->text() == "used_memory") found_used_memory = true;
        // This holds for every label under the tab, so one left from the unfiltered render and
        // still waiting for deletion would fail it. That is why the deferred deletions are run
        // above.
        EXPECT_NE(label->text(), "redis_version");
    }
    EXPECT_TRUE(found_used_memory);
}

// A section's header takes a new interface text size as a fresh start draws it: its own sheet
// holds no font that would win over the one following the size.
TEST_P(ServerTabOnServer, SectionHeadersFollowTheInterfaceTextSize) {
    appearance::install_application_look();
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    const test::ThemeFontSize sizes;
    // One size up and one down, so a header stuck at either is noticed: 0.875 rem is 15.75 px at
    // 18 and 10.5 px at 12, before rounding.
    for (const double size : {18.0, 12.0}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        // Sections replaced by the size change are deleted for good first, or the lookup by name
        // could return a header of the previous render.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* header = tab->findChild<QPushButton*>("info-section-0");
        ASSERT_NE(header, nullptr) << size;
        header->ensurePolished();
        // QFontInfo tells the pixel size in use even if the font was set in points, where
        // QFont::pixelSize() would give -1.
        EXPECT_EQ(QFontInfo(header->font()).pixelSize(), kit::rem_px(0.875)) << size;
        EXPECT_EQ(header->font().weight(), QFont::DemiBold) << size;
    }
}

// The information rows and the figure cards hold their texts whole at a large interface size,
// built at it or changed to it while shown.
TEST_P(ServerTabOnServer, TheInformationRowsHoldTheirTextsAtEverySize) {
    appearance::install_application_look();
    // The helper gets a new tab from each call and owns it. The fixture's own pointer stays null,
    // so TearDown has nothing to delete here. The wait asks for loaded() and not just for an end,
    // since a failed page would have no rows to measure.
    test::expect_texts_whole_at_every_size([&]() -> std::unique_ptr<QWidget> {
        auto shown = std::make_unique<ServerTab>(driver, false, ServerPage::Info, &window);
        shown->resize(1100, 700);
        shown->show();
        EXPECT_TRUE(wait_for([&] { return !shown->loading() && shown->overview().loaded(); }));
        return shown;
    });
}

// An INFO value is drawn in the theme's monospace family at the field list's 0.875 rem.
TEST_P(ServerTabOnServer, InfoValuesUseTheThemesMonospaceFont) {
    // The family need not be installed: QFont::family() returns the name that was asked for, not
    // the font matched to it. It is set before the tab opens so that the first render already uses
    // it.
    const MonoFamily family("Velmo Test Mono");
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::string version;
    for (const auto& section : tab->overview().data)
        for (const auto& [name, text] : section.entries)
            if (name == "redis_version") version = text;
    QLabel* value = nullptr;
    // The value is looked for among the labels under the name's own parent, because the same
    // version text can also stand elsewhere on the page, as in the version card.
    for (auto* name : tab->findChildren<QLabel*>())
        if (name->text() == "redis_version")
            for (auto* label : name->parentWidget()->findChildren<QLabel*>())
                if (label->text().toStdString() == version) value = label;
    ASSERT_TRUE(value) << version;
    EXPECT_EQ(value->font().family(), "Velmo Test Mono");
    EXPECT_EQ(value->font().pixelSize(), kit::rem_px(0.875));
}

// Each load raises the generation by one, which lets the test count requests without watching the
// server.
TEST_P(ServerTabOnServer, StaleResultsAreDroppedAndLoadingWaitsForTheNewest) {
    open(ServerPage::Clients);
    const auto first = tab->generation();
    // The second load starts before any events have run, so the first one's answer cannot have
    // been applied yet and is overtaken.
    tab->load(ServerPage::Clients);
    EXPECT_EQ(tab->generation(), first + 1);
    EXPECT_TRUE(tab->loading());
    ASSERT_TRUE(settled(tab->clients()));
    EXPECT_TRUE(tab->clients().loaded());
    // Showing the page that is shown makes no request.
    const auto before = tab->generation();
    tab->open_page(static_cast<int>(ServerPage::Clients));
    EXPECT_EQ(tab->generation(), before);
    tab->open_page(static_cast<int>(ServerPage::Config));
    // The settings page has not been loaded in this tab, so opening it starts exactly one request.
    EXPECT_EQ(tab->generation(), before + 1);
    EXPECT_EQ(tab->property("server_page").toString(), "config");
    ASSERT_TRUE(settled(tab->config()));
    EXPECT_TRUE(tab->clients().loaded());  // the other page keeps its data
}

TEST_P(ServerTabOnServer, DisconnectsTheChosenClientAfterAsking) {
    // The process id keeps the name apart from that of another test run on the same server.
    const auto name = "velmo-kill-" + std::to_string(::getpid());
    auto victim = named_client(server.host, server.port, server.password, name);
    ASSERT_TRUE(victim);
    open(ServerPage::Clients);
    ASSERT_TRUE(settled(tab->clients()));
    const auto id = listed_id(*tab, name);
    ASSERT_TRUE(id);
    auto* kill = tab->findChild<QPushButton*>("server-kill");
    ASSERT_TRUE(kill);
    // Nothing is selected yet, so there is nothing to disconnect.
    EXPECT_FALSE(kill->isEnabled());
    auto* table = tab->findChild<QTableWidget*>("server-clients");
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        // The first column holds the client id, which finds the row whatever order the list is in.
        if (table->item(r, 0)->text() == QString::number(*id)) row = r;
    }
    ASSERT_GE(row, 0);
    // Item rectangles are in the viewport's coordinates, so the click is sent to the viewport and
    // not to the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row, 2)).center());
    EXPECT_EQ(tab->selected_client(), id);
    ASSERT_TRUE(kill->isEnabled());
    QTest::mouseClick(kill, Qt::LeftButton);
    auto* dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_TRUE(dialog);
    // The question names the id, so what the user confirms can be told apart from other clients of
    // the same name or address.
    EXPECT_TRUE(dialog->description().contains(QStringLiteral("(ID %1)").arg(*id)));
    dialog->confirm();
    // The test still holds its connection open, so the client can leave the list just because the
    // server was told to drop it. The server is asked first, then the tab's reloaded list.
    ASSERT_TRUE(wait_for([&] { return !lists_client(*driver, name); }));
    ASSERT_TRUE(wait_for([&] { return tab->clients().loaded() && !listed_id(*tab, name); }));
    EXPECT_FALSE(tab->selected_client());

    // A client that has already gone: the failure shows on the page until the list reloads, and
    // in a toast that stays after it.
    tab->apply_kill_result(driver->client_kill(*id));
    // Read before any events run: the failure also starts a reload, whose answer replaces this
    // state a moment later.
    EXPECT_TRUE(tab->clients().failed());
    EXPECT_EQ(tab->clients().error,
              "Disconnect failed: Query failed: Client connection no longer exists");
    ASSERT_TRUE(settled(tab->clients()));
    EXPECT_TRUE(tab->clients().loaded());
    QStringList toasts;
    for (auto* toast : window.findChildren<kit::ToastView*>()) toasts << toast->text();
    EXPECT_TRUE(toasts.contains(
        QStringLiteral("Disconnect failed: Query failed: Client connection no longer exists")))
        << toasts.join(" | ").toStdString();
}

// The tab's own connection, which the server never disconnects on its own request, cannot be
// chosen for a disconnect; the others can.
TEST_P(ServerTabOnServer, TheTabsOwnConnectionCannotBeDisconnected) {
    open(ServerPage::Clients);
    ASSERT_TRUE(settled(tab->clients()));
    // The test and the tab share one driver, so CLIENT ID sent through it answers with the id the
    // tab has to recognise as its own.
    auto self = driver->run_pipeline(0, {{"CLIENT", "ID"}});
    ASSERT_TRUE(self);
    // std::get throws if the reply is not an integer, which ends the test instead of comparing a
    // wrong id.
    const auto own = static_cast<std::uint64_t>(
        std::get<db::redis::RedisReply::Integer>((*self)[0].value).value);
    auto* kill = tab->findChild<QPushButton*>("server-kill");
    ASSERT_TRUE(kill);
    tab->select_client(own);
    // The client is selected through the method, and yet the button stays off; the tooltip has to
    // hold the reason.
    EXPECT_FALSE(kill->isEnabled());
    EXPECT_FALSE(kill->toolTip().isEmpty());
    const auto other =
        std::ranges::find_if(tab->clients().data, [&](const auto& c) { return c.id != own; });
    // With no other client on the server there is nothing to compare with, and this part is passed
    // over.
    if (other != tab->clients().data.end()) {
        tab->select_client(other->id);
        EXPECT_TRUE(kill->isEnabled());
    }
}

TEST_P(ServerTabOnServer, SlowLogCountsSettingsAndClearing) {
    // Clearing would take away the entry that the other holder of this lock logs and then looks
    // for.
    const velmo::test::ServerLock lock(slow_log_lock(server));
    open(ServerPage::Slowlog);
    ASSERT_TRUE(settled(tab->slowlog()));
    ASSERT_TRUE(tab->slowlog().loaded()) << tab->slowlog().error;
    // The settings line is optional: the log can be read by a user who may not read the
    // configuration, and then there is no text.
    ASSERT_TRUE(tab->slowlog_settings_text());
    EXPECT_TRUE(tab->slowlog_settings_text()->starts_with("Logs commands exceeding "));
    auto* count = tab->findChild<QPushButton*>("slowlog-count");
    EXPECT_EQ(count->text(), "Latest 128 entries");
    // Made without a parent, so the menu belongs to the unique_ptr.
    std::unique_ptr<QMenu> menu(tab->slowlog_count_menu(nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    const auto before = tab->generation();
    menu->actions()[1]->trigger();  // the current count reloads all the same
    EXPECT_EQ(tab->generation(), before + 1);
    // This starts another load while the one above may still be running; settled() then waits for
    // the newer of the two.
    menu->actions()[0]->trigger();
    EXPECT_EQ(tab->slowlog_count(), 32u);
    ASSERT_TRUE(settled(tab->slowlog()));

    auto* reset = tab->findChild<QPushButton*>("slowlog-reset");
    QTest::mouseClick(reset, Qt::LeftButton);
    auto* dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title().toStdString(), "Clear Slow Log?");
    // The page is already loaded and idle before confirming, so waiting for that alone would end
    // at once. Noting the generation first makes the wait hold out for the reload that follows the
    // clearing.
    const auto generation = tab->generation();
    dialog->confirm();
    ASSERT_TRUE(wait_for([&] { return tab->generation() > generation && !tab->loading(); }));
    EXPECT_TRUE(tab->slowlog().loaded());
}

// The chosen entry's command is shown below the list, set off by a line in the border colour, in
// the theme's monospace font at 0.875 rem.
TEST_P(ServerTabOnServer, TheChosenSlowLogEntryShowsItsCommandBelowALine) {
    auto& theme = kit::Theme::global();
    const MonoFamily family("Velmo Test Mono");
    const velmo::test::ServerLock lock(slow_log_lock(server));
    // One command logged, the threshold put back at once.
    const auto threshold = config_value(*driver, "slowlog-log-slower-than");
    // A threshold of 0 makes the server log every command, however fast.
    ASSERT_TRUE(driver->config_set("slowlog-log-slower-than", "0"));
    ASSERT_TRUE(driver->run_pipeline(0, {{"ECHO", "velmo slow log"}}));
    ASSERT_TRUE(driver->config_set("slowlog-log-slower-than", threshold));
    open(ServerPage::Slowlog);
    ASSERT_TRUE(settled(tab->slowlog()));
    ASSERT_TRUE(tab->slowlog().loaded()) << tab->slowlog().error;
    const auto& entries = tab->slowlog().data;
    // Found by its first argument, as other commands run while the threshold was 0, such as the
    // CONFIG SET that ends it, may be logged too.
    const auto echo = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return !e.arguments.empty() && e.arguments.front() == "ECHO";
    });
    ASSERT_NE(echo, entries.end());
    tab->select_slowlog(echo->id);
    auto* detail = tab->findChild<QLabel*>("slowlog-detail");
    // isVisibleTo asks whether the label would be seen if the tab were, so the answer does not
    // depend on the window being on the screen.
    ASSERT_TRUE(detail->isVisibleTo(tab));
    // An argument with spaces in it is shown in quotes, so it cannot be mistaken for three
    // arguments.
    EXPECT_EQ(detail->text().toStdString(), "ECHO \"velmo slow log\"");
    EXPECT_EQ(detail->font().family(), "Velmo Test Mono");
    EXPECT_EQ(detail->font().pixelSize(), kit::rem_px(0.875));
    const QImage shot = detail->grab().toImage();
    // Row 0 is the label's topmost line of pixels, taken halfway across and so away from corners
    // and text.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 0).rgb(), theme.color("border").rgb());
}

// A fixed column is at least as wide as its title, in the application's look and in both
// languages: "Duration (ms)" is never cut to "uration (m".
TEST_P(ServerTabOnServer, FixedColumnsHoldTheirWholeTitlesInEveryLanguage) {
    appearance::install_application_look();
    open(ServerPage::Slowlog);
    ASSERT_TRUE(settled(tab->slowlog()));
    // Each case ties a column to the key its title is translated from. Two of the tables belong to
    // pages not opened here; their headers exist all the same.
    const struct {
        const char* table;
        int column;
        const char* key;
    } cases[] = {
        {"server-slowlog", 2, "redis.server_tab.col_duration"},
        {"server-slowlog", 1, "redis.server_tab.col_time"},
        {"server-clients", 6, "redis.server_tab.col_idle"},
        {"server-clients", 4, "redis.server_tab.col_db"},
        {"server-config", 0, "redis.server_tab.col_name"},
    };
    // English comes last, which leaves it set for the tests that follow and compare English texts.
    for (const char* locale : {"zh-CN", "en"}) {
        lib::i18n::set_locale(locale);
        kit::announce_language_change();
        QCoreApplication::processEvents();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(locale) + " " + c.table + " " + c.key);
            auto* table = tab->findChild<QTableWidget*>(c.table);
            ASSERT_TRUE(table);
            // A table on a page that was never shown may not have its style yet, and its header
            // would then be measured in the wrong font.
            table->ensurePolished();
            auto* header = table->horizontalHeader();
            header->ensurePolished();
            const QString title = table->horizontalHeaderItem(c.column)->text();
            // A key without a translation gives an empty string here, which does not match a title
            // that has text.
            EXPECT_EQ(title.toStdString(), lib::i18n::try_translate_in(locale, c.key).value_or(""));
            const int text = header->fontMetrics().horizontalAdvance(title);
            // A title 60 px wide needs a column of at least 68. The line below also asks the
            // header's own style for the width it wants, whichever is the larger.
            EXPECT_GE(table->columnWidth(c.column), text + 8);
            EXPECT_GE(table->columnWidth(c.column), header->sectionSizeHint(c.column));
        }
    }
}

// Texts are sized in rem of the theme's root size, which the application font has: the small
// texts are 0.75 rem and the page texts 0.875 rem, not larger by the ratio of the two.
TEST_P(ServerTabOnServer, TextsAreSizedInRemOfTheRootSize) {
    appearance::install_application_look();
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    ASSERT_TRUE(tab->overview().loaded()) << tab->overview().error;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QLabel* field_name = nullptr;
    for (auto* label : tab->findChildren<QLabel*>())
        if (label->text() == "redis_version") field_name = label;
    // Opened just to measure the hint inside the dialog. It is not confirmed, so nothing is sent,
    // and TearDown cancels it.
    tab->edit_config("maxmemory", "0");
    auto* dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_TRUE(dialog);
    auto* denied = tab->findChild<QWidget*>("server-config-denied");
    // More than one widget is named "server-error", so each is looked up under its own container
    // and not from the tab.
    const auto named = [&](QWidget* in, const char* id) { return in->findChild<QWidget*>(id); };
    const struct {
        const char* what;
        QWidget* widget;
        double rem;
    } cases[] = {
        {"loading view", named(tab, "server-loading"), 0.875},
        {"error view",
         named(tab->findChild<QWidget*>("server-overview")->parentWidget(), "server-error"), 0.875},
        {"empty view", named(tab, "server-clients-empty"), 0.875},
        {"clients count", named(tab, "server-clients-count"), 0.875},
        {"field name", field_name, 0.875},
        {"section header", named(tab, "info-section-0"), 0.875},
        {"slow-log settings", named(tab, "slowlog-settings"), 0.75},
        {"search hint", named(tab, "server-config-search-hint"), 0.75},
        {"read-denied error", named(denied, "server-error"), 0.75},
        {"setting hint", named(dialog, "redis-config-hint"), 0.75},
    };
    // At a root size of 16 px the two sizes are 14 px and 12 px.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.widget) << c.what;
        c.widget->ensurePolished();
        EXPECT_EQ(c.widget->font().pixelSize(), kit::rem_px(c.rem)) << c.what;
    }
}

// The figure cards wrap onto further lines as the tab narrows, the cards of a line sharing its
// width, rather than holding the tab four cards wide.
TEST_P(ServerTabOnServer, TheFigureCardsWrapToTheTabsWidth) {
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    // A filter no field matches leaves the cards alone on the page, whose long values would
    // otherwise set its width.
    tab->filter_input()->setText("no-such-field");
    tab->resize(kit::rem_px(40), 700);
    auto* scroll = tab->findChild<QScrollArea*>("server-overview");
    auto* page = scroll->widget();
    // The layout is done when the page is as wide as the viewport and tall enough for its cards at
    // that width; reading positions before that would see the old arrangement.
    ASSERT_TRUE(wait_for([&] {
        return page->width() == scroll->viewport()->width() &&
               page->height() >= page->heightForWidth(page->width());
    }));
    std::vector<QRect> cards;
    // Geometry is relative to the cards' common parent. findChildren keeps the same order in the
    // later call, so cards[i] and widgets[i] are the same card.
    for (auto* card : tab->findChildren<kit::MetricCard*>()) cards.push_back(card->geometry());
    ASSERT_EQ(cards.size(), 8u);
    auto* row = tab->findChild<kit::MetricCard*>("server-stat-version")->parentWidget();
    EXPECT_LE(row->width(), scroll->viewport()->width());
    // Cards of 11 rem, or wider where the value needs it ("Standalone · Primary"), fill each
    // line: at most three fit in 40 rem less the paddings, never four.
    EXPECT_EQ(cards[1].top(), cards[0].top());
    EXPECT_GT(cards[3].top(), cards[0].bottom());
    EXPECT_EQ(cards[0].left(), 0);
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, hence
    // the + 1 before the gap.
    EXPECT_EQ(cards[1].left(), cards[0].right() + 1 + kit::rem_px(0.5));
    const auto widgets = tab->findChildren<kit::MetricCard*>();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const auto& card = cards[i];
        EXPECT_GE(card.width(), kit::rem_px(11));
        EXPECT_LE(card.right(), row->width() - 1);
        // A card ends its line when it is the last of all or the next one has another top.
        const bool ends_line = i + 1 == cards.size() || cards[i + 1].top() != card.top();
        if (ends_line) {
            // The line's width is divided among its cards in whole pixels, so the last edge may be
            // off by a pixel or two.
            EXPECT_NEAR(card.right(), row->width() - 1, 2) << i;
        }
        const auto* value = widgets[static_cast<qsizetype>(i)]->value();
        // The text's wished width fits in the label, so the value is not shortened.
        EXPECT_LE(value->sizeHint().width(), value->width()) << value->text().toStdString();
    }
}

// The figure cards stay 11 rem at least, and as wide as their values, when the text size changes
// while the tab is open, so a larger text wraps them onto more lines rather than cutting their
// figures.
TEST_P(ServerTabOnServer, TheFigureCardsFollowATextSizeChange) {
    const test::ThemeFontSize sizes;
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    // The lower limit has to move with the text: 11 rem is 220 px at 20 and 143 px at 13.
    for (const double size : {20.0, 13.0}) {
        sizes.set(size);
        // Handling one queued event can queue the next, as when a new font asks for a new layout,
        // so several rounds are run before measuring.
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        const auto cards = tab->findChildren<kit::MetricCard*>();
        ASSERT_EQ(cards.size(), 8u);
        for (const auto* card : cards) {
            EXPECT_GE(card->minimumWidth(), kit::rem_px(11))
                << card->objectName().toStdString() << " at " << size;
            // Strictly greater, because the card needs room around its value as well.
            EXPECT_GT(card->minimumWidth(), card->value()->sizeHint().width())
                << card->objectName().toStdString() << " at " << size;
        }
    }
}

// At a 20 px text size every page of the tab fits 440 px, as the other engines' server tabs do:
// the toolbars wrap rather than hold the tab wide, nothing stands out of its bar or over another
// part, and no text is cut; every control stays on the page.
TEST_P(ServerTabOnServer, EveryPageFitsANarrowTabAtALargeTextSize) {
    const test::ThemeFontSize sizes;
    sizes.set(20);
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    // At 20 px to the rem this is just 22 rem, so two cards of 11 rem with a gap do not fit side
    // by side.
    constexpr int kWidth = 440;
    for (const auto page :
         {ServerPage::Info, ServerPage::Clients, ServerPage::Slowlog, ServerPage::Config}) {
        tab->set_page(page);
        ASSERT_TRUE(wait_for([&] { return !tab->loading(); }));
        tab->resize(kWidth, 700);
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        const std::string at = std::string(tabs::server_page_name(page));
        // The minimum size hint is what would hold the tab wider than it was asked to be; it is
        // checked for the tab, its toolbar and the page shown, so a failure tells which part is
        // too wide.
        EXPECT_LE(tab->minimumSizeHint().width(), kWidth) << at;
        EXPECT_LE(tab->findChild<QWidget*>("server-toolbar")->minimumSizeHint().width(), kWidth)
            << at;
        EXPECT_LE(tab->findChild<QStackedWidget*>("server-page-content")
                      ->currentWidget()
                      ->minimumSizeHint()
                      .width(),
                  kWidth)
            << at;
        // resize() does not go below a widget's minimum size, so getting the width asked for shows
        // that nothing held it open.
        EXPECT_EQ(tab->width(), kWidth) << at;
        if (page == ServerPage::Info) {
            // The field rows stand their names above their values: the page scrolls down only,
            // and its figure cards are whole inside it.
            auto* scroll = tab->findChild<QScrollArea*>("server-overview");
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
            for (const auto* card : tab->findChildren<kit::MetricCard*>())
                EXPECT_LE(card->mapTo(scroll->viewport(), QPoint(card->width(), 0)).x(),
                          scroll->viewport()->width())
                    << card->objectName().toStdString();
            // No text is cut: a value longer than the line, with no space in it (the run id),
            // breaks inside itself and is read whole on more lines.
            EXPECT_EQ(test::overflowing_texts(scroll->widget()), std::vector<std::string>{});
            bool run_id_whole = false;
            const auto texts = scroll->widget()->findChildren<kit::WrappingText*>();
            for (qsizetype i = 0; i < texts.size(); ++i) {
                auto* text = texts[i];
                // The height needed for all the wrapped lines at the present width has to be
                // there, or the last lines would be lost.
                EXPECT_LE(text->heightForWidth(text->width()), text->height())
                    << text->text().toStdString();
                EXPECT_LE(text->mapTo(scroll->viewport(), QPoint(text->width(), 0)).x(),
                          scroll->viewport()->width())
                    << text->text().toStdString();
                // The name and its value are neighbours in the order findChildren returns, so the
                // text after "run_id" is the id itself.
                if (text->text() == "run_id" && i + 1 < texts.size()) {
                    auto* value = texts[i + 1];
                    // Three things together: the text still has its 40 characters, it is too long
                    // for one line, and the height holds all the lines it breaks into. Without the
                    // second, the check would pass on a line wide enough to need no break.
                    run_id_whole = value->text().size() == 40 &&
                                   value->fontMetrics().horizontalAdvance(value->text()) >
                                       value->contentsRect().width() &&
                                   value->heightForWidth(value->width()) <= value->height();
                }
            }
            EXPECT_TRUE(run_id_whole) << "the run id is longer than the line and shown whole";
        }
        // Every bar of the page holds its shown parts inside it, none over another.
        for (auto* bar : tab->findChildren<QWidget*>(QRegularExpression("^server-.*bar$"))) {
            if (!bar->isVisibleTo(tab)) continue;
            std::vector<QWidget*> items;
            // Just direct children, since their geometry is in the bar's own coordinates and can
            // be compared with its rectangle and with each other.
            for (auto* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w->isVisibleTo(bar)) items.push_back(w);
            for (std::size_t i = 0; i < items.size(); ++i) {
                const auto name = bar->objectName().toStdString() + " " +
                                  items[i]->objectName().toStdString() + " on " + at;
                EXPECT_TRUE(bar->rect().contains(items[i]->geometry())) << name;
                EXPECT_LE(items[i]->mapTo(tab, QPoint(items[i]->width(), 0)).x(), kWidth) << name;
                // Starts after i, so each pair is compared once and no part with itself.
                for (std::size_t j = i + 1; j < items.size(); ++j)
                    EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry()))
                        << name << " over " << items[j]->objectName().toStdString();
            }
        }
        EXPECT_EQ(test::overflowing_texts(tab->findChild<QWidget*>("server-toolbar")),
                  std::vector<std::string>{})
            << at;
        // The buttons that took a line of their own are still on the keyboard's way.
        for (const char* id : {"server-auto", "server-refresh"}) {
            auto* button = tab->findChild<QWidget*>(id);
            EXPECT_TRUE(button->isVisibleTo(tab)) << id << " on " << at;
            // Wrapping must not take a button out of the tab order; being drawn is not enough.
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << id << " on " << at;
        }
    }
    // Where there is room the toolbar keeps one line, the buttons at its right end.
    sizes.set(13);
    tab->set_page(ServerPage::Info);
    tab->resize(1100, 700);
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    auto* toolbar = tab->findChild<QWidget*>("server-toolbar");
    const QRect strip = tab->findChild<QWidget*>("server-page-0")->parentWidget()->geometry();
    const QRect refresh = tab->findChild<QWidget*>("server-refresh")->geometry();
    // Strip and button are measured in the toolbar's coordinates; equal vertical centres mean that
    // they stand on one line.
    EXPECT_EQ(strip.center().y(), refresh.center().y());
    // The last pixel of the toolbar is width - 1, so the difference is the space left of the right
    // edge, half a rem.
    EXPECT_EQ(toolbar->width() - 1 - refresh.right(), kit::rem_px(0.5));
    // The strip keeps its set width of 22 rem, 286 px at this size, and does not grow into the
    // room beside it.
    EXPECT_EQ(strip.width(), kit::rem_px(22));
}

// At every text size from 12 to 20 px, with the tab as wide as the window, nothing on any page is
// cut: the figure cards show their values whole ("Standalone · Primary" among them), and no label
// (the slow-log settings line, the configuration search's hint) is cut or stands out of its bar,
// and every fixed column is as wide as its title.
TEST_P(ServerTabOnServer, NothingIsCutAtAnyTextSize) {
    const test::ThemeFontSize sizes;
    appearance::install_application_look();
    open(ServerPage::Info);
    ASSERT_TRUE(settled(tab->overview()));
    tab->resize(1200, 760);
    for (const double size : {12.0, 13.0, 14.0, 16.0, 18.0, 20.0}) {
        sizes.set(size);
        for (const auto page :
             {ServerPage::Info, ServerPage::Clients, ServerPage::Slowlog, ServerPage::Config}) {
            tab->set_page(page);
            ASSERT_TRUE(wait_for([&] { return !tab->loading(); }));
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
            // Labels of an earlier render still waiting for deletion would be measured at the size
            // before and reported as cut.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const std::string at =
                std::string(tabs::server_page_name(page)) + " at " + std::to_string(size) + " px";
            auto* shown = tab->findChild<QStackedWidget*>("server-page-content")->currentWidget();
            for (const auto* card : shown->findChildren<kit::MetricCard*>()) {
                if (!card->isVisibleTo(tab)) continue;
                // Not every card has a detail line, so the second entry may be null.
                for (const kit::ElidedLabel* text : {card->value(), card->detail()}) {
                    if (text == nullptr) continue;
                    // The label keeps the full text beside the one it draws; the two differ as
                    // soon as something is shortened.
                    EXPECT_EQ(text->shown_text().toStdString(), text->full_text().toStdString())
                        << card->objectName().toStdString() << " on " << at;
                }
            }
            EXPECT_EQ(test::overflowing_texts(tab), std::vector<std::string>{}) << at;
            EXPECT_EQ(test::cut_texts(tab), std::vector<std::string>{}) << at;
            for (auto* table : shown->findChildren<QTableWidget*>()) {
                if (!table->isVisibleTo(tab)) continue;
                auto* header = table->horizontalHeader();
                for (int c = 0; c < table->columnCount(); ++c) {
                    // Columns in other resize modes may be narrower than their titles; this rule
                    // is for the fixed ones.
                    if (header->sectionResizeMode(c) != QHeaderView::Fixed) continue;
                    const QString title = table->horizontalHeaderItem(c)->text();
                    EXPECT_GE(table->columnWidth(c),
                              header->fontMetrics().horizontalAdvance(title) + 8)
                        << table->objectName().toStdString() << " " << title.toStdString() << " on "
                        << at;
                }
            }
        }
    }
}

// The tab's toolbar is set off from the page by a line in the border colour.
TEST_P(ServerTabOnServer, TheToolbarEndsInABorderLine) {
    open(ServerPage::Info);
    // The toolbar is built with the tab, so there is no need to wait for the page's data.
    auto* toolbar = tab->findChild<QWidget*>("server-toolbar");
    ASSERT_TRUE(toolbar);
    const QImage shot = toolbar->grab().toImage();
    const QColor border = kit::Theme::global().color("border");
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 1).rgb(), border.rgb());
    // The pixel row above has to differ, which makes the line one pixel high and rules out a
    // toolbar filled with the border colour.
    EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() - 2).rgb(), border.rgb());
}

// Rows are set apart by a line in the border colour at half its opacity; the setting under the
// pointer is marked across its whole row in the selection colour at 60 % opacity.
TEST_P(ServerTabOnServer, RowsAreSeparatedAndTheHoveredSettingIsMarked) {
    open(ServerPage::Config);
    ASSERT_TRUE(settled(tab->config()));
    auto* table = tab->findChild<QTableWidget*>("server-config");
    // Row 0 gives the line under it, row 1 is hovered and row 2 stays plain for comparison.
    ASSERT_GE(table->rowCount(), 3);
    const auto& theme = kit::Theme::global();
    // The colour `over` gives when drawn with its opacity on `under`.
    const auto over = [](const QColor& under, QColor over, double opacity) {
        // The colour's own alpha and the extra opacity multiply. An opaque channel of 200 drawn at
        // 0.5 over 100 gives 200 × 0.5 + 100 × 0.5 = 150.
        const double a = over.alphaF() * opacity;
        return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                                static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                                static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
    };
    const auto expect_near = [](const QColor& seen, const QColor& wanted, const char* what) {
        // Blending rounds each channel, so a difference of up to 3 out of 255 is let through.
        EXPECT_NEAR(seen.red(), wanted.red(), 3) << what;
        EXPECT_NEAR(seen.green(), wanted.green(), 3) << what;
        EXPECT_NEAR(seen.blue(), wanted.blue(), 3) << what;
    };
    const auto row_y = [&](int row) { return table->rowViewportPosition(row); };
    // Both samples lie one pixel inside their cell's left edge, where the background is expected
    // and not the text.
    const int x_name = 1;
    const int x_value = table->columnViewportPosition(1) + 1;
    QImage shot = table->viewport()->grab().toImage();
    const QColor plain = shot.pixelColor(x_name, row_y(2) + 2);
    // One pixel above row 1 is the last pixel line of row 0, where the separator is drawn.
    expect_near(shot.pixelColor(x_name, row_y(1) - 1), over(plain, theme.color("border"), 0.5),
                "line under a row");

    const QPointF pointer(x_value + 20, row_y(1) + table->rowHeight(1) / 2);
    // The move goes straight to the viewport with no button held, so the real pointer does not
    // matter and the table sees a hover, not a drag.
    QMouseEvent move(QEvent::MouseMove, pointer, table->viewport()->mapToGlobal(pointer),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
    shot = table->viewport()->grab().toImage();
    const QColor hovered = over(plain, theme.color("selection.background"), 0.6);
    // Both cells of the row are sampled, since marking just the cell under the pointer would leave
    // the name plain.
    expect_near(shot.pixelColor(x_name, row_y(1) + 2), hovered, "hovered row, name cell");
    expect_near(shot.pixelColor(x_value, row_y(1) + 2), hovered, "hovered row, value cell");
    expect_near(shot.pixelColor(x_name, row_y(2) + 2), plain, "row below the pointer");
}

TEST_P(ServerTabOnServer, EditsASettingAndShowsTheServersRefusal) {
    // Kept to compare with what the dialog offers and to put the setting back later.
    const auto old = config_value(*driver, "slowlog-max-len");
    open(ServerPage::Config);
    ASSERT_TRUE(settled(tab->config()));
    // Typing asks nothing; Enter searches.
    const auto before = tab->generation();
    QTest::keyClicks(tab->config_search_input(), "slowlog-max");
    EXPECT_EQ(tab->generation(), before);
    QTest::keyClick(tab->config_search_input(), Qt::Key_Return);
    ASSERT_TRUE(settled(tab->config()));
    // What was typed is part of a name and no wildcard was given: "slowlog-max" has to find
    // "slowlog-max-len" and nothing else.
    ASSERT_EQ(tab->config().data.size(), 1u);
    auto* table = tab->findChild<QTableWidget*>("server-config");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(0, 1)).center());
    EXPECT_FALSE(top_dialog<kit::Dialog>(&window));  // a single click edits nothing
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {},
                       table->visualItemRect(table->item(0, 1)).center());
    auto* dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title().toStdString(), "Edit Configuration slowlog-max-len");
    auto* input = dialog->findChild<QLineEdit*>("redis-config-value");
    ASSERT_TRUE(input);
    // The dialog starts from the value now on the server, not from an empty field.
    EXPECT_EQ(input->text().toStdString(), old);
    input->setText("321");
    dialog->confirm();
    // First the server has the new value, then the tab shows it after reloading by itself.
    ASSERT_TRUE(wait_for([&] { return config_value(*driver, "slowlog-max-len") == "321"; }));
    ASSERT_TRUE(wait_for(
        [&] { return tab->config().loaded() && tab->config().data.front().second == "321"; }));

    tab->edit_config("slowlog-max-len", "321");
    dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_TRUE(dialog);
    // A value the server cannot read as a number, sent on so that the refusal comes from the
    // server.
    dialog->findChild<QLineEdit*>("redis-config-value")->setText(" not a number ");
    dialog->confirm();
    ASSERT_TRUE(wait_for([&] {
        for (const auto& text : toasts(&window)) {
            // Just the beginning is compared, as the rest is the server's own wording.
            if (text.startsWith("Failed to edit: ")) return true;
        }
        return false;
    }));
    // The refused edit left the earlier value in place.
    EXPECT_EQ(config_value(*driver, "slowlog-max-len"), "321");
    ASSERT_TRUE(driver->config_set("slowlog-max-len", old));

    // A pattern that matches nothing shows the headers and the note.
    tab->config_search_input()->setText("no-such-setting-*");
    QTest::keyClick(tab->config_search_input(), Qt::Key_Return);
    ASSERT_TRUE(settled(tab->config()));
    EXPECT_TRUE(tab->config().data.empty());
    EXPECT_TRUE(tab->findChild<QLabel*>("server-config-empty")->isVisibleTo(tab));
}

TEST_P(ServerTabOnServer, AReadOnlyConnectionChangesNothing) {
    open(ServerPage::Clients, true);
    ASSERT_TRUE(settled(tab->clients()));
    // The list holds the tab's own connection at least, so front() has something to return.
    tab->select_client(tab->clients().data.front().id);
    EXPECT_FALSE(tab->findChild<QPushButton*>("server-kill")->isEnabled());
    // Called directly, past the disabled buttons: the methods themselves have to refuse, or
    // another way to them would open the dialog.
    tab->confirm_disconnect_client(tab->clients().data.front().id, "x");
    tab->confirm_clear_slowlog();
    tab->edit_config("maxmemory", "0");
    EXPECT_FALSE(top_dialog<kit::Dialog>(&window));
    tab->open_page(static_cast<int>(ServerPage::Slowlog));
    EXPECT_FALSE(tab->findChild<QPushButton*>("slowlog-reset")->isEnabled());
    // Choosing how many entries to read changes nothing on the server, so it stays available.
    EXPECT_TRUE(tab->findChild<QPushButton*>("slowlog-count")->isEnabled());
}

TEST_P(ServerTabOnServer, AutoRefreshReloadsOnlyDrawnOverviewAndClientsPages) {
    open(ServerPage::Clients);
    ASSERT_TRUE(settled(tab->clients()));
    tab->toggle_auto_refresh();
    EXPECT_TRUE(tab->auto_refresh());
    EXPECT_FALSE(tab->loading());  // switching on loads nothing at once
    auto generation = tab->generation();
    // The tick is called by hand, so the test neither waits for a timer nor depends on its
    // interval.
    tab->auto_refresh_tick();
    EXPECT_EQ(tab->generation(), generation + 1);
    tab->auto_refresh_tick();  // still loading: no second request
    EXPECT_EQ(tab->generation(), generation + 1);
    ASSERT_TRUE(settled(tab->clients()));
    // Makes the page count as not drawn lately. A tick then asks the server for nothing, though
    // refreshing is still on.
    tab->mark_drawn_ago(11000);
    generation = tab->generation();
    tab->auto_refresh_tick();
    EXPECT_EQ(tab->generation(), generation);
    tab->open_page(static_cast<int>(ServerPage::Config));
    ASSERT_TRUE(settled(tab->config()));
    // Refreshing was left on when the page changed, so the tick below is stopped by the page and
    // not by the switch.
    EXPECT_FALSE(tab->findChild<QPushButton*>("server-auto")->isEnabled());
    generation = tab->generation();
    tab->auto_refresh_tick();
    EXPECT_EQ(tab->generation(), generation);
    tab->toggle_auto_refresh();
    EXPECT_FALSE(tab->auto_refresh());
}

TEST_P(ServerTabOnServer, AUserRefusedConfigReadsTheSlowLogWithoutSettings) {
    const auto user = "velmo-no-config-" + std::to_string(::getpid());
    // The rule "-config" takes the CONFIG command away from the new user and leaves the slow log
    // readable.
    auto limited = limited_driver(*driver, server, user, "server-tab-limited", {"-config"});
    ASSERT_TRUE(limited);
    // Built here and not with open(), which would use the fixture's unrestricted driver. Storing
    // it in the fixture's pointer still lets settled() and TearDown work.
    tab = new ServerTab(limited, false, ServerPage::Slowlog, &window);
    tab->show();
    ASSERT_TRUE(settled(tab->slowlog()));
    EXPECT_TRUE(tab->slowlog().loaded()) << tab->slowlog().error;
    EXPECT_FALSE(tab->slowlog_settings_text());
    tab->open_page(static_cast<int>(ServerPage::Config));
    ASSERT_TRUE(settled(tab->config()));
    ASSERT_TRUE(tab->config().failed());
    // NOPERM is the code the server puts before a refusal by its access rules, so the error shown
    // is known to come from there.
    EXPECT_NE(tab->config().error.find("NOPERM"), std::string::npos) << tab->config().error;
    auto* denied = tab->findChild<QWidget*>("server-config-denied");
    ASSERT_TRUE(denied);
    EXPECT_TRUE(denied->isVisibleTo(tab));
    // The user lives on the server and not in a connection, so it is removed through the driver
    // that has the rights.
    EXPECT_TRUE(driver->acl_delete_user(user));
}

INSTANTIATE_TEST_SUITE_P(Products, ServerTabOnServer,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

// Unlike the standalone fixture, this one opens the tab itself, on the clients page, since its
// tests all start from the choice of a node.
class ServerTabOnCluster : public RedisUi {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(c, test_servers::redis_cluster());
        cluster = c;
        auto r = record("server-tab-cluster", storage::DbKind::Redis);
        r.host = c.host;
        // One address is enough to connect; the other nodes are learned from the cluster.
        r.port = static_cast<std::uint16_t>(c.ports.front());
        r.redis.mode = storage::RedisMode::Cluster;
        save({r});
        driver = driver_of(r);
        ASSERT_TRUE(driver);
        window.resize(1200, 800);
        window.show();
        tab = new ServerTab(driver, false, ServerPage::Clients, &window);
        tab->show();
        // A node has been chosen by now, but its client list may still be on the way, so tests go
        // on to wait with on_node().
        ASSERT_TRUE(wait_for([&] { return tab->node_choice().chosen.has_value(); }));
    }
    void TearDown() override {
        for (auto* dialog : kit::open_dialogs(&window)) dialog->cancel();
        delete tab.data();
    }
    std::string address(int port) const { return cluster.host + ":" + std::to_string(port); }
    // Waits until the tab has moved to the node in full: chosen, connected, idle and with its
    // clients loaded. The choice changes before the connection is there, so checking it alone
    // could read the list of the node before.
    bool on_node(const std::string& at) {
        return wait_for([&] {
            return tab->node_choice().chosen == at && tab->active_driver() && !tab->loading() &&
                   tab->clients().loaded();
        });
    }

    test_servers::RedisCluster cluster;
    std::shared_ptr<db::redis::KvDriver> driver;
    QWidget window;
    QPointer<ServerTab> tab;
};

TEST_F(ServerTabOnCluster, ChoosesTheFirstPrimaryAndListsEveryNode) {
    const auto& choice = tab->node_choice();
    // Replicas are listed beside the primaries, not just the nodes that own data.
    EXPECT_EQ(choice.nodes.size(), cluster.ports.size() + cluster.replica_ports.size());
    ASSERT_TRUE(choice.chosen);
    EXPECT_TRUE(choice.nodes.front().is_primary);
    EXPECT_EQ(*choice.chosen, choice.nodes.front().address);
    auto* picker = tab->findChild<node_choice::NodePicker*>("server-node");
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisibleTo(tab));
    ASSERT_TRUE(on_node(*choice.chosen));
    EXPECT_EQ(picker->text().toStdString(), *choice.chosen + " \u00b7 Master");
    std::unique_ptr<QMenu> menu(picker->make_menu(nullptr));
    ASSERT_EQ(menu->actions().size(), static_cast<int>(choice.nodes.size()));
    EXPECT_TRUE(menu->actions().front()->isChecked());

    // Picking a replica lists that replica's own clients.
    const auto replica = std::find_if(choice.nodes.begin(), choice.nodes.end(),
                                      [](const auto& n) { return !n.is_primary; });
    ASSERT_NE(replica, choice.nodes.end());
    // Copied out first, because choice refers to the tab's live state, which the pick below
    // changes.
    const auto at = replica->address;
    // The menu has one action per node in the same order, so the node's index is also the
    // action's.
    menu->actions()[static_cast<int>(replica - choice.nodes.begin())]->trigger();
    ASSERT_TRUE(on_node(at));
    const auto has_master_link =
        std::any_of(tab->clients().data.begin(), tab->clients().data.end(),
                    [](const auto& c) { return c.flags.find('M') != std::string::npos; });
    EXPECT_TRUE(has_master_link) << "a replica lists its link to its master";
    // Going back to a node already visited needs no new connection.
    const auto sessions = tab->node_choice().sessions.size();
    tab->select_node(choice.nodes.front().address);
    // Read without waiting: the kept session is in use as soon as select_node returns.
    EXPECT_TRUE(tab->active_driver());
    EXPECT_EQ(tab->node_choice().sessions.size(), sessions);
}

TEST_F(ServerTabOnCluster, ANodeThatCannotBeReachedShowsItsErrorWithRetry) {
    // An address outside the cluster, on a port where nothing is expected to listen, makes the
    // connection fail.
    tab->select_node("127.0.0.1:1");
    auto* error = tab->findChild<node_choice::NodeErrorView*>();
    ASSERT_TRUE(error);
    ASSERT_TRUE(wait_for([&] { return tab->node_choice().error.has_value(); }));
    EXPECT_TRUE(error->isVisibleTo(tab));
    EXPECT_TRUE(error->text()->text().startsWith("Cannot connect to this node: "));
    EXPECT_FALSE(tab->active_driver());
    const auto generation = tab->generation();
    tab->load(ServerPage::Clients);  // no node to ask: nothing happens
    EXPECT_EQ(tab->generation(), generation);
    QTest::mouseClick(error->retry(), Qt::LeftButton);
    EXPECT_FALSE(tab->node_choice().error);  // cleared at once, then tried again
    ASSERT_TRUE(wait_for([&] { return tab->node_choice().error.has_value(); }));
    // A node that answers must clear the error left by the one that did not.
    tab->select_node(tab->node_choice().nodes.front().address);
    ASSERT_TRUE(on_node(tab->node_choice().nodes.front().address));
    EXPECT_FALSE(error->isVisibleTo(tab));
}

// Client ids are counted by each node on its own, so sent to the wrong node the same number could
// mean somebody else's client.
TEST_F(ServerTabOnCluster, ADisconnectGoesToTheNodeItWasAskedOn) {
    const auto first = address(cluster.ports[0]);
    const auto second = address(cluster.ports[1]);
    const auto name = "velmo-node-kill-" + std::to_string(::getpid());
    auto victim = named_client(cluster.host, cluster.ports[0], "", name);
    ASSERT_TRUE(victim);
    tab->select_node(first);
    ASSERT_TRUE(on_node(first));
    const auto id = listed_id(*tab, name);
    ASSERT_TRUE(id);
    tab->select_client(*id);
    QTest::mouseClick(tab->findChild<QPushButton*>("server-kill"), Qt::LeftButton);
    auto* dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_TRUE(dialog);
    // Another node is chosen before the user confirms: the id still means the first node's client.
    tab->select_node(second);
    // The selection belongs to the list of the first node and is dropped with it, while the open
    // dialog keeps its own id.
    EXPECT_FALSE(tab->selected_client());
    // The second node is fully in place before confirming, so a disconnect that followed the tab's
    // present node would go there and the wait below would time out.
    ASSERT_TRUE(on_node(second));
    dialog->confirm();
    // The first node is asked directly, as the tab now shows the second.
    auto first_node = driver->node_driver(first);
    ASSERT_TRUE(first_node);
    ASSERT_TRUE(wait_for([&] { return !lists_client(**first_node, name); }));
}

TEST_F(ServerTabOnCluster, ASettingIsSetOnTheNodeItWasOpenedFor) {
    const auto first = address(cluster.ports[0]);
    const auto second = address(cluster.ports[1]);
    auto first_node = driver->node_driver(first);
    auto second_node = driver->node_driver(second);
    ASSERT_TRUE(first_node && second_node);
    const auto old_first = config_value(**first_node, "slowlog-max-len");
    const auto old_second = config_value(**second_node, "slowlog-max-len");
    // Has to differ from the present value, or the wait below would pass with nothing written: a
    // node already at 777 gets 778.
    const auto wanted = old_first == "777" ? std::string("778") : std::string("777");
    tab->select_node(first);
    ASSERT_TRUE(on_node(first));
    tab->edit_config("slowlog-max-len", old_first);
    auto* dialog = top_dialog<kit::Dialog>(&window);
    ASSERT_TRUE(dialog);
    tab->select_node(second);
    ASSERT_TRUE(on_node(second));
    dialog->findChild<QLineEdit*>("redis-config-value")->setText(QString::fromStdString(wanted));
    dialog->confirm();
    ASSERT_TRUE(wait_for([&] { return config_value(**first_node, "slowlog-max-len") == wanted; }));
    // The node shown when the dialog was confirmed must be untouched.
    EXPECT_EQ(config_value(**second_node, "slowlog-max-len"), old_second);
    ASSERT_TRUE((*first_node)->config_set("slowlog-max-len", old_first));
}

}  // namespace
}  // namespace velmo::ui::redis::testing

namespace velmo::ui::redis::testing {
namespace {

TEST_F(RedisUi, OnASentinelSetTheServerTabChoosesTheMaster) {
    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    auto r = sentinel_record(s, "server-tab-sentinel", storage::DbKind::Redis);
    save({r});
    auto driver = driver_of(r);
    ASSERT_TRUE(driver);
    auto topology = driver->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    QWidget window;
    window.show();
    // The window owns the tab, so an early return from a failed ASSERT still deletes it. At the
    // end it is deleted by hand before the window goes.
    QPointer<server::ServerTab> tab =
        new server::ServerTab(driver, false, tabs::ServerPage::Info, &window);
    tab->show();
    ASSERT_TRUE(wait_for([&] { return tab->node_choice().chosen.has_value(); }));
    ASSERT_GE(tab->node_choice().nodes.size(), 2u);
    // The driver's own topology says which node comes first, and the tab has to choose the same
    // one.
    EXPECT_EQ(*tab->node_choice().chosen, topology->nodes.front().address);
    EXPECT_TRUE(tab->node_choice().nodes.front().is_primary);
    ASSERT_TRUE(wait_for([&] { return tab->overview().loaded() && !tab->loading(); }));
    const auto* role = db::redis::info_value(tab->overview().data, "role");
    ASSERT_TRUE(role);
    // The role comes from the chosen node's own INFO answer, so this proves that the node asked is
    // the master and not just marked as one.
    EXPECT_EQ(*role, "master");
    delete tab.data();
}

}  // namespace
}  // namespace velmo::ui::redis::testing
