// The content view's tabs on the offscreen platform: preview table tabs and keeping them, which
// tab a close activates, closing several tabs, the query split's panes, and refreshes and tree
// events that must not drop staged edits.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/follows_keymap.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/content/content_view.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/view_switch.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/overview/overview_page.h"
#include "ui/content/query_split.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/content/table_tab/table_view.h"
#include "ui/er/tab/er_tab.h"
#include "ui/kit/dialog.h"
#include "ui/tab_strip/tab_strip.h"

namespace velmo::ui::content {
namespace {

using workspace::ObjectRequestKind;

// A double click as the window system delivers it: a click, a press that also comes as a
// double-click event, then the release.
void double_click(QWidget* widget) {
    const QPointF local(widget->rect().center()), global(widget->mapToGlobal(local));
    for (const auto& [type, held] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                     {QEvent::MouseButtonRelease, Qt::NoButton},
                                     {QEvent::MouseButtonPress, Qt::LeftButton},
                                     {QEvent::MouseButtonDblClick, Qt::LeftButton},
                                     {QEvent::MouseButtonRelease, Qt::NoButton}}) {
        QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

class ContentTabs : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        workspace::ChildContext context;
        context.connection_id = "c1";
        view_ = std::make_unique<ContentView>(context);
        view_->resize(1000, 700);
        view_->show();
    }
    void TearDown() override {
        view_.reset();
        driver_.reset();
    }

    // A SQLite file with the tables `orders` (two rows) and `items`, as the view's session.
    void open_database() {
        const auto file = scratch_.path() / "tabs.sqlite";
        std::ofstream(file).close();
        auto opened = db::sqlite::SqliteDriver::create(file.string());
        ASSERT_TRUE(opened) << opened.error().display();
        driver_ = *opened;
        for (const char* sql : {"CREATE TABLE orders (id INTEGER PRIMARY KEY, note TEXT)",
                                "INSERT INTO orders VALUES (1, 'a'), (2, 'b')",
                                "CREATE TABLE items (id INTEGER PRIMARY KEY)"})
            ASSERT_TRUE(driver_->execute(std::nullopt, sql, 0));
        view_->use_session({driver_, "main", ""});
    }
    // Opens the table and waits until its tab has entered the strip.
    void open(ObjectRequestKind kind, const std::string& table) {
        view_->open_table_tab(driver_, {kind, "main", "", table});
        ASSERT_TRUE(test::process_events_until([&] { return !view_->pending_view(); }));
    }
    std::vector<QString> titles() const {
        std::vector<QString> out;
        for (const auto& tab : view_->tabs()) out.push_back(tab.title);
        return out;
    }
    tab_strip::TabStripTab* strip_item(std::uint64_t tab_id) const {
        return view_->tab_bar()->findChild<tab_strip::TabStripTab*>("tab-strip-" +
                                                                    QString::number(tab_id));
    }
    table_tab::TableTab* loaded_table_tab(std::size_t index) {
        TableView* view = nullptr;
        test::process_events_until([&] {
            return (view = qobject_cast<TableView*>(view_->tabs()[index].view)) != nullptr;
        });
        if (!view) return nullptr;
        auto* tab = view->table_tab();
        const bool loaded = test::process_events_until([&] {
            return !tab->loading() &&
                   tab->model().structure_state() == table_tab::StructureState::Loaded;
        });
        return loaded ? tab : nullptr;
    }
    // As the object tree names a SQLite table: in its schema "main", where the diagram looks. The
    // kept tab, once loaded.
    table_tab::TableTab* opened_in_main_schema(const std::string& table) {
        view_->open_table_tab(driver_,
                              {ObjectRequestKind::OpenTableTabPinned, "main", "main", table});
        if (!test::process_events_until([&] { return !view_->pending_view(); })) return nullptr;
        return loaded_table_tab(view_->tabs().size() - 1);
    }
    // Stages a new note in the second row of the grid.
    static void stage_note(table_tab::TableTab* tab) {
        auto* grid = tab->grid()->view();
        QTest::mouseDClick(
            grid->viewport(), Qt::LeftButton, {},
            grid->visualRect(tab->grid()->model()->index(1, tab->grid()->model()->model_column(1)))
                .center());
        QLineEdit* line = tab->editor()->open_editor_widget();
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClicks(line, "kept");
        QTest::keyClick(line, Qt::Key_Return);
    }
    kit::Dialog* open_dialog() {
        kit::Dialog* found = nullptr;
        test::process_events_until([&] {
            const auto open = kit::open_dialogs(view_.get());
            if (!open.isEmpty()) found = open.back();
            return found != nullptr;
        });
        return found;
    }

    storage::testing::TempFolder scratch_;
    std::shared_ptr<db::driver::Driver> driver_;
    std::unique_ptr<ContentView> view_;
};

// The tab row's tooltips and the empty page's hint name the keys as bound, also after a rebind
// while they are shown.
TEST_F(ContentTabs, KeyHintsNameTheCurrentBindings) {
    const auto tip = [this](const char* id) {
        return [this, id] {
            auto* button = view_->findChild<QWidget*>(id);
            return button ? button->toolTip() : QString("none");
        };
    };
    velmo::test::expect_texts_follow_keymap({
        {"tabs.back", "alt-f2", tip("tab-back")},
        {"tabs.forward", "alt-f3", tip("tab-forward")},
        {"tabs.new_query", "alt-f4", tip("new-query-tab")},
        {"tabs.new_query", "alt-f4",
         [this] {
             auto* hint = view_->findChild<QLabel*>("content-empty-hint");
             return hint ? hint->text() : QString("none");
         }},
    });
}

TEST_F(ContentTabs, APreviewOpenReplacesTheUnpinnedTableTabUntilItIsKept) {
    view_->new_query_tab();
    open(ObjectRequestKind::OpenTableTab, "a");
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "a"}));
    EXPECT_FALSE(view_->tabs()[1].pinned);
    EXPECT_TRUE(strip_item(view_->tabs()[1].tab_id)->item().italic) << "shown as the preview";
    EXPECT_FALSE(strip_item(view_->tabs()[0].tab_id)->item().italic);
    const auto replaced_id = view_->tabs()[1].tab_id;

    // The next preview takes its place; the replaced tab's id stays in the history.
    open(ObjectRequestKind::OpenTableTab, "b");
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "b"}));
    EXPECT_NE(view_->tabs()[1].tab_id, replaced_id);
    EXPECT_EQ(view_->history().ids().size(), 3u);
    // Back onto the replaced tab's entry moves the position only.
    view_->go_back();
    EXPECT_EQ(view_->history().position(), 1u);
    EXPECT_EQ(view_->active_index(), 1u);
    view_->go_back();
    EXPECT_EQ(view_->active_index(), 0u);

    // A double click on its strip item keeps it: the next preview opens beside it.
    const auto kept_id = view_->tabs()[1].tab_id;
    double_click(strip_item(kept_id));
    EXPECT_TRUE(view_->tabs()[1].pinned);
    EXPECT_FALSE(strip_item(kept_id)->item().italic);
    open(ObjectRequestKind::OpenTableTab, "c");
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "b", "c"}));

    // A pinned open of the preview keeps it; a pinned open of a new table adds a kept tab.
    open(ObjectRequestKind::OpenTableTabPinned, "c");
    EXPECT_EQ(view_->tabs().size(), 3u);
    EXPECT_TRUE(view_->tabs()[2].pinned);
    open(ObjectRequestKind::OpenTableTabPinned, "d");
    open(ObjectRequestKind::OpenTableTab, "e");
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "b", "c", "d", "e"}));

    // The records say which tabs were kept, and the restore brings the preview back as one.
    const auto records = view_->tab_records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_TRUE(std::get<session_state::tab::Table>(records[3]).pinned);
    EXPECT_FALSE(std::get<session_state::tab::Table>(records[4]).pinned);
    workspace::ChildContext context;
    context.connection_id = "c1";
    ContentView restored(context);
    restored.restore_tabs({records, std::nullopt, std::nullopt}, {});
    ASSERT_EQ(restored.tabs().size(), 5u);
    EXPECT_FALSE(restored.tabs()[4].pinned);
    EXPECT_EQ(restored.tab_records(), records);
}

// A new table's tab waits for its first page; the tab in front stays in front meanwhile.
TEST_F(ContentTabs, ANewTableTabEntersTheStripWithItsFirstPage) {
    open_database();
    ASSERT_TRUE(driver_->execute(std::nullopt, "CREATE TABLE extra (id INTEGER PRIMARY KEY)", 0));
    view_->new_query_tab();
    const auto opening = [&](ObjectRequestKind kind, const std::string& table) {
        view_->open_table_tab(driver_, {kind, "main", "", table});
    };
    const auto entered = [&] {
        return test::process_events_until([&] { return !view_->pending_view(); });
    };
    opening(ObjectRequestKind::OpenTableTab, "orders");
    ASSERT_NE(view_->pending_view(), nullptr);
    EXPECT_EQ(titles(), (std::vector<QString>{"Query 1"}));
    EXPECT_EQ(view_->active_index(), 0u);
    // A table dropped in the tree while its tab is on its way: the tab never comes.
    view_->apply_object_event({workspace::ObjectEventKind::Dropped, "main", "", "orders", {}});
    EXPECT_EQ(view_->pending_view(), nullptr);
    test::process_events_until([] { return false; }, 300);
    EXPECT_EQ(titles(), (std::vector<QString>{"Query 1"}));
    opening(ObjectRequestKind::OpenTableTab, "orders");
    // A second open while the first waits: only the second enters; the first used its id.
    opening(ObjectRequestKind::OpenTableTab, "items");
    ASSERT_TRUE(entered());
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "items"}));
    EXPECT_EQ(view_->tabs()[1].tab_id, view_->tabs()[0].tab_id + 3);
    EXPECT_EQ(view_->active_index(), 1u);

    // A pinned open of the table on its way keeps the coming tab.
    opening(ObjectRequestKind::OpenTableTab, "orders");
    opening(ObjectRequestKind::OpenTableTabPinned, "orders");
    ASSERT_TRUE(entered());
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "orders"}));
    EXPECT_TRUE(view_->tabs()[1].pinned);

    // The preview it was to replace got kept meanwhile: the new tab comes beside it.
    opening(ObjectRequestKind::OpenTableTab, "items");
    ASSERT_TRUE(entered());
    opening(ObjectRequestKind::OpenTableTab, "extra");
    view_->pin_tab(view_->tabs()[2].tab_id);
    ASSERT_TRUE(entered());
    EXPECT_EQ(titles(), (std::vector<QString>{"Query 1", "orders", "items", "extra"}));
}

TEST_F(ContentTabs, StagingAnEditKeepsAPreviewTab) {
    open_database();
    open(ObjectRequestKind::OpenTableTab, "orders");
    auto* tab = loaded_table_tab(0);
    ASSERT_NE(tab, nullptr);
    ASSERT_FALSE(view_->tabs()[0].pinned);
    stage_note(tab);
    ASSERT_EQ(tab->pending_count(), 1u);
    EXPECT_TRUE(view_->tabs()[0].pinned);

    open(ObjectRequestKind::OpenTableTab, "items");
    ASSERT_EQ(titles(), (std::vector<QString>{"orders", "items"}));
    EXPECT_EQ(tab->pending_count(), 1u) << "the edited tab stays with its edit";
}

// The strip's dot follows the tab's staged edits both ways, also on a tab that is already kept
// (no pin to redraw the strip) and after a commit.
TEST_F(ContentTabs, TheUnsavedChangesDotFollowsEditsDiscardsAndCommits) {
    open_database();
    open(ObjectRequestKind::OpenTableTabPinned, "orders");
    auto* tab = loaded_table_tab(0);
    ASSERT_NE(tab, nullptr);
    const auto id = view_->tabs()[0].tab_id;
    ASSERT_FALSE(strip_item(id)->item().dirty);

    stage_note(tab);
    ASSERT_EQ(tab->pending_count(), 1u);
    EXPECT_TRUE(strip_item(id)->item().dirty) << "an edit on a kept tab";
    tab->editor()->discard(false);
    ASSERT_EQ(tab->pending_count(), 0u);
    EXPECT_FALSE(strip_item(id)->item().dirty) << "after a discard";

    stage_note(tab);
    EXPECT_TRUE(strip_item(id)->item().dirty);
    tab->commit();
    auto* statements = open_dialog();  // the statements to confirm
    ASSERT_NE(statements, nullptr);
    QTest::mouseClick(statements->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return tab->pending_count() == 0; }));
    EXPECT_FALSE(strip_item(id)->item().dirty) << "after a commit";
}

// Asked from the diagram for a table's structure, an open tab shows its columns, whatever
// section it was left on.
TEST_F(ContentTabs, TheDiagramsStructureRequestShowsTheColumnsSection) {
    open_database();
    auto* tab = opened_in_main_schema("orders");
    ASSERT_NE(tab, nullptr);
    tab->switch_view_mode(grid::documents::ViewMode::Structure);
    tab->structure_view()->set_section(db::structure::StructureSection::Indexes);
    ASSERT_EQ(tab->structure_view()->section(), db::structure::StructureSection::Indexes);
    tab->switch_view_mode(grid::documents::ViewMode::Data);

    view_->open_er_diagram_tab(driver_, "main", "", std::nullopt);
    auto* er = view_->findChild<er::tab::ErTab*>();
    ASSERT_NE(er, nullptr);
    emit er->open_table("orders", true);
    ASSERT_EQ(view_->active_index(), 0u);
    EXPECT_EQ(tab->view_mode(), grid::documents::ViewMode::Structure);
    EXPECT_EQ(tab->structure_view()->section(), db::structure::StructureSection::Columns);
}

// A table tab holding only structure changes has unsaved work: it counts for the window's close,
// and closing it asks first.
TEST_F(ContentTabs, StructureChangesAloneAskBeforeTheTabCloses) {
    open_database();
    auto* tab = opened_in_main_schema("orders");
    ASSERT_NE(tab, nullptr);
    tab->switch_view_mode(grid::documents::ViewMode::Structure);
    auto* structure = tab->structure_view();
    ASSERT_TRUE(test::process_events_until([&] { return structure->grid()->rowCount() == 2; }));
    structure->grid()->setCurrentCell(1, 0);
    ASSERT_TRUE(actions::dispatch("structure_grid::DeleteStructureRow", structure->grid()));
    ASSERT_EQ(structure->change_count(), 1u);
    ASSERT_EQ(tab->pending_count(), 0u);
    EXPECT_TRUE(view_->tabs()[0].view->has_pending_work());
    EXPECT_EQ(view_->pending_change_count(), 1u);
    view_->request_close_tab(view_->tabs()[0].tab_id);
    ASSERT_NE(open_dialog(), nullptr);
    EXPECT_EQ(view_->tabs().size(), 1u) << "the tab waits for the answer";
}

// A structure draft keeps a preview tab as a staged row edit does: the next table opened from
// the tree does not take its place and the draft with it.
TEST_F(ContentTabs, AStructureDraftKeepsAPreviewTab) {
    open_database();
    open(ObjectRequestKind::OpenTableTab, "orders");
    auto* tab = loaded_table_tab(0);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->switch_view_mode(grid::documents::ViewMode::Structure));
    auto* structure = tab->structure_view();
    ASSERT_TRUE(test::process_events_until(
        [&] { return structure->state() == structure::StructureLoadState::Loaded; }));
    ASSERT_FALSE(view_->tabs()[0].pinned);
    structure->add_row();
    ASSERT_GT(structure->change_count(), 0u);
    EXPECT_TRUE(view_->tabs()[0].pinned);

    open(ObjectRequestKind::OpenTableTab, "items");
    ASSERT_EQ(titles(), (std::vector<QString>{"orders", "items"}));
    EXPECT_GT(structure->change_count(), 0u);
}

TEST_F(ContentTabs, ATableTabSavesTheViewItShowsAndOpensInIt) {
    open_database();
    open(ObjectRequestKind::OpenTableTabPinned, "orders");
    auto* tab = loaded_table_tab(0);
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(std::get<session_state::tab::Table>(view_->tab_records()[0]).structure);
    tab->switch_view_mode(grid::documents::ViewMode::Structure);
    const auto records = view_->tab_records();
    ASSERT_TRUE(std::get<session_state::tab::Table>(records[0]).structure);

    workspace::ChildContext context;
    context.connection_id = "c1";
    ContentView restored(context);
    restored.use_session({driver_, "main", ""});
    restored.restore_tabs({records, std::nullopt, std::nullopt}, {});
    // Shown at once as the only tab, the restored table opens in its structure view.
    TableView* view = nullptr;
    ASSERT_TRUE(test::process_events_until(
        [&] { return (view = qobject_cast<TableView*>(restored.tabs()[0].view)) != nullptr; }));
    EXPECT_EQ(view->table_tab()->view_mode(), grid::documents::ViewMode::Structure);
}

// A restored table waits unshown as a stand-in; opening that table shows it instead of a second.
TEST_F(ContentTabs, ARestoredTableOpensWhenFirstShownAndIsFoundBeforeThat) {
    open_database();
    session_state::tab::Query query;
    query.title = "Query 1";
    query.database = "main";
    const std::vector<session_state::TabSession> records = {
        query, session_state::tab::Table{"main", "orders", false, false, std::nullopt}};
    view_->restore_tabs({records, 0, std::nullopt}, {});
    ASSERT_EQ(view_->tabs().size(), 2u);
    test::process_events_until([] { return false; }, 100);
    EXPECT_EQ(qobject_cast<TableView*>(view_->tabs()[1].view), nullptr) << "not shown, not read";
    EXPECT_EQ(view_->tab_records(), records);

    open(ObjectRequestKind::OpenTableTab, "orders");
    ASSERT_EQ(view_->tabs().size(), 2u);
    EXPECT_EQ(view_->active_index(), 1u);
    ASSERT_NE(loaded_table_tab(1), nullptr);
    EXPECT_FALSE(view_->tabs()[1].pinned);
}

// The tab that moves into the closed tab's place becomes active, whatever was visited before.
TEST_F(ContentTabs, ClosingTheActiveTabActivatesTheTabInItsPlace) {
    for (int i = 0; i < 4; ++i) view_->new_query_tab();
    const auto id = [&](std::size_t i) { return view_->tabs()[i].tab_id; };
    const auto q4 = id(3);
    view_->activate_tab(id(0));
    view_->activate_tab(id(1));
    view_->close_active();
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "Query 3", "Query 4"}));
    EXPECT_EQ(view_->active_index(), 1u);
    // The last tab closing hands over to the new last.
    view_->activate_tab(q4);
    view_->close_active();
    EXPECT_EQ(view_->active_index(), 1u);
    EXPECT_EQ(view_->history().ids()[view_->history().position()], id(1));
    // A tab closing before the active one keeps the same tab active.
    view_->request_close_tab(id(0));
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 3"}));
    EXPECT_EQ(view_->active_index(), 0u);
}

TEST_F(ContentTabs, CloseOthersClosesCleanTabsAndAsksOnlyAboutTheFirstWithWork) {
    open_database();
    view_->set_profiles({{"c1", {"dev", storage::WriteProtection::Off}}});
    for (int i = 0; i < 4; ++i) view_->new_query_tab();
    // Query 2 and Query 3 hold open transactions.
    for (const std::size_t i : {1u, 2u}) {
        auto* pane = view_->query_split(view_->tabs()[i].tab_id)->panes()[0].data();
        pane->execute_statements({"BEGIN"});
        ASSERT_TRUE(test::process_events_until([&] { return !pane->runner().running(); }));
        ASSERT_TRUE(view_->tabs()[i].view->needs_close_confirm());
    }
    view_->close_tabs({view_->tabs()[1].tab_id, view_->tabs()[2].tab_id, view_->tabs()[3].tab_id});
    ASSERT_EQ(titles(), (std::vector<QString>{"Query 1", "Query 2", "Query 3"}));
    EXPECT_EQ(view_->active_index(), 1u) << "the first tab that asks comes to the front";
    auto* asked = open_dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(kit::open_dialogs(view_.get()).size(), 1);
    QTest::mouseClick(asked->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return view_->tabs().size() == 2; }));
    EXPECT_EQ(titles(), (std::vector<QString>{"Query 1", "Query 3"}));
    EXPECT_TRUE(kit::open_dialogs(view_.get()).isEmpty()) << "Query 3 was not asked";
}

TEST_F(ContentTabs, QueryPanesHaveHeadersAndTheCloseActionClosesOnlyTheActiveOne) {
    view_->new_query_tab();
    auto* split = view_->query_split(view_->tabs()[0].tab_id);
    const auto headers_shown = [&] {
        std::vector<QString> labels;
        for (auto* label : split->findChildren<QLabel*>("query-split-pane-label"))
            if (label->isVisibleTo(split)) labels.push_back(label->text());
        std::ranges::sort(labels);
        return labels;
    };
    EXPECT_TRUE(headers_shown().empty()) << "one pane has no header";
    auto* first = split->panes()[0].data();
    first->set_sql("first");
    view_->split_right();
    ASSERT_EQ(split->panes().size(), 2u);
    EXPECT_EQ(headers_shown(), (std::vector<QString>{"Pane 1", "Pane 2"}));
    EXPECT_EQ(split->active_index(), 1u);
    split->panes()[1]->set_sql("second");

    // The split goes right of the active pane, which the keyboard chose.
    QApplication::setActiveWindow(view_.get());
    first->editor()->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return split->active_index() == 0; }));
    view_->split_right();
    ASSERT_EQ(split->panes().size(), 3u);
    EXPECT_EQ(split->active_index(), 1u);
    EXPECT_TRUE(split->panes()[1]->sql().isEmpty());
    // Each pane's close button carries its place.
    for (std::size_t i = 0; i < 3; ++i) {
        auto* close = split->findChild<QPushButton*>(QStringLiteral("query-split-close-%1").arg(i));
        ASSERT_NE(close, nullptr) << i;
        EXPECT_TRUE(split->panes()[i]->parentWidget()->isAncestorOf(close)) << i;
    }
    EXPECT_EQ(split->panes()[2]->sql(), "second");
    view_->split_right();
    EXPECT_EQ(split->panes().size(), 3u) << "no fourth pane";

    // Closing the active middle pane activates the one that moved into its place.
    view_->close_active();
    ASSERT_EQ(split->panes().size(), 2u);
    EXPECT_EQ(split->active_index(), 1u);
    EXPECT_EQ(split->active_pane()->sql(), "second");
    EXPECT_EQ(view_->tabs().size(), 1u);
    view_->close_active();
    ASSERT_EQ(split->panes().size(), 1u);
    EXPECT_EQ(split->active_pane()->sql(), "first");
    EXPECT_TRUE(headers_shown().empty());
    view_->close_active();
    EXPECT_TRUE(view_->tabs().empty()) << "the last pane closes with its tab";
}

TEST_F(ContentTabs, RefreshWithoutATabReloadsTheOverview) {
    open_database();
    auto* overview = view_->findChild<overview::OverviewPage*>();
    ASSERT_NE(overview, nullptr);
    ASSERT_TRUE(test::process_events_until(
        [&] { return !overview->loading() && overview->table_sizes(); }));
    ASSERT_EQ(overview->table_sizes()->size(), 2u);
    ASSERT_TRUE(driver_->execute(std::nullopt, "CREATE TABLE later (id INTEGER)", 0));
    view_->refresh_active();
    ASSERT_TRUE(test::process_events_until(
        [&] { return !overview->loading() && overview->table_sizes()->size() == 3; }));
}

TEST_F(ContentTabs, ATreeDataChangeAsksBeforeDroppingStagedEdits) {
    open_database();
    open(ObjectRequestKind::OpenTableTab, "orders");
    auto* tab = loaded_table_tab(0);
    ASSERT_NE(tab, nullptr);
    stage_note(tab);
    ASSERT_EQ(tab->pending_count(), 1u);
    view_->apply_object_event({workspace::ObjectEventKind::DataChanged, "main", "", "orders", {}});
    auto* asked = open_dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(tab->pending_count(), 1u);
    asked->reject();
    ASSERT_TRUE(
        test::process_events_until([&] { return kit::open_dialogs(view_.get()).isEmpty(); }));
    EXPECT_EQ(tab->pending_count(), 1u) << "cancelled: the edit stays";
}

// A new active tab takes the keys from the tab before it or from the content area itself, never
// from elsewhere in the window.
TEST_F(ContentTabs, TheKeysFollowTheActiveTabOnlyFromTheTabAreaOrTheTabBefore) {
    auto* elsewhere = new QLineEdit(view_.get());
    elsewhere->show();
    QApplication::setActiveWindow(view_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    view_->new_query_tab();
    view_->new_query_tab();
    const auto editor = [&](std::size_t i) {
        return view_->query_split(view_->tabs()[i].tab_id)->panes()[0]->editor();
    };
    const auto has_focus = [](QWidget* widget) {
        return test::process_events_until([widget] { return widget->hasFocus(); });
    };
    struct Step {
        const char* from;
        QWidget* focused;
        std::size_t activated;
        QWidget* expected;
    };
    const Step steps[] = {
        {"elsewhere", elsewhere, 0, elsewhere},
        {"the tab before", editor(0), 1, editor(1)},
        {"the content area", view_.get(), 0, editor(0)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.from);
        test::process_events_until([] { return false; }, 100);  // earlier moves are over
        step.focused->setFocus();
        ASSERT_TRUE(has_focus(step.focused));
        view_->activate_tab(view_->tabs()[step.activated].tab_id);
        test::process_events_until([] { return false; }, 100);  // the deferred move, if any
        EXPECT_TRUE(has_focus(step.expected));
    }
}

// Closing the tab that has the keys hands them to the tab shown in its place, whether it stood
// before or after it; a tab closing while the keys are elsewhere leaves them there.
TEST_F(ContentTabs, TheKeysGoToTheTabShownInPlaceOfTheClosedOne) {
    auto* elsewhere = new QLineEdit(view_.get());
    elsewhere->show();
    QApplication::setActiveWindow(view_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    const auto editor = [&](std::size_t i) {
        return view_->query_split(view_->tabs()[i].tab_id)->panes()[0]->editor();
    };
    const auto has_focus = [](QWidget* widget) {
        return test::process_events_until([widget] { return widget->hasFocus(); });
    };
    for (int i = 0; i < 3; ++i) view_->new_query_tab();
    // The last tab, then the first: the tab in its place stands before it, then after it.
    for (const std::size_t closed : {std::size_t{2}, std::size_t{0}}) {
        SCOPED_TRACE(closed);
        view_->activate_tab(view_->tabs()[closed].tab_id);
        editor(closed)->setFocus();
        ASSERT_TRUE(has_focus(editor(closed)));
        view_->close_active();
        ASSERT_TRUE(view_->active_index());
        EXPECT_TRUE(has_focus(editor(*view_->active_index())));
    }
    view_->new_query_tab();
    elsewhere->setFocus();
    ASSERT_TRUE(has_focus(elsewhere));
    view_->close_active();
    EXPECT_TRUE(has_focus(elsewhere));
}

// A tab with staged edits asks before it closes: once the discard is confirmed, the keys go to
// the tab shown in its place, not to whatever Qt chose while the question was open.
TEST_F(ContentTabs, TheKeysGoToTheTabShownInPlaceOnceTheDiscardQuestionCloses) {
    QApplication::setActiveWindow(view_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    open_database();
    view_->new_query_tab();
    open(ObjectRequestKind::OpenTableTabPinned, "orders");
    auto* tab = loaded_table_tab(1);
    ASSERT_NE(tab, nullptr);
    stage_note(tab);
    QWidget* grid = tab->grid()->view();
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::process_events_until([&] { return grid->hasFocus(); }));
    view_->close_active();
    auto* asked = open_dialog();
    ASSERT_NE(asked, nullptr);
    asked->confirm();
    ASSERT_TRUE(test::process_events_until([&] { return view_->tabs().size() == 1; }));
    QApplication::setActiveWindow(view_.get());
    auto* editor = view_->query_split(view_->tabs()[0].tab_id)->panes()[0]->editor();
    EXPECT_TRUE(test::process_events_until([&] { return editor->hasFocus(); }));
}

// A change of protection into or out of read-only drops the open sessions of the connection's
// query panes; other changes keep them.
TEST_F(ContentTabs, BecomingReadOnlyDropsTheQueryPanesSessions) {
    open_database();
    view_->set_profiles({{"c1", {"dev", storage::WriteProtection::Off}}});
    view_->new_query_tab();
    auto* pane = view_->query_split(view_->tabs()[0].tab_id)->panes()[0].data();
    pane->execute_statements({"BEGIN"});
    ASSERT_TRUE(test::process_events_until([&] { return !pane->runner().running(); }));
    ASSERT_TRUE(pane->has_pending_work()) << "an open transaction";
    struct Step {
        const char* change;
        workspace::ConnectionProfile profile;
        bool session_kept;
    };
    const Step steps[] = {
        {"renamed", {"renamed", storage::WriteProtection::Off}, true},
        {"writes confirmed", {"renamed", storage::WriteProtection::Confirm}, true},
        {"read-only", {"renamed", storage::WriteProtection::ReadOnly}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        view_->set_profiles({{"c1", step.profile}});
        EXPECT_EQ(pane->runner().has_session(), step.session_kept);
    }
}

// A write still running counts as work that closing the connection or its window would lose.
TEST_F(ContentTabs, ARunningWriteCountsAsPendingWorkUntilItEnds) {
    open_database();
    view_->set_profiles({{"c1", {"dev", storage::WriteProtection::Off}}});
    view_->new_query_tab();
    auto* pane = view_->query_split(view_->tabs()[0].tab_id)->panes()[0].data();
    const std::pair<const char*, std::size_t> cases[] = {
        {"SELECT 1", 0},
        {"UPDATE orders SET note = note", 1},
    };
    for (const auto& [sql, pending] : cases) {
        SCOPED_TRACE(sql);
        pane->execute_statements({sql});
        ASSERT_TRUE(pane->runner().running());
        EXPECT_EQ(view_->pending_change_count(), pending);
        EXPECT_FALSE(view_->tabs()[0].view->needs_close_confirm())
            << "the tab's own close cancels the run unasked";
        ASSERT_TRUE(test::process_events_until([&] { return !pane->runner().running(); }));
        EXPECT_EQ(view_->pending_change_count(), 0u);
    }
}

// The tree's refresh of the connection: every structure read of it is read again.
TEST_F(ContentTabs, ATreeRefreshForgetsTheConnectionsStructures) {
    const SchemaKey main_db{"c1", "main", "main", "t"};
    const SchemaKey other_db{"c1", "aux", "aux", "t"};
    const SchemaKey other_connection{"c2", "main", "main", "t"};
    auto cache = view_->schema_cache();
    for (const auto& key : {main_db, other_db, other_connection})
        ASSERT_TRUE(
            cache->insert(key, cache->begin_read(key), std::make_shared<const TableSchema>()));
    view_->apply_object_event({workspace::ObjectEventKind::ConnectionRefreshed, {}, {}, {}, {}});
    EXPECT_FALSE(cache->get(main_db));
    EXPECT_FALSE(cache->get(other_db));
    EXPECT_TRUE(cache->get(other_connection));
}

}  // namespace
}  // namespace velmo::ui::content
