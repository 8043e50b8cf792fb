#include "ui/sidebar/sidebar_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <map>

#include "engine_wiring/wired_manager.h"
#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "sidebar_fixture.h"
#include "support/interface_size.h"
#include "support/qt_application.h"
#include "ui/app_state/connection_list.h"
#include "ui/appearance/application_look.h"
#include "ui/brand/tag_color.h"
#include "ui/connection_status/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/windows.h"
#include "ui/sidebar/object_tree_model.h"
#include "ui/workspace/workspace_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::sidebar {
namespace {

using storage::DbKind;

using SidebarViewTest = testing::SidebarFixture;

TEST_F(SidebarViewTest, SqliteTreeShowsTablesColumnsAndFilters) {
    auto record = sqlite_record("s1");
    save({record});
    auto view = sidebar("s1");
    EXPECT_TRUE(has_row(*view, tree_row_id("status", {"connecting"})));
    auto* add = view->findChild<QPushButton*>("sidebar-add");
    ASSERT_TRUE(add);
    EXPECT_FALSE(add->isEnabled()) << "nothing can be created before the schemas are known";
    EXPECT_EQ(add->toolTip(), "New");
    const auto table = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, table));
    EXPECT_TRUE(add->isEnabled());
    auto card = view->connection_card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->database, "main");
    EXPECT_NE(card->subtitle.find("Local File"), std::string::npos) << card->subtitle;

    // Expanding the table loads its columns under it.
    click_toggle(*view, table);
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("col", {"main", "orders", "total"})));
    // A column row has no menu of its own, and its right-click opens no database menu either.
    EXPECT_EQ(view->row_menu(tree_row_id("col", {"main", "orders", "total"})), nullptr);

    QTest::keyClicks(view->filter_input(), "zzz");
    EXPECT_FALSE(has_row(*view, table));
    EXPECT_TRUE(has_row(*view, tree_row_id("status", {"empty"})));
    view->filter_input()->clear();
    EXPECT_TRUE(has_row(*view, table));

    // A click on the table asks the workspace for its tab.
    std::optional<workspace::ObjectRequest> requested;
    QObject::connect(view.get(), &workspace::SidebarPane::object_requested,
                     [&](const workspace::ObjectRequest& r) { requested = r; });
    const QRect rect = view->tree()->visualRect(view->tree_model()->index_of(table));
    QTest::mouseClick(view->tree()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->kind, workspace::ObjectRequestKind::OpenTableTab);
    EXPECT_EQ(requested->table, "orders");
    EXPECT_EQ(requested->catalog, std::nullopt) << "a file holds no catalog";
}

// The card, the rows and their height follow a change of the interface text size, also in a
// sidebar built hidden.
TEST_F(SidebarViewTest, TheTreeLooksAsOneBuiltAfterAChangeOfTheInterfaceTextSize) {
    appearance::install_application_look();
    save({sqlite_record("s1")});
    const auto table = tree_row_id("tbl", {"main", "orders"});
    test::expect_views_follow_interface_size({{"sidebar", [&](QWidget* host) {
                                                   auto* view = new SidebarView(
                                                       "s1", shared_manager(), host);
                                                   view->resize(320, 600);
                                                   EXPECT_TRUE(wait_for_row(*view, table));
                                                   return view;
                                               }}});
}

// A double click on a table row keeps its tab and leaves its columns folded; on a folder it still
// folds and unfolds the folder.
TEST_F(SidebarViewTest, ADoubleClickOnATableDoesNotUnfoldItsColumns) {
    auto record = sqlite_record("s6");
    save({record});
    auto view = sidebar("s6");
    const auto table = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, table));
    const auto requests = record_requests(*view);
    auto& kinds = *requests;
    auto double_click = [&](const std::string& id) {
        const auto index = view->tree_model()->index_of(id);
        const QRect rect = view->tree()->visualRect(index);
        ASSERT_TRUE(rect.isValid());
        // The widget form sends the second press alone: the first is a click.
        QTest::mouseClick(view->tree()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view->tree()->viewport(), Qt::LeftButton, {}, rect.center());
    };
    double_click(table);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), workspace::ObjectRequestKind::OpenTableTabPinned);
    EXPECT_TRUE(view->model().expanded_tables.empty());
    EXPECT_FALSE(has_row(*view, tree_row_id("col-loading", {"main", "orders"})));
    EXPECT_FALSE(view->tree()->isExpanded(view->tree_model()->index_of(table)));

    const auto folder = view->tree_model()->index(0, 0);
    ASSERT_TRUE(view->tree()->isExpanded(folder));
    double_click(view->tree_model()->id_of(folder));
    EXPECT_FALSE(view->tree()->isExpanded(view->tree_model()->index(0, 0)));
}

// Folders and tables carry a chevron that points down while their rows show; a table's chevron
// unfolds its columns without opening it. Rows are indented by depth, a table's own rows further
// than the table, as its siblings.
TEST_F(SidebarViewTest, ChevronsFoldRowsThatAreIndentedByDepth) {
    auto record = sqlite_record("s7");
    save({record});
    auto view = sidebar("s7");
    const auto table = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, table));
    auto* model = view->tree_model();
    auto data = [&](const std::string& id, int role) { return model->index_of(id).data(role); };
    using Chevron = ObjectTreeModel::Chevron;
    auto chevron = [&](const std::string& id) {
        return static_cast<Chevron>(data(id, ObjectTreeModel::kChevronRole).toInt());
    };
    const auto folder = model->id_of(model->index(0, 0));
    ASSERT_TRUE(folder.starts_with("folder")) << folder;
    EXPECT_EQ(chevron(folder), Chevron::Open);
    EXPECT_EQ(chevron(table), Chevron::Closed);
    EXPECT_EQ(data(table, ObjectTreeModel::kToggleRole).toString().toStdString(),
              "toggle-" + table);
    EXPECT_TRUE(data(folder, ObjectTreeModel::kToggleRole).toString().isEmpty());
    EXPECT_EQ(data(folder, ObjectTreeModel::kIndentRole).toInt(), kit::rem_px(0.25));
    EXPECT_EQ(data(table, ObjectTreeModel::kIndentRole).toInt(), kit::rem_px(1));
    EXPECT_EQ(view->tree()->indentation(), 0) << "no indent of the tree's own";
    EXPECT_TRUE(view->toggle_rect(tree_row_id("status", {"empty"})).isEmpty());

    // The chevron is drawn in the muted text colour where the style drew nothing.
    auto marked = [&](const std::string& id) {
        const QImage image = view->tree()->viewport()->grab().toImage();
        const QColor muted = kit::Theme::global().color("muted.foreground");
        const QRect box = view->toggle_rect(id);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c =
                    image.pixelColor(x * image.width() / view->tree()->viewport()->width(),
                                     y * image.height() / view->tree()->viewport()->height());
                if (std::abs(c.red() - muted.red()) + std::abs(c.green() - muted.green()) +
                        std::abs(c.blue() - muted.blue()) <
                    40)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(marked(table));
    EXPECT_TRUE(marked(folder));

    const auto requests = record_requests(*view);
    auto& kinds = *requests;
    click_toggle(*view, table);
    const auto column = tree_row_id("col", {"main", "orders", "total"});
    ASSERT_TRUE(wait_for_row(*view, column));
    EXPECT_TRUE(kinds.empty()) << "the chevron does not open the table";
    EXPECT_EQ(chevron(table), Chevron::Open);
    EXPECT_EQ(chevron(column), Chevron::None);
    EXPECT_EQ(data(column, ObjectTreeModel::kIndentRole).toInt(), kit::rem_px(2.5));
    EXPECT_EQ(model->index_of(column).parent(), model->index_of(table).parent())
        << "a column row is a sibling of its table";

    click_toggle(*view, table);
    EXPECT_FALSE(has_row(*view, column));
    EXPECT_EQ(chevron(table), Chevron::Closed);
    click_toggle(*view, folder);
    EXPECT_FALSE(view->tree()->isExpanded(model->index_of(folder)));
    EXPECT_EQ(chevron(folder), Chevron::Closed);
    EXPECT_TRUE(kinds.empty());
}

// Expanding a table rebuilds the tree's rows, the one the table's name was read from among them:
// a name too long to live inside its string (so it lived in the row) still loads its columns.
// The database menu opens empty until the schemas are loaded, then holds the schema's entries;
// its Refresh reads the objects and the database list again without reconnecting.
// The card's edge takes the connection's colour and follows an edit of it.
TEST_F(SidebarViewTest, TheCardTakesTheConnectionsColour) {
    auto record = sqlite_record("tinted");
    record.color = storage::ColorTag::Green;
    save({record});
    auto view = sidebar("tinted");
    EXPECT_FALSE(view->connection_card()) << "no card before the first load";
    ASSERT_TRUE(list_loaded(*view));
    auto card = view->connection_card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->color, brand::tag_color(storage::ColorTag::Green));
    ASSERT_TRUE(card->color);
    record.color = storage::ColorTag::None;
    save({record});
    view->apply_connection_update(record);
    card = view->connection_card();
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->color);
}

TEST_F(SidebarViewTest, TheDatabaseMenuActsOnTheSelectedSchema) {
    auto record = sqlite_record("s1");
    save({record});
    auto view = sidebar("s1");
    auto texts = [&](const std::string& row_id) {
        std::unique_ptr<QMenu> menu(view->row_menu(row_id));
        QStringList out;
        if (menu)
            for (QAction* action : menu->actions()) out << action->text();
        return out;
    };
    EXPECT_EQ(texts(""), QStringList{});
    EXPECT_FALSE(std::unique_ptr<QMenu>(view->row_menu(tree_row_id("status", {"connecting"}))))
        << "a status row has no menu and keeps the database menu closed";
    const auto table = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, table));
    EXPECT_EQ(texts(""), (QStringList{"New Table…", "Import CSV as New Table…", "View ER Diagram",
                                      "", "Refresh"}));

    std::unique_ptr<QMenu> menu(view->row_menu(""));
    menu->actions().back()->trigger();
    EXPECT_EQ(view->model().schemas.state, SchemaListState::State::Loaded);
    EXPECT_EQ(view->model().entry("main")->objects.state, ObjectsState::State::Loading);
    ASSERT_TRUE(wait_for_row(*view, table));
}

TEST_F(SidebarViewTest, ExpandingATableWithALongNameLoadsItsColumns) {
    auto record = sqlite_record("s5");
    save({record});
    first_cell(record, "CREATE TABLE customer_order_line_items (line_id int, quantity int)");
    auto view = sidebar("s5");
    const auto table = tree_row_id("tbl", {"main", "customer_order_line_items"});
    ASSERT_TRUE(wait_for_row(*view, table));
    click_toggle(*view, table);
    EXPECT_TRUE(
        wait_for_row(*view, tree_row_id("col", {"main", "customer_order_line_items", "quantity"})));
}

// A reload of the objects (a new table from the tree, a schema change in a query tab) reads the
// columns of the tables left expanded again; a name the tree has no schema of reloads the shown
// one.
TEST_F(SidebarViewTest, ObjectReloadsKeepExpandedTablesAndFindNewOnes) {
    auto record = sqlite_record("s3");
    save({record});
    auto view = sidebar("s3");
    const auto table = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, table));
    click_toggle(*view, table);
    const auto column = tree_row_id("col", {"main", "orders", "total"});
    ASSERT_TRUE(wait_for_row(*view, column));
    first_cell(record, "CREATE TABLE later AS SELECT * FROM orders");
    view->load_database_objects("main", true);
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "later"})));
    EXPECT_TRUE(wait_for_row(*view, column)) << "the expanded table shows its columns again";
    EXPECT_FALSE(has_row(*view, tree_row_id("col-loading", {"main", "orders"})));
    first_cell(record, "CREATE TABLE third (a int)");
    view->load_database_objects("a database the tree lists no schema of", true);
    EXPECT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "third"})));
}

TEST_F(SidebarViewTest, TheAiTagFollowsAnAccessLevelSetFromAList) {
    auto record = sqlite_record("s4");
    save({record});
    connection_status::set_ai_activity_source(
        [](const std::string&) { return connection_status::AiActivity{}; });
    app_state::ConnectionList list({record.clone()}, nullptr);
    install_sidebar();
    workspace::ChildContext context;
    context.manager = shared_manager();
    context.connection_list = &list;
    context.connection_id = "s4";
    std::unique_ptr<workspace::SidebarPane> pane(workspace::child_views().sidebar(context));
    auto* view = static_cast<SidebarView*>(pane.get());
    view->show();
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "orders"})));
    auto* tag = view->findChild<QWidget*>("sidebar-ai-access-tag");
    ASSERT_NE(tag, nullptr);
    EXPECT_FALSE(tag->isVisibleTo(view));
    auto on = record.clone();
    on.ai_access = storage::AiAccess::ReadOnly;
    list.set_records({on.clone()});
    EXPECT_TRUE(tag->isVisibleTo(view)) << "shown without closing the connection";
    list.set_records({record.clone()});
    EXPECT_FALSE(tag->isVisibleTo(view));
    connection_status::set_ai_activity_source({});
}

// The filter's placeholder and the folder rows take the new interface language at once.
TEST_F(SidebarViewTest, TextsFollowTheInterfaceLanguage) {
    auto record = sqlite_record("lang");
    save({record});
    auto view = sidebar("lang");
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "orders"})));
    const auto folder = view->tree_model()->index_of(
        tree_row_id("folder", {std::string(folder_key(FolderKind::Tables))}));
    ASSERT_TRUE(folder.isValid());
    auto label = [&] {
        return view->tree_model()
            ->data(view->tree_model()->index_of(
                       tree_row_id("folder", {std::string(folder_key(FolderKind::Tables))})),
                   Qt::DisplayRole)
            .toString();
    };
    const auto english_label = label();
    const auto english = view->filter_input()->placeholderText();
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto chinese_label = label();
    const auto chinese = view->filter_input()->placeholderText();
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_TRUE(chinese_label.startsWith(QString::fromStdString(
        lib::i18n::try_translate_in("zh-CN", "shell.sidebar.folder_tables").value_or("?"))))
        << chinese_label.toStdString();
    EXPECT_NE(chinese, english);
    EXPECT_TRUE(chinese.startsWith(QString::fromUtf8("筛选对象"))) << chinese.toStdString();
    EXPECT_EQ(label(), english_label);
    EXPECT_EQ(view->filter_input()->placeholderText(), english);
}

// A right-press marks the row whose menu opens, and leaves the tree's selection on the opened
// object; a row without a menu, empty space, a left press and a press elsewhere clear the mark.
TEST_F(SidebarViewTest, TheRightClickedRowIsHighlightedWhileItsMenuIsOpen) {
    auto record = sqlite_record("hl");
    save({record});
    first_cell(record, "CREATE TABLE other (a int)");
    auto view = sidebar("hl");
    const auto orders = tree_row_id("tbl", {"main", "orders"});
    const auto other = tree_row_id("tbl", {"main", "other"});
    ASSERT_TRUE(wait_for_row(*view, other));
    auto* tree = view->tree();
    auto* model = view->tree_model();
    auto centre = [&](const std::string& id) {
        return tree->visualRect(model->index_of(id)).center();
    };
    auto highlighted = [&](const std::string& id) {
        return model->data(model->index_of(id), Qt::BackgroundRole).isValid();
    };
    view->open_table("main", "orders");
    ASSERT_EQ(model->id_of(tree->currentIndex()), orders);

    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, centre(other));
    EXPECT_EQ(view->model().active_row_id, other);
    EXPECT_TRUE(highlighted(other));
    EXPECT_FALSE(highlighted(orders));
    EXPECT_EQ(model->id_of(tree->currentIndex()), orders)
        << "the selection stays on the opened table";
    EXPECT_TRUE(tree->selectionModel()->isSelected(model->index_of(orders)));
    view->load_database_objects("main", true);
    ASSERT_TRUE(test::process_events_until(
        [&] { return view->model().entry("main")->objects.state == ObjectsState::State::Loaded; },
        15000));
    EXPECT_TRUE(highlighted(other)) << "a rebuild of the rows keeps the mark";

    struct Case {
        const char* what;
        std::function<void()> press;
    };
    QWidget elsewhere;
    elsewhere.show();
    const std::vector<Case> clearing = {
        {"a row without a menu",
         [&] {
             click_toggle(*view, orders);
             ASSERT_TRUE(wait_for_row(*view, tree_row_id("col", {"main", "orders", "total"})));
             QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                               centre(tree_row_id("col", {"main", "orders", "total"})));
         }},
        {"empty space",
         [&] {
             QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                               QPoint(5, tree->viewport()->height() - 5));
         }},
        {"a left press in the tree",
         [&] { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(orders)); }},
        {"a press in another window",
         [&] { QTest::mouseClick(&elsewhere, Qt::RightButton, {}, QPoint(2, 2)); }},
        {"a press on the filter",
         [&] { QTest::mouseClick(view->filter_input(), Qt::LeftButton, {}, QPoint(2, 2)); }},
    };
    for (const auto& c : clearing) {
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, centre(other));
        ASSERT_EQ(view->model().active_row_id, other) << c.what;
        c.press();
        EXPECT_FALSE(view->model().active_row_id) << c.what;
        EXPECT_FALSE(highlighted(other)) << c.what;
    }
}

TEST_F(SidebarViewTest, DropTableAfterConfirmation) {
    auto record = sqlite_record("s2");
    save({record});
    auto view = sidebar("s2");
    const auto table = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, table));
    run_menu_entry(*view, table, "Drop Table…");
    auto dialogs = kit::open_dialogs(view->window());
    ASSERT_EQ(dialogs.size(), 1);
    dialogs.front()->confirm();
    ASSERT_TRUE(test::process_events_until([&] { return !has_row(*view, table); }, 15000));
    EXPECT_TRUE(wait_for_row(*view, tree_row_id("status", {"empty"})));
    EXPECT_EQ(first_cell(record, "SELECT count(*) FROM sqlite_master WHERE name = 'orders'"), "0");
}

TEST_F(SidebarViewTest, MissingRecordFailsWithRetryRow) {
    save({});
    auto view = sidebar("nope");
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("status", {"failed"})));
    const auto label = view->tree_model()
                           ->row_of(view->tree_model()->index_of(tree_row_id("status", {"failed"})))
                           ->label;
    EXPECT_NE(label.find("Connection configuration not found: id = nope"), std::string::npos)
        << label;
    EXPECT_FALSE(view->connection_card());
    EXPECT_FALSE(view->findChild<QPushButton*>("sidebar-add")->isEnabled());
}

class PostgresSidebarTest : public SidebarViewTest {
  protected:
    std::optional<storage::StoredConnectionConfig> pg_record(
        const test_servers::PostgresServer& pg) {
        auto r = record("pg1", DbKind::Postgres);
        r.host = pg.host;
        r.port = static_cast<std::uint16_t>(pg.port);
        r.user = pg.user;
        r.database = pg.database;
        r.ssl.mode = storage::SslMode::Disabled;
        if (!manager().store_secret("pg1", pg.password)) return std::nullopt;
        save({r});
        return r;
    }

    // This run's name for what it makes on the shared server: a run of another checkout beside
    // it makes and drops its own.
    static std::string own_name(std::string_view base) {
        return std::string(base) + "_" + std::to_string(::getpid());
    }
    // `sql` with each "@" standing for `schema`.
    static std::string in_schema(std::string sql, const std::string& schema) {
        for (auto at = sql.find('@'); at != std::string::npos;
             at = sql.find('@', at + schema.size()))
            sql.replace(at, 1, schema);
        return sql;
    }
};

TEST_F(PostgresSidebarTest, BrowsesSchemaObjectsAndTruncates) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    const std::string schema = own_name("sidebar_test");
    first_cell(*r, in_schema("DROP SCHEMA IF EXISTS @ CASCADE", schema));
    first_cell(*r, in_schema("CREATE SCHEMA @", schema));
    first_cell(*r, in_schema("CREATE TABLE @.items (id int, name text)", schema));
    first_cell(*r, in_schema("INSERT INTO @.items VALUES (1, 'a')", schema));
    first_cell(*r, in_schema("CREATE VIEW @.v_items AS SELECT id FROM @.items", schema));
    first_cell(
        *r, in_schema("CREATE FUNCTION @.f(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x'",
                      schema));
    first_cell(*r, in_schema("CREATE SEQUENCE @.counter", schema));

    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    auto model = view->database_switcher_model();
    ASSERT_TRUE(model);
    // The databases, then the schemas; the shared database may hold an extension's schema
    // another run made, listed in a system section of its own after them.
    ASSERT_GE(model->sections.size(), 2u);
    EXPECT_EQ(model->sections[0].title, "Database");
    EXPECT_EQ(model->sections[1].title, "Schema");
    const auto& schemas = model->sections[1].items;
    EXPECT_NE(std::ranges::find(schemas, schema, &connection_switcher::SwitchItem::value),
              schemas.end());
    model->on_select(1, schema, nullptr);
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {schema, "items"})));
    EXPECT_TRUE(has_row(*view, tree_row_id("view", {schema, "v_items"})));
    EXPECT_TRUE(has_row(*view, tree_row_id("routine", {schema, "FUNCTION", "f", "x integer"})));
    EXPECT_TRUE(has_row(*view, tree_row_id("object", {schema, "seq", "counter"})));
    click_toggle(*view, tree_row_id("tbl", {schema, "items"}));
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("col", {schema, "items", "name"})));
    auto card = view->connection_card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->database, pg.database + " · " + schema);

    // The reset form previews the statement and refuses text that is no integer.
    run_menu_entry(*view, tree_row_id("object", {schema, "seq", "counter"}), "Reset…");
    auto forms = kit::open_dialogs(view->window());
    ASSERT_EQ(forms.size(), 1);
    auto* start = forms.front()->findChild<QLineEdit*>("reset-start-value");
    auto* preview = forms.front()->findChild<QLabel*>("reset-preview");
    QTest::keyClicks(start, "4x");
    EXPECT_EQ(preview->text(), "Start value must be an integer");
    // Reset on an invalid value warns and keeps the dialog with the text as typed.
    forms.front()->confirm();
    EXPECT_EQ(kit::open_dialogs(view->window()).size(), 1);
    auto* overlay = kit::ToastOverlay::find(view->window());
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->toast_with_text("Start value must be an integer"));
    EXPECT_EQ(start->text(), "4x");
    start->clear();
    QTest::keyClicks(start, "42");
    EXPECT_EQ(preview->text().toStdString(),
              in_schema("ALTER SEQUENCE \"@\".\"counter\" RESTART WITH 42", schema));
    // After success the schema's objects load again and the view reports the change. The
    // default schema's objects, loaded on connecting, may land late and report a change of
    // their own: the wait starts once no load is under way and counts changes after the notice.
    ASSERT_TRUE(test::process_events_until(
        [&] {
            return std::ranges::none_of(view->model().schemas.entries, [](const auto& e) {
                return e.objects.state == ObjectsState::State::Loading;
            });
        },
        15000));
    int changes = 0;
    QObject::connect(view.get(), &workspace::SidebarPane::changed, [&] { ++changes; });
    forms.front()->confirm();
    ASSERT_TRUE(test::process_events_until(
        [&] { return overlay->toast_with_text("Sequence counter reset") != nullptr; }, 15000));
    changes = 0;
    ASSERT_TRUE(test::process_events_until(
        [&] {
            return changes > 0 &&
                   view->model().entry(schema)->objects.state == ObjectsState::State::Loaded;
        },
        15000));
    EXPECT_EQ(first_cell(*r, in_schema("SELECT last_value FROM @.counter", schema)), "42");

    // The New menu offers the engine's templates, which open as queries titled by their kind.
    QString opened;
    QString title;
    QObject::connect(view.get(), &workspace::SidebarPane::titled_sql_requested,
                     [&](const QString& t, const QString& sql) {
                         title = t;
                         opened = sql;
                     });
    std::unique_ptr<QMenu> news(view->new_menu());
    QStringList labels;
    for (QAction* action : news->actions()) labels << action->text();
    EXPECT_EQ(labels, (QStringList{"New Table…", "Import CSV as New Table…", "New View…",
                                   "New Function…", "New Stored Procedure…", "New Sequence…",
                                   "New Type…", "", "New Query"}));
    // Every entry carries an icon: the kind's own, the table's, the import's, the query's.
    for (QAction* action : news->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        }
    }
    news->actions().at(6)->trigger();
    EXPECT_EQ(title, "New Type");
    EXPECT_EQ(opened, "CREATE TYPE new_type AS ENUM ('value_a', 'value_b');\n");

    run_menu_entry(*view, tree_row_id("tbl", {schema, "items"}), "Truncate Table…");
    auto dialogs = kit::open_dialogs(view->window());
    ASSERT_EQ(dialogs.size(), 1);
    dialogs.front()->confirm();
    ASSERT_TRUE(test::process_events_until(
        [&] { return first_cell(*r, in_schema("SELECT count(*) FROM @.items", schema)) == "0"; },
        15000));
    first_cell(*r, in_schema("DROP SCHEMA IF EXISTS @ CASCADE", schema));
}

// A double click on a table keeps its tab (the first click opened it as the preview); on a
// child table it is one more single click.
TEST_F(PostgresSidebarTest, DoubleClicksKeepATableTabButNotAPartitions) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    const std::string schema = own_name("sidebar_parts");
    first_cell(*r, in_schema("DROP SCHEMA IF EXISTS @ CASCADE", schema));
    first_cell(*r, in_schema("CREATE SCHEMA @", schema));
    first_cell(
        *r, in_schema("CREATE TABLE @.events (id int, at date) PARTITION BY RANGE (at)", schema));
    first_cell(*r, in_schema("CREATE TABLE @.events_2024 PARTITION OF @.events FOR VALUES "
                             "FROM ('2024-01-01') TO ('2025-01-01')",
                             schema));
    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    view->select_schema(schema);
    const auto table = tree_row_id("tbl", {schema, "events"});
    ASSERT_TRUE(wait_for_row(*view, table));
    click_toggle(*view, table);
    const auto part = tree_row_id("part", {schema, "events", "events_2024"});
    ASSERT_TRUE(wait_for_row(*view, part));

    std::vector<workspace::ObjectRequestKind> kinds;
    std::vector<std::optional<std::string>> catalogs;
    QObject::connect(view.get(), &workspace::SidebarPane::object_requested,
                     [&](const workspace::ObjectRequest& request) {
                         if (request.kind == workspace::ObjectRequestKind::UseSession) return;
                         kinds.push_back(request.kind);
                         catalogs.push_back(request.catalog);
                     });
    // Qt reports a double click as the click of its first press, then the double click.
    auto double_click = [&](const std::string& id) {
        kinds.clear();
        const auto index = view->tree_model()->index_of(id);
        emit view->tree()->clicked(index);
        emit view->tree()->doubleClicked(index);
        return kinds;
    };
    using K = workspace::ObjectRequestKind;
    EXPECT_EQ(double_click(table), (std::vector<K>{K::OpenTableTab, K::OpenTableTabPinned}));
    EXPECT_EQ(double_click(part), (std::vector<K>{K::OpenTableTab}));
    // Each names the database the tree is on, which the saved workspace comes back on.
    for (const auto& catalog : catalogs) EXPECT_EQ(catalog, pg.database);
    first_cell(*r, in_schema("DROP SCHEMA IF EXISTS @ CASCADE", schema));
}

// The header offers the server's databases, then the schemas of the tree, a chosen one the server
// does not list among them.
TEST_F(PostgresSidebarTest, TheDatabaseHeaderGroupsDatabasesAndSchemas) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    view->select_schema("not_listed");
    auto header = view->database_switcher_model();
    ASSERT_TRUE(header);
    // An extension's schema another run made in the shared database stands in a third section.
    ASSERT_GE(header->sections.size(), 2u);
    ASSERT_LE(header->sections.size(), 3u);
    EXPECT_EQ(header->sections[0].title, "Database");
    EXPECT_EQ(header->sections[1].title, "Schema");
    auto current = [](const connection_switcher::SwitchSection& section) {
        std::vector<std::string> out;
        for (const auto& item : section.items)
            if (item.current) out.push_back(item.value);
        return out;
    };
    EXPECT_EQ(current(header->sections[0]), std::vector<std::string>{pg.database});
    EXPECT_EQ(current(header->sections[1]), std::vector<std::string>{"not_listed"});
    ASSERT_TRUE(header->create);
    EXPECT_EQ(header->create->label, "New Database…");
    EXPECT_FALSE(header->error);

    // The footer's login shows only while the schemas are loaded, not while a reload connects.
    auto* login = view->findChild<QWidget*>("connection-login");
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->isVisibleTo(view.get()));
    view->refresh();
    EXPECT_FALSE(login->isVisibleTo(view.get()));
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    EXPECT_TRUE(login->isVisibleTo(view.get()));
}

// A reload of the database list whose connection can no longer be opened shows why in the header;
// the databases listed before stay offered.
TEST_F(PostgresSidebarTest, AFailedDatabaseListReloadShowsItsError) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    ASSERT_FALSE(view->model().database_list_error);
    // The next connection signs in with a password the server refuses.
    manager().disconnect("pg1");
    ASSERT_TRUE(manager().store_secret("pg1", "not the password"));
    view->reload_databases();
    ASSERT_TRUE(test::process_events_until(
        [&] { return view->model().database_list_error.has_value(); }, 15000));
    EXPECT_NE(view->model().database_list_error->find("password"), std::string::npos)
        << *view->model().database_list_error;
    auto header = view->database_switcher_model();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->error);
    ASSERT_TRUE(view->model().database_catalog);
    EXPECT_FALSE(view->model().database_catalog->databases.empty());
}

// A click on a routine or an object row opens its definition; overloads carry their arguments.
TEST_F(PostgresSidebarTest, ClickingARoutineOrObjectRowOpensItsDefinition) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    const std::string schema = own_name("sidebar_click");
    first_cell(*r, in_schema("DROP SCHEMA IF EXISTS @ CASCADE", schema));
    first_cell(*r, in_schema("CREATE SCHEMA @", schema));
    for (const char* sql :
         {"CREATE FUNCTION @.f(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x'",
          "CREATE FUNCTION @.f(x text) RETURNS text LANGUAGE sql AS 'SELECT x'",
          "CREATE FUNCTION @.g() RETURNS integer LANGUAGE sql AS 'SELECT 1'",
          "CREATE SEQUENCE @.counter"})
        first_cell(*r, in_schema(sql, schema));

    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    view->select_schema(schema);
    const auto f_int = tree_row_id("routine", {schema, "FUNCTION", "f", "x integer"});
    const auto f_text = tree_row_id("routine", {schema, "FUNCTION", "f", "x text"});
    const auto g = tree_row_id("routine", {schema, "FUNCTION", "g", ""});
    const auto counter = tree_row_id("object", {schema, "seq", "counter"});
    ASSERT_TRUE(wait_for_row(*view, counter));
    auto label = [&](const std::string& id) {
        return view->tree_model()->index_of(id).data(Qt::DisplayRole).toString();
    };
    EXPECT_EQ(label(f_int), "f (x integer)");
    EXPECT_EQ(label(f_text), "f (x text)");
    EXPECT_EQ(label(g), "g");

    QStringList titles;
    QString sql;
    QObject::connect(view.get(), &workspace::SidebarPane::titled_sql_requested,
                     [&](const QString& title, const QString& text) {
                         titles << title;
                         sql = text;
                     });
    auto click = [&](const std::string& id) {
        const auto index = view->tree_model()->index_of(id);
        view->tree()->scrollTo(index);
        QTest::mouseClick(view->tree()->viewport(), Qt::LeftButton, {},
                          view->tree()->visualRect(index).center());
    };
    click(f_text);
    ASSERT_TRUE(test::process_events_until([&] { return titles.size() == 1; }, 15000));
    EXPECT_EQ(titles.back(), "f");
    EXPECT_TRUE(sql.contains("x text")) << sql.toStdString();
    click(counter);
    ASSERT_TRUE(test::process_events_until([&] { return titles.size() == 2; }, 15000));
    EXPECT_EQ(titles.back(), "counter");
    EXPECT_TRUE(sql.contains("SEQUENCE", Qt::CaseInsensitive)) << sql.toStdString();
    // Enter on the current row opens it as a click does.
    view->tree()->setFocus();
    view->tree()->setCurrentIndex(view->tree_model()->index_of(g));
    QTest::keyClick(view->tree(), Qt::Key_Return);
    ASSERT_TRUE(test::process_events_until([&] { return titles.size() == 3; }, 15000));
    EXPECT_EQ(titles.back(), "g");
    first_cell(*r, in_schema("DROP SCHEMA IF EXISTS @ CASCADE", schema));
}

TEST_F(PostgresSidebarTest, InstallsAnExtensionFromTheExtensionsFolder) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    // An extension is installed once per database: this run installs it in a database of its own.
    const std::string database = own_name("sidebar_ext");
    first_cell(*r, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    ASSERT_EQ(first_cell(*r, "CREATE DATABASE " + database), "no rows");
    manager().set_database("pg1", database);
    const std::string schema = "sidebar_ext";
    ASSERT_EQ(first_cell(*r, "CREATE SCHEMA sidebar_ext"), "no rows");
    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    auto header = view->database_switcher_model();
    ASSERT_TRUE(header);
    header->on_select(1, schema, nullptr);
    // The empty schema has no Extensions folder yet: the picker opens directly.
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("status", {"empty"})));
    view->load_installable_extensions();
    kit::Dialog* picker = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        for (auto* d : kit::open_dialogs(view->window()))
            if (d->objectName() == "extension-picker") picker = d;
        return picker != nullptr;
    }));
    auto* list = picker->findChild<QListWidget*>("extension-list");
    ASSERT_GT(list->count(), 1);
    QTest::keyClicks(picker->findChild<QLineEdit*>("extension-search"), "  BLOOM ");
    ASSERT_EQ(list->count(), 1);
    // Install without a choice warns and keeps the picker.
    picker->confirm();
    EXPECT_FALSE(picker->is_closing());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    // The choice survives a search that hides its row; the picker is the confirmation.
    QTest::keyClicks(picker->findChild<QLineEdit*>("extension-search"), "zzz");
    ASSERT_EQ(list->count(), 0);
    picker->confirm();
    EXPECT_TRUE(picker->is_closing() || kit::open_dialogs(view->window()).isEmpty());
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("object", {schema, "ext", "bloom"})));
    {
        std::unique_ptr<QMenu> menu(view->row_menu(tree_row_id("folder", {"extensions"})));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), "Install Extension…");
    }

    view.reset();
    manager().disconnect("pg1");
    manager().set_database("pg1", pg.database);
    EXPECT_EQ(first_cell(*r, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"), "no rows");
}

// SQL Server names each session's default schema, which the tree shows first, and counts what
// each schema holds, which the header shows beside its name.
TEST_F(SidebarViewTest, SqlServerShowsTheDefaultSchemaAndObjectCounts) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    struct Case {
        std::string suffix;
        std::string chosen;
    };
    int n = 0;
    for (const auto& c : {Case{"", "dbo"}, Case{"_sales", "sales"}}) {
        SCOPED_TRACE(c.chosen);
        const std::string id = "mssql" + std::to_string(n++);
        auto r = record(id, DbKind::SqlServer);
        r.host = tds.host;
        // A sign-in is encrypted even with TLS switched off: the port that offers it.
        r.port = static_cast<std::uint16_t>(tds.tls_port);
        r.user = tds.user;
        r.database = tds.database + "_sidebar_" + std::to_string(::getpid()) + c.suffix;
        ASSERT_TRUE(manager().store_secret(id, tds.password));
        save({r});
        auto view = sidebar(id);
        ASSERT_TRUE(list_loaded(*view));
        EXPECT_EQ(view->model().selected_schema, c.chosen);
        auto header = view->database_switcher_model();
        ASSERT_TRUE(header);
        ASSERT_EQ(header->sections.size(), 3u);
        std::map<std::string, std::optional<std::string>> details;
        for (const auto& section : {header->sections[1], header->sections[2]})
            for (const auto& item : section.items) details[item.value] = item.detail;
        // Four tables, a view and two routines; the system schemas count their system views.
        EXPECT_EQ(details["dbo"], std::optional<std::string>("7"));
        EXPECT_EQ(details["sys"], std::optional<std::string>("2"));
        // A schema chosen by name that the server does not list has no count.
        view->select_schema("elsewhere");
        header = view->database_switcher_model();
        ASSERT_TRUE(header);
        const auto& schemas = header->sections[1].items;
        const auto it =
            std::ranges::find(schemas, "elsewhere", &connection_switcher::SwitchItem::value);
        ASSERT_NE(it, schemas.end());
        EXPECT_FALSE(it->detail);
    }
}

// The header's New Database entry asks for the name in the name prompt and creates it from
// there, so `open` is that prompt with `name` typed and confirmed.
class CreateDatabaseTest : public PostgresSidebarTest {
  protected:
    static kit::Dialog* submit_name(SidebarView& view, const QString& name) {
        auto header = view.database_switcher_model();
        EXPECT_TRUE(header && header->create && !header->create->disabled);
        if (!header || !header->create) return nullptr;
        header->create->on_create(view.window());
        kit::Dialog* prompt = nullptr;
        for (auto* d : kit::open_dialogs(view.window()))
            if (d->objectName() == "name-prompt-dialog") prompt = d;
        EXPECT_TRUE(prompt);
        if (!prompt) return nullptr;
        EXPECT_EQ(prompt->title(), "New Database");
        auto* input = prompt->findChild<QLineEdit*>("name-input");
        EXPECT_TRUE(input);
        if (!input) return nullptr;
        input->setText(name);
        prompt->confirm();
        return prompt;
    }
    static int error_toasts(SidebarView& view) {
        auto* overlay = kit::ToastOverlay::find(view.window());
        if (!overlay) return 0;
        int n = 0;
        for (auto* toast : overlay->toasts())
            if (toast->text().startsWith("Failed to create database: ")) ++n;
        return n;
    }
};

// On PostgreSQL the new database becomes the current one; a name that exists already leaves the
// prompt open for a correction with one error notice.
TEST_F(CreateDatabaseTest, OnPostgresTheNewDatabaseBecomesCurrent) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    const std::string name = "sidebar new db " + std::to_string(::getpid());
    first_cell(*r, "DROP DATABASE IF EXISTS \"" + name + "\"");
    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    QPointer<kit::Dialog> blank = submit_name(*view, "   ");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->isVisible()) << "blank text creates nothing";
    blank->close();
    QPointer<kit::Dialog> prompt = submit_name(*view, QString::fromStdString("  " + name + " "));
    ASSERT_TRUE(test::process_events_until(
        [&] {
            return view->current_database() == std::optional<std::string>(name) &&
                   view->connected();
        },
        15000));
    EXPECT_TRUE(!prompt || !prompt->isVisible());
    auto header = view->database_switcher_model();
    ASSERT_TRUE(header);
    const auto& databases = header->sections[0].items;
    const auto current = std::ranges::find_if(
        databases, [](const connection_switcher::SwitchItem& item) { return item.current; });
    ASSERT_NE(current, databases.end());
    EXPECT_EQ(current->value, name);

    QPointer<kit::Dialog> again = submit_name(*view, QString::fromStdString(name));
    ASSERT_TRUE(test::process_events_until([&] { return error_toasts(*view) > 0; }, 15000));
    EXPECT_EQ(error_toasts(*view), 1);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->findChild<QLineEdit*>("name-input")->text().toStdString(), name);
    again->close();

    view.reset();
    manager().disconnect("pg1");
    manager().set_database("pg1", pg.database);
    EXPECT_EQ(first_cell(*r, "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)"), "no rows");
}

// One create runs per prompt: a Save while it runs starts nothing, and its success closes the
// prompt only while it still holds the created name, so text edited meanwhile is kept. The answer
// comes after the edit by the order of events alone: the edit is made before the UI thread runs
// again, and the answer is taken in once the job has ended.
TEST_F(CreateDatabaseTest, ASaveWhileACreateRunsStartsNothingAndEditedTextStays) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = pg_record(pg);
    ASSERT_TRUE(r);
    const std::string made = "sidebar_db_made_" + std::to_string(::getpid());
    const std::string stem = "sidebar_db_cut_" + std::to_string(::getpid());
    const std::string cut = stem + std::string(64 - stem.size(), 'y');
    const auto exists = [&](const std::string& name) {
        return first_cell(*r, "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'");
    };
    first_cell(*r, "DROP DATABASE IF EXISTS " + made + " WITH (FORCE)");
    auto view = sidebar("pg1");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    QPointer<kit::Dialog> prompt = submit_name(*view, QString::fromStdString(made));
    ASSERT_TRUE(prompt);
    auto* input = prompt->findChild<QLineEdit*>("name-input");
    EXPECT_FALSE(prompt->confirm_button()->isEnabled());
    input->setText(QString::fromStdString(cut));
    prompt->confirm();
    kit::wait_for_background_jobs();
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_EQ(exists(made), "1");
    EXPECT_EQ(error_toasts(*view), 0);
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(input->text().toStdString(), cut);
    EXPECT_TRUE(prompt->confirm_button()->isEnabled());

    // Saved now, the edited name is judged and refused, and the prompt keeps it.
    prompt->confirm();
    ASSERT_TRUE(test::process_events_until([&] { return error_toasts(*view) > 0; }, 15000));
    EXPECT_EQ(error_toasts(*view), 1);
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(input->text().toStdString(), cut);
    prompt->close();

    // The tree's own reload onto the new database ends before the record is put back.
    view.reset();
    kit::wait_for_background_jobs();
    manager().disconnect("pg1");
    manager().set_database("pg1", pg.database);
    EXPECT_EQ(first_cell(*r, "DROP DATABASE IF EXISTS " + made + " WITH (FORCE)"), "no rows");
}

// A database made by another program while the tree is open is offered by the header once the
// tree is refreshed, by the toolbar's refresh or the tree's own.
TEST_F(CreateDatabaseTest, ADatabaseMadeElsewhereIsOfferedAfterARefresh) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto pg_config = pg_record(pg);
    ASSERT_TRUE(pg_config);
    auto maria_config = mariadb_record(maria, "maria1");
    save({*pg_config, maria_config});
    const std::string name = "sidebar_elsewhere_" + std::to_string(::getpid());
    struct Case {
        std::string id;
        storage::StoredConnectionConfig record;
        std::string drop;
    };
    const std::vector<Case> cases = {
        {"pg1", *pg_config, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)"},
        {"maria1", maria_config, "DROP DATABASE IF EXISTS " + name},
    };
    const auto offered = [&](SidebarView& view) {
        auto header = view.database_switcher_model();
        if (!header || header->sections.empty()) return false;
        const auto& items = header->sections[0].items;
        return std::ranges::find(items, name, &connection_switcher::SwitchItem::value) !=
               items.end();
    };
    for (const auto& c : cases) {
        for (const bool toolbar : {true, false}) {
            SCOPED_TRACE(c.id + (toolbar ? " toolbar refresh" : " tree refresh"));
            first_cell(c.record, c.drop);
            auto view = sidebar(c.id);
            ASSERT_TRUE(list_loaded(*view));
            ASSERT_FALSE(offered(*view));
            // Made past the tree, as another program would.
            first_cell(c.record, "CREATE DATABASE " + name);
            if (toolbar) {
                view->refresh();
            } else {
                run_menu_entry(*view, "", "Refresh");
            }
            EXPECT_TRUE(test::process_events_until([&] { return offered(*view); }, 15000));
            view.reset();
            kit::wait_for_background_jobs();
            first_cell(c.record, c.drop);
        }
    }
}

// Where the schemas are the server's databases, the tree loads again and selects the new one.
TEST_F(CreateDatabaseTest, OnMariaDbTheTreeReloadsAndSelectsTheNewDatabase) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto r = mariadb_record(maria, "mynew");
    save({r});
    const std::string name = "sidebar_new_" + std::to_string(::getpid());
    first_cell(r, "DROP DATABASE IF EXISTS " + name);
    auto view = sidebar("mynew");
    ASSERT_TRUE(list_loaded(*view));
    QPointer<kit::Dialog> prompt = submit_name(*view, QString::fromStdString(" " + name));
    ASSERT_TRUE(test::process_events_until(
        [&] {
            return view->model().selected_schema == name && view->model().entry(name) &&
                   view->connected();
        },
        15000));
    EXPECT_TRUE(!prompt || !prompt->isVisible());
    auto header = view->database_switcher_model();
    ASSERT_TRUE(header);
    ASSERT_FALSE(header->sections.empty());
    const auto& items = header->sections[0].items;
    const auto it = std::ranges::find(items, name, &connection_switcher::SwitchItem::value);
    ASSERT_NE(it, items.end());
    EXPECT_TRUE(it->current);
    view.reset();
    first_cell(r, "DROP DATABASE IF EXISTS " + name);
}

// A restored session takes back the database it had selected where the tree's schemas are the
// server's databases, even when the connection names none and the tree chooses nothing itself.
TEST_F(SidebarViewTest, ARestoredSessionSelectsItsDatabaseAgain) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    struct Case {
        std::optional<std::string> restored;
        std::optional<std::string> selected;
    };
    const Case cases[] = {
        {maria.database, maria.database},
        {"no_such_database", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "restore" + std::to_string(n++);
        auto record = mariadb_record(maria, id);
        record.database.reset();
        save({record});
        auto view = sidebar(id);
        view->set_auto_first_choice(false);
        view->restore_selection(c.restored);
        ASSERT_TRUE(test::process_events_until(
            [&] { return view->model().schemas.state == SchemaListState::State::Loaded; }, 30000));
        if (c.selected) {
            EXPECT_TRUE(test::process_events_until(
                [&] { return view->current_database() == c.selected; }, 15000))
                << c.restored.value_or("(none)");
        }
        // Nothing else may be chosen meanwhile.
        EXPECT_EQ(view->current_database(), c.selected) << c.restored.value_or("(none)");
        if (!c.selected) continue;
        // A refresh keeps the database selected, though the tree would choose none itself.
        view->refresh();
        ASSERT_TRUE(test::process_events_until(
            [&] { return view->model().schemas.state == SchemaListState::State::Loaded; }, 30000));
        EXPECT_TRUE(test::process_events_until(
            [&] { return view->current_database() == c.selected; }, 15000))
            << "after a refresh";
    }
}

// A refresh after the selected database was dropped selects none and does not list it again,
// though the server's family would keep a database it does not list.
TEST_F(SidebarViewTest, ARefreshDoesNotBringBackADroppedDatabase) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto record = mariadb_record(maria, "dropped");
    record.database.reset();
    save({record});
    const auto admin = mariadb_record(maria, "dropper");
    const std::string name = "sidebar_dropped_" + std::to_string(::getpid());
    first_cell(admin, "CREATE DATABASE IF NOT EXISTS " + name);
    auto view = sidebar("dropped");
    view->set_auto_first_choice(false);
    view->restore_selection(name);
    ASSERT_TRUE(test::process_events_until(
        [&] { return view->model().schemas.state == SchemaListState::State::Loaded; }, 30000));
    ASSERT_TRUE(
        test::process_events_until([&] { return view->current_database() == name; }, 15000));
    first_cell(admin, "DROP DATABASE " + name);
    view->refresh();
    ASSERT_TRUE(test::process_events_until(
        [&] { return view->model().schemas.state == SchemaListState::State::Loaded; }, 30000));
    EXPECT_EQ(view->current_database(), std::nullopt);
    EXPECT_EQ(view->model().entry(name), nullptr);
}

}  // namespace
}  // namespace velmo::ui::sidebar
