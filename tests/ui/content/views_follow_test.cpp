// A view built before the interface text size changes looks as one built after it: its fonts, its
// heights and widths measured from texts and its gaps in rem; and one built before a switch of
// light and dark theme as one built after it; whether it was shown at the change or built hidden
// and shown only later.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "support/sample_plan.h"
#include "support/theme_follow.h"
#include "ui/appearance/application_look.h"
#include "ui/connection_status/status_bar.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/content/overview/overview_page.h"
#include "ui/content/placeholder_tab.h"
#include "ui/content/plan_view/plan_graph.h"
#include "ui/content/plan_view/plan_table.h"
#include "ui/content/processes_tab/process_tab.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_section.h"
#include "ui/content/query_tab/toolbar.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/users_tab/users_tab.h"
#include "ui/kit/action_row.h"
#include "ui/kit/background_task.h"
#include "ui/kit/card.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/sizes.h"
#include "ui/tab_strip/tab_strip.h"
#include "ui/title_bar/workspace_title.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content {
namespace {

class FollowingViews : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        appearance::install_application_look();
        std::ofstream(dir_.path() / "db.sqlite").close();
        auto opened = db::sqlite::SqliteDriver::create((dir_.path() / "db.sqlite").string());
        ASSERT_TRUE(opened);
        driver_ = *opened;
        ASSERT_TRUE(driver_->execute(std::string("main"), "CREATE TABLE t (n int)", 0));
    }
    void TearDown() override { kit::wait_for_background_jobs(); }

    overview::OverviewSource overview_source() const {
        overview::OverviewSource source;
        source.connection_id = "c1";
        source.driver = driver_;
        source.database = "main";
        source.schema = "main";
        source.kind_label = "SQLite";
        return source;
    }

    // The file after `sql`, for the sample connection's page with its tour.
    overview::OverviewSource sample_overview(std::initializer_list<const char*> sql) const {
        for (const char* statement : sql)
            EXPECT_TRUE(driver_->execute(std::string("main"), statement, 0)) << statement;
        overview::OverviewSource source = overview_source();
        source.connection_id = "velmo-sample";
        return source;
    }

    // Shows the page 900 px square once its figures are in.
    static void show_loaded(overview::OverviewPage& page) {
        page.resize(900, 900);
        page.show();
        QSignalSpy loaded(&page, &overview::OverviewPage::loaded);
        EXPECT_TRUE(loaded.wait(5000));
    }

    static db::driver::UserListing mariadb_listing() {
        return {{{"velmo", "%", db::driver::MySqlAccountAttributes{}, true},
                 {"reader", "10.0.%", db::driver::MySqlAccountAttributes{}, false}},
                {db::driver::UserDialect::MySql{2}}};
    }

    // A users tab on the listing's first account, on `page` once `details` are its answer; with
    // no details, the file's failure to read them stands.
    QWidget* users_tab_at(QWidget* host, const db::driver::UserListing& listing,
                          const std::optional<db::driver::UserDetails>& details,
                          users_tab::UserPage page) const {
        auto* tab = new users_tab::UsersTab({"c1", "main", driver_, {}}, host);
        tab->resize(1100, 700);
        EXPECT_TRUE(test::process_events_until([&] { return !tab->list_loading(); }));
        tab->apply_user_list(1, listing);
        EXPECT_TRUE(test::process_events_until([&] { return !tab->details_loading(); }));
        if (details)
            tab->apply_account_details(tab->details_generation(), listing.accounts[0], *details);
        tab->set_page(page);
        return tab;
    }

    // A plan with figures, a folded subtree, warnings and details.
    static const db::explain::ExplainPlan& shown_plan() {
        static const db::explain::ExplainPlan plan = test::sample_plan();
        return plan;
    }
    static plan_model::NodeMarks& plan_marks() {
        static plan_model::NodeMarks marks{plan_model::NodePath{0, 1}};
        return marks;
    }

    // A query tab on the file with an explained query, on `pane`.
    QWidget* explained(QWidget* host, query_tab::ResultPane pane) const {
        auto* tab = new query_tab::QueryTab([](const std::string&) { return std::nullopt; }, host);
        tab->resize(1100, 700);
        tab->set_connection("c1", driver_, "main");
        tab->set_sql("SELECT * FROM t WHERE n IN (SELECT n FROM t) ORDER BY n");
        tab->explain(false);
        EXPECT_TRUE(test::process_events_until([&] { return !tab->runner().running(); }));
        tab->set_result_pane(pane);
        if (pane != query_tab::ResultPane::Graph) return tab->result_section()->plan_table();
        // The cards fade in on a timer of their own: a drawing taken mid-way differs.
        QWidget* graph = tab->result_section()->plan_graph();
        EXPECT_TRUE(test::process_events_until(
            [&] { return graph->findChildren<QGraphicsOpacityEffect*>().isEmpty(); }));
        return graph;
    }

    std::vector<test::SizedView> views() {
        return {
            {"connection card",
             [](QWidget* host) {
                 connection_switcher::ConnectionCard card;
                 card.name = "Shop";
                 card.status = connection_switcher::CardStatus::Connected;
                 card.kind = storage::DbKind::Sqlite;
                 card.database = "main";
                 return new connection_switcher::ConnectionCardView(std::move(card), host);
             }},
            {"tab strip tab",
             [](QWidget* host) {
                 tab_strip::TabStripItem item;
                 item.title = QStringLiteral("Query 1");
                 item.icon = QStringLiteral("icons/square-code.svg");
                 item.detail = QStringLiteral("main");
                 item.active = true;
                 return new tab_strip::TabStripTab(item, {}, host);
             }},
            {"connection status bar",
             [](QWidget* host) {
                 connection_status::ConnectionStatusBar bar;
                 bar.security = connection_status::LocalFile{};
                 bar.login = "velmo@127.0.0.1";
                 return new connection_status::ConnectionStatusBarView(std::move(bar), host);
             }},
            {"write mode badge",
             [](QWidget* host) {
                 return new title_bar::WriteModeBadge(std::nullopt, false, false, false, host);
             }},
            {"action row",
             [](QWidget* host) {
                 auto* row =
                     kit::action_row("overview-action-new-query", "icons/square-code.svg",
                                     QStringLiteral("New Query"), QStringLiteral("Ctrl+T"), host);
                 row->resize(400, row->sizeHint().height());
                 return row;
             }},
            {"table bottom bar",
             [](QWidget* host) {
                 auto* bar = new table_tab::BottomBar(host, false);
                 bar->resize(1100, 40);
                 return bar;
             }},
            {"query toolbar",
             [this](QWidget* host) {
                 auto* tab =
                     new query_tab::QueryTab([](const std::string&) { return std::nullopt; }, host);
                 tab->resize(1000, 600);
                 tab->set_connection("c1", driver_, "main");
                 return static_cast<QWidget*>(tab->toolbar());
             }},
            {"users tab",
             [this](QWidget* host) {
                 auto* tab = new users_tab::UsersTab({"c1", "main", driver_, {}}, host);
                 tab->resize(1100, 700);
                 EXPECT_TRUE(test::process_events_until([&] { return !tab->list_loading(); }));
                 // A MariaDB account list as a server would answer it, and a new account's form.
                 db::driver::UserListing listing{
                     {{"velmo", "%", db::driver::MySqlAccountAttributes{}, true},
                      {"reader", "10.0.%", db::driver::MySqlAccountAttributes{}, false}},
                     {db::driver::UserDialect::MySql{2}}};
                 tab->apply_user_list(1, listing);
                 // The file has no accounts to read: its answer for the selected one comes first.
                 EXPECT_TRUE(test::process_events_until([&] { return !tab->details_loading(); }));
                 tab->select_account(std::nullopt);
                 return tab;
             }},
            {"users tab privileges",
             [this](QWidget* host) {
                 db::driver::UserDetails details;
                 details.privileges = {
                     {"SELECT", {db::driver::PrivilegeScope::Global{}}, false},
                     {"INSERT", {db::driver::PrivilegeScope::Database{"shop"}}, true}};
                 return users_tab_at(host, mariadb_listing(), details,
                                     users_tab::UserPage::Privileges);
             }},
            {"users tab defaults",
             [this](QWidget* host) {
                 db::driver::UserListing listing{
                     {{"velmo", std::nullopt, db::driver::PostgresAccountAttributes{}, true}},
                     {db::driver::UserDialect::Postgres{}}};
                 db::driver::UserDetails details;
                 details.default_privileges = {{"velmo", "SELECT", std::nullopt, false,
                                                db::driver::DefaultObjectType::Table}};
                 return users_tab_at(host, listing, details, users_tab::UserPage::Defaults);
             }},
            {"users tab details error",
             [this](QWidget* host) {
                 return users_tab_at(host, mariadb_listing(), std::nullopt,
                                     users_tab::UserPage::General);
             }},
            {"users tab restricted listing",
             [this](QWidget* host) {
                 db::driver::UserListing listing = mariadb_listing();
                 listing.accounts.resize(1);
                 listing.restricted = true;
                 return users_tab_at(host, listing, db::driver::UserDetails{},
                                     users_tab::UserPage::General);
             }},
            {"error panel",
             [](QWidget* host) {
                 auto* panel = new kit::ErrorPanel(QStringLiteral("error-text"), host);
                 panel->resize(800, 300);
                 panel->set_text(QStringLiteral("no such table: orders"));
                 return panel;
             }},
            {"overview page",
             [this](QWidget* host) {
                 auto* page = new overview::OverviewPage(overview_source(), host);
                 page->resize(1100, 700);
                 QSignalSpy loaded(page, &overview::OverviewPage::loaded);
                 EXPECT_TRUE(loaded.wait(5000));
                 return page;
             }},
            {"plan table",
             [](QWidget* host) {
                 auto* table = new plan_view::PlanTable(host);
                 table->resize(1100, 500);
                 table->show_plan(&shown_plan(), &plan_marks());
                 return table;
             }},
            {"plan graph",
             [this](QWidget* host) { return explained(host, query_tab::ResultPane::Graph); }},
        };
    }

    storage::testing::TempFolder dir_;
    std::shared_ptr<db::driver::Driver> driver_;
};

TEST_F(FollowingViews, AViewBuiltBeforeASizeChangeLooksAsOneBuiltAfterIt) {
    test::expect_views_follow_interface_size(views());
}

// A label exactly a line high is cut once its margin, padding or frame takes some of that line.
TEST(CutTexts, ALabelIsCutWhereItsFramePaddingOrMarginLeavesLessThanALine) {
    const struct {
        const char* name;
        std::function<void(QLabel&)> dress;
        bool cut;
    } cases[] = {
        {"plain", [](QLabel&) {}, false},
        {"margin", [](QLabel& label) { label.setMargin(3); }, true},
        {"padding", [](QLabel& label) { label.setStyleSheet(QStringLiteral("padding: 4px 0;")); },
         true},
        {"frame",
         [](QLabel& label) {
             label.setFrameStyle(QFrame::Box | QFrame::Plain);
             label.setLineWidth(2);
         },
         true},
    };
    for (const auto& c : cases) {
        QWidget host;
        host.resize(300, 100);
        auto* label = new QLabel(QStringLiteral("Largest Tables"), &host);
        c.dress(*label);
        label->ensurePolished();
        label->setGeometry(0, 0, 200, label->fontMetrics().height());
        host.show();
        EXPECT_EQ(test::cut_texts(&host).size(), c.cut ? 1u : 0u) << c.name;
    }
}

// The overview's rows hold their texts whole at a large interface size, built at it or changed to
// it while shown.
TEST_F(FollowingViews, TheOverviewsRowsHoldTheirTextsAtEverySize) {
    ASSERT_TRUE(driver_->execute(std::string("main"),
                                 "CREATE TABLE u (id integer PRIMARY KEY, t integer REFERENCES "
                                 "t(n))",
                                 0));
    overview::OverviewSource source = overview_source();
    // The sample connection's page, with its tour.
    source.connection_id = "velmo-sample";
    test::expect_texts_whole_at_every_size([&]() -> std::unique_ptr<QWidget> {
        auto page = std::make_unique<overview::OverviewPage>(source);
        page->resize(1100, 900);
        page->show();
        QSignalSpy loaded(page.get(), &overview::OverviewPage::loaded);
        EXPECT_TRUE(loaded.wait(5000));
        EXPECT_EQ(page->action_rows().size(), 4u);
        return page;
    });
}

// Each nested layout takes in a new width at a request of its own.
void settle_width(QWidget& page, int width) {
    page.resize(width, 900);
    for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
}

// The narrowest width at which the page shows its cards without scrolling sideways.
int narrowest_fit(QWidget& page) {
    auto* scroll = page.findChild<QScrollArea*>("overview-scroll");
    EXPECT_TRUE(scroll);
    if (!scroll) return 0;
    int scrolls = 200, fits = 3000;
    while (fits - scrolls > 1) {
        const int width = (scrolls + fits) / 2;
        settle_width(page, width);
        (scroll->horizontalScrollBar()->maximum() == 0 ? fits : scrolls) = width;
    }
    return fits;
}

// The largest tables' bars keep a length that shows the tables' sizes at every text size once
// the page has room to spare, beside names and counts that read whole; and they take none of the
// room a page needs, so one that fits without them fits with them.
TEST_F(FollowingViews, TheLargestTablesBarsShowTheSizesAtEveryTextSizeAndWidth) {
    // With a key between them for the relationship card, on the sample's page with its tour.
    const overview::OverviewSource source =
        sample_overview({"CREATE TABLE half (n int)", "INSERT INTO t VALUES (1), (2), (3), (4)",
                         "INSERT INTO half VALUES (1), (2)",
                         "CREATE TABLE u (id integer PRIMARY KEY, t integer REFERENCES t(n))"});
    const test::ThemeFontSize sizes;
    // From these widths on the page holds its cards' fixed cells and buttons side by side.
    for (const auto& [size, fits_from] : {std::pair{13.0, 700}, {18.0, 900}, {20.0, 1000}}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        overview::OverviewPage page(source);
        show_loaded(page);
        const std::vector<QWidget*> rows = page.largest_rows();
        ASSERT_EQ(rows.size(), 3u);
        const std::string at_size = std::to_string(static_cast<int>(size)) + " px text";
        const int fit = narrowest_fit(page);
        for (int width = 600; width <= 1600; width += 100) {
            settle_width(page, width);
            const auto* full = rows[0]->findChild<kit::FractionBar*>();
            const auto* part = rows[1]->findChild<kit::FractionBar*>();
            ASSERT_TRUE(full && part);
            const std::string at = std::to_string(width) + " px wide at " + at_size;
            if (width >= fit + kit::rem_px(3)) {
                EXPECT_GE(full->width(), kit::rem_px(1)) << at;
            }
            EXPECT_EQ(full->fill_width(), full->width()) << at;
            EXPECT_EQ(part->width(), full->width()) << at;
            EXPECT_NEAR(part->fill_width(), full->width() / 2, 1) << at;
            EXPECT_EQ(test::cut_texts(&page), std::vector<std::string>{}) << at;
            if (width >= fits_from) {
                EXPECT_LE(fit, width) << at;
            }
        }
        // Without the bars the page would fit narrower only by the gaps beside them.
        for (QWidget* row : rows) row->findChild<kit::FractionBar*>()->hide();
        EXPECT_LE(fit - narrowest_fit(page), kit::rem_px(0.75)) << at_size;
    }
}

// In a window of the usual width the bars leave the actions beside them their whole labels.
TEST_F(FollowingViews, TheLargestTablesBarsLeaveTheActionsTheirLabels) {
    for (const char* sql : {"CREATE TABLE orders (n int)", "CREATE TABLE order_items (n int)",
                            "CREATE TABLE customers (n int)", "CREATE TABLE products (n int)",
                            "INSERT INTO orders VALUES (1), (2), (3), (4)",
                            "INSERT INTO order_items VALUES (1), (2)"})
        ASSERT_TRUE(driver_->execute(std::string("main"), sql, 0));
    const test::ThemeFontSize sizes;
    // The page's width in a window 1,200 px wide beside the sidebar, and a little more at 20 px.
    for (const auto& [size, widest] : {std::pair{13.0, 960}, {18.0, 960}, {20.0, 1100}}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        overview::OverviewPage page(overview_source());
        page.resize(900, 900);
        page.show();
        QSignalSpy loaded(&page, &overview::OverviewPage::loaded);
        ASSERT_TRUE(loaded.wait(5000));
        for (int width = widest; width <= 1600; width += 80) {
            settle_width(page, width);
            for (QWidget* row : page.action_rows()) {
                const auto* action = dynamic_cast<kit::ActionRow*>(row);
                ASSERT_TRUE(action);
                EXPECT_EQ(action->label()->shown_text(), action->label()->text())
                    << width << " px wide at " << size << " px text";
            }
        }
    }
}

// A page too narrow for its two columns side by side stands them one above the other, full
// width, and scrolls only down; one with room keeps them side by side.
TEST_F(FollowingViews, ANarrowOverviewStacksItsColumnsRatherThanScrollSideways) {
    const overview::OverviewSource source =
        sample_overview({"CREATE TABLE order_items (n int)", "CREATE TABLE customers (n int)",
                         "INSERT INTO order_items VALUES (1), (2), (3), (4)",
                         "CREATE TABLE u (id integer PRIMARY KEY, t integer REFERENCES t(n))"});
    const test::ThemeFontSize sizes;
    // From `narrowest` on a single column reads whole; from `beside` on the columns fit beside
    // each other.
    for (const auto& [size, narrowest, beside] : {std::tuple{13.0, 420, 1000}, {20.0, 620, 1600}}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        overview::OverviewPage page(source);
        show_loaded(page);
        auto* scroll = page.findChild<QScrollArea*>("overview-scroll");
        ASSERT_TRUE(scroll);
        ASSERT_FALSE(page.largest_rows().empty());
        ASSERT_FALSE(page.action_rows().empty());
        // Widened step by step, then narrowed again.
        std::vector<int> widths;
        for (int width = narrowest; width <= 1600; width += 60) widths.push_back(width);
        for (int width = 1600; width >= narrowest; width -= 60) widths.push_back(width);
        for (const int width : widths) {
            settle_width(page, width);
            const std::string at =
                std::to_string(width) + " px wide at " + std::to_string(int(size)) + " px text";
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << at;
            EXPECT_EQ(test::cut_texts(&page), std::vector<std::string>{}) << at;
            QWidget* largest = page.largest_rows().back();
            QWidget* action = page.action_rows().front();
            const QRect left(largest->mapTo(&page, QPoint()), largest->size());
            const QRect right(action->mapTo(&page, QPoint()), action->size());
            EXPECT_LE(right.right(), page.width()) << at;
            if (width >= beside) {
                EXPECT_GT(right.left(), left.right()) << at;
            } else if (left.right() >= right.left()) {
                EXPECT_GT(right.top(), left.bottom()) << at;
            }
        }
    }
}

// The account list gives way where the account's page would be cut beside it: each text of the
// page and its page names read whole, at every text size, in a window of the usual widths.
TEST_F(FollowingViews, TheUsersListGivesTheAccountsPageTheRoomItsTextsNeed) {
    const test::ThemeFontSize sizes;
    // Down to `narrowest`, the list 26 rem wide from `whole` on.
    for (const auto& [size, narrowest, whole] : {std::tuple{13.0, 700, 960}, {20.0, 800, 1200}}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        QWidget host;
        host.resize(1200, 700);
        host.show();
        auto* tab = static_cast<users_tab::UsersTab*>(users_tab_at(
            &host, mariadb_listing(), db::driver::UserDetails{}, users_tab::UserPage::General));
        tab->show();
        auto* list = tab->findChild<QWidget*>("users-list-pane");
        ASSERT_TRUE(list);
        for (int width = 1200; width >= narrowest; width -= 100) {
            tab->resize(width, 700);
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
            const std::string at =
                std::to_string(width) + " px wide at " + std::to_string(int(size)) + " px text";
            if (width >= whole) {
                EXPECT_EQ(list->width(), kit::rem_px(26)) << at;
            }
            // Above the default text size the list may give way down to its default-size width.
            EXPECT_GE(list->width(), std::lround(14 * std::min(size, 14.0))) << at;
            for (int i = 0; i < tab->page_bar()->count(); ++i)
                EXPECT_EQ(tab->page_bar()->segment(i)->shown_label().toStdString(),
                          tab->page_bar()->segment(i)->spec().label.toStdString())
                    << at;
            for (QLabel* label : tab->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(tab) || label->text().isEmpty() || label->wordWrap() ||
                    list->isAncestorOf(label))
                    continue;
                if (dynamic_cast<kit::ElidedLabel*>(label)) continue;
                EXPECT_GE(label->width(), label->minimumSizeHint().width())
                    << label->objectName().toStdString() << " \"" << label->text().toStdString()
                    << "\" " << at;
                const QPoint right = label->mapTo(tab, QPoint(label->width(), 0));
                EXPECT_LE(right.x(), tab->width()) << label->objectName().toStdString() << " \""
                                                   << label->text().toStdString() << "\" " << at;
            }
        }
    }
}

TEST_F(FollowingViews, AViewBuiltBeforeAThemeSwitchLooksAsOneBuiltAfterIt) {
    std::vector<test::SizedView> all = views();
    all.push_back({"processes tab", [](QWidget* host) {
                       auto* tab = new process_tab::ProcessTab(
                           {"c1", "", {}, [] { return std::nullopt; }, [] { return false; }}, host);
                       tab->resize(1100, 600);
                       return tab;
                   }});
    all.push_back({"waiting tab", [](QWidget* host) {
                       auto* tab =
                           new PlaceholderTab(ContentTabKind::Table, QStringLiteral("orders"),
                                              std::nullopt, std::nullopt, host);
                       tab->resize(900, 500);
                       tab->set_reason(QStringLiteral("Connecting…"));
                       return tab;
                   }});
    all.push_back({"users tab raw grants", [this](QWidget* host) {
                       db::driver::UserDetails details;
                       details.raw_grants = {"GRANT SELECT ON *.* TO `velmo`@`%`"};
                       return users_tab_at(host, mariadb_listing(), details,
                                           users_tab::UserPage::RawGrants);
                   }});
    all.push_back({"users tab field error", [this](QWidget* host) {
                       auto* tab = users_tab_at(host, mariadb_listing(), db::driver::UserDetails{},
                                                users_tab::UserPage::General);
                       auto* limit = tab->findChild<QLineEdit*>("user-max-queries");
                       EXPECT_NE(limit, nullptr);
                       if (limit) limit->setText(QStringLiteral("many"));
                       auto* error =
                           tab->findChild<QLabel*>("user-field-error-max_queries_per_hour");
                       EXPECT_TRUE(error && !error->isHidden());
                       return tab;
                   }});
    test::expect_views_follow_theme_switch(all);
}

}  // namespace
}  // namespace velmo::ui::content
