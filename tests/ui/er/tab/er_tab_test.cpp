// The ER tab on real engines: loads, the toolbar, the canvas under real keys, wheel, drags and
// clicks, relationship paths whose query runs, the card menu, exports and the content view's
// opener with its session record.
#include "ui/er/tab/er_tab.h"

#include <duckdb.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_wiring/wired_manager.h"
#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "support/follows_keymap.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/app_state/preferences.h"
#include "ui/appearance/apply_theme.h"
#include "ui/content/content_view.h"
#include "ui/er/tab/er_canvas.h"
#include "ui/er/tab/er_export.h"
#include "ui/er/tab/er_tab_kind.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::er::tab {
namespace {

using test::process_events_until;

std::string read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The SQLite shop: a chain, a table two keys join to one other, a self-reference and a view.
constexpr const char* kShop =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id), "
    "note TEXT);"
    "CREATE TABLE products (id INTEGER PRIMARY KEY, title TEXT);"
    "CREATE TABLE order_items (id INTEGER PRIMARY KEY, order_id INTEGER REFERENCES orders(id),"
    " product_id INTEGER REFERENCES products(id));"
    "CREATE TABLE staff (id INTEGER PRIMARY KEY, boss_id INTEGER REFERENCES staff(id));"
    "CREATE VIEW big_orders AS SELECT * FROM orders;"
    "INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bo');"
    "INSERT INTO orders VALUES (10, 1, 'first'), (11, 2, 'second');";

class ErTabTest : public engine_wiring::testing::WiredManagerTest {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        set_save_path_chooser({});
        app_state::Preferences light;
        light.theme = app_state::ThemePreference::Light;
        light.ui_font_size = 16;
        appearance::apply_theme(light, "monospace");
    }
    static void set_text_size(float size) {
        app_state::Preferences light;
        light.theme = app_state::ThemePreference::Light;
        light.ui_font_size = size;
        appearance::apply_theme(light, "monospace");
    }
    void TearDown() override {
        set_save_path_chooser({});
        tab_.reset();
        kit::wait_for_background_jobs();
    }

    storage::DriverHandle sqlite(const std::string& sql) {
        auto r = record("lite", storage::DbKind::Sqlite);
        r.path = folder / "shop.db";
        std::ofstream(*r.path).close();
        auto driver = storage::open_logged_driver(manager(), r);
        EXPECT_TRUE(driver) << driver.error().display();
        if (!driver) return nullptr;
        const std::string script = sql;
        for (std::size_t from = 0; from < script.size();) {
            auto end = script.find(';', from);
            if (end == std::string::npos) end = script.size();
            const std::string statement = script.substr(from, end - from);
            from = end + 1;
            auto done = (*driver)->execute(std::nullopt, statement, 1);
            EXPECT_TRUE(done) << statement << ": " << done.error().display();
        }
        return *driver;
    }

    ErTab* open(storage::DriverHandle driver, std::string database, std::string schema,
                std::optional<std::string> focus = std::nullopt) {
        tab_ = std::make_unique<ErTab>(std::move(driver), std::move(database), std::move(schema),
                                       std::move(focus));
        tab_->resize(1100, 760);
        tab_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab_.get()));
        EXPECT_TRUE(process_events_until([&] { return !tab_->loading(); }));
        EXPECT_TRUE(settled());
        return tab_.get();
    }

    // Waits until the canvas painted and every animation ended.
    bool settled() {
        return process_events_until(
            [&] { return tab_->canvas()->painted_size().width() > 0 && !tab_->transitioning(); });
    }

    std::optional<std::size_t> node(const std::string& name) const {
        const auto& nodes = tab_->model().nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].name == name && !nodes[i].schema) return i;
        return std::nullopt;
    }
    QPoint centre(const std::string& name) const {
        return tab_->canvas()->card_rect(*node(name)).center().toPoint();
    }
    // A point inside the card's header, left of its title, where nothing but the card is.
    QPoint header(const std::string& name) const {
        const auto box = tab_->canvas()->card_rect(*node(name));
        return QPointF(box.left() + 4, box.top() + 6).toPoint();
    }
    QString text(const char* id) const { return tab_->findChild<QLabel*>(id)->text(); }

    std::unique_ptr<ErTab> tab_;
};

// The counts read whole in a wide tab; a narrow one ends them with "…", never inside a letter.
TEST_F(ErTabTest, ANarrowTabEndsTheCountsWithAnEllipsis) {
    open(sqlite(kShop), "", "main");
    auto* counts = tab_->findChild<kit::ElidedLabel*>("er-counts");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->full_text().toStdString(), "5 tables · 4 foreign keys");
    for (const auto& [width, whole] : {std::pair{1100, true}, std::pair{680, false}}) {
        tab_->resize(width, 760);
        ASSERT_TRUE(process_events_until([&] { return tab_->width() == width; }));
        QApplication::processEvents();
        const QString shown = counts->shown_text();
        EXPECT_EQ(shown == counts->full_text(), whole) << width << ": " << shown.toStdString();
        if (!whole) {
            EXPECT_TRUE(shown.isEmpty() || shown.endsWith(QChar(0x2026))) << shown.toStdString();
        }
    }
}

// The toolbar never squeezes a control below its least width nor runs past the tab: a narrow tab
// (a 900-pixel window beside the sidebar and the details, or a 720-pixel one) drops the button
// labels, then narrows the search, then drops the refresh, which its key and the title row's
// button still reach, then the export, the join and the view; the zoom level stays and reads
// whole. Where even that is too wide (a 720-pixel window beside the details) the zoom level goes
// and the zoom buttons stay whole. In English and in Chinese.
TEST_F(ErTabTest, TheToolbarFitsANarrowTabWithoutCuttingAControl) {
    for (const char* locale : {"en", "zh-CN"}) {
        lib::i18n::set_locale(locale);
        open(sqlite(kShop), "", "main");
        auto* toolbar = tab_->findChild<QWidget*>("er-toolbar");
        auto* view = tab_->findChild<kit::Button*>("er-view");
        auto* zoom = tab_->findChild<QLabel*>("er-zoom-level");
        auto* refresh = tab_->findChild<kit::Button*>("er-refresh");
        // A pane beside the details gives the tab less than its layout asks for.
        tab_->layout()->setSizeConstraint(QLayout::SetNoConstraint);
        tab_->setMinimumSize(0, 0);
        for (const int width : {1100, 700, 380, 300, 200}) {
            SCOPED_TRACE(std::string(locale) + " " + std::to_string(width));
            tab_->resize(width, 760);
            ASSERT_TRUE(process_events_until([&] { return tab_->width() == width; }));
            QApplication::processEvents();
            for (auto* control : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!control->isVisible() || control->objectName() == "er-counts") continue;
                const QRect box = control->geometry();
                // The least width the row itself reckons with.
                EXPECT_GE(box.width(), QWidgetItem(control).minimumSize().width())
                    << control->objectName().toStdString();
                EXPECT_LE(box.right(), toolbar->width()) << control->objectName().toStdString();
            }
            for (const char* id : {"er-zoom-out", "er-zoom-in", "er-fit"})
                EXPECT_TRUE(tab_->findChild<kit::Button*>(id)->isVisible()) << id;
            // Narrower still, only the zoom level itself gives way.
            if (width == 200) continue;
            EXPECT_TRUE(zoom->isVisible());
            EXPECT_GE(zoom->width(), zoom->fontMetrics().horizontalAdvance(zoom->text()));
            if (width == 1100) {
                EXPECT_FALSE(view->text().isEmpty());
                EXPECT_TRUE(refresh->isVisible());
            }
            if (width == 380) {
                for (const char* id : {"er-view", "er-join", "er-export"})
                    EXPECT_TRUE(tab_->findChild<kit::Button*>(id)->text().isEmpty()) << id;
            }
            EXPECT_FALSE(view->toolTip().isEmpty());
        }
    }
    lib::i18n::set_locale("en");
}

// What a narrow toolbar folds away is reached through its overflow button: a menu of just those
// controls, each doing what its button does (the view's choices, the relationship path, the
// export's formats, the refresh), the zoom staying whole beside it. A wide toolbar has no
// overflow.
TEST_F(ErTabTest, ANarrowToolbarReachesWhatItFoldsThroughItsOverflow) {
    auto* tab = open(sqlite(kShop), "", "main");
    tab->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    tab->setMinimumSize(0, 0);
    auto* more = tab->findChild<kit::Button*>("er-more");
    ASSERT_TRUE(more);
    const auto menu_entries = [&] {
        QTest::mouseClick(more, Qt::LeftButton);
        auto* menu = tab->findChild<QMenu*>("er-more-menu");
        EXPECT_TRUE(menu && QTest::qWaitForWindowExposed(menu));
        std::vector<std::string> names;
        for (auto* action : menu ? menu->actions() : QList<QAction*>{}) {
            const auto* sub = action->menu();
            names.push_back(sub ? sub->objectName().toStdString()
                                : action->objectName().toStdString());
        }
        return std::pair{menu, names};
    };
    bool refreshed = false;
    for (const int width : {340, 300, 200}) {
        SCOPED_TRACE(width);
        tab->resize(width, 760);
        ASSERT_TRUE(process_events_until([&] { return tab->width() == width; }));
        QApplication::processEvents();
        ASSERT_TRUE(more->isVisible());
        EXPECT_LE(more->geometry().right(), tab->findChild<QWidget*>("er-toolbar")->width());
        for (const char* id : {"er-zoom-out", "er-zoom-in", "er-fit"})
            EXPECT_TRUE(tab->findChild<kit::Button*>(id)->isVisible()) << id;
        // Each folded control, and only those, stands in the menu.
        std::vector<std::string> folded;
        for (const auto& [id, entry] :
             std::vector<std::pair<const char*, const char*>>{{"er-view", "er-more-view"},
                                                              {"er-join", "er-more-join"},
                                                              {"er-export", "er-more-export"},
                                                              {"er-refresh", "er-more-refresh"}})
            if (tab->findChild<kit::Button*>(id)->isHidden()) folded.emplace_back(entry);
        auto [menu, names] = menu_entries();
        ASSERT_TRUE(menu);
        EXPECT_EQ(names, folded);
        ASSERT_FALSE(folded.empty());
        // Each entry does what its button does.
        if (auto* out = menu->findChild<QMenu*>("er-more-export")) {
            ASSERT_EQ(out->actions().size(), 3);
            QApplication::clipboard()->clear();
            out->actions().at(2)->trigger();
            ASSERT_TRUE(process_events_until([&] { return !tab->exporting(); }));
            const auto* data = QApplication::clipboard()->mimeData();
            EXPECT_TRUE(data && data->hasImage()) << "the image copied";
        }
        if (auto* refresh = menu->findChild<QAction*>("er-more-refresh")) {
            refreshed = true;
            // Its label as the other entries', the key apart.
            EXPECT_EQ(refresh->text(), kit::plain_label(kit::tr("query.tab.refresh")));
            EXPECT_FALSE(refresh->shortcut().isEmpty());
            refresh->trigger();
            EXPECT_TRUE(tab->loading());
            ASSERT_TRUE(process_events_until([&] { return !tab->loading(); }));
        }
        if (auto* join = menu->findChild<QAction*>("er-more-join")) {
            const bool joined = tab->join_mode();
            join->trigger();
            EXPECT_NE(tab->join_mode(), joined);
            tab->toggle_join_mode();
        }
        if (auto* view = menu->findChild<QMenu*>("er-more-view")) {
            view->actions().at(1)->trigger();
            EXPECT_EQ(tab->columns_mode(), diagram::ColumnsMode::KeyColumns);
            tab->set_columns_mode(diagram::ColumnsMode::All);
        }
        menu->close();
        QApplication::processEvents();
    }
    EXPECT_TRUE(refreshed) << "the narrowest folds the refresh too";
    // The narrowest folds all three.
    for (const char* id : {"er-view", "er-join", "er-export"})
        EXPECT_TRUE(tab->findChild<kit::Button*>(id)->isHidden()) << id;
    tab->resize(1100, 760);
    ASSERT_TRUE(process_events_until([&] { return tab->width() == 1100; }));
    QApplication::processEvents();
    EXPECT_FALSE(more->isVisible());
}

// The refresh's tooltip names the refresh key as bound, also after a rebind while it is shown.
TEST_F(ErTabTest, TheRefreshTooltipNamesTheCurrentBinding) {
    open(sqlite(kShop), "", "main");
    auto* refresh = tab_->findChild<QWidget*>("er-refresh");
    ASSERT_NE(refresh, nullptr);
    velmo::test::expect_texts_follow_keymap(
        {{"data.refresh", "alt-f5", [&] { return refresh->toolTip(); }}});
}

// The toolbar fits again only when what it fits changes: a hover, a selection or a pan leaves a
// tab too narrow for them its hidden counts and refresh alone; a new zoom text or width fits it
// again.
TEST_F(ErTabTest, TheToolbarFitsOnlyWhenItsWidthOrTextsChange) {
    open(sqlite(kShop), "", "main");
    tab_->resize(340, 760);
    ASSERT_TRUE(process_events_until([&] { return tab_->width() == 340; }));
    QApplication::processEvents();
    auto* counts = tab_->findChild<QWidget*>("er-counts");
    auto* zoom = tab_->findChild<QLabel*>("er-zoom-level");
    auto* refresh = tab_->findChild<QWidget*>("er-refresh");
    ASSERT_FALSE(counts->isVisible());
    ASSERT_FALSE(refresh->isVisible());
    ASSERT_TRUE(zoom->isVisible());
    struct ShowCounter : QObject {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) ++shows;
            return false;
        }
    } counter;
    counts->installEventFilter(&counter);
    refresh->installEventFilter(&counter);
    const auto orders = *node("orders");
    tab_->card_hover(orders, true);
    tab_->card_hover(orders, false);
    tab_->set_selected(orders);
    tab_->set_view(tab_->zoom(), tab_->pan() + QPointF(5, 5));
    EXPECT_EQ(counter.shows, 0);
    EXPECT_FALSE(counts->isVisible());
    const QString before = zoom->text();
    tab_->set_view(tab_->zoom() * 2, tab_->pan());
    EXPECT_NE(zoom->text(), before);
    EXPECT_FALSE(refresh->isVisible());
    tab_->resize(1100, 760);
    ASSERT_TRUE(process_events_until([&] { return tab_->width() == 1100; }));
    EXPECT_TRUE(counts->isVisible());
    EXPECT_TRUE(refresh->isVisible());
    EXPECT_TRUE(zoom->isVisible());
}

// The tab is named by its database; a file database has no name, so no separator dangles.
TEST_F(ErTabTest, TheTabTitleNamesTheDatabaseWhenThereIsOne) {
    const auto& kind = er_tab_kind();
    EXPECT_EQ(kind.title(nullptr, "shop", std::nullopt).toStdString(), "ER Diagram · shop");
    EXPECT_EQ(kind.title(nullptr, "", std::nullopt).toStdString(), "ER Diagram");
}

TEST_F(ErTabTest, LoadsTheSchemaAndSwitchesColumnModesAndViews) {
    auto* tab = open(sqlite(kShop), "", "main");
    EXPECT_EQ(text("er-counts").toStdString(), "5 tables · 4 foreign keys");
    EXPECT_EQ(tab->findChild<kit::Button*>("er-view")->text().toStdString(), "View: All Columns");
    EXPECT_TRUE(tab->fitted());
    // SQLite keys name "main": no placeholder cards.
    for (const auto& card : tab->model().nodes) EXPECT_FALSE(card.schema) << card.name;
    // Each painted card answers to its element id, by its index in the model.
    for (std::size_t i = 0; i < tab->model().nodes.size(); ++i) {
        const QRectF box = tab->canvas()->card_rect(i);
        EXPECT_EQ(tab->canvas()->element_id_at(QPointF(box.left() + 2, box.top() + 2)),
                  QStringLiteral("er-node-%1").arg(i));
    }
    EXPECT_EQ(tab->canvas()->element_id_at(QPointF(-5, -5)), QString());

    // The View menu, by keys: Down twice and Enter picks Table Names Only.
    QTest::mouseClick(tab->findChild<kit::Button*>("er-view"), Qt::LeftButton);
    auto* menu = tab->findChild<QMenu*>("er-view-menu");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(process_events_until(
        [&] { return tab->columns_mode() == diagram::ColumnsMode::NamesOnly; }));
    EXPECT_EQ(tab->findChild<kit::Button*>("er-view")->text().toStdString(),
              "View: Table Names Only");
    for (const auto& card : tab->model().nodes) EXPECT_TRUE(card.columns.empty());

    // Key Columns keeps the primary keys and the key columns, not the others.
    tab->set_columns_mode(diagram::ColumnsMode::KeyColumns);
    std::vector<std::pair<std::string, bool>> rows;
    for (const auto& column : tab->model().nodes[*node("orders")].columns)
        rows.emplace_back(column.name, column.is_primary_key);
    EXPECT_EQ(rows,
              (std::vector<std::pair<std::string, bool>>{{"id", true}, {"customer_id", false}}));

    tab->toggle_show_views();
    EXPECT_TRUE(node("big_orders"));
    EXPECT_EQ(text("er-counts").toStdString(), "6 tables · 4 foreign keys");
}

TEST_F(ErTabTest, WheelPansAndZoomsAboutThePointerAndCardsDrag) {
    auto* tab = open(sqlite(kShop), "", "main");
    auto* canvas = tab->canvas();
    const QPointF pan = tab->pan();
    const float zoom = tab->zoom();
    const QPointF at(300, 200);
    const auto wheel = [&](QPointF delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, canvas->mapToGlobal(at), delta.toPoint(), QPoint(), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &event);
    };
    // Without the platform key the wheel pans, the control key too.
    wheel({0, 40}, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(tab->zoom(), zoom);
    EXPECT_EQ(tab->pan(), pan + QPointF(0, 40));
    EXPECT_FALSE(tab->fitted());
    // With it, 300 doubles and the diagram point under the pointer stays put.
    const QPointF before = (at - tab->pan()) / (rem_size() * tab->zoom());
    wheel({0, 300}, Qt::MetaModifier);
    EXPECT_FLOAT_EQ(tab->zoom(), std::min(zoom * 2, kMaxZoom));
    const QPointF after = (at - tab->pan()) / (rem_size() * tab->zoom());
    EXPECT_NEAR(before.x(), after.x(), 1e-3);
    EXPECT_NEAR(before.y(), after.y(), 1e-3);
    for (int i = 0; i < 12; ++i) wheel({0, -150}, Qt::MetaModifier);
    EXPECT_FLOAT_EQ(tab->zoom(), kMinZoom);
    // A pinch of +0.5 magnifies by half about its point.
    const QPointF mid = (at - tab->pan()) / (rem_size() * tab->zoom());
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              at, canvas->mapToGlobal(at), canvas->mapToGlobal(at), 0.5, QPointF());
    QApplication::sendEvent(canvas, &pinch);
    EXPECT_FLOAT_EQ(tab->zoom(), kMinZoom * 1.5f);
    const QPointF held = (at - tab->pan()) / (rem_size() * tab->zoom());
    EXPECT_NEAR(mid.x(), held.x(), 1e-2);
    EXPECT_NEAR(mid.y(), held.y(), 1e-2);
    tab->set_view(1.0f, tab->pan());
    tab->frame_nodes({*node("orders")});
    ASSERT_TRUE(settled());

    // A drag moves that card alone and straightens its lines for good.
    const auto orders = *node("orders");
    const auto start = tab->model().positions[orders];
    const auto other = tab->model().positions[*node("customers")];
    const QPoint from = header("orders");
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, from + QPoint(40, 32));
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(80, 64)),
                     canvas->mapToGlobal(QPointF(from + QPoint(80, 64))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(80, 64));
    const float u = rem_size() * tab->zoom();
    EXPECT_NEAR(tab->model().positions[orders].x, start.x + 80 / u, 1e-3);
    EXPECT_NEAR(tab->model().positions[orders].y, start.y + 64 / u, 1e-3);
    EXPECT_EQ(tab->model().positions[*node("customers")], other);
    EXPECT_EQ(tab->selected(), orders);
    for (const auto& edge : tab->model().edges) {
        if (edge.from == orders || edge.to == orders) {
            EXPECT_TRUE(edge.points.empty());
        }
    }

    // A press on the empty plane pans and clears the selection.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(tab->selected());
}

// The canvas takes keys of its own (Enter opens the table found): reached by Tab, it shows the
// keyboard's ring, which a click takes away.
TEST_F(ErTabTest, TheCanvasShowsTheRingWhenTheKeyboardBringsTheFocus) {
    auto* tab = open(sqlite(kShop), "", "main");
    QApplication::setActiveWindow(tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab));
    auto* canvas = tab->canvas();
    const auto ringed = [&] {
        const QImage image = canvas->grab().toImage();
        return image.pixelColor(image.width() / 2, 1) == kit::Theme::global().color("ring");
    };
    EXPECT_FALSE(ringed());
    auto* fit = tab->findChild<QWidget*>("er-fit");
    ASSERT_NE(fit, nullptr);
    fit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fit, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), canvas);
    EXPECT_TRUE(ringed());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(ringed());
}

TEST_F(ErTabTest, DoubleClickEnterAndTheFindBoxOpenAndSelectTables) {
    shortcuts::global_keymap().clear();
    shortcuts::bind_keys(shortcuts::bind_er_diagram_keys());
    shortcuts::install_key_dispatcher();
    auto* tab = open(sqlite(kShop), "", "main");
    QApplication::setActiveWindow(tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab));
    QSignalSpy opened(tab, &ErTab::open_table);
    QTest::mouseDClick(tab->canvas(), Qt::LeftButton, {}, header("customers"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString().toStdString(), "customers");
    EXPECT_FALSE(opened[0][1].toBool());

    // Ctrl+F, then Enter in the box finds; Enter on the canvas opens.
    QTest::keyClick(tab->canvas(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(tab->search_input()->hasFocus());
    const struct {
        const char* typed;
        const char* found;
    } finds[] = {{"  ORDER_ ", "order_items"}, {"tomer", "customers"}, {"orders", "orders"}};
    for (const auto& find : finds) {
        tab->search_input()->setFocus();
        tab->search_input()->clear();
        QTest::keyClicks(tab->search_input(), find.typed);
        QTest::keyClick(tab->search_input(), Qt::Key_Return);
        EXPECT_EQ(tab->selected(), node(find.found)) << find.typed;
        EXPECT_TRUE(tab->canvas()->hasFocus());
    }
    // The fade follows the text: neither customers nor order_items holds "orders".
    EXPECT_TRUE(tab->card_dimmed(*node("customers")));
    EXPECT_TRUE(tab->card_dimmed(*node("order_items")));
    EXPECT_FALSE(tab->card_dimmed(*node("orders")));
    QTest::keyClick(tab->canvas(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1][0].toString().toStdString(), "orders");

    // No match: a warning, nothing moves.
    const QPointF pan = tab->pan();
    tab->search_input()->setText("zzz");
    QTest::keyClick(tab->search_input(), Qt::Key_Return);
    auto* overlay = kit::ToastOverlay::find(tab->window());
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->toast_with_text("No table named \"zzz\""));
    EXPECT_EQ(tab->pan(), pan);
    shortcuts::global_keymap().clear();
}

TEST_F(ErTabTest, AltClicksFindPathsWhoseQueryRuns) {
    shortcuts::global_keymap().clear();
    shortcuts::bind_keys(shortcuts::bind_er_diagram_keys());
    shortcuts::install_key_dispatcher();
    auto driver = sqlite(kShop);
    auto* tab = open(driver, "", "main");
    QApplication::setActiveWindow(tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab));
    // Escape with nothing to cancel is not taken.
    EXPECT_FALSE(actions::reachable("er_diagram::CancelJoin", tab->canvas()));

    QTest::mouseClick(tab->canvas(), Qt::LeftButton, Qt::AltModifier, header("order_items"));
    EXPECT_EQ(tab->join_pick().kind, JoinPick::Kind::PickingEnd);
    EXPECT_FALSE(tab->join_mode());
    QTest::mouseClick(tab->canvas(), Qt::LeftButton, Qt::AltModifier,
                      header("order_items"));  // the start again
    EXPECT_EQ(tab->join_pick().kind, JoinPick::Kind::PickingEnd);
    QTest::mouseClick(tab->canvas(), Qt::LeftButton, Qt::AltModifier, header("customers"));
    ASSERT_EQ(tab->join_pick().kind, JoinPick::Kind::Found);
    ASSERT_EQ(tab->join_pick().paths.size(), 1u);
    EXPECT_EQ(tab->findChild<QLabel*>("er-join-text")->text().toStdString(),
              "Relationship path · 2 joins · 1 found");
    EXPECT_EQ(tab->findChild<QLabel*>("er-join-path")->text().toStdString(),
              "order_items → orders → customers");
    EXPECT_FALSE(tab->findChild<kit::Button*>("er-join-next")->isVisible());
    EXPECT_LT(tab->findChild<QLabel*>("er-join-path")->geometry().bottom(),
              tab->findChild<kit::Button*>("er-join-generate")->geometry().top());
    EXPECT_EQ(tab->join_path_edges().size(), 2u);
    EXPECT_TRUE(tab->card_dimmed(*node("products")));
    EXPECT_FALSE(tab->card_dimmed(*node("orders")));
    ASSERT_TRUE(settled());  // framed on the path's tables

    QSignalSpy queries(tab, &ErTab::open_query);
    QTest::keyClick(tab->canvas(), Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(tab->findChild<kit::Button*>("er-join-generate"), Qt::LeftButton);
    ASSERT_EQ(queries.size(), 2);  // the path stays: the key again opens another
    EXPECT_EQ(queries[0][0].toString().toStdString(), "order_items → customers");
    const std::string sql = queries[0][1].toString().toStdString();
    EXPECT_EQ(sql,
              "SELECT *\nFROM order_items AS oi\nJOIN orders AS o ON o.id = oi.order_id\n"
              "JOIN customers AS c ON c.id = o.customer_id");
    auto ran = driver->execute(std::nullopt, sql, 10);
    EXPECT_TRUE(ran) << ran.error().display();

    // Escape leaves the path; a second Escape goes on to the enclosing views.
    QTest::keyClick(tab->canvas(), Qt::Key_Escape);
    EXPECT_EQ(tab->join_pick().kind, JoinPick::Kind::Idle);
    EXPECT_FALSE(tab->findChild<QFrame*>("er-join-banner")->isVisible());
    EXPECT_FALSE(actions::reachable("er_diagram::CancelJoin", tab->canvas()));

    // The toggle: pick start, then no path to a table with no keys at all.
    QTest::mouseClick(tab->findChild<kit::Button*>("er-join"), Qt::LeftButton);
    EXPECT_EQ(tab->findChild<QLabel*>("er-join-text")->text().toStdString(),
              "Pick a table as the start · Esc to exit");
    QTest::mouseClick(tab->canvas(), Qt::LeftButton, {}, header("staff"));
    EXPECT_EQ(tab->findChild<QLabel*>("er-join-text")->text().toStdString(),
              "Pick another table to find a join path · Esc to cancel");
    QTest::mouseClick(tab->canvas(), Qt::LeftButton, {}, header("customers"));
    EXPECT_EQ(tab->findChild<QLabel*>("er-join-text")->text().toStdString(),
              "No foreign-key path between these tables (up to 4 joins)");
    // The message and Close share one row; with a path the summary heads the banner.
    auto* message = tab->findChild<QLabel*>("er-join-text");
    auto* close = tab->findChild<kit::Button*>("er-join-close");
    EXPECT_TRUE(process_events_until([&] {
        return message->geometry().top() <= close->geometry().center().y() &&
               close->geometry().center().y() <= message->geometry().bottom();
    }));
    QTest::keyClick(tab->canvas(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(queries.size(), 2);
    QTest::mouseClick(tab->findChild<kit::Button*>("er-join-close"), Qt::LeftButton);
    EXPECT_FALSE(tab->join_mode());
    shortcuts::global_keymap().clear();
}

TEST_F(ErTabTest, CardMenuFiltersToRelatedTablesAndRefreshKeepsTheSelection) {
    auto* tab = open(sqlite(kShop), "", "main");
    QSignalSpy opened(tab, &ErTab::open_table);
    auto* menu = tab->canvas()->card_menu(*node("orders"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 5);
    menu->actions()[1]->trigger();  // Open Structure
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0][1].toBool());
    menu->actions()[2]->trigger();  // Show Related Tables Only
    std::vector<std::string> names;
    for (const auto& card : tab->model().nodes) names.push_back(card.name);
    EXPECT_EQ(names, (std::vector<std::string>{"customers", "order_items", "orders"}));
    EXPECT_TRUE(tab->findChild<QWidget*>("er-related-strip")->isVisible());
    EXPECT_EQ(text("er-counts").toStdString(), "3 tables · 2 foreign keys");
    menu->actions()[4]->trigger();  // Copy Name
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "orders");
    // The copy notice every copy gives: a success toast.
    auto* overlay = kit::ToastOverlay::find(tab->window());
    ASSERT_NE(overlay, nullptr);
    auto* copied = overlay->toast_with_text("Copied table name");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->notification().kind, kit::ToastKind::Success);
    menu->deleteLater();

    // Focusing a table the filter hides turns the filter off first.
    tab->focus_table("staff");
    EXPECT_FALSE(tab->related_table());
    ASSERT_TRUE(settled());
    process_events_until([&] { return tab->selected() == node("staff"); });
    EXPECT_EQ(tab->selected(), node("staff"));

    // A refresh keeps the selection by name; a placeholder-free card list, the same counts.
    tab->reload();
    EXPECT_TRUE(tab->loading());
    EXPECT_EQ(tab->findChild<QWidget*>("er-canvas")->isVisible(), true);  // the old diagram stays
    auto* refresh = tab->findChild<kit::Button*>("er-refresh");
    EXPECT_TRUE(refresh->property("busy").toBool());
    EXPECT_FALSE(refresh->isEnabled());
    ASSERT_TRUE(process_events_until([&] { return !tab->loading(); }));
    EXPECT_FALSE(refresh->property("busy").toBool());
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(tab->selected(), node("staff"));
    // Show All by its button.
    tab->show_related_only("orders");
    QTest::mouseClick(tab->findChild<kit::Button*>("er-show-all"), Qt::LeftButton);
    EXPECT_FALSE(tab->related_table());
}

TEST_F(ErTabTest, AFailedLoadShowsItsErrorAndTheNextLoadRecovers) {
    auto driver = sqlite("CREATE TABLE t(a);CREATE VIEW v AS SELECT a FROM t;DROP TABLE t");
    tab_ = std::make_unique<ErTab>(driver, "", "main", std::nullopt);
    tab_->resize(900, 600);
    tab_->show();
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }));
    ASSERT_TRUE(tab_->load_error());
    EXPECT_TRUE(tab_->findChild<QWidget*>("er-error")->isVisible());
    EXPECT_EQ(tab_->findChild<QLabel*>("er-error-text")->text().toStdString(),
              "SQLite error: no such table: main.t");
    // The toolbar measures the body, not the hidden canvas: 900 pixels keep both labels.
    EXPECT_EQ(tab_->findChild<kit::Button*>("er-join")->text().toStdString(), "Relationship Path");
    EXPECT_EQ(tab_->findChild<kit::Button*>("er-export")->text().toStdString(), "Export");
    QTest::mouseClick(tab_->findChild<kit::Button*>("error-copy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "SQLite error: no such table: main.t");
    ASSERT_TRUE(driver->execute(std::nullopt, "DROP VIEW v", 1));
    QTest::mouseClick(tab_->findChild<kit::Button*>("er-refresh"), Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }));
    EXPECT_FALSE(tab_->load_error());
    EXPECT_TRUE(tab_->canvas()->isVisible());
    EXPECT_TRUE(tab_->model().nodes.empty());
    EXPECT_EQ(tab_->findChild<QLabel*>("er-counts")->text().toStdString(),
              "0 tables · 0 foreign keys");
}

TEST_F(ErTabTest, ExportsWriteTheSvgAPaintedPngAndTheClipboardImage) {
    auto* tab = open(sqlite(kShop), "", "main");
    std::vector<QString> offered;
    std::optional<QString> answer;
    set_save_path_chooser(
        [&](QWidget*, const QString& start, std::function<void(std::optional<QString>)> done) {
            offered.push_back(start);
            done(answer);
        });
    // Cancelled: nothing written, not busy.
    tab->export_png();
    EXPECT_FALSE(tab->exporting());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_TRUE(offered[0].endsWith("main-er.png"));

    const auto svg_path = folder / "out.svg";
    answer = QString::fromStdString(svg_path.string());
    tab->export_svg();
    ASSERT_TRUE(process_events_until([&] { return std::filesystem::exists(svg_path); }));
    kit::wait_for_background_jobs();
    EXPECT_EQ(read(svg_path), svg::write_svg(tab->model(), palette_from_theme()));
    EXPECT_TRUE(offered.back().endsWith("main-er.svg"));

    const auto png_path = folder / "out.png";
    answer = QString::fromStdString(png_path.string());
    tab->export_png();
    EXPECT_TRUE(tab->exporting());
    EXPECT_TRUE(tab->findChild<kit::Button*>("er-export")->property("busy").toBool());
    tab->copy_image();  // ignored while the PNG runs
    ASSERT_TRUE(process_events_until([&] { return !tab->exporting(); }));
    QImage image(QString::fromStdString(png_path.string()));
    ASSERT_FALSE(image.isNull());
    const auto drawing =
        svg::build_drawing(tab->model(), svg::raster_palette(palette_from_theme()));
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(drawing.width * 2)));
    // The rounded corner: just outside the curve is the background, just inside is the card.
    const auto& first = tab->model();
    const float x = (16 * first.positions[0].x - drawing.x) * 2,
                y = (16 * first.positions[0].y - drawing.y) * 2;
    const QColor background = QColor(QString::fromStdString(palette_from_theme().background.hex));
    EXPECT_EQ(image.pixelColor(int(x + 1), int(y + 1)).rgb(), background.rgb());
    EXPECT_NE(image.pixelColor(int(x + 16), int(y + 8)).rgb(), background.rgb());
    // The first row's text is painted around its vertical centre, not half a line above it.
    const int row_centre = int(y + (32 + 12) * 2);
    const auto inked = [&](int from_y, int to_y) {
        int count = 0;
        const QColor card_colour = image.pixelColor(int(x + 4), row_centre);
        for (int yy = from_y; yy < to_y; ++yy)
            for (int xx = int(x + 24); xx < int(x + 120); ++xx)
                if (image.pixelColor(xx, yy).rgb() != card_colour.rgb()) ++count;
        return count;
    };
    EXPECT_GT(inked(row_centre - 6, row_centre + 6), 20);
    EXPECT_EQ(inked(row_centre - 22, row_centre - 14), 0);

    QApplication::clipboard()->clear();
    tab->copy_image();
    ASSERT_TRUE(process_events_until([&] { return !tab->exporting(); }));
    const auto* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasImage());

    // A folder that does not exist: the export's error notice, nothing written.
    answer = QString::fromStdString((folder / "missing" / "x.svg").string());
    tab->export_svg();
    auto* overlay = kit::ToastOverlay::of(tab->window());
    ASSERT_TRUE(process_events_until([&] {
        for (auto* toast : overlay->toasts())
            if (toast->text().startsWith("Couldn't export the ER diagram: ")) return true;
        return false;
    }));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(ErTabTest, TheMinimapShowsOnlyWhenTheDiagramOverflowsAndMovesTheView) {
    auto* tab = open(sqlite(kShop), "", "main");
    auto* canvas = tab->canvas();
    EXPECT_FALSE(canvas->minimap_shown());  // fitted: everything in view
    tab->set_view(2.0f, tab->pan());
    canvas->repaint();
    ASSERT_TRUE(canvas->minimap_shown());
    const QRectF map = canvas->minimap_rect();
    EXPECT_EQ(map.size(), QSizeF(160, 96));
    // Pressing its centre brings the diagram box's centre to the canvas centre.
    QTest::mousePress(canvas, Qt::LeftButton, {}, map.center().toPoint());
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, map.center().toPoint());
    ui::er::layout::Point min, max;
    ASSERT_TRUE(bounding_box(tab->model(), std::nullopt, min, max));
    const float u = rem_size() * tab->zoom();
    const QPointF middle((min.x + max.x) / 2 * u + tab->pan().x(),
                         (min.y + max.y) / 2 * u + tab->pan().y());
    EXPECT_NEAR(middle.x(), canvas->width() / 2.0, 1.5);
    EXPECT_NEAR(middle.y(), canvas->height() / 2.0, 1.5);
    EXPECT_FALSE(tab->fitted());
    tab->set_view(0.3f, tab->pan());
    canvas->repaint();
    EXPECT_FALSE(canvas->minimap_shown());
}

TEST_F(ErTabTest, CardsTheMinimapAndTheFitFollowTheInterfaceTextSize) {
    auto* tab = open(sqlite(kShop), "", "main");
    auto* canvas = tab->canvas();
    // The toolbar, its zoom group and the related-only strip are spaced in rem; the zoom
    // percentage is small text.
    const auto expect_spacing_in_rem = [&](const char* size) {
        SCOPED_TRACE(size);
        const auto margins = [](QWidget* bar) {
            const QMargins m = bar->layout()->contentsMargins();
            return std::array{m.left(), m.top(), m.right(), m.bottom(), bar->layout()->spacing()};
        };
        const int r8 = kit::rem_px(0.5), r4 = kit::rem_px(0.25), r12 = kit::rem_px(0.75);
        EXPECT_EQ(margins(tab->findChild<QWidget*>("er-toolbar")), (std::array{r8, 0, r8, 0, r8}));
        EXPECT_EQ(margins(tab->findChild<QWidget*>("er-related-strip")),
                  (std::array{r12, r4, r12, r4, r8}));
        auto* zoom_group = tab->findChild<QLayout*>("er-zoom-group");
        ASSERT_NE(zoom_group, nullptr);
        EXPECT_EQ(zoom_group->spacing(), kit::rem_px(0.125));
        auto* zoom_level = tab->findChild<QLabel*>("er-zoom-level");
        EXPECT_EQ(zoom_level->font().pixelSize(), kit::rem_px(0.875));
        EXPECT_EQ(zoom_level->width(), kit::rem_px(2.5));
    };
    set_text_size(13);
    expect_spacing_in_rem("13 px");
    set_text_size(16);
    expect_spacing_in_rem("16 px");
    const auto orders = *node("orders");
    const float width = tab->model().nodes[orders].width;
    tab->set_view(1.0f, QPointF(0, 0));
    canvas->repaint();
    EXPECT_DOUBLE_EQ(canvas->card_rect(orders).width(), width * 16);
    EXPECT_EQ(canvas->minimap_rect().size(), QSizeF(160, 96));

    set_text_size(20);
    canvas->repaint();
    EXPECT_DOUBLE_EQ(canvas->card_rect(orders).width(), width * 20);
    EXPECT_EQ(canvas->minimap_rect().size(), QSizeF(200, 120));
    EXPECT_EQ(canvas->minimap_rect().bottomRight(),
              QPointF(canvas->width() - 15, canvas->height() - 15));
    // The fit frames the whole diagram at the new size.
    tab->fit_all();
    ASSERT_TRUE(settled());
    ui::er::layout::Point min, max;
    ASSERT_TRUE(bounding_box(tab->model(), std::nullopt, min, max));
    const QSizeF view = canvas->painted_size();
    EXPECT_FLOAT_EQ(tab->zoom(), frame_box(min, max, view).zoom);
    const double u = 20 * tab->zoom();
    EXPECT_NEAR((max.x - min.x) * u + 2 * (min.x * u + tab->pan().x()), view.width(), 1e-3);
}

// Cards, the minimap and the path banner cast a soft shadow on the canvas below their edge.
TEST_F(ErTabTest, CardsTheMinimapAndTheBannerCastShadows) {
    auto* tab = open(sqlite(kShop), "", "main");
    auto* canvas = tab->canvas();
    tab->set_view(2.0f, tab->pan());
    tab->toggle_join_mode();
    canvas->repaint();
    ASSERT_TRUE(canvas->minimap_shown());
    auto* banner = tab->findChild<QFrame*>("er-join-banner");
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->layout()->spacing(), kit::rem_px(0.5));
    const QImage image = canvas->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor background = kit::Theme::global().color("sidebar.background");
    // Most of a line 3 px under the middle half of the edge is darker than the plain canvas
    // (a dot of the grid may fall on it).
    const auto darker_below = [&](const QRectF& box) {
        int darker = 0, seen = 0;
        for (double x = box.left() + box.width() / 4; x < box.right() - box.width() / 4; ++x) {
            const QColor pixel = image.pixelColor((QPointF(x, box.bottom() + 3) * ratio).toPoint());
            darker += pixel.lightness() < background.lightness() ? 1 : 0;
            ++seen;
        }
        return darker * 4 > seen * 3;
    };
    std::optional<QRectF> card;
    for (std::size_t i = 0; i < tab->model().nodes.size(); ++i) {
        const QRectF box = canvas->card_rect(i);
        const QRectF below(box.left(), box.bottom(), box.width(), 8);
        bool clear = QRectF(canvas->rect()).contains(below.adjusted(0, 0, 0, 4)) &&
                     !below.intersects(canvas->minimap_rect()) &&
                     !below.intersects(QRectF(banner->geometry()));
        for (std::size_t j = 0; clear && j < tab->model().nodes.size(); ++j)
            clear = j == i || !below.intersects(canvas->card_rect(j));
        if (clear && !tab->card_highlighted(i)) {
            card = box;
            break;
        }
    }
    ASSERT_TRUE(card) << "a card with free canvas below it";
    EXPECT_TRUE(darker_below(*card));
    EXPECT_TRUE(darker_below(canvas->minimap_rect()));
    EXPECT_TRUE(darker_below(QRectF(banner->geometry())));
    tab->toggle_join_mode();
}

TEST_F(ErTabTest, NarrowToolbarsDropLabelsAndTheRelatedFilterLocksShowViews) {
    auto* tab = open(sqlite(kShop), "", "main");
    const auto labels = [&] {
        return std::make_pair(tab->findChild<kit::Button*>("er-join")->text().toStdString(),
                              tab->findChild<kit::Button*>("er-export")->text().toStdString());
    };
    EXPECT_EQ(labels(), std::make_pair(std::string("Relationship Path"), std::string("Export")));
    // The toggle keeps the look of the other toolbar buttons, on and off; on adds its accent.
    auto* join = tab->findChild<kit::Button*>("er-join");
    const QString ghost = kit::button_style_sheet(kit::ButtonStyle::Ghost, join->size_kind(), true);
    EXPECT_EQ(join->styleSheet(), ghost);
    const auto join_pixel = [&] {
        const QImage toolbar = tab->findChild<QWidget*>("er-toolbar")->grab().toImage();
        const QPoint inside = join->geometry().topLeft() + QPoint(3, join->height() / 2);
        return toolbar.pixelColor(inside * toolbar.devicePixelRatio());
    };
    const QColor off = join_pixel();
    tab->toggle_join_mode();
    EXPECT_TRUE(join->styleSheet().startsWith(ghost));
    EXPECT_GT(join->styleSheet().size(), ghost.size());
    // While on, the toggle shows the accent wash, not the kit's pressed grey of a checked button.
    ASSERT_TRUE(join->isChecked());
    const QColor accent = kit::Theme::global().color("primary.background");
    const QColor on = join_pixel();
    const auto wash = [&](int under, int over) { return under + (over - under) * 0.12; };
    EXPECT_NEAR(on.red(), wash(off.red(), accent.red()), 3);
    EXPECT_NEAR(on.green(), wash(off.green(), accent.green()), 3);
    EXPECT_NEAR(on.blue(), wash(off.blue(), accent.blue()), 3);
    tab->toggle_join_mode();
    EXPECT_EQ(join->styleSheet(), ghost);
    tab->resize(700, 600);
    ASSERT_TRUE(process_events_until([&] { return tab->canvas()->width() < 720; }));
    tab->changed_view();
    EXPECT_EQ(labels(), std::make_pair(std::string("Relationship Path"), std::string()));
    tab->resize(560, 600);
    ASSERT_TRUE(process_events_until([&] { return tab->canvas()->width() < 640; }));
    tab->changed_view();
    EXPECT_EQ(labels(), std::make_pair(std::string(), std::string()));

    tab->show_related_only("orders");
    QTest::mouseClick(tab->findChild<kit::Button*>("er-view"), Qt::LeftButton);
    auto* menu = tab->findChild<QMenu*>("er-view-menu");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[4]->isEnabled());  // Show Views
    menu->close();
}

TEST_F(ErTabTest, DuckDbKeysJoinInItsMainSchema) {
    auto r = record("duck", storage::DbKind::DuckDb);
    r.path = folder / "shop.duckdb";
    duckdb_database db = nullptr;
    ASSERT_EQ(duckdb_open(r.path->string().c_str(), &db), DuckDBSuccess);
    duckdb_close(&db);
    auto opened = storage::open_logged_driver(manager(), r);
    ASSERT_TRUE(opened) << opened.error().display();
    const auto driver = *opened;
    for (const char* sql :
         {"CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR)",
          "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
          "customers(id))",
          "INSERT INTO customers VALUES (1, 'Ann')", "INSERT INTO orders VALUES (9, 1)"})
        ASSERT_TRUE(driver->execute(std::nullopt, sql, 1)) << sql;
    auto* tab = open(driver, "", "main");
    ASSERT_FALSE(tab->load_error()) << *tab->load_error();
    EXPECT_EQ(tab->model().nodes.size(), 2u);
    EXPECT_TRUE(tab->model().nodes[*node("customers")].columns[0].is_primary_key);
    QSignalSpy queries(tab, &ErTab::open_query);
    tab->start_join_from("orders");
    QTest::mouseClick(tab->canvas(), Qt::LeftButton, {}, header("customers"));
    tab->open_join_sql();
    ASSERT_EQ(queries.size(), 1);
    const std::string sql = queries[0][1].toString().toStdString();
    EXPECT_EQ(sql,
              "SELECT *\nFROM main.orders AS o\nJOIN main.customers AS c ON c.id = o.customer_id");
    auto ran = driver->execute(std::nullopt, sql, 10);
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(ran->first_rows()->row_count(), 1u);
}

// The PNG is painted in strips on several threads: it must show what one painter draws over the
// whole picture, with no seam at a strip's edge and no shape lost by the strips' culling.
TEST(ErPng, StripsPaintTheSamePictureAsOnePainter) {
    db::driver::RelationList relations;
    for (int i = 0; i < 40; ++i) {
        db::driver::Relation table;
        table.name = "table_" + std::to_string(i);
        table.columns.push_back({"id", "integer", false, true, true});
        for (int c = 0; c < 5; ++c)
            table.columns.push_back({"column_" + std::to_string(c), "text", true, false, false});
        relations.relations.push_back(std::move(table));
    }
    for (int k = 0; k < 60; ++k) {
        db::driver::ForeignKeyInfo key;
        key.name = "fk_" + std::to_string(k);
        key.columns = {"column_" + std::to_string(k % 5)};
        key.referenced_schema = "main";
        key.referenced_table = relations.relations[(k * 7 + 3) % 40].name;
        key.referenced_columns = {"id"};
        relations.foreign_keys.emplace_back(relations.relations[k % 40].name, std::move(key));
    }
    const auto model = diagram::build_model(relations, "main", {});
    const auto drawing = svg::build_drawing(model, svg::raster_palette(palette_from_theme()));
    const float scale = 0.5f;
    auto png = render_png(drawing, scale);
    ASSERT_TRUE(png) << png.error();
    const QImage banded = QImage::fromData(*png, "png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_GT(banded.height(), 4 * 128) << "the picture spans several strips";
    QImage whole(banded.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        paint_drawing(painter, drawing, scale);
    }
    whole = whole.convertToFormat(QImage::Format_ARGB32);
    std::size_t differ = 0, inked = 0;
    const QRgb background = whole.pixel(0, 0);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = whole.pixel(x, y), b = banded.pixel(x, y);
            if (a != background) ++inked;
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                std::abs(qBlue(a) - qBlue(b)) > 2 || std::abs(qAlpha(a) - qAlpha(b)) > 2)
                ++differ;
        }
    EXPECT_GT(inked, std::size_t(whole.width()) * whole.height() / 10);
    // A curve is flattened a hair differently under another translation: a few edge pixels of a
    // line's antialiasing may differ, not a row or a shape.
    EXPECT_LT(differ, inked / 2000) << differ << " of " << inked << " inked pixels differ";
}

// The dot grid is drawn every frame from the pan's phase: a dot's pixels follow the pan, the
// plane between dots is the background, and below zoom 0.5 there are no dots.
TEST(ErCanvasDots, TheGridFollowsThePanAndStopsBelowHalfZoom) {
    ErTab tab(nullptr, "", "public", std::nullopt);
    auto* canvas = tab.canvas();
    canvas->resize(400, 300);
    QImage frame(canvas->size(), QImage::Format_ARGB32);
    const auto paint = [&](float zoom, QPointF pan) {
        tab.set_view(zoom, pan);
        canvas->render(&frame);
    };
    paint(1.0f, {0, 0});  // the first paint stores the size
    const QColor background = kit::Theme::global().color("sidebar.background");
    const auto near = [](QRgb pixel, const QColor& color) {
        return std::abs(qRed(pixel) - color.red()) <= 2 &&
               std::abs(qGreen(pixel) - color.green()) <= 2 &&
               std::abs(qBlue(pixel) - color.blue()) <= 2;
    };
    // Zoom 1: 20 px apart, radius 1; a pan of (47, -37) puts the phase at (7, 3).
    paint(1.0f, {47, -37});
    for (const QPoint dot : {QPoint(7, 3), QPoint(8, 4), QPoint(27, 23), QPoint(107, 63)})
        EXPECT_FALSE(near(frame.pixel(dot), background)) << dot.x() << "," << dot.y();
    for (const QPoint plane : {QPoint(17, 13), QPoint(3, 3), QPoint(7, 9), QPoint(0, 0)})
        EXPECT_TRUE(near(frame.pixel(plane), background)) << plane.x() << "," << plane.y();
    const QRgb inked = frame.pixel(7, 3);
    // Five pixels on, the dots move with it.
    paint(1.0f, {52, -37});
    EXPECT_TRUE(near(frame.pixel(7, 3), background));
    EXPECT_EQ(frame.pixel(12, 3), inked);
    // Zoom 0.5: 10 px apart, radius 0.75.
    paint(0.5f, {0, 0});
    EXPECT_FALSE(near(frame.pixel(10, 10), background));
    EXPECT_TRUE(near(frame.pixel(15, 15), background));
    paint(0.44f, {0, 0});
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_TRUE(near(frame.pixel(x, y), background)) << x << "," << y;
}

TEST(ErSearch, ExactThenPrefixThenSubstringAndPlaceholdersBySchema) {
    diagram::Model model;
    diagram::Node customers, orders, foreign;
    customers.name = "customers";
    orders.name = "Order_Items";
    foreign.name = "orders";
    foreign.schema = "sales";
    model.nodes = {customers, orders, foreign};
    EXPECT_EQ(find_node(model, "ord"), 1u);
    EXPECT_EQ(find_node(model, "tomer"), 0u);
    EXPECT_EQ(find_node(model, "sales.orders"), 2u);
    EXPECT_EQ(find_node(model, "order_items"), 1u);
    EXPECT_FALSE(find_node(model, "nothing"));
    EXPECT_FALSE(find_node(model, ""));
}

TEST(ErFraming, BoxesFitWithAMarginAndNeverMagnify) {
    kit::Theme::global().set_fonts("monospace", 16, 13);
    // One 10 × 2 card on 800 × 600: zoom min(752/160, 552/32) clamps to 1.
    const auto one = frame_box({0, 0}, {10, 2}, QSizeF(800, 600));
    EXPECT_FLOAT_EQ(one.zoom, 1.0f);
    EXPECT_DOUBLE_EQ(one.pan.x(), (800 - 160) / 2.0);
    EXPECT_DOUBLE_EQ(one.pan.y(), (600 - 32) / 2.0);
    // A wide box scales down to fit 24 px inside each side.
    const auto wide = frame_box({10, 0}, {110, 10}, QSizeF(848, 600));
    EXPECT_FLOAT_EQ(wide.zoom, 0.5f);
    EXPECT_DOUBLE_EQ(wide.pan.x(), 24 - 10 * 8);
    // Never below the smallest zoom.
    EXPECT_FLOAT_EQ(frame_box({0, 0}, {100000, 1}, QSizeF(800, 600)).zoom, kMinZoom);
    // A larger interface text size makes every unit larger.
    kit::Theme::global().set_fonts("monospace", 20, 13);
    const auto larger = frame_box({10, 0}, {110, 10}, QSizeF(848, 600));
    EXPECT_FLOAT_EQ(larger.zoom, 0.4f);
    EXPECT_NEAR(larger.pan.x(), 24 - 10 * 8, 1e-4);
}

}  // namespace
}  // namespace velmo::ui::er::tab
