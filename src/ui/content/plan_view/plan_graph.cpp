/*
 * Shows a query plan as a zoomable tree of cards joined by curves, with a summary bar above and a
 * detail panel beside it. A new plan, a zoom or a fold goes through rebuild, which lays the plan
 * out again, hands the edges to the canvas and drops the old cards. Widgets are then made for
 * nodes in view, and for nodes nearby after the canvas has painted. A selection change skips the
 * rebuild and restyles cards in place. The fold set and graph state are kept as pointers from
 * show_plan and changed through them, so they must outlive their use here.
 */
#include "ui/content/plan_view/plan_graph.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "ui/actions/action.h"
#include "ui/content/plan_model/plan_card.h"
#include "ui/content/plan_model/plan_figures.h"
#include "ui/content/plan_view/summary_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::plan_view {

using ExplainNode = db::explain::PlanNode;
using plan_model::Direction;
using plan_model::NodePath;
using plan_model::ZoomKind;
using plan_model::ZoomRequest;

namespace {

QColor theme_color(const char* key) {
    return kit::Theme::global().color(key);
}

QString css(const QColor& color) {
    return kit::css_color(color);
}

}  // namespace

// The edges under the cards, and their row-count pills while the zoom allows them. A press on it
// (not on a card) clears the selection.
class GraphCanvas : public QWidget {
  public:
    // Compared with the edges that reach the view, not with those of the plan: 200 are still
    // smoothed, 201 are not.
    static constexpr std::size_t kSmoothEdgesUpTo = 200;

    explicit GraphCanvas(QWidget* parent) : QWidget(parent) {}

    // In canvas coordinates, and in the same order as PlanGraph's edge_parents_, since
    // step_entrance sets the opacity of edge e from entry e there.
    std::vector<plan_model::PlanEdge> edges;
    float zoom = 1;
    float unit = 16;
    bool labels = true;
    std::function<void()> on_empty_click;
    std::function<void()> on_painted;

  protected:
    void paintEvent(QPaintEvent* event) override {
        // The painting sits in its own function so that the painter is gone when the callback
        // runs, and so that the callback also runs after the early return for hidden labels.
        paint(event);
        if (on_painted) on_painted();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && on_empty_click) on_empty_click();
    }

  private:
    // Empty until the first paint, which therefore has nothing to compare with and asks for no
    // second one.
    std::optional<bool> smoothed_;  // how the last paint drew the curves

    void paint(QPaintEvent* event) {
        QPainter painter(this);
        QColor stroke = theme_color("muted.foreground");
        const float base_alpha = static_cast<float>(stroke.alphaF()) * 0.5f;
        const QRect exposed = event->rect();
        // The view, not the part exposed, decides how curves are cut and whether they are
        // smoothed: the strip a scroll uncovers is drawn as a paint of the whole view draws it.
        QRect view = exposed;
        if (const QWidget* port = parentWidget())
            view = QRect(mapFrom(port, QPoint(0, 0)), port->size()).intersected(rect());
        // The canvas may lie wholly outside its parent's area; the exposed part then serves as the
        // view, so the sizes below stay meaningful.
        if (view.isEmpty()) view = exposed;
        // QRect's right and bottom name the last pixel inside, so one is added to get the outer
        // edge: an area 100 wide from 0 has right() 99 and ends at 100.
        const auto corners = [](const QRect& area) {
            return std::pair{
                plan_model::Point{static_cast<float>(area.left()), static_cast<float>(area.top())},
                plan_model::Point{static_cast<float>(area.right() + 1),
                                  static_cast<float>(area.bottom() + 1)}};
        };
        const auto [low, high] = corners(exposed);
        const auto [view_low, view_high] = corners(view);
        // The region, not its bounding box: a scroll on both axes exposes an L around the view.
        const bool whole_view =
            view.contains(exposed) && (QRegion(view) - event->region()).isEmpty();
        struct Stroke {
            const plan_model::PlanEdge* edge;
            float width;
            std::vector<plan_model::EdgeCurve> pieces;
        };
        std::vector<Stroke> strokes;
        std::size_t in_view = 0;
        for (const auto& edge : edges) {
            const auto curve = plan_model::edge_curve(edge, {0, 0});
            // Both ends in one place leave no edge to draw, and such a curve would also count
            // towards the smoothing limit.
            if (curve.start == curve.end) continue;
            const float width = plan_model::edge_width(edge.rows, zoom);
            // The stroke reaches half its width to either side of the curve; the margin is wider
            // than that, leaving room for the round caps and the smoothed rim.
            const float margin = width + 2;
            // The larger side of the view grown by the margin on both sides: an 800 by 600 view
            // and a stroke of width 1 give a margin of 3 and pieces of at most 806. It comes from
            // the view even when a strip is painted, so both paints cut the curve at the same
            // points.
            const float piece_size =
                std::max({view_high.x - view_low.x, view_high.y - view_low.y, 0.0f}) + 2 * margin;
            // Only what reaches the exposed part is stroked: a wide plan's curves run far past it.
            auto pieces = plan_model::visible_pieces(curve, low, high, margin, piece_size);
            // In a partial paint a curve can miss the exposed strip and still be in view, so it is
            // cut a second time against the view, just to be counted.
            if (whole_view)
                in_view += pieces.empty() ? 0 : 1;
            else if (!plan_model::visible_pieces(curve, view_low, view_high, margin, piece_size)
                          .empty())
                ++in_view;
            // The strokes are collected before anything is drawn, because smoothing depends on the
            // count over all edges. The pointer into edges holds as long as the vector is left
            // alone during the paint.
            if (!pieces.empty()) strokes.push_back({&edge, width, std::move(pieces)});
        }
        // Hundreds of curves in view merge into one band, and smoothing them would cost a second.
        const bool smooth = in_view <= kSmoothEdgesUpTo;
        // A scroll that changes it leaves the rest of the view drawn the other way.
        if (!whole_view && smoothed_ && *smoothed_ != smooth) update();
        // Stored after the comparison above. The full repaint it may ask for exposes the whole
        // view, which skips that comparison, so repaints do not chase each other.
        smoothed_ = smooth;
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        for (const auto& [edge_ptr, width, pieces] : strokes) {
            const auto& edge = *edge_ptr;
            QPainterPath path;
            for (std::size_t p = 0; p < pieces.size(); ++p) {
                const auto& piece = pieces[p];
                // Pieces that meet stay in one subpath, so the curve runs on without caps in
                // between. A move is needed at the start and where a piece out of reach was left
                // out; without it the path would draw a curve across the gap.
                if (p == 0 || !(pieces[p - 1].end == piece.start))
                    path.moveTo(piece.start.x, piece.start.y);
                path.cubicTo(QPointF(piece.control1.x, piece.control1.y),
                             QPointF(piece.control2.x, piece.control2.y),
                             QPointF(piece.end.x, piece.end.y));
            }
            stroke.setAlphaF(plan_model::edge_alpha(base_alpha, edge.opacity));
            QPen pen(stroke, width);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
        if (!labels) return;
        // Turned on again for the pills, whose rounded borders and text are smoothed even when the
        // curves were too many for it.
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = painter.font();
        // Qt takes pixel sizes above zero, hence the lower bound of 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(0.75 * unit))));
        painter.setFont(font);
        for (const auto& edge : edges) {
            if (!edge.rows) continue;
            // The midpoint of the ends also lies on the curve: its control points sit at half
            // height under or over the ends, so half way along it passes exactly there. At a unit
            // of 16 the pill around it is 48 by 20 pixels.
            const QPointF centre((edge.from.x + edge.to.x) * 0.5, (edge.from.y + edge.to.y) * 0.5);
            const QRectF box(centre.x() - 1.5 * unit, centre.y() - 0.625 * unit, 3 * unit,
                             1.25 * unit);
            // The pen's half pixel reaches past the box.
            if (!box.adjusted(-1, -1, 1, 1).intersects(exposed)) continue;
            // Set on the painter, so border, fill and text fade together with the edge during the
            // entrance; it goes back to 1 before the next pill.
            painter.setOpacity(edge.opacity);
            painter.setPen(QPen(theme_color("border"), 1));
            painter.setBrush(theme_color("background"));
            painter.drawRoundedRect(box, 3, 3);
            painter.setPen(theme_color("muted.foreground"));
            painter.drawText(box, Qt::AlignCenter,
                             QString::fromStdString(plan_model::format_row_count(*edge.rows)));
            painter.setOpacity(1);
        }
    }
};

namespace {

// One node's card; a press selects it, the fold control folds or opens it without selecting.
class NodeCard : public QFrame {
  public:
    explicit NodeCard(QWidget* parent) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }
    std::function<void()> on_select;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && on_select) on_select();
        // An accepted press ends at the card. Passed on, it would reach the canvas below, whose
        // handler clears the selection.
        event->accept();
    }
};

}  // namespace

PlanGraph::PlanGraph(QWidget* parent) : QWidget(parent) {
    setObjectName("plan-graph");
    setFocusPolicy(Qt::StrongFocus);
    shortcuts::set_key_context(this, "PlanGraph");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new SummaryBar(this);
    // Changes the set that show_plan was given, so whoever owns it sees the folds change too.
    connect(bar_, &SummaryBar::expand_all, this, [this] {
        if (!marks_) return;
        marks_->clear();
        rebuild();
    });
    // collapse_all works on the table's node type, so view_nodes converts the roots first. The
    // resulting paths are child positions and are used on the plan's own nodes in rebuild. The new
    // set replaces the old one rather than adding to it.
    connect(bar_, &SummaryBar::collapse_all, this, [this] {
        if (!marks_ || !plan_) return;
        *marks_ = plan_model::collapse_all(plan_model::view_nodes(plan_->roots));
        rebuild();
    });
    caption_ = new QLabel(bar_);
    caption_->setObjectName("plan-graph-caption");
    bar_->controls()->addWidget(caption_);
    auto* zooms = new QHBoxLayout;
    zooms->setSpacing(2);
    // The request is captured by value because the click handler outlives this constructor. The
    // tooltip callback keeps the tip and key as bare pointers, so both must be string literals or
    // live as long as the button.
    const auto zoom_button = [this, zooms](const char* id, const char* icon, const char* tip,
                                           const char* key, ZoomRequest request) {
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, QString(), bar_);
        button->setObjectName(id);
        button->set_icon_path(icon);
        button->set_compact(true);
        kit::follow_language(button, [button, tip, key] {
            button->setToolTip(kit::tr(tip, {{"key", shortcuts::display_keystroke(key)}}));
        });
        connect(button, &QPushButton::clicked, this, [this, request] { zoom(request); });
        zooms->addWidget(button);
    };
    // The two step factors undo each other, 0.8 * 1.25 = 1, so zooming out and in again returns to
    // the same zoom away from the limits.
    zoom_button("plan-graph-zoom-out", "icons/zoom-out.svg", "query.tab.zoom_out", "secondary--",
                {ZoomKind::Step, 0, 0, 0.8f});
    zoom_label_ = new QLabel(bar_);
    zoom_label_->setObjectName("plan-graph-zoom");
    zoom_label_->setAlignment(Qt::AlignCenter);
    zooms->addWidget(zoom_label_);
    zoom_button("plan-graph-zoom-in", "icons/zoom-in.svg", "query.tab.zoom_in",
                "secondary-=", {ZoomKind::Step, 0, 0, 1.25f});
    zoom_button("plan-graph-fit", "icons/scan.svg", "query.tab.fit_window", "secondary-0",
                {ZoomKind::Fit});
    bar_->controls()->addLayout(zooms);
    column->addWidget(bar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("plan-graph-scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // rebuild sizes the canvas to the layout; a resizable area would stretch it to the viewport
    // instead.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The focus belongs to the graph itself, where the arrow-key actions are registered; a focused
    // scroll area would scroll on those keys.
    scroll_->setFocusPolicy(Qt::NoFocus);
    canvas_ = new GraphCanvas(scroll_);
    canvas_->setObjectName("plan-graph-canvas");
    canvas_->on_empty_click = [this] { select(std::nullopt); };
    // Queued, because cards are child widgets of the canvas and should not be created while it is
    // painting. Several paints may queue several calls; make_near_cards clears the flag, so the
    // later ones do nothing.
    canvas_->on_painted = [this] {
        if (near_cards_pending_)
            QMetaObject::invokeMethod(
                this, [this] { make_near_cards(); }, Qt::QueuedConnection);
    };
    scroll_->setWidget(canvas_);
    // The filter sees wheel, pinch, press and resize events on the viewport before the scroll area
    // acts on them.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { show_visible_cards(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { show_visible_cards(); });
    body->addWidget(scroll_, 1);
    // Stays hidden until a node is selected; build_detail fills its layout and shows it.
    detail_ = new QFrame(this);
    detail_->setObjectName("plan-graph-detail");
    detail_->setAttribute(Qt::WA_StyledBackground);
    new QVBoxLayout(detail_);
    // The body stays clear of the left border, which the frame draws.
    detail_->layout()->setContentsMargins(1, 0, 0, 0);
    detail_->hide();
    body->addWidget(detail_);
    column->addLayout(body, 1);

    size_to_theme();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &PlanGraph::size_to_theme);

    // About sixty steps a second. It runs from a fresh show_plan until step_entrance finds that no
    // card is still moving.
    entrance_timer_.setInterval(16);
    connect(&entrance_timer_, &QTimer::timeout, this, [this] { step_entrance(); });

    // The caption, the cards and the detail panel read their texts anew in the new language.
    kit::follow_language(this, [this] {
        if (plan_) rebuild();
    });
    actions::on_action(this, "plan_graph::PlanGraphUp",
                       [this](const actions::Action&) { move_selection(Direction::Up); });
    actions::on_action(this, "plan_graph::PlanGraphDown",
                       [this](const actions::Action&) { move_selection(Direction::Down); });
    actions::on_action(this, "plan_graph::PlanGraphLeft",
                       [this](const actions::Action&) { move_selection(Direction::Left); });
    actions::on_action(this, "plan_graph::PlanGraphRight",
                       [this](const actions::Action&) { move_selection(Direction::Right); });
    actions::on_action(this, "plan_graph::PlanGraphDeselect",
                       [this](const actions::Action&) { select(std::nullopt); });
    // Uses the factors of the bar's buttons, so keys and clicks move through the same zoom steps.
    actions::on_action(this, "er_diagram::ZoomIn", [this](const actions::Action&) {
        zoom({ZoomKind::Step, 0, 0, 1.25f});
    });
    actions::on_action(this, "er_diagram::ZoomOut", [this](const actions::Action&) {
        zoom({ZoomKind::Step, 0, 0, 0.8f});
    });
    actions::on_action(this, "er_diagram::ZoomToFit",
                       [this](const actions::Action&) { zoom({ZoomKind::Fit}); });
}

// Called by the constructor after the zoom label and the panel exist, and again on each theme
// change, since the widths depend on the rem size and the sheet holds resolved colours.
void PlanGraph::size_to_theme() {
    zoom_label_->setFixedWidth(kit::rem_px(2.5));
    detail_->setFixedWidth(kit::rem_px(20));
    detail_->setStyleSheet(
        QStringLiteral("#plan-graph-detail { background: %1; border-left: 1px solid %2; }")
            .arg(css(theme_color("background")), css(theme_color("border"))));
}

float PlanGraph::rem() const {
    return static_cast<float>(kit::rem(1));
}

// Scroll bars count forwards and ScrollState counts the content's shift, so the sign flips: a bar
// at 120 gives an offset of -120. set_scroll turns it back.
plan_model::ScrollState PlanGraph::scroll_state() const {
    plan_model::ScrollState state;
    state.viewport_width = static_cast<float>(scroll_->viewport()->width());
    state.viewport_height = static_cast<float>(scroll_->viewport()->height());
    state.offset_x = -static_cast<float>(scroll_->horizontalScrollBar()->value());
    state.offset_y = -static_cast<float>(scroll_->verticalScrollBar()->value());
    return state;
}

// The bars clamp to their range, so the canvas must have its new size before this is called;
// rebuild keeps that order.
void PlanGraph::set_scroll(const plan_model::ScrollState& scroll) {
    scroll_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(-scroll.offset_x)));
    scroll_->verticalScrollBar()->setValue(static_cast<int>(std::lround(-scroll.offset_y)));
}

// Null past the end, and also for a laid-out node whose card has not been made because it was
// never near the view.
QWidget* PlanGraph::card(std::size_t index) const {
    return index < cards_.size() ? cards_[index] : nullptr;
}

// Keeps its own copy of the plan but only pointers to the marks and the state. A null plan empties
// the graph. With fresh set, the cards play their entrance and the view starts at the top left.
void PlanGraph::show_plan(const db::explain::ExplainPlan* plan, plan_model::NodeMarks* marks,
                          GraphState* state, bool fresh) {
    plan_.reset();
    if (plan) plan_ = *plan;
    marks_ = marks;
    state_ = state;
    // The clock must run before the rebuild, because make_card gives a card its fade just while
    // the clock is valid.
    if (fresh && plan_) {
        entrance_.start();
        entrance_timer_.start();
    }
    // The fit lays the plan out again at its zoom: cards made before it would go unseen.
    const bool fit_may_come = fit_may_follow();
    rebuild(nullptr, !fit_may_come);
    // After the rebuild, when the canvas has its new size; a fit that follows sets its own offset.
    if (fresh) set_scroll({});
    fit_if_pending();
    // Still waiting when a fit was expected but did not happen, as in a viewport without a size;
    // without this the graph would show edges and no cards.
    if (cards_waiting_) show_cards();
}

void PlanGraph::zoom(const ZoomRequest& request) {
    if (!plan_ || !state_ || !marks_) return;
    // Whatever asked for the zoom, the opening fit is now done with. Otherwise the next resize of
    // the viewport would overwrite a zoom the user has chosen.
    state_->fit_pending = false;
    auto scroll = scroll_state();
    state_->zoom =
        plan_model::apply_zoom(plan_->roots, *marks_, rem(), state_->zoom, request, scroll);
    // The offset goes along instead of being set here, as it fits the new canvas size, which
    // rebuild applies first.
    rebuild(&scroll);
}

// Tests what the opening fit needs apart from the viewport's size. show_plan asks this before its
// rebuild to decide whether to hold the cards back. While the graph is hidden the answer is no,
// and the fit stays pending.
bool PlanGraph::fit_may_follow() const {
    return plan_ && state_ && marks_ && state_->fit_pending && isVisible() &&
           std::ranges::any_of(plan_->roots, [](const ExplainNode& root) {
               return db::explain::plan_is_measured(root);
           });
}

void PlanGraph::fit_if_pending() {
    if (!fit_may_follow()) return;
    const auto scroll = scroll_state();
    // Without a size there is nothing to fit into. fit_pending stays set, so the viewport's resize
    // event tries again.
    if (!(scroll.viewport_width > 0 && scroll.viewport_height > 0)) return;
    zoom({ZoomKind::FitOnOpen});
}

void PlanGraph::select(std::optional<NodePath> path) {
    // Takes the focus even when nothing gets selected, so that the arrow keys work after a click
    // on a card or on empty ground.
    setFocus(Qt::OtherFocusReason);
    if (!state_) return;
    state_->selection = std::move(path);
    update_selection();
}

// A new selection restyles two cards and the detail panel; nothing else changes.
void PlanGraph::update_selection() {
    if (!state_) return;
    // The old index is still good here because the layout has not changed since it was set. It is
    // remembered so that the card losing the selection is restyled as well, and selected_index_ is
    // updated before either call since style_card reads it. A path hidden under a folded node
    // matches nothing: no card is marked, but the state keeps the selection.
    const auto previous = selected_index_;
    selected_index_.reset();
    if (state_->selection)
        for (std::size_t i = 0; i < layout_.nodes.size(); ++i)
            if (layout_.nodes[i].path == *state_->selection) selected_index_ = i;
    if (previous && *previous < cards_.size()) style_card(*previous);
    if (selected_index_) style_card(*selected_index_);
    show_selected_detail();
}

void PlanGraph::move_selection(Direction direction) {
    if (!plan_ || !state_ || !marks_) return;
    const auto next = plan_model::navigate(plan_->roots, *marks_, state_->selection, direction);
    if (!next) return;
    auto scroll = scroll_state();
    plan_model::scroll_to_node(plan_->roots, *marks_, rem(), state_->zoom, *next, scroll);
    state_->selection = next;
    // Before the restyling: moving the bars makes the cards that come into view, so
    // update_selection finds the target's card to mark.
    set_scroll(scroll);
    update_selection();
}

void PlanGraph::toggle(const NodePath& path) {
    if (!marks_) return;
    // erase returns 0 when the path was not in the set, and then it is added: one press folds, the
    // next unfolds. The scroll bars are left as they are, within the range of the new canvas.
    if (!marks_->erase(path)) marks_->insert(path);
    rebuild();
}

// How far the card has entered, from 0 to 1, and 1 when no entrance is running. With a delay of 40
// ms and a duration of 200 ms a card stays at 0 until 40 ms, and at 140 ms its linear progress is
// 0.5, which the curve then shapes. The clamp keeps the waiting and finished cards inside the
// curve's range.
float PlanGraph::enter_value(std::size_t index) const {
    if (!entrance_.isValid()) return 1;
    const auto settings = kit::motion::motion_settings();
    const double elapsed_ns =
        static_cast<double>(entrance_.nsecsElapsed()) -
        static_cast<double>(plan_model::enter_delay_ns(index, layout_.nodes.size()));
    const double linear = std::clamp(elapsed_ns / (settings.duration_ms * 1e6), 0.0, 1.0);
    return static_cast<float>(settings.curve.valueForProgress(linear));
}

void PlanGraph::step_entrance() {
    bool moving = false;
    // The distance a card rises while it enters: 4 pixels at a rem of 16 and zoom 1, so a card at
    // 0.5 stands 2 pixels below its place.
    const float offset = 0.25f * rem() * (state_ ? state_->zoom : 1.0f);
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        // Nodes without a widget do not count as moving, so the entrance can end before cards far
        // from the view would have had their turn.
        if (!cards_[i]) continue;
        const float p = enter_value(i);
        moving = moving || p < 1;
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(cards_[i]->graphicsEffect())) {
            if (p < 1) {
                effect->setOpacity(p);
            } else {
                // Removed rather than left at 1: a card with an effect is drawn through an extra
                // buffer on each repaint. Qt deletes the effect with this call.
                cards_[i]->setGraphicsEffect(nullptr);
            }
        }
        // Starts from the resting position in card_y_, not from the card's current y, which the
        // previous step has already shifted.
        cards_[i]->move(cards_[i]->x(),
                        static_cast<int>(std::lround(card_y_[i] + (1 - p) * offset)));
    }
    // An edge fades in step with the node that edge_parents_ names for it, whether or not that
    // node has a card widget.
    for (std::size_t e = 0; e < canvas_->edges.size() && e < edge_parents_.size(); ++e)
        canvas_->edges[e].opacity = enter_value(edge_parents_[e]);
    canvas_->update();
    if (!moving) {
        // The last step can leave an edge a shade faint; a redraw draws it whole.
        for (auto& edge : canvas_->edges) edge.opacity = 1;
        entrance_timer_.stop();
        // With the clock invalid enter_value returns 1, and cards made later by scrolling appear
        // at once, without a fade.
        entrance_.invalidate();
    }
}

bool PlanGraph::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // The platform key zooms (Control keeps scrolling, as elsewhere).
            if (wheel->modifiers() & Qt::MetaModifier) {
                // Devices with fine scrolling report pixels. A plain wheel reports 120 per notch,
                // taken here as three text lines: with a line spacing of 17 one notch gives 51.
                double dy = wheel->pixelDelta().y();
                if (dy == 0) dy = wheel->angleDelta().y() / 120.0 * 3 * fontMetrics().lineSpacing();
                const float factor = plan_model::wheel_zoom_factor(dy);
                const QPointF at = wheel->position();
                zoom({ZoomKind::StepAt, static_cast<float>(at.x()), static_cast<float>(at.y()),
                      factor});
                // Handled here, so the scroll area does not also scroll by the same turn.
                return true;
            }
        } else if (event->type() == QEvent::NativeGesture) {
            // A pinch reports how much the scale changed since its last event.
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // A reported change of 0.05 enlarges by 1.05, and -0.05 shrinks to 0.95, around
                // the point under the gesture.
                const float factor = static_cast<float>(1 + gesture->value());
                const QPointF at = gesture->position();
                zoom({ZoomKind::StepAt, static_cast<float>(at.x()), static_cast<float>(at.y()),
                      factor});
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            // Covers the viewport beyond the canvas; presses on the canvas itself arrive through
            // on_empty_click.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) select(std::nullopt);
        } else if (event->type() == QEvent::Resize) {
            // The fit comes first because it replaces layout and cards; after that the cards
            // uncovered by a larger viewport are made.
            fit_if_pending();
            show_visible_cards();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Everything that depends on the plan, the folds or the zoom is made anew here. A given scroll is
// applied once the canvas has its new size. With make_cards false the cards are left for the
// caller, marked by cards_waiting_.
void PlanGraph::rebuild(const plan_model::ScrollState* scroll, bool make_cards) {
    // Deleted at once, not later, so this must not run from inside a card's or fold button's own
    // event handler; the fold button queues its call for that reason.
    for (QWidget* old : cards_) delete old;
    // While this list is empty its length differs from the layout's, which makes
    // show_visible_cards return when resizing the canvas or moving the bars calls it half way
    // through.
    cards_.clear();
    cards_waiting_ = false;
    near_cards_pending_ = false;
    card_y_.clear();
    edge_parents_.clear();
    detail_->hide();
    if (!plan_ || !state_) {
        layout_ = {};
        selected_index_.reset();
        canvas_->edges.clear();
        canvas_->resize(0, 0);
        caption_->clear();
        return;
    }
    // Used when no fold set was given: nothing is folded then.
    static const plan_model::NodeMarks kNone;
    const plan_model::NodeMarks& marks = marks_ ? *marks_ : kNone;
    bar_->set_plan(*plan_);
    caption_->setText(kit::tr(plan_model::caption_key(plan_->self_metric)));
    const float zoom = state_->zoom;
    zoom_label_->setText(QString::fromStdString(plan_model::zoom_text(zoom)));
    const float unit = rem() * zoom;
    const auto metrics = plan_model::layout_metrics(unit);
    layout_ = plan_model::layout(plan_->roots, marks, metrics);
    const bool compact = zoom < plan_model::kCompactBelow;
    canvas_->edges =
        plan_model::edge_records(layout_, plan_->roots, plan_->analyzed, plan_->rows_per_loop);
    // Taken from the same layout as the edges above, so the two lists match by index;
    // step_entrance depends on it.
    edge_parents_ = plan_model::edge_parents(layout_);
    canvas_->zoom = zoom;
    canvas_->unit = unit;
    canvas_->labels = !compact;
    // Rounded up, so a fractional last pixel of the layout is not cut off.
    canvas_->resize(static_cast<int>(std::ceil(layout_.width)),
                    static_cast<int>(std::ceil(layout_.height)));
    canvas_->update();
    // Scrolled first, so that the cards made are the ones that will show.
    if (scroll) set_scroll(*scroll);

    // Judged over the laid-out nodes, so folding a subtree can change which card counts as the
    // hottest.
    heat_ = plan_model::card_heat(*plan_, layout_);
    // One slot per laid-out node, null until its card is made. From here on an index means the
    // same node in cards_, card_y_ and layout_.nodes.
    cards_.assign(layout_.nodes.size(), nullptr);
    card_y_.assign(layout_.nodes.size(), 0);
    for (std::size_t i = 0; i < layout_.nodes.size(); ++i) card_y_[i] = layout_.nodes[i].y;
    // Indices from the previous layout no longer name the same nodes, so the selected one is
    // looked up again by its path.
    selected_index_.reset();
    for (std::size_t i = 0; i < layout_.nodes.size(); ++i)
        if (state_->selection && *state_->selection == layout_.nodes[i].path) selected_index_ = i;
    cards_waiting_ = true;
    if (make_cards) show_cards();
}

void PlanGraph::show_cards() {
    // Cleared first, because show_visible_cards does nothing while it is set.
    cards_waiting_ = false;
    show_visible_cards();
    // Gives new cards their current progress immediately; they are created fully transparent and
    // would otherwise wait for the next timer step.
    if (entrance_.isValid()) step_entrance();
    show_selected_detail();
}

// Only the cards in and near the viewport are widgets: a plan of thousands of nodes costs what a
// screenful costs, and scrolling makes the cards that come into view. The cards in view are made
// at once; those near it, kept ready for scrolling, once the view has painted.
void PlanGraph::show_visible_cards() {
    // Also called by the scroll bars while a rebuild replaces the cards.
    if (!plan_ || !state_ || cards_waiting_ || layout_.nodes.empty() ||
        cards_.size() != layout_.nodes.size())
        return;
    const auto scroll = scroll_state();
    const float unit = rem() * state_->zoom;
    const auto metrics = plan_model::layout_metrics(unit);
    for (std::size_t i = 0; i < layout_.nodes.size(); ++i) {
        // A card once made stays until the next rebuild, so scrolling back and forth does not make
        // it again.
        if (cards_[i]) continue;
        // An entering card rests a quarter unit below its place: a unit keeps it in.
        if (plan_model::card_within(layout_.nodes[i], metrics, scroll, unit))
            make_card(i);
        else if (plan_model::card_near_view(layout_.nodes[i], metrics, scroll))
            near_cards_pending_ = true;
    }
}

void PlanGraph::make_near_cards() {
    if (!near_cards_pending_) return;
    near_cards_pending_ = false;
    // This call was queued, so the plan or the layout may have been replaced since; it starts from
    // what is there now, and the scroll position is read anew for the same reason.
    if (!plan_ || !state_ || cards_waiting_ || cards_.size() != layout_.nodes.size()) return;
    const auto scroll = scroll_state();
    const auto metrics = plan_model::layout_metrics(rem() * state_->zoom);
    bool made = false;
    for (std::size_t i = 0; i < layout_.nodes.size(); ++i) {
        if (cards_[i] || !plan_model::card_near_view(layout_.nodes[i], metrics, scroll)) continue;
        make_card(i);
        made = true;
    }
    if (made && entrance_.isValid()) step_entrance();
}

// Recomputes a card's colours and border from its heat and from whether it is selected. It does
// nothing for a node without a widget, which gets its style when make_card builds it.
void PlanGraph::style_card(std::size_t index) {
    if (!plan_) return;
    const db::explain::ExplainPlan& plan = *plan_;
    QWidget* card = cards_[index];
    if (!card) return;
    const auto& laid = layout_.nodes[index];
    const ExplainNode* node = plan_model::node_at(plan.roots, laid.path);
    if (!node) return;
    const kit::Theme& theme = kit::Theme::global();
    const auto look = plan_model::card_look(*node, heat_, index, selected_index_ == index);
    const auto colour = [&theme](const char* key, const std::optional<double>& opacity) {
        const QColor base = theme.color(key);
        return opacity ? kit::with_opacity(base, *opacity) : base;
    };
    const QColor fill = colour(look.fill, look.fill_opacity);
    const QColor border = colour(look.border, look.border_opacity);
    const int border_width = look.border_width;
    card->setProperty("selected", look.selected);
    // The card's one sheet also tints its muted lines and frames its warning marks: a sheet per
    // line or mark costs a parse and a style of its own each.
    QString sheet = QStringLiteral(
                        "QFrame#%1 { background: %2; border: %3px solid %4; border-radius: %5px; }"
                        "QLabel { background: transparent; border: none; }"
                        "QLabel[muted=\"true\"] { color: %6; }")
                        .arg(card->objectName(), css(fill))
                        .arg(border_width)
                        .arg(css(border))
                        .arg(static_cast<int>(std::lround(theme.radius())))
                        .arg(css(theme.color("muted.foreground")));
    for (std::size_t w = 0; w < node->warnings.size(); ++w) {
        // The mark's name is the card index times four plus the warning's position, so the first
        // mark of card 2 is number 8. make_card names the marks by the same formula; if the two
        // differed, the marks would lose their frames.
        const QColor mark = warning_color(static_cast<std::uint8_t>(node->warnings[w]));
        sheet += QStringLiteral(
                     "QLabel#plan-graph-warn%1 { border: 1px solid %2; background: %3; "
                     "border-radius: 3px; }")
                     .arg(index * 4 + w)
                     .arg(css(kit::with_opacity(mark, 0.4)), css(kit::with_opacity(mark, 0.12)));
    }
    card->setStyleSheet(sheet);
}

void PlanGraph::show_selected_detail() {
    // Hidden before the checks, so without a selection or a matching node the panel stays away;
    // build_detail shows it again.
    detail_->hide();
    if (!selected_index_ || !plan_) return;
    const auto& laid = layout_.nodes[*selected_index_];
    const ExplainNode* node = plan_model::node_at(plan_->roots, laid.path);
    if (node && !laid.path.empty()) build_detail(*node, laid);
}

// Builds the widget for node i and stores it in cards_. Callers check that the slot is empty,
// since a second card would replace the pointer and leave the first on the canvas.
void PlanGraph::make_card(std::size_t i) {
    if (!plan_) return;
    const db::explain::ExplainPlan& plan = *plan_;
    const auto& laid = layout_.nodes[i];
    const ExplainNode* node = plan_model::node_at(plan.roots, laid.path);
    if (!node) return;
    const float zoom = state_->zoom;
    const float unit = rem() * zoom;
    const auto metrics = plan_model::layout_metrics(unit);
    const bool compact = zoom < plan_model::kCompactBelow;
    const plan_model::CardHeat& heat = heat_;
    const kit::Theme& theme = kit::Theme::global();
    const QFont mono(theme.mono_font_family());
    // Converts a length in units to whole pixels, never below 1: with a unit of 8, 0.75 gives 6
    // and 0.125 gives 1.
    const auto px = [&](double units) {
        return std::max(1, static_cast<int>(std::lround(units * unit)));
    };
    {
        // A child of the canvas, so it lies above the painted edges and scrolls with them.
        auto* card = new NodeCard(canvas_);
        card->setObjectName(QStringLiteral("plan-graph-node%1").arg(i));
        card->setGeometry(static_cast<int>(std::lround(laid.x)),
                          static_cast<int>(std::lround(laid.y)),
                          static_cast<int>(std::lround(metrics.node_width)),
                          static_cast<int>(std::lround(metrics.node_height)));
        // Deferred: the card goes with the redraw the selection causes.
        card->on_select = [this, path = laid.path] {
            // The path is copied into both lambdas, because laid refers into layout_, which a
            // rebuild may replace before the queued call runs.
            QMetaObject::invokeMethod(
                this, [this, path] { select(path); }, Qt::QueuedConnection);
        };
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(px(0.5), px(0.25), px(0.5), px(0.25));
        const QString op = QString::fromStdString(node->operator_name);
        QFont op_font = font();
        op_font.setWeight(QFont::Medium);
        QFont small = font();
        small.setPixelSize(px(0.75));
        QFont mono_small = mono;
        mono_small.setPixelSize(px(0.75));
        const auto second_line = plan_model::card_second_line(*node);
        const QString second = QString::fromStdString(second_line.text);
        const QFont second_font = second_line.mono ? mono_small : small;
        // One-line cards keep the name at 10 pixels or more: at a unit of 4 the scaled size would
        // be 4.
        op_font.setPixelSize(compact ? std::max(px(0.875), 10) : px(0.875));
        // Each line is as tall as its font, so nothing below the baseline is cut; the gaps between
        // them give way first when the card is short. Hinted at some sizes, an underscore reaches
        // below the font's descent: the line then holds it too, its text drawn from the top.
        const auto line_of = [](const QFont& line_font) {
            const QFontMetrics metrics(line_font);
            return std::max(metrics.height(),
                            metrics.ascent() + metrics.boundingRect(QLatin1Char('_')).bottom() + 1);
        };
        const auto top_aligned = [](QLabel* line) {
            line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        };
        const int head_height = line_of(op_font);
        // The height left for text: the card without its top and bottom margins and two further
        // pixels.
        const int inner = static_cast<int>(std::lround(metrics.node_height)) - 2 * px(0.25) - 2;
        const int lines_height = head_height + line_of(second_font) + line_of(mono_small);
        // What the three lines leave over is shared between the two gaps: 60 inside and 57 of text
        // give 3 / 2 = 1. Text taller than the card gives a negative number, which becomes 0.
        lines->setSpacing(std::clamp((inner - lines_height) / 2, 0, px(0.125)));
        // No taller than the name beside it, so marks, fold button and pill do not stretch the
        // head row and push the other lines down.
        const int control = std::min(px(1.25), head_height);
        if (compact) {
            auto* name = new kit::ElidedLabel(op, card);
            name->setFont(op_font);
            // Lets a press on the text reach the card, which does the selecting.
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines->addWidget(name, 0, Qt::AlignVCenter);
        } else {
            auto* head = new QHBoxLayout;
            head->setSpacing(px(0.375));
            auto* name = new kit::ElidedLabel(op, card);
            name->setObjectName(QStringLiteral("plan-graph-head%1").arg(i));
            name->setFixedHeight(head_height);
            top_aligned(name);
            name->setFont(op_font);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            head->addWidget(name, 1);
            for (std::size_t w = 0; w < node->warnings.size(); ++w) {
                const auto kind = static_cast<std::uint8_t>(node->warnings[w]);
                const QColor colour = warning_color(kind);
                auto* mark =
                    new kit::IconLabel(plan_model::warning_icon(kind), "", px(0.875), card);
                mark->set_color(colour);
                mark->setObjectName(QStringLiteral("plan-graph-warn%1").arg(i * 4 + w));
                mark->setFixedSize(control, control);
                mark->setAlignment(Qt::AlignCenter);
                // The mark does take mouse events, unlike the labels: a widget that is transparent
                // to them shows no tooltip.
                mark->setToolTip(kit::tr(warning_key(kind)));
                head->addWidget(mark);
            }
            if (!node->children.empty()) {
                auto* fold = new kit::Button(kit::ButtonStyle::Ghost, QString(), card);
                fold->setObjectName(QStringLiteral("plan-graph-fold%1").arg(i));
                // A node with children has a hidden count above zero just when it is folded, so
                // the count also decides the arrow.
                fold->set_icon_path(laid.hidden_count > 0 ? "icons/chevron-right.svg"
                                                          : "icons/chevron-down.svg");
                fold->set_compact(true);
                fold->setFixedSize(control, control);
                connect(fold, &QPushButton::clicked, this, [this, path = laid.path] {
                    // Deferred: the button goes with the redraw its click causes.
                    QMetaObject::invokeMethod(
                        this, [this, path] { toggle(path); }, Qt::QueuedConnection);
                });
                head->addWidget(fold);
            }
            if (laid.hidden_count > 0) {
                auto* pill = new QLabel(QStringLiteral("+%1").arg(laid.hidden_count), card);
                pill->setObjectName(QStringLiteral("plan-graph-hidden%1").arg(i));
                pill->setFixedHeight(control);
                pill->setStyleSheet(
                    QStringLiteral(
                        "QLabel { background: %1; border-radius: 3px; padding: 0 %2px; }")
                        .arg(css(theme.color("muted.background")))
                        .arg(px(0.375)));
                pill->setAttribute(Qt::WA_TransparentForMouseEvents);
                head->addWidget(pill);
            }
            lines->addLayout(head);
            auto* sub = new kit::ElidedLabel(second, card);
            sub->setFont(second_font);
            // Matched by the muted rule in the card's sheet. It is set before style_card applies
            // that sheet, as Qt does not restyle a widget when a property changes later.
            sub->setProperty("muted", true);
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            sub->setFixedHeight(line_of(second_font));
            top_aligned(sub);
            lines->addWidget(sub);
            const std::string figure = plan_model::card_figure_text(*node, plan, heat);
            auto* foot = new QLabel(QString::fromStdString(figure), card);
            foot->setObjectName(QStringLiteral("plan-graph-foot%1").arg(i));
            foot->setFont(mono_small);
            foot->setProperty("muted", true);
            foot->setAttribute(Qt::WA_TransparentForMouseEvents);
            foot->setFixedHeight(line_of(mono_small));
            top_aligned(foot);
            lines->addWidget(foot);
        }
        if (entrance_.isValid()) {
            auto* effect = new QGraphicsOpacityEffect(card);
            // Starts unseen. step_entrance raises the opacity, called right after the cards are
            // made or by the timer when scrolling made this one.
            effect->setOpacity(0);
            card->setGraphicsEffect(effect);
        }
        // Styled before it shows, so it is polished once.
        cards_[i] = card;
        // The slot in cards_ must be filled by now, since style_card takes the card from there.
        style_card(i);
        card->show();
    }
}

// Fills the panel for one node and shows it. The node and laid must belong to the current plan and
// layout; the texts are copied into labels, so neither is needed afterwards.
void PlanGraph::build_detail(const ExplainNode& node, const plan_model::LaidOutNode& laid) {
    if (!plan_) return;
    const db::explain::ExplainPlan& plan = *plan_;
    // The panel's body is made anew for each selection.
    while (QLayoutItem* item = detail_->layout()->takeAt(0)) {
        // Deleting a layout item leaves its widget alive, so the widget goes first and the item
        // after it. Without the first delete the old body would remain in the panel under the new
        // one.
        delete item->widget();
        delete item;
    }
    const kit::Theme& theme = kit::Theme::global();
    auto* scroll = new QScrollArea(detail_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setObjectName("plan-graph-detail-body");
    auto* column = new QVBoxLayout(body);
    const int gap = kit::rem_px(0.75);
    column->setContentsMargins(gap, gap, gap, gap);
    column->setSpacing(gap);
    const QFont mono(theme.mono_font_family());
    // Adds one selectable, wrapping label to the column, so the order of the calls is the order on
    // screen.
    const auto wrapped = [&](const QString& text, bool monospace) {
        auto* label = new QLabel(text, body);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (monospace) label->setFont(mono);
        column->addWidget(label);
        return label;
    };

    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(kit::rem_px(0.5));
    auto* title = new QLabel(QString::fromStdString(node.operator_name), body);
    title->setObjectName("plan-graph-detail-title");
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    title_row->addWidget(title, 1, Qt::AlignTop);
    auto* close = new kit::Button(kit::ButtonStyle::Ghost, QString(), body);
    close->setObjectName("plan-graph-detail-close");
    close->set_icon_path("icons/close.svg");
    close->set_compact(true);
    close->setToolTip(kit::tr("common.close"));
    connect(close, &QPushButton::clicked, this, [this] {
        // Queued, so that the button finishes handling its click before the panel it sits in is
        // hidden.
        QMetaObject::invokeMethod(
            this, [this] { select(std::nullopt); }, Qt::QueuedConnection);
    });
    title_row->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(title_row);

    if (!node.warnings.empty()) {
        auto* badges = new QWidget(body);
        badges->setObjectName("plan-graph-detail-warnings");
        auto* flow = new kit::FlowLayout(badges, kit::rem_px(0.375));
        for (const auto flag : node.warnings) {
            const auto kind = static_cast<std::uint8_t>(flag);
            flow->addWidget(warning_badge(kit::tr(warning_key(kind)), kind, badges));
        }
        column->addWidget(badges);
    }
    if (node.object) wrapped(QString::fromStdString(*node.object), true);
    if (node.details)
        for (const std::string& line : plan_model::detail_lines(*node.details))
            wrapped(QString::fromStdString(line), true);

    const plan_model::CardHeat heat = plan_model::card_heat(plan, layout_);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(kit::rem_px(0.25));
    // Numbers the value labels from 0 in the order they are added; the figure helper below
    // advances it through its reference.
    int rows = 0;
    QFont small = body->font();
    small.setPixelSize(kit::rem_px(0.875));
    QFont mono_small = mono;
    mono_small.setPixelSize(kit::rem_px(0.875));
    const auto figure = [&](const QString& label, const QString& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(gap);
        auto* name = new QLabel(label, body);
        kit::set_sheet_and_font(
            name, QStringLiteral("color: %1;").arg(css(theme.color("muted.foreground"))), small);
        row->addWidget(name, 1);
        auto* number = new QLabel(value, body);
        number->setObjectName(QStringLiteral("plan-graph-detail-figure%1").arg(rows++));
        number->setFont(mono_small);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(number);
        figures->addLayout(row);
    };
    for (const auto& shown : plan_model::detail_figures(plan, node, heat))
        figure(kit::tr(shown.label_key), QString::fromStdString(shown.value));
    column->addLayout(figures);
    if (laid.hidden_count > 0) {
        auto* tip = new QLabel(kit::tr("query.plan_view.hidden_children_tip",
                                       {{"p0", std::to_string(laid.hidden_count)}}),
                               body);
        tip->setObjectName("plan-graph-detail-hidden");
        tip->setWordWrap(true);
        kit::set_sheet_and_font(
            tip, QStringLiteral("color: %1;").arg(css(theme.color("muted.foreground"))), small);
        column->addWidget(tip);
    }
    // Takes up the spare height, which keeps short contents at the top of the panel.
    column->addStretch(1);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget turned it on
    detail_->layout()->addWidget(scroll);
    detail_->show();
}

}  // namespace velmo::ui::content::plan_view
