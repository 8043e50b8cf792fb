/*
 * Tests the two panels of the AI settings and the text helpers behind them. The connections panel
 * reads its records through a source of callbacks and reports a chosen level the same way, so a
 * test changes a vector, renders again and looks at the widgets by object name. The clients panel
 * looks for installed tools in a scratch home and registers the program with them, by running a
 * tool's command or by writing its files. That work finishes later, so its tests wait for the
 * panel to settle before they look at rows, toasts or logs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>
#include <functional>
#include <map>

#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "support/theme_follow.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/kit/button.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/kit/weighted_row.h"
#include "ui/preferences_window/ai_clients.h"
#include "ui/preferences_window/ai_connections.h"
#include "ui/preferences_window/ai_page.h"

namespace velmo::ui::preferences_window {
namespace {

namespace fs = std::filesystem;
using storage::DbKind;

// The line is put together from parts: the state, then the clients or the waiting text, then the
// querying mark. At most three names are listed; with four clients the fourth is left out and "(4
// total)" follows.
TEST(McpPage, StatusLines) {
    EXPECT_EQ(mcp_status_line(std::nullopt), "Off");
    // Off wins over all else: a client and a running query left in the status are not shown.
    EXPECT_EQ(mcp_status_line(McpStatus{false, {"A"}, true}), "Off");
    EXPECT_EQ(mcp_status_line(McpStatus{true, {}, false}),
              "Running · waiting for AI tools to connect");
    EXPECT_EQ(mcp_status_line(McpStatus{true, {}, true}),
              "Running · waiting for AI tools to connect · querying…");
    EXPECT_EQ(mcp_status_line(McpStatus{true, {"A"}, false}), "Running · 1 clients connected · A");
    EXPECT_EQ(mcp_status_line(McpStatus{true, {"A", "B", "C"}, false}),
              "Running · 3 clients connected · A, B, C");
    EXPECT_EQ(mcp_status_line(McpStatus{true, {"A", "B", "C", "D"}, true}),
              "Running · 4 clients connected · A, B, C (4 total) · querying…");
}

TEST(McpPage, DividedListsAndCommandLines) {
    // Nothing else in this test holds the rows, so the list they are put in has to own them. Three
    // rows need two dividers, one row none.
    std::vector<QWidget*> rows{new QWidget, new QWidget, new QWidget};
    std::unique_ptr<QWidget> list(divided_list("x", rows));
    EXPECT_EQ(list->findChildren<QFrame*>("divider").size(), 2);
    std::unique_ptr<QWidget> one(divided_list("y", {new QWidget}));
    EXPECT_TRUE(one->findChildren<QFrame*>("divider").isEmpty());
    // The backslashes and the punctuation in this path need no quotes, so a usual Windows path
    // stays bare. A space, a letter outside ASCII or an empty path brings the quotes, and the
    // argument always follows outside them.
    EXPECT_EQ(quote_command_line("C:\\Apps\\velmo-1.2_x+y=z@a,b.exe"),
              "C:\\Apps\\velmo-1.2_x+y=z@a,b.exe --mcp");
    EXPECT_EQ(quote_command_line("/opt/My Apps/velmo"), "\"/opt/My Apps/velmo\" --mcp");
    EXPECT_EQ(quote_command_line("/opt/vélmo"), "\"/opt/vélmo\" --mcp");
    EXPECT_EQ(quote_command_line(""), "\"\" --mcp");
}

StoredConnectionConfig record(std::string id, std::string name, DbKind kind = DbKind::Postgres) {
    StoredConnectionConfig r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.kind = kind;
    // Host and port are the same for each record, so the searches and summaries below can count on
    // "db1:5432".
    r.host = "db1";
    r.port = 5432;
    return r;
}

TEST(AiConnections, OrderSearchSummaryAndNotices) {
    // Sorting ignores ASCII case, so Alpha and alpha come before beta. The umlaut is not treated
    // as an A and lands after zeta.
    const std::vector<StoredConnectionConfig> records = {record("1", "beta"), record("2", "Alpha"),
                                                         record("3", "alpha"), record("4", "Ärger"),
                                                         record("5", "zeta")};
    std::vector<std::string> names;
    for (const auto* r : sort_by_name(records)) names.push_back(r->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "zeta", "Ärger"}));

    auto sales = record("6", "Reports");
    // The name does not contain "sales", so the match below can come only from the database field,
    // whatever its case. An empty search matches too, and the host is searched as well.
    sales.database = "Sales_DB";
    EXPECT_TRUE(matches_search("sales", sales));
    EXPECT_TRUE(matches_search("", sales));
    EXPECT_TRUE(matches_search("db1", sales));
    EXPECT_FALSE(matches_search("sales", record("7", "other")));
    EXPECT_EQ(connection_summary(sales), "db1:5432 · Sales_DB");
    // An empty database counts as none, so the separator goes with it.
    sales.database = "";
    EXPECT_EQ(connection_summary(sales), "db1:5432");
    auto file = record("8", "shop", DbKind::Sqlite);
    // A file database is summed up by the last part of its path. Backslashes split the path here
    // whichever platform the test runs on.
    file.path = "C:\\data\\shop.db";
    EXPECT_EQ(connection_summary(file), "shop.db");
    file.path.reset();
    EXPECT_EQ(connection_summary(file), "");

    using storage::AiAccess;
    using storage::WriteProtection;
    // A notice appears only if the protection really lowers the chosen level. Confirm turns
    // automatic writes into approved ones and ReadOnly takes writes away; with access off there is
    // nothing left to lower, and Off and Dangerous limit nothing here.
    EXPECT_EQ(clamp_notice(AiAccess::AutoWrites, WriteProtection::Confirm),
              "Write protection limits this to \"Approve writes\".");
    EXPECT_EQ(clamp_notice(AiAccess::ProposeWrites, WriteProtection::ReadOnly),
              "Write protection limits this to \"Read only\".");
    EXPECT_EQ(clamp_notice(AiAccess::Off, WriteProtection::ReadOnly), std::nullopt);
    EXPECT_EQ(clamp_notice(AiAccess::AutoWrites, WriteProtection::Off), std::nullopt);
    EXPECT_EQ(clamp_notice(AiAccess::ProposeWrites, WriteProtection::Dangerous), std::nullopt);
}

// Goes through one panel from eight connections to nine, the number at which the search box
// appears. The steps build on each other: the filter is set back to All before the ninth is added,
// and the search then runs over all nine.
TEST(AiConnections, PanelCountsFiltersAndSearchesFromNineConnections) {
    std::vector<StoredConnectionConfig> records;
    records.reserve(9);
    for (int i = 0; i < 8; ++i)
        records.push_back(record(std::to_string(i), "conn" + std::to_string(i)));
    // These two are the open ones of "2 / 8 open"; the other six keep the level a new record
    // starts with.
    records[0].ai_access = storage::AiAccess::ReadOnly;
    records[1].ai_access = storage::AiAccess::ProposeWrites;
    std::vector<std::pair<std::string, storage::AiAccess>> changes;
    // The first callback returns a copy of the vector as it is at that moment, so a later change
    // shows after the next render(). The second only notes the change and leaves the record alone.
    // The last names the connections that are being queried, here "0".
    AiConnectionSource source{[&] { return records; },
                              [&](const std::string& id, storage::AiAccess level, QWidget*) {
                                  changes.emplace_back(id, level);
                              },
                              nullptr, [] { return std::set<std::string>{"0"}; }};
    AiConnectionsPanel panel(source);
    panel.show();
    EXPECT_FALSE(panel.search()->isVisible());
    EXPECT_EQ(panel.findChild<QLabel*>("ai-connections-count")->text(), "2 / 8 open");
    EXPECT_NE(panel.findChild<QLabel*>("ai-access-desc-0"), nullptr);
    // The name 0.875 rem medium; "· querying" after it, small, in the primary colour.
    auto* name = panel.findChild<QLabel*>("ai-access-name-0");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "conn0");
    EXPECT_EQ(name->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(name->font().weight(), QFont::Medium);
    auto* querying = panel.findChild<QLabel*>("ai-access-querying-0");
    ASSERT_NE(querying, nullptr);
    EXPECT_EQ(querying->text(), "· querying");
    EXPECT_EQ(querying->font().pixelSize(), kit::rem_px(0.75));
    // The colour is set through the style sheet, so the check looks for the theme's value in its
    // text.
    EXPECT_NE(querying->styleSheet().indexOf(kit::theme_css("primary.background")), -1);
    EXPECT_EQ(panel.findChild<QLabel*>("ai-access-querying-1"), nullptr);
    // The row's padding and gaps follow the text size: half a rem above and below, 0.75 rem at
    // the sides and between its parts, its lines 0.125 rem apart.
    auto* row = panel.findChild<QWidget*>("ai-access-row-0");
    ASSERT_NE(row, nullptr);
    const int across = kit::rem_px(0.75);
    const int down = kit::rem_px(0.5);
    // QMargins takes left, top, right, bottom, so the wider value stands first and third.
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(across, down, across, down));
    EXPECT_EQ(row->layout()->spacing(), across);
    // The engine icon and the texts stand together before the level picker.
    auto* texts = row->layout()->itemAt(0)->layout()->itemAt(1)->layout();
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->spacing(), kit::rem_px(0.125));
    panel.set_filter(AiConnectionFilter::Open);
    QApplication::processEvents();
    int open_rows = 0;
    // isVisibleTo asks whether a row would show if the panel did, so rows hidden by the filter are
    // not counted even though they still exist as children.
    for (auto* row : panel.findChildren<QWidget*>(QRegularExpression("^ai-access-row-")))
        open_rows += row->isVisibleTo(&panel) ? 1 : 0;
    EXPECT_EQ(open_rows, 2);
    panel.set_filter(AiConnectionFilter::All);
    records.push_back(record("8", "production"));
    // Adding to the vector alone changes nothing on screen; the panel asks its source again here.
    panel.render();
    EXPECT_TRUE(panel.search()->isVisible());
    // The search box ends the header row, after the filter's caption.
    QApplication::processEvents();
    const auto* caption = panel.findChild<QLabel*>("ai-connections-count");
    // Both boxes are mapped into the panel's coordinates, as positions inside different parents
    // cannot be compared.
    const QRect caption_box(caption->mapTo(&panel, QPoint()), caption->size());
    const QRect search_box(panel.search()->mapTo(&panel, QPoint()), panel.search()->size());
    EXPECT_GT(search_box.left(), caption_box.right());
    // Two ranges overlap when each starts before the other ends, so this holds for two widgets in
    // one row even if their heights differ.
    EXPECT_TRUE(search_box.top() <= caption_box.bottom() &&
                caption_box.top() <= search_box.bottom());
    // Each row's picker draws its level with the level's icon and colour.
    const auto* picker = panel.findChild<kit::SegmentedStrip*>("ai-access-0");
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 4);
    for (int i = 0; i < picker->count(); ++i) EXPECT_TRUE(picker->segment(i)->spec().icon) << i;
    // Connection "0" was given ReadOnly above, and that is the second of the four levels.
    EXPECT_TRUE(picker->segment(1)->spec().chosen);
    EXPECT_TRUE(picker->segment(1)->spec().accent);
    // The text is trimmed and compared without case, so it finds "production" and none of the
    // "conn" names.
    QTest::keyClicks(panel.search(), "  PROD ");
    QApplication::processEvents();
    const auto rows = panel.findChildren<QWidget*>(QRegularExpression("^ai-access-row-"));
    int shown = 0;
    for (auto* row : rows) shown += row->isVisibleTo(&panel) ? 1 : 0;
    EXPECT_EQ(shown, 1);
    panel.choose_level("8", storage::AiAccess::ReadOnly);
    panel.choose_level("0", storage::AiAccess::ReadOnly);  // the current level: nothing
    // One entry proves both calls: the change to "8" was reported, and choosing the level "0"
    // already had was not.
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, storage::AiAccess>>{
                           {"8", storage::AiAccess::ReadOnly}}));
}

// Seen in the window: the filter beside its count drew as an empty sliver, and a long notice
// widened the row until the level picker left the page.
TEST(AiConnections, FilterShowsItsLabelsAndANoticeWrapsInsideANarrowPanel) {
    std::vector<StoredConnectionConfig> records{record("0", "conn0")};
    records[0].ai_access = storage::AiAccess::ProposeWrites;
    AiConnectionSource source{[&] { return records; },
                              [](const std::string&, storage::AiAccess, QWidget*) {}, nullptr,
                              [] { return std::set<std::string>{}; }};
    AiConnectionsPanel panel(source);
    panel.resize(420, 400);
    panel.show();
    QApplication::processEvents();
    auto* filter = panel.findChild<kit::SegmentedStrip*>("ai-connections-filter");
    ASSERT_NE(filter, nullptr);
    for (int i = 0; i < filter->count(); ++i)
        EXPECT_GE(filter->segment(i)->width(), filter->segment(i)->fontMetrics().horizontalAdvance(
                                                   filter->segment(i)->spec().label))
            << i;
    // The page scrolls to the panel's minimum width: a notice that cannot wrap widens it by the
    // notice's whole length.
    auto* picker = panel.findChild<QWidget*>("ai-access-0");
    ASSERT_NE(picker, nullptr);
    // The picker cannot shrink below its buttons, so the limit is measured from it: with a picker
    // of 240 pixels, the panel may ask for less than 440. A notice laid out on one line would go
    // past that.
    EXPECT_LT(panel.minimumSizeHint().width(), picker->sizeHint().width() + 200);
}

// The level picker stands beside the connection where the panel has room for both, and below it
// where a large text size leaves none: it never runs past the panel, and each level reads whole.
// The level picker stands beside the connection where the panel has room for both; narrower,
// the levels not chosen fold to their icons, named in their tooltips, and narrower still the
// picker goes below the connection: it never runs past the panel, and the chosen level reads
// whole.
TEST(AiConnections, TheLevelPickerFitsThePanelAtEveryTextSize) {
    appearance::install_application_look();
    const test::ThemeFontSize sizes;
    std::vector<StoredConnectionConfig> records{record("0", "warehouse")};
    // A long host makes the connection's own text compete with the picker for room.
    records[0].host = "reporting-replica.internal";
    const AiConnectionSource source{[&] { return records; },
                                    [](const std::string&, storage::AiAccess, QWidget*) {}, nullptr,
                                    [] { return std::set<std::string>{}; }};
    enum class Place { Beside, Folded, Below };
    // The three rows at 20 px text go through the three layouts by width alone, and the first
    // shows that the smaller text fits at 700.
    const struct {
        double size;
        int width;
        Place place;
    } cases[] = {{13, 700, Place::Beside},
                 {20, 1000, Place::Beside},
                 {20, 520, Place::Folded},
                 {20, 400, Place::Below}};
    for (const auto& c : cases) {
        sizes.set(c.size);
        const std::string at =
            std::to_string(c.width) + " px wide at " + std::to_string(int(c.size)) + " px text";
        // A fresh host and panel for each case, so no layout carries over from the width before.
        // The host owns the panel and takes it along at the end of the round.
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        auto* panel = new AiConnectionsPanel(source, &host);
        column->addWidget(panel);
        host.resize(c.width, 400);
        host.show();
        // Handling one batch of events can post the next, as a changed layout does, so several
        // rounds run before anything is measured.
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
        auto* picker = panel->findChild<kit::SegmentedStrip*>("ai-access-0");
        auto* name = panel->findChild<QLabel*>("ai-access-name-0");
        ASSERT_TRUE(picker && name) << at;
        // Maps the picker's right edge into the host; this is the check that it does not run out
        // of view.
        EXPECT_LE(picker->mapTo(&host, QPoint(picker->width(), 0)).x(), c.width) << at;
        int folded = 0;
        for (int i = 0; i < picker->count(); ++i) {
            const kit::SegmentButton* level = picker->segment(i);
            const std::string label = level->spec().label.toStdString();
            if (level->folded()) {
                ++folded;
                // The chosen level is never folded, so the current setting can be read at any
                // width.
                EXPECT_FALSE(level->spec().chosen) << label << " at " << at;
                EXPECT_EQ(level->shown_label().toStdString(), "") << at;
                EXPECT_EQ(level->toolTip().toStdString(), label) << at;
            } else {
                EXPECT_EQ(level->shown_label().toStdString(), label) << at;
            }
        }
        // The levels fold in both narrower layouts, so folded ones are expected for Below as well
        // as for Folded.
        EXPECT_EQ(folded > 0, c.place != Place::Beside) << at;
        if (c.place == Place::Folded) {
            // Folded, the picker keeps only what its icons need: the rest is the connection's.
            EXPECT_EQ(picker->width(), picker->minimumSizeHint().width()) << at;
        }
        const QRect who(name->mapTo(panel, QPoint()), name->size());
        const QRect levels(picker->mapTo(panel, QPoint()), picker->size());
        // Below means under the name with no vertical overlap; in the other two layouts the picker
        // starts to the right of the name.
        if (c.place == Place::Below) {
            EXPECT_GT(levels.top(), who.bottom()) << at;
        } else {
            EXPECT_GT(levels.left(), who.right()) << at;
        }
    }
}

// A home of its own with stub command lines, as the AI tools would be installed.
struct AiClientsTest : ::testing::Test {
    storage::testing::TempFolder scratch;
    // Refers into scratch, so scratch has to stay declared before it.
    const fs::path& home = scratch.path();
    std::map<std::string, std::string> environment;
    QWidget window;

    void SetUp() override {
        fs::create_directories(home / ".local/bin");
        // PATH is empty, so tools installed on the machine that runs the test are not found
        // through it. The stubs are found in .local/bin under this home.
        environment = {{"HOME", home.string()}, {"PATH", ""}};
        ::unsetenv("RUST_BACKTRACE");
    }
    platform::EnvironmentReader env() const {
        // The map is copied into the reader, so a panel keeps the environment it was built with. A
        // name that is missing gives nothing, while PATH, which is set but empty, gives an empty
        // string.
        return [e = environment](std::string_view name) -> std::optional<std::string> {
            auto it = e.find(std::string(name));
            if (it == e.end()) return std::nullopt;
            return it->second;
        };
    }
    // Writes a shell script that stands in for a tool. It first appends its arguments as one line
    // to a log in the home folder, so calls can be checked in order, and then runs the given body,
    // which decides output and exit code.
    void stub(const std::string& name, const std::string& body) {
        const fs::path path = home / ".local/bin" / name;
        std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << (home / (name + ".log")).string()
                            << "'\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0755);
    }
    // The overlay is made on demand, so a window that has shown no toast gives an empty list.
    QStringList toasts() {
        QStringList out;
        if (auto* overlay = kit::ToastOverlay::find(&window))
            for (auto* toast : overlay->toasts()) out << toast->text();
        return out;
    }
    // Waits until detection is over and neither of the two clients changed in these tests is busy;
    // false means that did not happen in time. A test that changes a third client has to add it
    // here, or it may look too early.
    static bool settle(AiClientsPanel& panel) {
        return velmo::test::process_events_until(
            [&] {
                return !panel.detecting() && !panel.busy(Client::ClaudeCode) &&
                       !panel.busy(Client::Cursor);
            },
            20000);
    }
};

TEST_F(AiClientsTest, DetectsAddsAndRemovesWithTheToolsOwnCommandsAndFiles) {
    stub("claude", "exit 0");
    // For Cursor the folder in the home is enough to be detected; no command is stubbed for it.
    fs::create_directories(home / ".cursor");
    // The panel is a child of the window, which deletes it.
    auto* panel = new AiClientsPanel(env(), "/opt/velmo/velmo", &window);
    window.show();
    // Checked before any event is processed: detection has started but cannot have reported yet,
    // so the refresh button is disabled.
    EXPECT_TRUE(panel->detecting());
    EXPECT_NE(panel->findChild<QLabel*>("ai-clients-detecting"), nullptr);
    EXPECT_FALSE(panel->findChild<kit::Button*>("ai-clients-refresh-btn")->isEnabled());
    ASSERT_TRUE(settle(*panel));
    QApplication::processEvents();
    // Seven known clients: the two set up above and the five named as not detected below.
    ASSERT_EQ(panel->clients().size(), 7U);
    auto* not_found = panel->findChild<QLabel*>("ai-clients-not-found");
    EXPECT_EQ(not_found->text(),
              "Not detected: Codex, Claude Desktop, Windsurf, Antigravity, VS Code");
    EXPECT_NE(panel->findChild<QWidget*>("ai-client-row-claude-code"), nullptr);
    // "Detect again" stands right after the text, in its own container, before the toggle.
    auto* detect_again = panel->findChild<QWidget*>("ai-clients-refresh");
    ASSERT_NE(detect_again, nullptr);
    EXPECT_NE(detect_again->findChild<kit::Button*>("ai-clients-refresh-btn"), nullptr);
    const int text_end = not_found->mapTo(panel, QPoint(not_found->width(), 0)).x();
    const int button_start = detect_again->mapTo(panel, QPoint()).x();
    EXPECT_GE(button_start, text_end);
    // Half a rem at most, with one pixel allowed for rounding.
    EXPECT_LE(button_start - text_end, kit::rem_px(0.5) + 1);
    EXPECT_LT(button_start,
              panel->findChild<QWidget*>("ai-other-toggle-btn")->mapTo(panel, QPoint()).x());

    auto* add = panel->findChild<kit::Button*>("ai-client-cursor-add-btn");
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    panel->start_change(Client::Cursor, false);  // a second click while busy starts nothing
    ASSERT_TRUE(settle(*panel));
    QApplication::processEvents();
    EXPECT_TRUE(toasts().contains("Added to Cursor. Restart Cursor to apply."))
        << toasts().join("|").toStdString();
    // The fourth entry is Cursor; the index relies on the fixed order of the client list.
    EXPECT_EQ(panel->clients()[3].state, mcp::clients::RegistrationState::Current);
    EXPECT_NE(panel->findChild<kit::Button*>("ai-client-cursor-remove-btn"), nullptr);

    QTest::mouseClick(panel->findChild<kit::Button*>("ai-client-claude-code-add-btn"),
                      Qt::LeftButton);
    ASSERT_TRUE(settle(*panel));
    std::ifstream log(home / "claude.log");
    std::string calls((std::istreambuf_iterator<char>(log)), {});
    // Adding runs the tool's remove first and then its add, each on the user scope. The two dashes
    // end the tool's own options, so --mcp goes to the program being registered.
    EXPECT_EQ(
        calls,
        "mcp remove velmo --scope user\nmcp add velmo --scope user -- /opt/velmo/velmo --mcp\n");
}

// Each button sits in a container of its own id; a row's texts and gaps follow the text size.
TEST_F(AiClientsTest, ButtonsSitInTheirContainersAndRowsAreSizedInRem) {
    fs::create_directories(home / ".cursor");
    auto* panel = new AiClientsPanel(env(), "/opt/velmo/velmo", &window);
    window.show();
    ASSERT_TRUE(settle(*panel));
    // The section is closed at first and its widgets exist only while it is open, so it has to be
    // opened before the names below can be found.
    QTest::mouseClick(panel->findChild<kit::Button*>("ai-other-toggle-btn"), Qt::LeftButton);
    QApplication::processEvents();
    // The panel is not in a layout of the window, so it does not follow the window's size and is
    // resized by itself.
    window.resize(720, 640);
    panel->resize(720, 640);
    QApplication::processEvents();
    // Only the widgets of the last render are left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    // A button's name is its container's name with "-btn" added, so one list serves for both.
    for (const char* box : {"ai-other-toggle", "ai-clients-refresh", "ai-other-command-copy",
                            "ai-other-json-copy", "ai-client-cursor-add"}) {
        auto* button = panel->findChild<kit::Button*>(QString(box) + "-btn");
        ASSERT_NE(button, nullptr) << box;
        ASSERT_NE(button->parentWidget(), nullptr) << box;
        EXPECT_EQ(button->parentWidget()->objectName(), box);
    }

    auto* row = panel->findChild<QWidget*>("ai-client-row-cursor");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->layout()->spacing(), kit::rem_px(0.75));
    auto* name = row->findChild<QLabel*>("ai-client-name-cursor");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Cursor");
    EXPECT_EQ(name->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(name->font().weight(), QFont::Medium);
    auto* state = row->findChild<QLabel*>("ai-client-state-cursor");
    ASSERT_NE(state, nullptr);
    // The style sheet's font is applied when the label is polished; without this the size read
    // below could still be the default.
    state->ensurePolished();
    EXPECT_EQ(state->text(), "Not added");  // the dot is drawn, not a glyph in the text
    EXPECT_EQ(state->font().pixelSize(), kit::rem_px(0.75));
    auto* dot = row->findChild<QWidget*>("ai-client-dot-cursor");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->size(), QSize(6, 6));
    // Measured from the dot's right edge to the start of the text, both in the row's coordinates.
    const int gap = state->mapTo(row, QPoint()).x() - dot->mapTo(row, QPoint(dot->width(), 0)).x();
    EXPECT_EQ(gap, kit::rem_px(0.375));
    // The Other column: hint and copy fields half a rem apart.
    auto* hint = panel->findChild<QLabel*>("ai-other-hint");
    auto* command = panel->findChild<QWidget*>("ai-other-command");
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(
        command->mapTo(panel, QPoint()).y() - hint->mapTo(panel, QPoint(0, hint->height())).y(),
        kit::rem_px(0.5));
}

TEST_F(AiClientsTest, AFailedCommandToastsItsFirstLineAndOtherClientsCopiesTheSnippet) {
    // Three lines go to standard error: an empty one, an indented one and a trailing one. The
    // toast should show the second without its indent, so the first line means the first that is
    // not blank.
    stub("claude",
         "echo '' >&2; echo '  permission denied: ~/.claude.json' >&2; echo 'trace' >&2; exit 2");
    auto* panel = new AiClientsPanel(env(), "/opt/velmo/velmo", &window);
    window.show();
    ASSERT_TRUE(settle(*panel));
    QApplication::processEvents();
    QTest::mouseClick(panel->findChild<kit::Button*>("ai-client-claude-code-add-btn"),
                      Qt::LeftButton);
    ASSERT_TRUE(settle(*panel));
    QApplication::processEvents();
    EXPECT_TRUE(
        toasts().contains("Failed to add to Claude Code: permission denied: ~/.claude.json"))
        << toasts().join("|").toStdString();

    QTest::mouseClick(panel->findChild<kit::Button*>("ai-other-toggle-btn"), Qt::LeftButton);
    QApplication::processEvents();
    auto* copy = panel->findChild<kit::Button*>("ai-other-json-copy-btn");
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The copied text is compared with the function that builds the entry, given the same program
    // path as the panel.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              mcp::clients::server_entry_json("/opt/velmo/velmo"));
    EXPECT_TRUE(toasts().contains("Copied"));
}

// The rows are made anew at a theme switch and at each change of the panel: a keyboard user's
// place is kept on the same control of the new rows.
TEST_F(AiClientsTest, TheFocusedControlKeepsTheFocusWhenTheRowsAreMadeAnew) {
    fs::create_directories(home / ".cursor");
    auto* panel = new AiClientsPanel(env(), "/opt/velmo/velmo", &window);
    window.show();
    // A widget gets the keyboard focus only in an active window, so the cases cannot start before
    // this.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(settle(*panel));
    const test::ThemeMode theme;
    // Switches to the opposite of the current mode, so each call is a real change and the rows are
    // rebuilt each time.
    const auto switch_theme = [&] { theme.set(!kit::Theme::global().is_dark()); };
    const auto press_space = [](QWidget* control) { QTest::keyClick(control, Qt::Key_Space); };
    // The usual theme switch: the user is in another program's window when it comes.
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("elsewhere"));
    // While the other window is active, the application has no focus widget, so the panel cannot
    // learn the place from there. The focus has to be right once the first window is active again.
    // A failed ASSERT leaves only this lambda; the loop goes on to its own check.
    const auto switch_theme_elsewhere = [&](QWidget*) {
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        ASSERT_EQ(QApplication::focusWidget(), nullptr);
        switch_theme();
        ASSERT_TRUE(velmo::test::run_queued_events());
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    // The cases share one panel and run in order. The last two depend on it: the first Space opens
    // the section and the second closes it, which the check after the loop confirms.
    const struct {
        const char* control;
        std::function<void(QWidget*)> rebuild;
    } cases[] = {
        {"ai-client-cursor-add-btn", [&](QWidget*) { switch_theme(); }},
        {"ai-other-toggle-btn", [&](QWidget*) { switch_theme(); }},
        {"ai-client-cursor-add-btn", switch_theme_elsewhere},
        {"ai-other-toggle-btn", switch_theme_elsewhere},
        {"ai-other-toggle-btn", press_space},  // opens Other clients
        {"ai-other-toggle-btn", press_space},  // and closes it again from the keyboard
    };
    for (const auto& [name, rebuild] : cases) {
        // Removes the widgets of the previous rebuild first, as they carry the same names and
        // could be found in place of the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* control = panel->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << name;
        // A QPointer turns null when the old control is deleted. A raw pointer could equal the new
        // control's if it were made at the same address, and the wait below would then never
        // succeed.
        const QPointer<QWidget> before = control;
        rebuild(control);
        EXPECT_TRUE(velmo::test::process_events_until([&] {
            // The focus has to be on another widget with the same name, so keeping it on the old
            // control does not count.
            const QWidget* now = QApplication::focusWidget();
            return now && now != before && now->objectName() == name && now->isVisible();
        })) << name
            << " lost the focus to "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("nothing"));
    }
    // Old widgets still waiting for deletion would be found by name, so they go before the hint is
    // looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel->findChild<QWidget*>("ai-other-hint"), nullptr)
        << "the second Space reached the toggle and closed the list";
}

}  // namespace
}  // namespace velmo::ui::preferences_window
