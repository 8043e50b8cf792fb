// The plan graph on the offscreen platform: cards and their marks, the first fit, zoom buttons and
// keys, selection with its detail panel, folding, and the arrow keys; and the plan table's empty
// state.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "lib/i18n.h"
#include "support/application_font.h"
#include "support/qt_application.h"
#include "support/sample_plan.h"
#include "ui/actions/action.h"
#include "ui/appearance/application_look.h"
#include "ui/content/plan_model/plan_figures.h"
#include "ui/content/plan_view/plan_graph.h"
#include "ui/content/plan_view/plan_table.h"
#include "ui/content/plan_view/summary_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::plan_view {
namespace {

using db::explain::ExplainPlan;
using db::explain::PlanNode;
using plan_model::NodePath;

PlanNode node(std::string name, double self, std::vector<PlanNode> children = {}) {
    return test::plan_node(std::move(name), self, std::move(children));
}

using test::sample_plan;

class PlanGraphView : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        graph_.resize(1000, 600);
        graph_.show();
        state_.reset();
    }
    void settle() {
        test::process_events_until([] { return false; }, 50);
    }
    QLabel* label(const QString& name) { return graph_.findChild<QLabel*>(name); }
    // Checks the scan's card, then again once a selection has restyled the cards.
    void check_scan_card_around_a_selection(const std::function<void(QWidget*)>& check) {
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(selected ? "selected" : "not selected");
            if (selected) {
                graph_.select(NodePath{0, 0});
                settle();
            }
            QWidget* card = graph_.card(1);
            ASSERT_NE(card, nullptr);
            check(card);
        }
    }

    PlanGraph graph_;
    ExplainPlan plan_ = sample_plan();
    plan_model::NodeMarks marks_;
    GraphState state_;
};

// A card's second line and figures are drawn in the muted text colour, the operator in the
// card's own; selecting a card keeps them so.
TEST_F(PlanGraphView, CardLinesUnderTheOperatorAreMuted) {
    graph_.show_plan(&plan_, &marks_, &state_, true);
    const QColor muted = kit::Theme::global().color("muted.foreground");
    const auto ink = [](QWidget* line) { return line->palette().color(QPalette::WindowText); };
    check_scan_card_around_a_selection([&](QWidget* card) {
        auto* head = label("plan-graph-head1");
        auto* foot = label("plan-graph-foot1");
        ASSERT_NE(head, nullptr);
        ASSERT_NE(foot, nullptr);
        EXPECT_EQ(ink(foot), muted);
        EXPECT_NE(ink(head), muted);
        int muted_lines = 0;
        for (auto* line : card->findChildren<kit::ElidedLabel*>())
            muted_lines += ink(line) == muted ? 1 : 0;
        EXPECT_EQ(muted_lines, 1) << "the second line";
    });
}

// Each warning mark is framed and tinted in its warning's colour, before and after a selection
// restyles its card.
TEST_F(PlanGraphView, WarningMarksAreFramedOnTheirCard) {
    graph_.show_plan(&plan_, &marks_, &state_, false);  // no entrance: the cards as they rest
    check_scan_card_around_a_selection([&](QWidget* card) {
        for (const char* name : {"plan-graph-warn4", "plan-graph-warn5"}) {
            SCOPED_TRACE(name);
            auto* mark = card->findChild<QWidget*>(name);
            ASSERT_NE(mark, nullptr);
            const QImage shot = card->grab().toImage();
            const qreal ratio = shot.devicePixelRatio();
            const auto at = [&](int x, int y) {
                return shot.pixelColor(int(x * ratio), int(y * ratio)).rgb();
            };
            const int middle = mark->geometry().center().y();
            const QRgb card_fill = at(mark->x() - 2, middle);
            EXPECT_NE(at(mark->x(), middle), card_fill) << "the frame";
            EXPECT_NE(at(mark->x() + 1, mark->y() + 1), card_fill) << "the tint";
        }
    });
}

TEST_F(PlanGraphView, DrawsOneCardPerNodeWithHeatWarningsAndFigures) {
    graph_.show_plan(&plan_, &marks_, &state_, true);
    EXPECT_FALSE(state_.fit_pending);  // the first showing fitted the graph
    EXPECT_GE(state_.zoom, 0.6f);
    EXPECT_EQ(graph_.laid_out().nodes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(graph_.card(i), nullptr) << i;
    EXPECT_EQ(graph_.caption()->text(), "Colored by own cost");
    EXPECT_EQ(graph_.zoom_label()->text(),
              QStringLiteral("%1%").arg(std::lround(state_.zoom * 100)));
    // The scan (second in layout order) holds 70 % of the cost: hot, with its two warnings.
    EXPECT_NE(graph_.findChild<QWidget*>("plan-graph-warn4"), nullptr);
    EXPECT_NE(graph_.findChild<QWidget*>("plan-graph-warn5"), nullptr);
    EXPECT_EQ(label("plan-graph-foot1")->text(), "70  70.0%");
    EXPECT_EQ(label("plan-graph-foot2")->text(), "");  // no own cost, no share
    EXPECT_TRUE(graph_.card(1)->styleSheet().contains("2px solid"));
    EXPECT_TRUE(graph_.summary_bar()->summary()->text().startsWith("4"));
    EXPECT_TRUE(graph_.detail_panel()->isHidden());
}

// A card's lines are as tall as their fonts at every zoom, so an underscore below the baseline
// shows: the head, the details and the object of HASH_GROUP_BY are drawn differently from those of
// HASH GROUP BY, in the program's pixel-sized font and at the opening zoom of a DuckDB plan (90 %)
// too.
TEST_F(PlanGraphView, CardLinesKeepWhatTheirFontDrawsBelowTheBaseline) {
    const auto plan_of = [](const char* gap) {
        ExplainPlan plan;
        plan.self_metric = db::explain::SelfMetric::Cost;
        PlanNode scan = node(std::string("SEQ") + gap + "SCAN", 10);
        scan.object = std::string("order") + gap + "lines";
        PlanNode group = node(std::string("HASH") + gap + "GROUP" + gap + "BY", 5, {scan});
        group.details = std::string("Aggregates: count") + gap + "star()";
        plan.roots = {group};
        return plan;
    };
    // The shown line of a card that holds `start`.
    const auto line_of = [](QWidget* card, const QString& start) -> QLabel* {
        for (auto* line : card->findChildren<kit::ElidedLabel*>())
            if (line->full_text().startsWith(start)) return line;
        return nullptr;
    };
    const test::ApplicationFont pixels(test::ApplicationFont::in_pixels(14));
    ExplainPlan underscored = plan_of("_");
    ExplainPlan spaced = plan_of(" ");
    PlanGraph other;
    other.resize(1000, 600);
    other.show();
    plan_model::NodeMarks other_marks;
    GraphState other_state;
    for (const float zoom : {0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.3f, 1.5f, 2.0f}) {
        SCOPED_TRACE(zoom);
        state_.zoom = zoom;
        state_.fit_pending = false;
        other_state.zoom = zoom;
        graph_.show_plan(&underscored, &marks_, &state_, false);
        other.show_plan(&spaced, &other_marks, &other_state, false);
        settle();
        for (std::size_t i = 0; i < 2; ++i) {
            for (auto* line : graph_.card(i)->findChildren<QLabel*>()) {
                if (line->text().isEmpty()) continue;
                EXPECT_GE(line->height(), QFontMetrics(line->font()).height())
                    << line->text().toStdString();
            }
        }
        const std::pair<std::size_t, const char*> lines[] = {
            {0, "HASH"}, {0, "Aggregates"}, {1, "SEQ"}, {1, "order"}};
        for (const auto& [card, start] : lines) {
            if (zoom < plan_model::kCompactBelow && card == 0 && start[0] == 'A') continue;
            SCOPED_TRACE(start);
            QLabel* line = line_of(graph_.card(card), QString::fromLatin1(start));
            QLabel* spaced_line = line_of(other.card(card), QString::fromLatin1(start));
            ASSERT_TRUE(line && spaced_line);
            ASSERT_EQ(line->size(), spaced_line->size());
            EXPECT_NE(line->grab().toImage(), spaced_line->grab().toImage());
        }
    }
}

TEST_F(PlanGraphView, ZoomButtonsAndKeysStepWithinTheLimits) {
    graph_.show_plan(&plan_, &marks_, &state_, true);
    state_.zoom = 1;
    graph_.show_plan(&plan_, &marks_, &state_, false);
    QTest::mouseClick(graph_.findChild<kit::Button*>("plan-graph-zoom-in"), Qt::LeftButton);
    EXPECT_FLOAT_EQ(state_.zoom, 1.25f);
    EXPECT_EQ(graph_.zoom_label()->text(), "125%");
    graph_.setFocus();
    ASSERT_TRUE(actions::dispatch("er_diagram::ZoomIn", &graph_));
    ASSERT_TRUE(actions::dispatch("er_diagram::ZoomIn", &graph_));
    EXPECT_FLOAT_EQ(state_.zoom, 1.5f);
    QTest::mouseClick(graph_.findChild<kit::Button*>("plan-graph-zoom-out"), Qt::LeftButton);
    EXPECT_FLOAT_EQ(state_.zoom, 1.2f);
    // Small zooms draw one-line cards: no foot.
    for (int i = 0; i < 8; ++i)
        QTest::mouseClick(graph_.findChild<kit::Button*>("plan-graph-zoom-out"), Qt::LeftButton);
    EXPECT_FLOAT_EQ(state_.zoom, 0.25f);
    EXPECT_EQ(graph_.zoom_label()->text(), "25%");
    EXPECT_EQ(label("plan-graph-foot0"), nullptr);
    QTest::mouseClick(graph_.findChild<kit::Button*>("plan-graph-fit"), Qt::LeftButton);
    EXPECT_LE(state_.zoom, 1.0f);
    EXPECT_GE(state_.zoom, 0.25f);
}

TEST_F(PlanGraphView, APinchZoomsAboutItsPointWithinTheLimits) {
    graph_.show_plan(&plan_, &marks_, &state_, false);
    state_.fit_pending = true;
    state_.zoom = 1;
    QWidget* viewport = graph_.scroll_area()->viewport();
    const auto pinch = [&](double delta, QPointF at) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(),
                                  2, at, at, viewport->mapToGlobal(at), delta, {});
        QCoreApplication::sendEvent(viewport, &event);
    };
    pinch(0.2, {40, 30});
    EXPECT_FLOAT_EQ(state_.zoom, 1.2f);  // one plus the scale delta
    EXPECT_FALSE(state_.fit_pending);    // a pinch is the user's zoom: no fit overrides it
    for (int i = 0; i < 5; ++i) pinch(0.5, {40, 30});
    EXPECT_FLOAT_EQ(state_.zoom, 1.5f);
    for (int i = 0; i < 10; ++i) pinch(-0.5, {40, 30});
    EXPECT_FLOAT_EQ(state_.zoom, 0.25f);
    EXPECT_EQ(graph_.zoom_label()->text(), "25%");
}

TEST_F(PlanGraphView, SelectionShowsTheDetailsAndFoldingHidesIt) {
    graph_.show_plan(&plan_, &marks_, &state_, true);
    QTest::mouseClick(graph_.card(3), Qt::LeftButton);
    settle();
    ASSERT_EQ(state_.selection, (NodePath{0, 1, 0}));
    ASSERT_FALSE(graph_.detail_panel()->isHidden());
    EXPECT_EQ(label("plan-graph-detail-title")->text(), "Index Scan");
    // Both detail lines, not only the first one the card shows.
    EXPECT_NE(graph_.detail_panel()->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively),
              nullptr);
    int detail_lines = 0;
    for (auto* l : graph_.detail_panel()->findChildren<QLabel*>())
        if (l->text() == "Index Cond: (id = 1)" || l->text() == "Filter: (a > 2)") ++detail_lines;
    EXPECT_EQ(detail_lines, 2);
    EXPECT_TRUE(graph_.card(3)->property("selected").toBool());

    // Folding the parent hides the card and the panel but keeps the selection.
    QTest::mouseClick(graph_.findChild<kit::Button*>("plan-graph-fold2"), Qt::LeftButton);
    settle();
    EXPECT_EQ(graph_.laid_out().nodes.size(), 3u);
    EXPECT_TRUE(graph_.detail_panel()->isHidden());
    EXPECT_EQ(state_.selection, (NodePath{0, 1, 0}));
    EXPECT_EQ(label("plan-graph-hidden2")->text(), "+1");
    EXPECT_TRUE(marks_.contains(NodePath{0, 1}));
    QTest::mouseClick(graph_.findChild<kit::Button*>("plan-graph-fold2"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(graph_.detail_panel()->isHidden());

    // Arrow keys walk the tree; Escape clears the selection.
    graph_.setFocus();
    ASSERT_TRUE(actions::dispatch("plan_graph::PlanGraphUp", &graph_));
    EXPECT_EQ(state_.selection, (NodePath{0, 1}));
    ASSERT_TRUE(actions::dispatch("plan_graph::PlanGraphLeft", &graph_));
    EXPECT_EQ(state_.selection, (NodePath{0, 0}));
    ASSERT_TRUE(actions::dispatch("plan_graph::PlanGraphDeselect", &graph_));
    EXPECT_FALSE(state_.selection.has_value());
    EXPECT_TRUE(graph_.detail_panel()->isHidden());

    // A click on the empty canvas clears a selection too.
    graph_.select(NodePath{0});
    QTest::mouseClick(graph_.scroll_area()->widget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(state_.selection.has_value());
}

// A plan of thousands of nodes makes cards only for what is in and near the view, makes more as
// the view scrolls, and a selection restyles cards instead of making them again.
TEST_F(PlanGraphView, OnlyCardsInAndNearTheViewAreMade) {
    ExplainPlan wide;
    wide.self_metric = db::explain::SelfMetric::Cost;
    std::vector<PlanNode> branches;
    branches.reserve(1500);
    for (int i = 0; i < 1500; ++i) branches.push_back(node("Seq Scan", 1 + i % 7));
    wide.roots = {node("Append", 1, std::move(branches))};
    state_.fit_pending = false;
    graph_.show_plan(&wide, &marks_, &state_, false);
    const std::size_t nodes = graph_.laid_out().nodes.size();
    ASSERT_EQ(nodes, 1501u);
    const auto made = [&] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < nodes; ++i) count += graph_.card(i) != nullptr;
        return count;
    };
    const std::size_t at_start = made();
    EXPECT_GT(at_start, 0u);
    EXPECT_LT(at_start, nodes / 10) << "cards far out of view were made";
    EXPECT_NE(graph_.card(1), nullptr);  // the first scan, at the left
    EXPECT_EQ(graph_.card(nodes - 1), nullptr);

    // Scrolled to the far end: its cards are there.
    auto* bar = graph_.scroll_area()->horizontalScrollBar();
    auto* down = graph_.scroll_area()->verticalScrollBar();
    bar->setValue(bar->maximum());
    down->setValue(down->maximum());
    EXPECT_NE(graph_.card(nodes - 1), nullptr);

    QWidget* before = graph_.card(nodes - 1);
    graph_.select(graph_.laid_out().nodes[nodes - 1].path);
    EXPECT_EQ(graph_.card(nodes - 1), before);
    EXPECT_TRUE(before->property("selected").toBool());
    EXPECT_FALSE(graph_.detail_panel()->isHidden());
    graph_.select(std::nullopt);
    EXPECT_FALSE(before->property("selected").toBool());
}

// As deep a chain as the plan readers accept: the table and the graph show every level.
TEST_F(PlanGraphView, TheDeepestPlanReadShowsEveryLevel) {
    constexpr std::size_t kLevels = 1000;
    ExplainPlan deep;
    deep.self_metric = db::explain::SelfMetric::Cost;
    PlanNode chain = node("Seq Scan", 1);
    for (std::size_t i = 1; i < kLevels; ++i) chain = node("Nested Loop", 1, {std::move(chain)});
    deep.roots = {std::move(chain)};
    state_.fit_pending = false;
    graph_.show_plan(&deep, &marks_, &state_, false);
    ASSERT_EQ(graph_.laid_out().nodes.size(), kLevels);
    const NodePath deepest = graph_.laid_out().nodes.back().path;
    EXPECT_EQ(deepest.size(), kLevels);  // the root's index, then one a level
    graph_.select(deepest);
    EXPECT_FALSE(graph_.detail_panel()->isHidden());

    PlanTable table;
    plan_model::NodeMarks marks;
    table.show_plan(&deep, &marks);
    ASSERT_EQ(table.rows().size(), kLevels);
    EXPECT_EQ(table.rows().back().depth, kLevels - 1);
}

TEST_F(PlanGraphView, ANewPlansCardsEnterOneAfterAnother) {
    graph_.show_plan(&plan_, &marks_, &state_, true);
    auto* last = qobject_cast<QGraphicsOpacityEffect*>(graph_.card(3)->graphicsEffect());
    ASSERT_NE(last, nullptr);
    EXPECT_LT(last->opacity(), 1.0);
    ASSERT_TRUE(test::process_events_until(
        [&] { return graph_.card(3)->graphicsEffect() == nullptr; }, 2000));
    EXPECT_EQ(graph_.card(3)->y(), static_cast<int>(std::lround(graph_.laid_out().nodes[3].y)));
    // A redraw of the same plan plays nothing again.
    graph_.show_plan(&plan_, &marks_, &state_, false);
    EXPECT_EQ(graph_.card(3)->graphicsEffect(), nullptr);
}

TEST_F(PlanGraphView, APlanWithoutOwnFiguresSaysSoAndShowsRows) {
    ExplainPlan plain;
    PlanNode scan;
    scan.operator_name = "SCAN t";
    scan.est_rows = 42;
    plain.roots = {scan};
    graph_.show_plan(&plain, &marks_, &state_, true);
    EXPECT_EQ(graph_.caption()->text(),
              "This database has no comparable time or cost; showing structure and rows only");
    EXPECT_EQ(label("plan-graph-foot0")->text(), "42");
    graph_.show_plan(nullptr, nullptr, nullptr, false);
    EXPECT_EQ(graph_.card(0), nullptr);
}

// The detail panel's warning badges wrap onto more lines in its width, 0.375 rem apart.
TEST_F(PlanGraphView, TheDetailsWarningBadgesWrapInThePanel) {
    using db::explain::PlanWarning;
    plan_.roots[0].children[0].warnings = {
        PlanWarning::FullTableScan, PlanWarning::Sort, PlanWarning::TemporaryTable,
        PlanWarning::FullTableScan, PlanWarning::Sort, PlanWarning::TemporaryTable};
    graph_.show_plan(&plan_, &marks_, &state_, true);
    graph_.select(NodePath{0, 0});
    settle();
    auto* row = graph_.detail_panel()->findChild<QWidget*>("plan-graph-detail-warnings");
    ASSERT_NE(row, nullptr);
    const auto badges = row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(badges.size(), 6);
    const QWidget* body = graph_.detail_panel()->findChild<QWidget*>("plan-graph-detail-body");
    const int right = body->width() - kit::rem_px(0.75);
    std::set<int> lines;
    for (qsizetype i = 0; i < badges.size(); ++i) {
        const QRect box(badges[i]->mapTo(body, QPoint(0, 0)), badges[i]->size());
        EXPECT_LE(box.right() + 1, right) << i;
        lines.insert(box.top());
        if (i > 0 && badges[i]->y() == badges[i - 1]->y()) {
            EXPECT_EQ(badges[i]->x() - badges[i - 1]->geometry().right() - 1, kit::rem_px(0.375));
        }
    }
    EXPECT_GT(lines.size(), 1u);
}

// The detail panel keeps a 1 px line of the theme's border colour at its left edge, over its whole
// height, and the panel's background beside it.
TEST_F(PlanGraphView, TheDetailPanelDrawsItsLeftBorder) {
    graph_.show_plan(&plan_, &marks_, &state_, true);
    graph_.select(NodePath{0, 0});
    settle();
    QWidget* panel = graph_.detail_panel();
    ASSERT_FALSE(panel->isHidden());
    const QImage shot = panel->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QColor border = kit::Theme::global().color("border");
    const QColor background = kit::Theme::global().color("background");
    for (int y : {2, panel->height() / 2, panel->height() - 3}) {
        EXPECT_EQ(shot.pixelColor(0, int(y * ratio)).rgb(), border.rgb()) << y;
        EXPECT_EQ(shot.pixelColor(int(2 * ratio), int(y * ratio)).rgb(), background.rgb()) << y;
    }
}

// A SQLite-like plan carries no figure at all: its tree is still drawn, card beside card, at the
// zoom the tab had, with empty feet and no row pills.
TEST_F(PlanGraphView, APlanWithNoFiguresAtAllDrawsItsTreeAtTheTabsZoom) {
    ExplainPlan bare;
    PlanNode scan;
    scan.operator_name = "SCAN orders";
    PlanNode search;
    search.operator_name = "SEARCH items USING INDEX items_order (order_id=?)";
    PlanNode root;
    root.operator_name = "QUERY PLAN";
    root.children = {scan, search};
    bare.roots = {root};
    state_.zoom = 1.5f;
    graph_.show_plan(&bare, &marks_, &state_, true);
    settle();
    EXPECT_FLOAT_EQ(state_.zoom, 1.5f);
    EXPECT_EQ(graph_.zoom_label()->text(), "150%");
    EXPECT_EQ(graph_.caption()->text(),
              "This database has no comparable time or cost; showing structure and rows only");
    const auto& nodes = graph_.laid_out().nodes;
    ASSERT_EQ(nodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_NE(graph_.card(i), nullptr) << i;
        EXPECT_GT(graph_.card(i)->width(), 0) << i;
        EXPECT_EQ(label(QStringLiteral("plan-graph-foot%1").arg(i))->text(), "") << i;
    }
    // The two children sit side by side below their parent, apart.
    EXPECT_LT(nodes[0].y, nodes[1].y);
    EXPECT_EQ(nodes[1].y, nodes[2].y);
    EXPECT_FALSE(graph_.card(1)->geometry().intersects(graph_.card(2)->geometry()));
    QTest::mouseClick(graph_.findChild<kit::Button*>("plan-graph-fit"), Qt::LeftButton);
    EXPECT_GE(state_.zoom, 0.25f);
    EXPECT_LE(state_.zoom, 1.0f);
}

// The fixed texts of both views (buttons, tooltips, header, caption) follow a change of the
// interface language while a plan is shown.
TEST_F(PlanGraphView, TheViewsTextsFollowTheInterfaceLanguage) {
    graph_.show_plan(&plan_, &marks_, &state_, true);
    PlanTable table;
    table.show_plan(&plan_, &marks_);
    const auto texts = [&] {
        return std::vector<QString>{
            graph_.caption()->text(),
            graph_.summary_bar()->expand_all_button()->text(),
            graph_.findChild<kit::Button*>("plan-graph-zoom-in")->toolTip(),
            table.collapse_all_button()->text(),
            table.list()->headerItem()->text(0),
            table.list()->headerItem()->text(1),
        };
    };
    const auto expected = [] {
        return std::vector<QString>{
            kit::tr("query.plan_view.color_by_cost"),
            kit::tr("query.plan_view.expand_all"),
            kit::tr("query.tab.zoom_in", {{"key", shortcuts::display_keystroke("secondary-=")}}),
            kit::tr("query.plan_view.collapse_all"),
            kit::tr("query.plan_view.plan_columns"),
            kit::tr("query.plan_view.estimated_rows"),
        };
    };
    const auto english = texts();
    EXPECT_EQ(english, expected());
    EXPECT_EQ(english.back(), "Est. Rows");
    lib::i18n::set_locale("zh-CN");
    kit::announce_language_change();
    const auto chinese = texts();
    const auto chinese_expected = expected();
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_EQ(chinese, chinese_expected);
    EXPECT_NE(chinese, english);
    EXPECT_EQ(texts(), english);
}

// A wide plan with a deeper branch now and then, so that views scrolled either way differ.
ExplainPlan wide_plan() {
    ExplainPlan wide;
    wide.self_metric = db::explain::SelfMetric::Cost;
    std::vector<PlanNode> branches;
    branches.reserve(1500);
    for (int i = 0; i < 1500; ++i) {
        PlanNode scan = node(i % 3 ? "Seq Scan" : "Index Only Scan", 1 + i % 7);
        scan.object = "orders_" + std::to_string(i);
        if (i % 4 == 0) scan.warnings = {db::explain::PlanWarning::FullTableScan};
        branches.push_back(i % 5 == 0 ? node("Sort", 3, {node("Hash", 2, {scan})}) : scan);
    }
    wide.roots = {node("Append", 1, std::move(branches))};
    return wide;
}

// What the screen shows of the graph's viewport once everything queued has run.
QImage viewport_on_screen(PlanGraph& graph) {
    for (int turn = 0; turn < 3; ++turn) test::run_queued_events();
    QWidget* viewport = graph.scroll_area()->viewport();
    const QPoint at = viewport->mapTo(viewport->window(), QPoint(0, 0));
    return graph.screen()
        ->grabWindow(viewport->window()->winId(), at.x(), at.y(), viewport->width(),
                     viewport->height())
        .toImage();
}

void scroll_to(PlanGraph& graph, QPoint to) {
    graph.scroll_area()->horizontalScrollBar()->setValue(to.x());
    graph.scroll_area()->verticalScrollBar()->setValue(to.y());
}

// The screen after scrolling a shown graph (cards made as they come into view, only the uncovered
// strips painted) is, pixel for pixel, what a graph first painted at that place shows; scrolling
// back shows the first screen again. In either theme, at a zoom with and without the row labels,
// with a selection.
// A plan of 400 branches with chains up to 22 deep: taller than the view, and its curve count
// crosses the smoothing limit as the view moves along it.
ExplainPlan deep_plan() {
    ExplainPlan deep;
    deep.self_metric = db::explain::SelfMetric::Cost;
    std::vector<PlanNode> branches;
    for (int i = 0; i < 400; ++i) {
        PlanNode n = node("Seq Scan", 1 + i % 7);
        for (int d = 0; d < (i * 7) % 23; ++d) n = node(d % 2 ? "Hash" : "Sort", 2, {n});
        branches.push_back(n);
    }
    deep.roots = {node("Append", 1, std::move(branches))};
    return deep;
}

int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

// No application style sheet while the test runs, and the one before put back at its end.
class NoApplicationSheet {
  public:
    NoApplicationSheet() { qApp->setStyleSheet(QString()); }
    NoApplicationSheet(const NoApplicationSheet&) = delete;
    NoApplicationSheet& operator=(const NoApplicationSheet&) = delete;
    ~NoApplicationSheet() { qApp->setStyleSheet(before_); }

  private:
    QString before_ = qApp->styleSheet();
};

TEST(PlanGraphScroll, ADiagonalWalkLooksLikeAPaintAtEachStep) {
    lib::i18n::set_locale("en");
    kit::Theme::global().set_dark(false);
    // The count of corner pixels allowed below holds for cards without the application's sheet,
    // which an earlier test may have installed; a theme change now would install it again.
    ASSERT_TRUE(test::run_queued_events());
    const NoApplicationSheet plain;
    const ExplainPlan plan = deep_plan();
    for (const float zoom : {1.0f, 0.6f}) {
        SCOPED_TRACE(zoom);
        plan_model::NodeMarks marks, fresh_marks;
        PlanGraph scrolled;
        GraphState state;
        state.zoom = zoom;
        scrolled.resize(900, 600);
        scrolled.show();
        scrolled.show_plan(&plan, &marks, &state, false);
        PlanGraph painted;
        GraphState fresh;
        fresh.zoom = zoom;
        painted.resize(900, 600);
        painted.show();
        painted.show_plan(&plan, &fresh_marks, &fresh, false);
        viewport_on_screen(scrolled);
        auto* down = scrolled.scroll_area()->verticalScrollBar();
        auto* across = scrolled.scroll_area()->horizontalScrollBar();
        QPoint at(across->maximum() / 2 - 3000, 0);
        for (int step = 0; step < 60; ++step) {
            // Steps down, up and across at once, as keys and touchpads move the view.
            at += QPoint(step % 3 == 0 ? 0 : 170, step % 2 ? 90 : -40);
            at.setY(std::clamp(at.y(), 0, down->maximum()));
            scroll_to(scrolled, at);
            const QImage after = viewport_on_screen(scrolled);
            const QPoint reached(across->value(), down->value());
            scroll_to(painted, {0, 0});
            viewport_on_screen(painted);
            scroll_to(painted, reached);
            // A card's corner at the view's edge may blend one level apart; a curve drawn the
            // other way differs by hundreds of pixels.
            EXPECT_LE(differing_pixels(after, viewport_on_screen(painted)), 10)
                << "at " << reached.x() << "," << reached.y();
        }
    }
}

TEST(PlanGraphScroll, AScrolledViewLooksLikeOneFirstPaintedThere) {
    struct Case {
        const char* name;
        bool dark;
        float zoom;
        std::optional<NodePath> selection;
        QPoint to;
    };
    const Case cases[] = {
        {"light, a little right and down", false, 1.0f, std::nullopt, {230, 40}},
        {"light, far right", false, 1.0f, std::nullopt, {90000, 0}},
        {"dark, far right and down", true, 1.0f, std::nullopt, {40000, 300}},
        {"dark, compact", true, 0.5f, std::nullopt, {12345, 20}},
        {"light, zoomed in", false, 1.25f, std::nullopt, {700, 150}},
        {"light, a selection", false, 1.0f, NodePath{0, 3}, {300, 60}},
        {"dark, a selection", true, 0.75f, NodePath{0, 5, 0}, {500, 120}},
    };
    lib::i18n::set_locale("en");
    const ExplainPlan plan = wide_plan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Theme::global().set_dark(c.dark);
        plan_model::NodeMarks marks;
        const auto shown = [&](PlanGraph& graph, GraphState& state) {
            state.zoom = c.zoom;
            state.selection = c.selection;
            graph.resize(900, 500);
            graph.show();
            graph.show_plan(&plan, &marks, &state, false);
        };
        PlanGraph scrolled;
        GraphState scrolled_state;
        shown(scrolled, scrolled_state);
        const QImage first = viewport_on_screen(scrolled);
        scroll_to(scrolled, c.to);
        const QImage after = viewport_on_screen(scrolled);
        const QPoint reached(scrolled.scroll_area()->horizontalScrollBar()->value(),
                             scrolled.scroll_area()->verticalScrollBar()->value());
        ASSERT_NE(reached, QPoint(0, 0));

        PlanGraph painted;
        GraphState painted_state;
        shown(painted, painted_state);
        scroll_to(painted, reached);
        EXPECT_EQ(after, viewport_on_screen(painted));
        EXPECT_NE(after, first);

        scroll_to(scrolled, QPoint(0, 0));
        EXPECT_EQ(viewport_on_screen(scrolled), first);
    }
    kit::Theme::global().set_dark(false);
}

// The theme's fonts and darkness, put back as they were when it goes.
struct SavedLook {
    SavedLook() = default;
    SavedLook(const SavedLook&) = delete;
    SavedLook& operator=(const SavedLook&) = delete;
    ~SavedLook() {
        kit::Theme::global().set_fonts(mono, text, code);
        kit::Theme::global().set_dark(dark);
    }
    const QString mono = kit::Theme::global().mono_font_family();
    const double text = kit::Theme::global().font_size();
    const double code = kit::Theme::global().mono_font_size();
    const bool dark = kit::Theme::global().is_dark();
};

// The table in English, 1100 px wide, on screen.
bool shown_wide(PlanTable& table) {
    lib::i18n::set_locale("en");
    table.resize(1100, 400);
    table.show();
    return QTest::qWaitForWindowExposed(&table);
}

// Each row is a widget with its own ids: the fold toggle, the hidden-children chip, the object and
// the details, each with its own tooltip; the object is cut only where the row runs out of room.
TEST(PlanTableView, EachRowCarriesItsOwnIdsAndTooltips) {
    kit::init_icons();
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    plan_model::NodeMarks marks;
    ExplainPlan plan = sample_plan();
    const std::string object = "warehouse_archive.orders_placed_through_the_partner_portal";
    plan.roots[0].children[0].object = object;
    table.show_plan(&plan, &marks);
    ASSERT_TRUE(test::process_events_until([&] { return table.row_widget(3) != nullptr; }, 2000));
    EXPECT_EQ(table.row_widget(0)->objectName(), "plan-row-0");
    EXPECT_EQ(table.row_widget(3)->objectName(), "plan-row-3");
    EXPECT_NE(table.findChild<QToolButton*>("plan-fold-0"), nullptr);
    EXPECT_NE(table.findChild<QToolButton*>("plan-fold-2"), nullptr);
    EXPECT_EQ(table.findChild<QToolButton*>("plan-fold-1"), nullptr);  // a leaf
    EXPECT_TRUE(table.list()->topLevelItem(0)->toolTip(0).isEmpty());

    auto* shown_object = table.findChild<kit::ElidedLabel*>("plan-object-1");
    ASSERT_NE(shown_object, nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return shown_object->width() > 0; }, 2000));
    EXPECT_EQ(shown_object->toolTip().toStdString(), object);
    EXPECT_EQ(shown_object->shown_text().toStdString(), object);  // room enough: not cut
    auto* details = table.findChild<kit::ElidedLabel*>("plan-detail-3");
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->toolTip(), "Index Cond: (id = 1)\nFilter: (a > 2)\n");
    EXPECT_FALSE(details->full_text().contains('\n'));

    // In a narrow table the object ends in an ellipsis.
    table.resize(520, 400);
    ASSERT_TRUE(test::process_events_until(
        [&] { return shown_object->shown_text().endsWith(QChar(0x2026)); }, 2000))
        << shown_object->shown_text().toStdString();

    QTest::mouseClick(table.findChild<QToolButton*>("plan-fold-0"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return table.rows().size() == 1u; }, 2000));
    ASSERT_TRUE(test::process_events_until([&] { return table.row_widget(0) != nullptr; }, 2000));
    auto* chip = table.findChild<QLabel*>("plan-hidden-0");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "+3");
    EXPECT_EQ(chip->toolTip(), "Collapsed 3 child nodes");
}

// A table narrower than its figures keeps the operators whole and scrolls sideways, also after a
// text size or theme chosen while it is shown; a wide one gives the operator column all the room
// the figures leave.
TEST(PlanTableView, ANarrowTableScrollsRatherThanCutTheOperators) {
    kit::init_icons();
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    plan_model::NodeMarks marks;
    const ExplainPlan plan = sample_plan();
    table.show_plan(&plan, &marks);
    QHeaderView* header = table.list()->header();
    const auto figures = [&] {
        int sum = 0;
        for (int c = 1; c < header->count(); ++c) sum += header->sectionSize(c);
        return sum;
    };
    ASSERT_TRUE(test::process_events_until(
        [&] { return header->sectionSize(0) + figures() == table.list()->viewport()->width(); },
        2000));

    table.resize(420, 400);
    auto& theme = kit::Theme::global();
    const SavedLook saved;
    const QString& mono = saved.mono;
    const double text = saved.text;
    const double code = saved.code;
    const bool dark = saved.dark;
    const struct {
        double size;
        bool dark;
    } looks[] = {{text, dark}, {20, dark}, {20, !dark}, {text, !dark}, {text, dark}};
    for (const auto& look : looks) {
        theme.set_fonts(mono, look.size, code);
        theme.set_dark(look.dark);
        const std::string at = std::to_string(look.size) + (look.dark ? " px dark" : " px light");
        const int floor = kit::rem_px(PlanTable::kMinPlanColumnRem);
        ASSERT_TRUE(test::process_events_until(
            [&] {
                return table.list()->viewport()->width() < floor + figures() &&
                       header->sectionSize(0) == floor && table.row_widget(3) != nullptr;
            },
            2000))
            << at << ": " << table.list()->viewport()->width() << " " << header->sectionSize(0)
            << " " << figures();
        EXPECT_GT(table.list()->horizontalScrollBar()->maximum(), 0) << at;
        // The operator is painted in a room of its text's width: the tree cell holding it keeps
        // at least what its layout needs, so no operator is cut.
        for (int i = 0; i < 4; ++i) {
            QWidget* row = table.row_widget(static_cast<std::size_t>(i));
            ASSERT_NE(row, nullptr) << i;
            QWidget* tree = row->layout()->itemAt(0)->widget();
            ASSERT_NE(tree, nullptr) << i;
            ASSERT_TRUE(test::process_events_until([&] { return tree->width() > 0; }, 2000));
            EXPECT_GE(tree->width(), tree->layout()->minimumSize().width()) << i << " " << at;
        }
    }
    // Wide again, the column stretches to the room the figures leave.
    table.resize(1100, 400);
    EXPECT_TRUE(test::process_events_until(
        [&] { return header->sectionSize(0) + figures() == table.list()->viewport()->width(); },
        2000));
}

// An operator longer than the column's floor, deep in the tree, reads whole in a narrow table too:
// the column is as wide as the widest operator the rows show, and the table scrolls sideways.
TEST(PlanTableView, ANarrowTableShowsItsLongestOperatorWhole) {
    appearance::install_application_look();
    kit::init_icons();
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    // With an object, a warning and details beside it, which give way first.
    PlanNode leaf = test::plan_node("USE TEMP B-TREE FOR RIGHT PART OF ORDER BY", 1);
    leaf.object = "order_items";
    leaf.warnings = {db::explain::PlanWarning::Sort};
    leaf.details = "Filter: (quantity > 2)";
    ExplainPlan plan;
    plan.self_metric = db::explain::SelfMetric::Cost;
    plan.roots = {
        test::plan_node("Nested Loop", 9,
                        {test::plan_node("Hash", 3, {test::plan_node("Materialize", 2, {leaf})})})};
    plan_model::NodeMarks marks;
    table.show_plan(&plan, &marks);
    table.resize(420, 400);
    auto& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const double text = theme.font_size();
    const double code = theme.mono_font_size();
    const auto restore = qScopeGuard([&] { theme.set_fonts(mono, text, code); });
    int smaller = 0;  // what the operator's cell needed at the text size before
    for (const double size : {text, 20.0}) {
        theme.set_fonts(mono, size, code);
        // The operator is painted in a room of its text's width in the row's tree cell: the cell
        // keeps what its layout needs, so the operator is whole.
        QWidget* tree = nullptr;
        const auto needs = [&] { return tree->layout()->minimumSize().width(); };
        ASSERT_TRUE(test::process_events_until(
            [&] {
                // The row on screen now: a new text size makes the rows again.
                QWidget* row = table.row_widget(3);
                tree = row ? row->layout()->itemAt(0)->widget() : nullptr;
                return tree && needs() > smaller && tree->width() >= needs();
            },
            2000))
            << size << " px: " << (tree ? tree->width() : -1) << " of " << (tree ? needs() : -1)
            << ", column " << table.list()->header()->sectionSize(0);
        EXPECT_GT(table.list()->horizontalScrollBar()->maximum(), 0) << size;
        smaller = needs();
    }
}

// A row's details take the muted ink of the program's look, on the rows shown through a live theme
// switch each way.
TEST(PlanTableView, RowDetailsTakeTheMutedInkInEachTheme) {
    appearance::install_application_look();
    kit::init_icons();
    const bool was_dark = kit::Theme::global().is_dark();
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    plan_model::NodeMarks marks;
    const ExplainPlan plan = sample_plan();
    table.show_plan(&plan, &marks);
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        kit::Theme::global().set_dark(dark);
        appearance::refresh_application_look();
        ASSERT_TRUE(test::run_queued_events());
        // A switch may make the rows again: the label checked is the one on screen now.
        ASSERT_TRUE(
            test::process_events_until([&] { return table.row_widget(3) != nullptr; }, 2000));
        auto* details = table.row_widget(3)->findChild<kit::ElidedLabel*>("plan-detail-3");
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(details->isVisible());
        const kit::Theme& theme = kit::Theme::global();
        ASSERT_NE(theme.color("muted.foreground"), theme.color("foreground"));
        EXPECT_EQ(details->palette().color(QPalette::WindowText), theme.color("muted.foreground"));
    }
    kit::Theme::global().set_dark(was_dark);
}

// A table shown through a live theme switch looks as one built in the new theme: the header's rule,
// the summary bar, the fold chevrons, the badges and the hidden-children chip; a long one keeps its
// scroll, and the rows scrolled back into view are the new theme's too.
TEST(PlanTableView, ATableSwitchedLiveLooksAsOneBuiltInTheNewTheme) {
    appearance::install_application_look();
    kit::init_icons();
    const bool was_dark = kit::Theme::global().is_dark();
    struct Case {
        const char* name;
        ExplainPlan plan;
        plan_model::NodeMarks marks;
        bool to_middle;
    };
    const Case cases[] = {
        {"a subtree folded", sample_plan(), {NodePath{0, 1}}, false},
        {"a long plan scrolled to its middle", wide_plan(), {NodePath{0, 10}}, true},
    };
    const auto scroll = [](PlanTable& table) { return table.list()->verticalScrollBar(); };
    // Waits for the rows in view and for each nested layout, which takes in its child's size at
    // a queued request of its own.
    const auto settled = [](PlanTable& table) {
        const QModelIndex top = table.list()->indexAt(QPoint(0, 0));
        const auto first = static_cast<std::size_t>(top.isValid() ? top.row() : 0);
        if (!test::process_events_until([&] { return table.row_widget(first) != nullptr; }, 2000))
            return false;
        for (int round = 0; round < 8; ++round)
            if (!test::run_queued_events()) return false;
        return true;
    };
    for (const Case& c : cases) {
        plan_model::NodeMarks marks = c.marks;
        const auto shown = [&](PlanTable& table) {
            table.show_plan(&c.plan, &marks);
            if (!settled(table)) return false;
            if (c.to_middle) scroll(table)->setValue(scroll(table)->maximum() / 2);
            return settled(table);
        };
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (dark ? ", to dark" : ", to light"));
            kit::Theme::global().set_dark(!dark);
            appearance::refresh_application_look();
            ASSERT_TRUE(test::run_queued_events());
            PlanTable live;
            ASSERT_TRUE(shown_wide(live));
            ASSERT_TRUE(shown(live));
            const int at = scroll(live)->value();
            EXPECT_EQ(at > 0, c.to_middle);
            kit::Theme::global().set_dark(dark);
            appearance::refresh_application_look();
            ASSERT_TRUE(test::run_queued_events());
            PlanTable fresh;
            ASSERT_TRUE(shown_wide(fresh));
            ASSERT_TRUE(shown(fresh));
            ASSERT_TRUE(settled(live));
            EXPECT_EQ(scroll(live)->value(), at);
            EXPECT_EQ(scroll(fresh)->value(), at);
            EXPECT_EQ(differing_pixels(live.grab().toImage(), fresh.grab().toImage()), 0);
            if (!c.to_middle) continue;
            for (PlanTable* table : {&live, &fresh}) {
                scroll(*table)->setValue(0);
                ASSERT_TRUE(settled(*table));
            }
            EXPECT_EQ(differing_pixels(live.grab().toImage(), fresh.grab().toImage()), 0)
                << "back at the top";
        }
    }
    kit::Theme::global().set_dark(was_dark);
}

// Squeezed, a row's warning badges end in an ellipsis; the cost bar's fill starts at the track's
// left end and takes the row's share of the largest cost.
TEST(PlanTableView, SqueezedBadgesEndInAnEllipsisAndTheCostFillStartsAtTheLeft) {
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    plan_model::NodeMarks marks;
    ExplainPlan plan = sample_plan();
    table.show_plan(&plan, &marks);
    ASSERT_TRUE(test::process_events_until([&] { return table.row_widget(3) != nullptr; }, 2000));

    const auto badges = [&] { return table.row_widget(1)->findChildren<QLabel*>("plan-badge"); };
    ASSERT_EQ(badges().size(), 2);
    ASSERT_TRUE(test::process_events_until([&] { return badges()[0]->width() > 0; }, 2000));
    EXPECT_EQ(badges()[0]->text(), "Full Table Scan");
    table.resize(430, 400);
    ASSERT_TRUE(test::process_events_until(
        [&] { return badges()[0]->text().endsWith(QChar(0x2026)); }, 2000))
        << badges()[0]->text().toStdString();
    table.resize(1100, 400);
    ASSERT_TRUE(
        test::process_events_until([&] { return badges()[0]->text() == "Full Table Scan"; }, 2000))
        << "wide again, the whole text is back: " << badges()[0]->text().toStdString();

    // The index scan costs 5 of the largest 70: a short fill at the left, the bare track beside it.
    // The row paints its cost cell, the third cell of its line.
    QWidget* row = table.row_widget(3);
    ASSERT_NE(row, nullptr);
    const QRect cost = row->layout()->itemAt(2)->geometry();
    ASSERT_EQ(cost.width(), kit::rem_px(9));
    const QImage shot = row->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const int track_y = int((cost.top() + cost.height() - 5) * ratio);
    const QColor track = kit::Theme::global().color("border");
    EXPECT_NE(shot.pixelColor(int((cost.left() + 3) * ratio), track_y).rgb(), track.rgb());
    EXPECT_EQ(shot.pixelColor(int((cost.left() + cost.width() - 4) * ratio), track_y).rgb(),
              track.rgb());
}

// The columns of ink in `band` of `shot` unlike its top-left pixel: the span a text was painted.
std::pair<int, int> ink_span(const QImage& shot, const QRect& band) {
    const QRgb ground = shot.pixel(band.topLeft());
    int left = -1;
    int right = -1;
    for (int x = band.left(); x <= band.right(); ++x)
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (shot.pixel(x, y) != ground) {
                if (left < 0) left = x;
                right = x;
                break;
            }
    return {left, right};
}

// The width of the ink `text` leaves in `font` and `ink` on `ground`.
int ink_width(const QString& text, const QFont& font, const QColor& ink, const QColor& ground) {
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 4,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    const auto [left, right] = ink_span(image, image.rect());
    return left < 0 ? 0 : right - left + 1;
}

// A figure too wide for its column's usual width widens the column and is painted whole, never cut
// at its cell's edge to read as another number; one past the cap ends in an ellipsis, whole in its
// tooltip and its accessible text. At two text sizes, in each theme, left to right and right to
// left.
TEST(PlanTableView, AHugeFigureIsPaintedWholeOrVisiblyEllipsed) {
    appearance::install_application_look();
    kit::init_icons();
    lib::i18n::set_locale("en");
    auto& theme = kit::Theme::global();
    const auto restore = qScopeGuard([] {
        appearance::refresh_application_look();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    });
    const SavedLook saved;  // put back before the look is refreshed
    const QString& mono = saved.mono;
    const double code = saved.code;
    struct Figures {
        double rows;
        double cost;
        std::optional<double> actual_rows;
        std::optional<double> time_ms;
        std::optional<double> loops;
    };
    const struct Case {
        const char* name;
        std::vector<Figures> nodes;
        bool analyzed;
    } cases[] = {
        {"a cost of 18 characters",
         {{1000, 496147098967.07, {}, {}, {}}, {10, 5, {}, {}, {}}},
         false},
        {"costs and rows of 1e15 and 1e18",
         {{1e18, 1e15, {}, {}, {}}, {1e15, 1e18, {}, {}, {}}},
         false},
        {"negative, with four decimals",
         {{-123456789012.3456, -987654321098.7654, {}, {}, {}}, {1, 2, {}, {}, {}}},
         false},
        {"analyzed, every figure huge",
         {{1e16, 1e17, 1e16, 12345678901234.5678, 1e15}, {1, 1, 1, 0.5, 1}},
         true},
        {"past the cap", {{1e60, 1e200, {}, {}, {}}, {1, 1, {}, {}, {}}}, false},
    };
    const auto figures_of = [](const Figures& f) {
        return std::vector<std::optional<double>>{f.rows, f.cost, f.actual_rows, f.time_ms,
                                                  f.loops};
    };
    for (const Case& c : cases) {
        ExplainPlan plan;
        plan.self_metric = db::explain::SelfMetric::Cost;
        plan.analyzed = c.analyzed;
        std::vector<PlanNode> nodes;
        for (const Figures& f : c.nodes) {
            PlanNode one = test::plan_node("Seq Scan", 1);
            one.est_rows = f.rows;
            one.cost = f.cost;
            one.actual_rows = f.actual_rows;
            one.time_ms = f.time_ms;
            one.loops = f.loops;
            nodes.push_back(one);
        }
        plan.roots = {nodes[0]};
        plan.roots[0].children = {nodes[1]};
        const struct {
            double size;
            bool dark;
            Qt::LayoutDirection direction;
        } looks[] = {{13, false, Qt::LeftToRight},
                     {13, true, Qt::RightToLeft},
                     {20, true, Qt::LeftToRight},
                     {20, false, Qt::RightToLeft}};
        for (const auto& look : looks) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(int(look.size)) + " px" +
                         (look.dark ? " dark" : " light") +
                         (look.direction == Qt::RightToLeft ? " right to left" : ""));
            theme.set_fonts(mono, look.size, code);
            theme.set_dark(look.dark);
            appearance::refresh_application_look();
            QGuiApplication::setLayoutDirection(look.direction);
            PlanTable table;
            ASSERT_TRUE(shown_wide(table));
            table.resize(1500, 400);
            plan_model::NodeMarks marks;
            table.show_plan(&plan, &marks);
            ASSERT_TRUE(
                test::process_events_until([&] { return table.row_widget(1) != nullptr; }, 2000));
            for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
            for (std::size_t r = 0; r < c.nodes.size(); ++r) {
                QWidget* row = table.row_widget(r);
                ASSERT_NE(row, nullptr);
                const QImage shot = row->grab().toImage();
                ASSERT_EQ(shot.devicePixelRatio(), 1.0);
                const QFont font = QFont(theme.mono_font_family()).resolve(row->font());
                const QFontMetrics metrics(font);
                const auto values = figures_of(c.nodes[r]);
                for (std::size_t f = 0; f < values.size(); ++f) {
                    if (!values[f]) continue;
                    SCOPED_TRACE("row " + std::to_string(r) + ", figure " + std::to_string(f));
                    const QString whole =
                        QString::fromStdString(plan_model::format_decimal(*values[f]));
                    const QRect cell = row->layout()->itemAt(int(f) + 1)->geometry();
                    // The cost's text stands above its bar.
                    const QRect band =
                        f == 1 ? cell.adjusted(0, 2, 0, -7) : cell.adjusted(0, 1, 0, -1);
                    const bool fits = metrics.horizontalAdvance(whole) <= cell.width();
                    const QString shown =
                        fits ? whole : metrics.elidedText(whole, Qt::ElideRight, cell.width());
                    if (!fits) {
                        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                        EXPECT_EQ(cell.width(), kit::rem_px(PlanTable::kMaxFigureRem));
                    }
                    const auto [left, right] = ink_span(shot, band);
                    ASSERT_GE(left, 0) << "nothing painted";
                    EXPECT_NEAR(right - left + 1,
                                ink_width(shown, font, theme.color("foreground"),
                                          shot.pixelColor(band.topLeft())),
                                1)
                        << whole.toStdString() << " in " << cell.width() << " px";
                    EXPECT_EQ(table.list()
                                  ->topLevelItem(int(r))
                                  ->data(int(f) + 1, Qt::AccessibleTextRole)
                                  .toString(),
                              whole);
                    QHelpEvent tip(QEvent::ToolTip, cell.center(), row->mapToGlobal(cell.center()));
                    // A figure shown whole has no tooltip of its own.
                    EXPECT_EQ(QApplication::sendEvent(row, &tip) && tip.isAccepted(), !fits);
                    if (!fits) {
                        EXPECT_EQ(QToolTip::text(), whole);
                    }
                    QToolTip::hideText();
                }
            }
        }
    }
}

// The summary bar is sized in rem: its height, padding and gaps; the total time is a child of its
// own, and Expand all and Collapse all sit closer together than the bar's children.
TEST(PlanTableView, TheSummaryBarIsSizedInRem) {
    lib::i18n::set_locale("en");
    SummaryBar bar;
    bar.resize(900, 60);
    ExplainPlan plan = sample_plan();
    plan.total_time_ms = 12.5;
    bar.set_plan(plan);
    bar.show();
    const auto gap = [&](const QWidget* left, const QWidget* right) {
        return right->x() - left->geometry().right() - 1;
    };
    EXPECT_EQ(bar.height(), kit::rem_px(2));
    EXPECT_EQ(bar.summary()->x(), kit::rem_px(0.75));
    EXPECT_EQ(bar.summary()->text(), "4 nodes");
    ASSERT_NE(bar.total_time(), nullptr);
    EXPECT_EQ(bar.total_time()->text(), "Total time 12.5 ms");
    EXPECT_EQ(gap(bar.summary(), bar.total_time()), kit::rem_px(0.75));
    auto* scan = bar.findChild<QLabel*>("plan-warning-0");
    auto* sort = bar.findChild<QLabel*>("plan-warning-1");
    ASSERT_TRUE(scan && sort);
    EXPECT_EQ(gap(bar.total_time(), scan), kit::rem_px(0.75));
    EXPECT_EQ(gap(scan, sort), kit::rem_px(0.75));
    EXPECT_EQ(gap(bar.expand_all_button(), bar.collapse_all_button()), kit::rem_px(0.25));
    EXPECT_EQ(bar.width() - bar.collapse_all_button()->geometry().right() - 1, kit::rem_px(0.75));

    plan.total_time_ms.reset();
    bar.set_plan(plan);
    EXPECT_FALSE(bar.total_time()->isVisible());
}

// Rows and header have 0.75 rem padding at both ends and 0.5 rem between cells, and each figure
// column's label ends where its cells end.
TEST(PlanTableView, RowsAndHeaderShareTheirPaddingAndGaps) {
    lib::i18n::set_locale("en");
    for (const bool analyzed : {false, true}) {
        SCOPED_TRACE(analyzed);
        PlanTable table;
        table.resize(1100, 400);
        table.show();
        plan_model::NodeMarks marks;
        ExplainPlan plan = sample_plan();
        plan.analyzed = analyzed;
        table.show_plan(&plan, &marks);
        ASSERT_TRUE(
            test::process_events_until([&] { return table.row_widget(0) != nullptr; }, 2000));
        QWidget* row = table.row_widget(0);
        QLayout* line = row->layout();
        const QHeaderView* header = table.list()->header();
        ASSERT_EQ(line->count(), header->count());
        EXPECT_EQ(line->itemAt(0)->geometry().left(), kit::rem_px(0.75));
        EXPECT_EQ(row->width() - line->itemAt(line->count() - 1)->geometry().right() - 1,
                  kit::rem_px(0.75));
        for (int c = 1; c < line->count(); ++c) {
            const QRect cell = line->itemAt(c)->geometry();
            EXPECT_EQ(cell.left() - line->itemAt(c - 1)->geometry().right() - 1, kit::rem_px(0.5))
                << c;
            const int section_end = header->sectionViewportPosition(c) + header->sectionSize(c);
            const int padding = c + 1 == line->count() ? kit::rem_px(0.75) : 0;
            EXPECT_EQ(row->mapTo(&table, QPoint(cell.right() + 1, 0)).x(),
                      header->viewport()->mapTo(&table, QPoint(section_end - padding, 0)).x())
                << c;
        }
    }
}

// Every row widget runs under all the columns, the rows on screen at first and those scrolled
// into view later alike.
TEST(PlanTableView, RowsScrolledIntoViewSpanTheWholeRow) {
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    plan_model::NodeMarks marks;
    ExplainPlan plan;
    plan.self_metric = db::explain::SelfMetric::Cost;
    std::vector<PlanNode> scans;
    for (int i = 0; i < 300; ++i) scans.push_back(node("Seq Scan", 1));
    plan.roots = {node("Append", 0, scans)};
    table.show_plan(&plan, &marks);
    ASSERT_TRUE(test::process_events_until([&] { return table.row_widget(0) != nullptr; }, 2000));
    const int last = static_cast<int>(table.rows().size()) - 1;
    EXPECT_EQ(table.row_widget(static_cast<std::size_t>(last)), nullptr);
    QScrollBar* bar = table.list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test::process_events_until(
        [&] { return table.row_widget(static_cast<std::size_t>(last)) != nullptr; }, 2000));
    const int across = table.list()->viewport()->width();
    EXPECT_EQ(table.row_widget(0)->width(), across);
    ASSERT_TRUE(test::process_events_until(
        [&] { return table.row_widget(static_cast<std::size_t>(last))->width() == across; }, 2000))
        << table.row_widget(static_cast<std::size_t>(last))->width() << " of " << across;
}

// An assistive tool reads each row's cells from the table, though the row's widget paints its
// figures: rows on screen and rows never scrolled into view alike.
TEST(PlanTableView, AnAssistiveToolReadsEachRowsCells) {
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    plan_model::NodeMarks marks;
    ExplainPlan plan = sample_plan();
    plan.analyzed = true;
    PlanNode& scan = plan.roots[0].children[0];
    scan.actual_rows = 990;
    scan.time_ms = 1.5;
    scan.loops = 2;
    std::vector<PlanNode> many(300, node("Seq Scan", 1));
    many.back().object = "last_one";
    plan.roots[0].children[1].children.push_back(node("Append", 0, std::move(many)));
    table.show_plan(&plan, &marks);
    ASSERT_TRUE(test::process_events_until([&] { return table.row_widget(0) != nullptr; }, 2000));
    const int last = static_cast<int>(table.rows().size()) - 1;
    ASSERT_EQ(table.row_widget(static_cast<std::size_t>(last)), nullptr);

    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(table.list());
    ASSERT_NE(tree, nullptr);
    QAccessibleTableInterface* cells = tree->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), last + 1);
    EXPECT_EQ(cells->columnCount(), 6);
    struct Case {
        int row;
        int column;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Hash Join"},
        {0, 1, "1,000"},
        {0, 2, "25"},
        {0, 3, ""},
        {1, 0, "Seq Scan \u00b7 orders"},
        {1, 3, "990"},
        {1, 4, "1.5"},
        {1, 5, "2"},
        {3, 0, "Index Scan \u00b7 Index Cond: (id = 1) Filter: (a > 2)"},
        {last, 0, "Seq Scan \u00b7 last_one"},
        {last, 2, "1"},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* cell = cells->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr) << c.row << "," << c.column;
        EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), c.text) << c.row << "," << c.column;
    }
}

// A cell an assistive tool still holds when the plan is replaced, by a shorter one or none, reads
// nothing of the old plan, and the table's cells then read the new one.
TEST(PlanTableView, ACellHeldByAnAssistiveToolOutlivesItsPlan) {
    PlanTable table;
    ASSERT_TRUE(shown_wide(table));
    plan_model::NodeMarks marks;
    const ExplainPlan plan = sample_plan();
    ExplainPlan shorter;
    shorter.roots = {node("Result", 1)};
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(table.list());
    ASSERT_NE(tree, nullptr);
    QAccessibleTableInterface* cells = tree->tableInterface();
    ASSERT_NE(cells, nullptr);
    const ExplainPlan* const nexts[] = {&shorter, nullptr};
    for (const ExplainPlan* next : nexts) {
        SCOPED_TRACE(next ? "a shorter plan" : "no plan");
        table.show_plan(&plan, &marks);
        ASSERT_EQ(cells->rowCount(), 4);
        QAccessibleInterface* held = cells->cellAt(3, 0);
        ASSERT_NE(held, nullptr);
        const QAccessible::Id id = QAccessible::uniqueId(held);
        ASSERT_FALSE(held->text(QAccessible::Name).isEmpty());
        table.show_plan(next, &marks);
        if (QAccessibleInterface* still = QAccessible::accessibleInterface(id)) {
            EXPECT_TRUE(still->text(QAccessible::Name).isEmpty())
                << still->text(QAccessible::Name).toStdString();
        }
        EXPECT_EQ(cells->rowCount(), next ? 1 : 0);
        if (next) {
            QAccessibleInterface* first = cells->cellAt(0, 0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->text(QAccessible::Name).toStdString(), "Result");
        }
    }
}

TEST(PlanTableView, APlanWithoutNodesShowsOnlyItsEmptyState) {
    lib::i18n::set_locale("en");
    PlanTable table;
    table.resize(800, 400);
    table.show();
    plan_model::NodeMarks marks;
    ExplainPlan empty;
    table.show_plan(&empty, &marks);
    ASSERT_TRUE(table.empty_state()->isVisible());
    EXPECT_FALSE(table.list()->isVisible());
    EXPECT_FALSE(table.summary()->isVisible());
    auto* icon = table.empty_state()->findChild<kit::IconLabel*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->path(), "icons/activity.svg");
    EXPECT_EQ(table.empty_state()->findChild<QLabel*>("plan-empty-title")->text(),
              "Execution plan is empty");

    ExplainPlan one;
    one.roots.emplace_back().operator_name = "SCAN";
    table.show_plan(&one, &marks);
    EXPECT_FALSE(table.empty_state()->isVisible());
    EXPECT_TRUE(table.list()->isVisible());
}

}  // namespace
}  // namespace velmo::ui::content::plan_view
