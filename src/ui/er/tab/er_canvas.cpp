/*
 * Paints the diagram on a widget and turns mouse, wheel, pinch and menu input into calls on the
 * owning tab. Zoom, pan, selection, hover, drag and join state live in the tab, while the canvas
 * keeps the size it last painted, a reusable image layer and the join banner's widgets. A frame
 * settles the tab, derives the edge list, sorts and culls it, strokes grid and edges into the
 * layer, copies that to the widget and then paints cards, minimap and banner shadow on top. Hit
 * tests use the same card and minimap rectangles as the painting, so the two must change together.
 */
#include "ui/er/tab/er_canvas.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "ui/er/tab/er_export.h"
#include "ui/er/tab/er_tab.h"
#include "ui/kit/button.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/focus_ring.h"
#include "ui/kit/shadow.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::er::tab {

namespace {

// Colours are looked up at the call, not stored, so the next frame after a theme change paints
// with the new ones.
QColor theme(std::string_view key, double opacity = 1) {
    return kit::with_opacity(kit::Theme::global().color(key), opacity);
}

// Indexes wrap around five theme colours numbered from 1: index 7 gives 7 % 5 + 1, so "chart.3". A
// node without an index takes the muted text colour.
QColor palette_color(const diagram::Node& node) {
    if (!node.color_index) return theme("muted.foreground");
    const std::string key = "chart." + std::to_string(*node.color_index % 5 + 1);
    return theme(key);
}

// A kit icon tinted in one colour, made once per icon, colour and size.
QPixmap tinted_icon(const char* path, const QColor& color, int size) {
    // The cache is shared by all canvases and has no lock. Its one caller, paint_card, runs on the
    // GUI thread, where pixmaps belong; do not call this from the work given to run_unsplit.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3").arg(path).arg(color.rgba()).arg(size);
    if (const auto found = cache.find(key); found != cache.end()) return *found;
    QPixmap pixmap = kit::asset_icon(path).pixmap(QSize(size, size));
    QPainter tint(&pixmap);
    // SourceIn keeps the icon's own alpha and replaces its colour, so the fill of the whole
    // rectangle shows just where the icon has ink.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), color);
    tint.end();
    // Icon sizes follow the zoom, so zooming keeps adding keys. Past 512 entries the whole cache
    // is dropped before the insert, which leaves the new pixmap as its first entry.
    if (cache.size() > 512) cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

// Runs `work` on a thread of Qt's global pool and waits for it. Qt's raster engine splits every
// tall fill across that pool and waits for the pieces; for a long line on a busy machine the
// wake-ups cost several times the stroke. Painting from one of the pool's own threads keeps each
// fill in place. With no idle thread in the pool the work runs here.
template <typename Work>
void run_unsplit(Work&& work) {
    QSemaphore done;
    // The lambda holds references to this stack frame. That works because the function does not
    // return before the semaphore is released, so `work` and `done` outlive their use on the other
    // thread.
    const bool started = QThreadPool::globalInstance()->tryStart([&] {
        work();
        done.release();
    });
    // tryStart does not queue when it fails, so running the work here cannot make it run twice.
    if (!started) {
        work();
        return;
    }
    done.acquire();
}

using kit::kLargeShadow;
using kit::kMediumShadow;
using kit::paint_shadow;

// The one mapping from diagram units to canvas pixels: with u = 16 and a pan of 5, x = 10 lands at
// 165. The minimap's view rectangle, card dragging and zooming about a point rely on its inverse,
// (pixel - pan) / u.
QPointF to_canvas(layout::Point p, float u, QPointF pan) {
    return {p.x * u + pan.x(), p.y * u + pan.y()};
}

// Maps a diagram point p to the minimap as (p - min) * k + offset, measured from inside the
// frame's 1 px border. paint_minimap applies it and navigate_minimap inverts it, so a click lands
// on the spot that was drawn.
struct MinimapMap {
    layout::Point min;
    float k = 1;
    QPointF offset;
};

MinimapMap minimap_map(const diagram::Model& model) {
    MinimapMap map;
    layout::Point max;
    bounding_box(model, std::nullopt, map.min, max);
    const float rem = rem_size();
    // The frame is 10 by 6 rem; 2 px go to the border on both sides and 12 px to a 6 px margin on
    // both sides. At 16 px per rem that leaves 146 by 82 px.
    const float inner_w = 10 * rem - 2 - 12, inner_h = 6 * rem - 2 - 12;
    // The floor keeps the divisions below finite when the diagram has no extent in one direction.
    const float ew = std::max(max.x - map.min.x, 0.001f), eh = std::max(max.y - map.min.y, 0.001f);
    // The smaller ratio fits the whole diagram without distortion, and the other axis is centred.
    // In 146 by 82 px a diagram of 73 by 20.5 units gives min(2, 4) = 2, with offsets of 6 across
    // and (82 - 41) / 2 + 6 = 26.5 down.
    map.k = std::min(inner_w / ew, inner_h / eh);
    map.offset = {(inner_w - (max.x - map.min.x) * map.k) * 0.5 + 6,
                  (inner_h - (max.y - map.min.y) * map.k) * 0.5 + 6};
    return map;
}

// The dot grid from the pan's phase, drawn every frame. A row of dots is copied from a strip of
// them drawn for this frame, one strip per quarter device pixel of the row's offset: a few rows of
// circles instead of the 4,000 a window holds at zoom 1 (exact across, at most an eighth of a
// pixel off down).
void paint_dot_grid(QPainter& painter, QSizeF layer, float zoom, QPointF pan, const QColor& dot) {
    // At zoom 0.5 the dots stand 10 px apart; closer than that none are drawn.
    if (zoom < 0.5f) return;
    const double g = 20.0 * zoom, r = std::max(zoom, 0.75f);
    double phase_x = std::fmod(pan.x(), g), phase_y = std::fmod(pan.y(), g);
    // fmod keeps the sign of the pan, so a negative phase is moved up by one step to start the
    // grid at its first dot inside the layer. A pan of -5 with a step of 20 gives 15.
    if (phase_x < 0) phase_x += g;
    if (phase_y < 0) phase_y += g;
    const qreal ratio = painter.device()->devicePixelRatioF();
    constexpr int kSteps = 4;
    // A strip is as wide as the layer and as tall as one dot, plus two pixels for the fractional
    // offset of up to 3/4 pixel and the soft edge.
    const QSize strip_size(static_cast<int>(std::ceil(layer.width() * ratio)),
                           static_cast<int>(std::ceil(2 * r * ratio)) + 2);
    std::array<QImage, kSteps> strips;
    painter.save();
    // From here positions are multiplied by the device ratio by hand, because the strips are made
    // in device pixels and must be copied without scaling.
    painter.resetTransform();  // device pixels
    for (double y = phase_y; y < layer.height(); y += g) {
        const double device_y = y * ratio;
        int top = static_cast<int>(std::floor(device_y));
        // The fraction of the row's position is rounded to quarters. A row at 37.3 uses strip 1 at
        // row 37; one at 37.9 rounds to step 4, which is the same as step 0 one pixel lower, and
        // so goes to row 38.
        int step = static_cast<int>(std::lround((device_y - top) * kSteps));
        if (step == kSteps) {
            step = 0;
            ++top;
        }
        QImage& strip = strips[static_cast<std::size_t>(step)];
        // Strips are made on first use, so a frame draws circles for at most four rows, however
        // many rows the grid has.
        if (strip.isNull()) {
            strip = QImage(strip_size, QImage::Format_ARGB32_Premultiplied);
            strip.fill(Qt::transparent);
            QPainter row(&strip);
            row.setRenderHint(QPainter::Antialiasing);
            row.setPen(Qt::NoPen);
            row.setBrush(dot);
            for (double x = phase_x; x < layer.width(); x += g)
                row.drawEllipse(QRectF(x * ratio, static_cast<double>(step) / kSteps, 2 * r * ratio,
                                       2 * r * ratio));
        }
        painter.drawImage(QPoint(0, top), strip);
    }
    painter.restore();
}

}  // namespace

std::vector<EdgeDraw> edge_draw_list(const ErTab& tab) {
    const auto& model = tab.model();
    const float u = rem_size() * tab.zoom();
    const QPointF pan = tab.pan();
    const auto path_edges = tab.join_path_edges();
    const bool path_shown = tab.join_pick().shown() != nullptr;
    // Hover wins over selection as the focused card. Both highlight the edges that touch it, but
    // only hover fades the others, and a shown join path overrides both.
    const auto focus = tab.hovered() ? tab.hovered() : tab.selected();
    // Ends already given a bar, keyed by target table, target row and the side the edge arrives
    // on.
    std::set<std::tuple<std::size_t, std::optional<std::size_t>, bool>> ends;
    std::vector<EdgeDraw> out;
    for (std::size_t i = 0; i < model.edges.size(); ++i) {
        const auto& edge = model.edges[i];
        // An edge whose card has no position yet cannot be anchored and is left out. Because of
        // this, record.edge holds the index in the model, which may differ from the record's place
        // in the result.
        if (edge.from >= model.positions.size() || edge.to >= model.positions.size()) continue;
        const auto anchors = diagram::edge_anchors(model, edge);
        EdgeDraw record;
        record.edge = i;
        if (path_shown) {
            record.highlighted = path_edges.contains(i);
            record.faded = !record.highlighted;
        } else {
            record.highlighted = focus && (*focus == edge.from || *focus == edge.to);
            record.faded = !record.highlighted && tab.hovered().has_value();
        }
        // Foreign keys that meet at the same row and side share one bar, drawn by the first of
        // them. A highlighted edge draws its own as well, so that its bar appears in the highlight
        // colour.
        const bool fresh = ends.insert({edge.to, edge.to_row, anchors.end_side > 0}).second;
        record.shape.draw_bar = fresh || record.highlighted;
        const auto start = to_canvas(anchors.start, u, pan), end = to_canvas(anchors.end, u, pan);
        record.shape.start = {static_cast<float>(start.x()), static_cast<float>(start.y())};
        record.shape.end = {static_cast<float>(end.x()), static_cast<float>(end.y())};
        record.shape.start_side = anchors.start_side;
        record.shape.end_side = anchors.end_side;
        for (const auto& p : edge.points) {
            const auto c = to_canvas(p, u, pan);
            record.shape.points.push_back({static_cast<float>(c.x()), static_cast<float>(c.y())});
        }
        record.shape.self_loop = edge.from == edge.to;
        out.push_back(std::move(record));
    }
    return out;
}

void sort_edges(std::vector<EdgeDraw>& records) {
    // Edges are stroked in list order, so highlighted ones go last and lie on top. The sort is
    // stable, which keeps the model's order within each group and stops crossings from swapping
    // between frames.
    std::stable_sort(records.begin(), records.end(), [](const EdgeDraw& a, const EdgeDraw& b) {
        return !a.highlighted && b.highlighted;
    });
}

std::vector<EdgeDraw> cull_edges(std::vector<EdgeDraw> records, QSizeF canvas) {
    // Before the first paint the canvas size is unknown, and nothing is culled.
    if (canvas.width() <= 0) return records;
    std::erase_if(records, [&](const EdgeDraw& r) {
        float min_x = std::min(r.shape.start.x, r.shape.end.x),
              max_x = std::max(r.shape.start.x, r.shape.end.x);
        float min_y = std::min(r.shape.start.y, r.shape.end.y),
              max_y = std::max(r.shape.start.y, r.shape.end.y);
        for (const auto& p : r.shape.points) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
        // The box spans only the anchors and bend points, so 64 px of slack is left on each side
        // for what the stroke draws outside it. An edge whose rightmost point is at -60 is kept;
        // one at -70 is dropped.
        return max_x + 64 < 0 || max_y + 64 < 0 || min_x - 64 > canvas.width() ||
               min_y - 64 > canvas.height();
    });
    return records;
}

ErCanvas::ErCanvas(ErTab* tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    setObjectName("er-canvas");
    setFocusPolicy(Qt::StrongFocus);
    // Its keys (Enter opens the table found) need the focus; the ring shows where it is.
    kit::ring_keyboard_focus(this);
    // Hover needs move events with no button held, which Qt sends only with mouse tracking on.
    setMouseTracking(true);
    shortcuts::set_key_context(this, "ErCanvas");
    setMinimumSize(120, 120);

    banner_ = new QFrame(this);
    banner_->setObjectName("er-join-banner");
    auto* column = new QVBoxLayout(banner_);
    column->setContentsMargins(kit::rem_px(1), kit::rem_px(0.75), kit::rem_px(1),
                               kit::rem_px(0.75));
    column->setSpacing(kit::rem_px(0.5));
    auto* lines = new QVBoxLayout;
    // This layout and the button row below are kept as members because sync_banner moves the
    // message label between them.
    banner_column_ = lines;
    lines->setSpacing(kit::rem_px(0.25));  // the summary over the path
    banner_text_ = new QLabel(banner_);
    banner_text_->setObjectName("er-join-text");
    lines->addWidget(banner_text_);
    banner_path_ = new QLabel(banner_);
    banner_path_->setObjectName("er-join-path");
    lines->addWidget(banner_path_);
    column->addLayout(lines);
    auto* row = new QHBoxLayout;
    banner_row_ = row;
    row->setSpacing(kit::rem_px(0.5));
    banner_hint_ = new QLabel(banner_);
    row->addWidget(banner_hint_);
    row->addStretch(1);
    next_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("query.tab.join_next"), banner_);
    next_->setObjectName("er-join-next");
    next_->set_compact(true);
    next_->setFocusPolicy(Qt::NoFocus);  // the canvas keeps the keys
    connect(next_, &QPushButton::clicked, this, [this] { tab_->next_path(); });
    row->addWidget(next_);
    generate_ =
        new kit::Button(kit::ButtonStyle::Primary, kit::tr("query.tab.join_generate"), banner_);
    generate_->setObjectName("er-join-generate");
    generate_->set_compact(true);
    generate_->setFocusPolicy(Qt::NoFocus);  // the canvas keeps the keys
    connect(generate_, &QPushButton::clicked, this, [this] { tab_->open_join_sql(); });
    row->addWidget(generate_);
    close_ = new kit::Button(kit::ButtonStyle::Ghost, {}, banner_);
    close_->setObjectName("er-join-close");
    close_->set_icon_path("icons/close.svg");
    close_->set_compact(true);
    close_->setFocusPolicy(Qt::NoFocus);  // the canvas keeps the keys
    close_->setToolTip(kit::tr("query.tab.join_close"));
    connect(close_, &QPushButton::clicked, this, [this] { tab_->close_join(); });
    row->addWidget(close_);
    column->addLayout(row);
    // The banner stays hidden until sync_banner finds join mode on or a pick under way.
    banner_->hide();
}

// Pixels per diagram unit: the diagram is measured in rem, so cards grow with the interface's font
// size as well as with the zoom.
float ErCanvas::unit() const {
    return rem_size() * tab_->zoom();
}

// The index must be valid in both `nodes` and `positions`; nothing is checked here, so callers
// bound their loops by the shorter of the two lists.
QRectF ErCanvas::card_rect(std::size_t node) const {
    const auto& model = tab_->model();
    const float u = unit();
    const auto p = to_canvas(model.positions[node], u, tab_->pan());
    return {p, QSizeF(model.nodes[node].width * u, model.nodes[node].height * u)};
}

bool ErCanvas::card_visible(std::size_t node) const {
    // With no frame painted yet there is no view to test against, so each card counts as visible.
    if (painted_.width() <= 0) return true;
    return card_rect(node).intersects(QRectF(QPointF(0, 0), painted_));
}

std::optional<std::size_t> ErCanvas::card_at(QPointF position) const {
    const auto& model = tab_->model();
    // Cards are painted in index order, so the search runs from the last to the first and the card
    // on top wins where two overlap. With three cards it tests 2, 1 and 0.
    for (std::size_t i = std::min(model.nodes.size(), model.positions.size()); i-- > 0;)
        if (card_rect(i).contains(position)) return i;
    return std::nullopt;
}

QString ErCanvas::element_id_at(QPointF position) const {
    const auto node = card_at(position);
    return node ? kit::painted_element_id("er-node", *node) : QString();
}

// The minimap appears when there are at least two cards and the diagram at the current zoom is
// wider or taller than the canvas. Pan plays no part: a small diagram moved out of sight does not
// bring it up.
bool ErCanvas::minimap_shown() const {
    const auto& model = tab_->model();
    if (model.nodes.size() < 2 || painted_.width() <= 0) return false;
    layout::Point min, max;
    if (!bounding_box(model, std::nullopt, min, max)) return false;
    const float u = unit();
    return (max.x - min.x) * u > painted_.width() || (max.y - min.y) * u > painted_.height();
}

QRectF ErCanvas::minimap_rect() const {
    const double rem = rem_size();
    const double w = 10 * rem, h = 6 * rem;
    // Stands in the lower right corner, 0.75 rem from both edges. The result is in canvas pixels
    // and depends on neither zoom nor pan.
    return {width() - 0.75 * rem - w, height() - 0.75 * rem - h, w, h};
}

void ErCanvas::navigate_minimap(QPointF position) {
    const auto& model = tab_->model();
    if (model.nodes.empty()) return;
    const auto map = minimap_map(model);
    const QPointF area = minimap_rect().topLeft() + QPointF(1, 1);
    // The inverse of the minimap mapping: `d` is the diagram point under the pointer. The 1 px
    // shift in `area` must match the one in paint_minimap.
    const QPointF d = (position - area - map.offset) / map.k + QPointF(map.min.x, map.min.y);
    const QSizeF size = painted_.width() > 0 ? painted_ : QSizeF(this->size());
    // Picks the pan that puts `d` at the centre of the canvas. On 800 by 600 px with a unit of 16,
    // the point (10, 5) gives a pan of (400 - 160, 300 - 80) = (240, 220).
    tab_->set_view(tab_->zoom(), QPointF(size.width() * 0.5, size.height() * 0.5) - d * unit());
}

QMenu* ErCanvas::card_menu(std::size_t node) {
    const auto& model = tab_->model();
    // Cards that carry a schema, the ones paint_card treats as not local, have no menu. Callers
    // must expect null.
    if (node >= model.nodes.size() || model.nodes[node].schema) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName("er-card-menu");
    // popup() returns at once, so no caller is left to free the menu; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string name = model.nodes[node].name;
    // The tab may be gone by the time an action fires, so the actions hold a guarded pointer and
    // test it. The model may also have changed, which is why `open` checks the index and schema
    // again.
    QPointer<ErTab> tab(tab_);
    // Open Data and Open Structure act on the card now at the index; the others on the name.
    const auto open = [tab, node](bool structure) {
        if (!tab || node >= tab->model().nodes.size() || tab->model().nodes[node].schema) return;
        emit tab->open_table(QString::fromStdString(tab->model().nodes[node].name), structure);
    };
    menu->addAction(kit::asset_icon("icons/table.svg"),
                    kit::plain_label(kit::tr("query.tab.open_data")), [open] { open(false); });
    menu->addAction(kit::asset_icon("icons/columns.svg"),
                    kit::plain_label(kit::tr("query.tab.open_structure")), [open] { open(true); });
    menu->addAction(kit::asset_icon("icons/network.svg"),
                    kit::plain_label(kit::tr("query.tab.show_related_only")), [tab, name] {
                        if (tab) tab->show_related_only(name);
                    });
    menu->addAction(kit::asset_icon("icons/git-fork.svg"),
                    kit::plain_label(kit::tr("query.tab.join_find_from_here")), [tab, name] {
                        if (tab) tab->start_join_from(name);
                    });
    menu->addAction(kit::asset_icon("icons/copy.svg"),
                    kit::plain_label(kit::tr("query.tab.copy_name")), [tab, name] {
                        if (tab) tab->copy_table_name(name);
                    });
    return menu;
}

// Brings the banner in line with the join state: hidden outside join mode, a prompt while a table
// is to be picked, the path with its buttons once one is found, or a message when there is none.
// It resets styles, visibility and layout on each showing, so it can be called after any change of
// state or theme.
void ErCanvas::sync_banner() {
    const auto& pick = tab_->join_pick();
    const bool idle = pick.kind == JoinPick::Kind::Idle;
    if (idle && !tab_->join_mode()) {
        banner_->hide();
        return;
    }
    const auto& theme_ = kit::Theme::global();
    banner_->setStyleSheet(
        QStringLiteral(
            "#er-join-banner { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(kit::css_color(theme_.color("popover.background")),
                 kit::css_color(theme_.color("border")))
            .arg(theme_.radius()));
    const QString muted =
        QStringLiteral("color: %1;").arg(kit::css_color(theme_.color("muted.foreground")));
    const QString normal = QStringLiteral("font-size: %1px;").arg(kit::rem_px(0.875));
    const QString small = QStringLiteral("font-size: %1px;").arg(kit::rem_px(0.75));
    banner_text_->setStyleSheet(muted + normal);
    banner_path_->setStyleSheet("font-weight: 600;");
    banner_hint_->setStyleSheet(muted + small);
    // Null means that there is no path to show, either because the pick is unfinished or because
    // none was found. The checks below tell the two apart by `kind`.
    const auto* shown = pick.shown();
    banner_path_->setVisible(shown != nullptr);
    banner_hint_->setVisible(shown != nullptr);
    next_->setVisible(shown && pick.paths.size() > 1);
    generate_->setVisible(shown != nullptr);
    close_->setVisible(pick.kind == JoinPick::Kind::Found);
    // Without a path the message and Close share one row, spread apart; otherwise the text heads
    // the banner.
    const bool no_path = pick.kind == JoinPick::Kind::Found && !shown;
    QBoxLayout* text_home = no_path ? banner_row_ : banner_column_;
    // The label is moved only when it is not already in its target layout, so repeated calls leave
    // the layouts alone. In the row it goes in front with a stretch of 1, which pushes Close to
    // the far side.
    if (text_home->indexOf(banner_text_) < 0) {
        (no_path ? banner_column_ : banner_row_)->removeWidget(banner_text_);
        text_home->insertWidget(0, banner_text_, no_path ? 1 : 0);
    }
    // The no-path message and Close stand 0.75 rem apart.
    banner_row_->setSpacing(kit::rem_px(no_path ? 0.75 : 0.5));
    if (idle) {
        banner_text_->setText(kit::tr("query.tab.join_pick_start"));
    } else if (pick.kind == JoinPick::Kind::PickingEnd) {
        banner_text_->setText(kit::tr("query.tab.join_pick_end"));
    } else if (!shown) {
        banner_text_->setText(kit::tr("query.tab.join_no_path", {{"hops", "4"}}));
    } else {
        // Replaces the normal size set above: over a path the message is a small heading, in the
        // other states it is the main text.
        banner_text_->setStyleSheet(muted + small);
        banner_text_->setText(
            kit::tr("query.tab.join_summary", {{"hops", std::to_string(shown->steps.size())},
                                               {"count", std::to_string(pick.paths.size())}}));
        // The starting table is not among the steps, so the chain has one name more than the hop
        // count: two steps read "a → b → c".
        std::string tables = shown->from;
        for (const auto& step : shown->steps) tables += " → " + step.table;
        banner_path_->setText(banner_path_->fontMetrics().elidedText(QString::fromStdString(tables),
                                                                     Qt::ElideRight, 440));
        banner_hint_->setText(
            QString::fromStdString(shortcuts::display_keystroke("secondary-enter")));
    }
    // Placing comes last because the banner's height depends on the texts, fonts and visible
    // buttons set above.
    banner_->show();
    banner_->raise();
    place_banner();
}

void ErCanvas::place_banner() {
    banner_->adjustSize();
    // At most 480 px wide, centred, with its lower edge 16 px above the canvas's. An 80 px high
    // banner on a canvas of 1000 by 600 sits at (260, 504).
    const int w = std::min(480, width());
    banner_->resize(w, banner_->sizeHint().height());
    banner_->move((width() - w) / 2, height() - 16 - banner_->height());
}

void ErCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (banner_->isVisible()) place_banner();
}

void ErCanvas::paintEvent(QPaintEvent*) {
    if (painted_ != QSizeF(size())) {
        painted_ = size();
        update();  // culling, the minimap and the refit see the new size on the next frame
    }
    // Comes before zoom, pan and the edge list are read, so that whatever it changes in the tab is
    // used by this frame; painted_ is set before it for the same reason.
    tab_->settle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const float zoom = tab_->zoom(), u = unit();
    const QPointF pan = tab_->pan();

    auto records = edge_draw_list(*tab_);
    sort_edges(records);
    records = cull_edges(std::move(records), painted_);
    const float s = edges::edge_scale(zoom);
    const qreal ratio = devicePixelRatioF();
    // Drawn afresh every frame; kept between frames only to spare a new allocation each time.
    if (layer_.size() != size() * ratio)
        layer_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set on each frame, since equal pixel sizes do not mean equal ratios: 800 by 600 at ratio 1
    // and 400 by 300 at ratio 2 share the same image.
    layer_.setDevicePixelRatio(ratio);
    // Colours, sizes and the edge list are worked out before the drawing is handed over, so theme
    // and tab are read on the GUI thread.
    const QColor background = theme("sidebar.background"), dot = theme("border", 0.6);
    // Below zoom 0.45, where cards also drop their column rows, plain edges are as faint as faded
    // ones.
    const QColor highlighted = theme("primary.background"), faded = theme("muted.foreground", 0.35),
                 plain = theme("muted.foreground", zoom >= 0.45f ? 0.8 : 0.35);
    const auto view_width = static_cast<float>(painted_.width()),
               view_height = static_cast<float>(painted_.height());
    run_unsplit([&] {
        // The layer still holds the last frame, so the fill has to cover all of it before the grid
        // and edges are drawn.
        layer_.fill(background);
        QPainter stroke(&layer_);
        stroke.setRenderHint(QPainter::Antialiasing);
        paint_dot_grid(stroke, QSizeF(size()), zoom, pan, dot);
        stroke.setBrush(Qt::NoBrush);
        for (const auto& record : records) {
            const double width = edges::edge_width(zoom, record.highlighted);
            stroke.setPen(QPen(record.highlighted ? highlighted
                               : record.faded     ? faded
                                                  : plain,
                               width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // A pen's width beyond the view still reaches it.
            const auto margin = static_cast<float>(width);
            // The path is cut to the view before stroking, so the long parts of an edge outside
            // the canvas cost nothing to draw.
            stroke.drawPath(painter_path(edges::visible_steps(edges::edge_path(record.shape, s),
                                                              -margin, -margin, view_width + margin,
                                                              view_height + margin)));
        }
    });
    // The restore returns to normal blending. If the copy mode stayed on, the cards' translucent
    // fills and shadows would replace what is under them.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);  // opaque: a copy, not a blend
    painter.drawImage(QPointF(0, 0), layer_);
    painter.restore();

    const auto& model = tab_->model();
    // Ascending order puts later cards on top; card_at relies on it.
    for (std::size_t i = 0; i < model.nodes.size() && i < model.positions.size(); ++i)
        if (card_visible(i)) paint_card(painter, i, u, tab_->card_dimmed(i));

    if (minimap_shown()) paint_minimap(painter, u);
    // The banner is a child drawn over the canvas; its shadow falls on the canvas beneath it.
    if (banner_->isVisible())
        paint_shadow(painter, QRectF(banner_->geometry()), kit::Theme::global().radius(),
                     kLargeShadow);
    if (model.nodes.empty() && !tab_->loading()) {
        painter.setPen(theme("muted.foreground"));
        painter.drawText(rect(), Qt::AlignCenter, tab_->empty_text());
    }
}

void ErCanvas::paint_card(QPainter& painter, std::size_t i, float u, bool faded) {
    const auto& node = tab_->model().nodes[i];
    const QRectF box = card_rect(i);
    const bool local = !node.schema;
    const bool highlighted = tab_->card_highlighted(i);
    const double radius = kit::Theme::global().radius();
    painter.save();
    painter.setOpacity(faded ? 0.45 : 1.0);
    if (!highlighted) paint_shadow(painter, box, radius, kMediumShadow);
    // The halo replaces the shadow. Its pen is centred on the card's edge at twice the visible
    // width: at u = 16 it is 6 px wide, 3 px show outside and the card's fill covers the inner 3.
    if (highlighted) {
        painter.setPen(QPen(theme("primary.background", 0.22), 0.1875 * u * 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, radius, radius);
    }
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);
    // The halo and shadow reach outside the card and must be drawn before this clip. The square
    // fills after it get their rounded corners from it.
    painter.setClipPath(outline);
    painter.fillRect(box, theme("popover.background"));
    const QColor accent = palette_color(node);
    const QRectF header(box.left(), box.top(), box.width(), 2 * u);
    painter.fillRect(header, local ? kit::with_opacity(accent, 0.14) : theme("muted.background"));
    if (!node.columns.empty()) {
        painter.setPen(QPen(theme("border"), 1));
        painter.drawLine(QPointF(box.left(), header.bottom()),
                         QPointF(box.right(), header.bottom()));
    }
    painter.fillRect(QRectF(box.left(), box.top(), box.width(), 0.1875 * u), accent);

    // Below zoom 0.45 the column text is left out and the title grows instead, from 0.875 to 1.25
    // units. With 16 px per rem it is 14 px at zoom 1 and 8 px at zoom 0.4.
    const bool rows_shown = tab_->zoom() >= 0.45f;
    const double pad = 0.75 * u, gap = 0.375 * u, icon = 0.875 * u;
    const char* icon_path = !local         ? "icons/external-link.svg"
                            : node.is_view ? "icons/eye.svg"
                                           : "icons/table.svg";
    const bool selected = tab_->selected() == i;
    const QColor icon_color = selected ? theme("primary.background") : theme("muted.foreground");
    const QRectF icon_box(box.left() + pad, header.center().y() - icon / 2, icon, icon);
    painter.drawPixmap(icon_box.toRect(),
                       tinted_icon(icon_path, icon_color, std::max(1, int(icon))));
    QFont title_font = font();
    // Qt accepts pixel sizes above zero only, so each rounded size on the card has a floor of 1.
    title_font.setPixelSize(std::max(1, int(std::lround((rows_shown ? 0.875 : 1.25) * u))));
    title_font.setWeight(QFont::DemiBold);
    QString count;
    QFont count_font = font();
    count_font.setPixelSize(std::max(1, int(std::lround(0.75 * u))));
    if (node.row_count) count = QString::fromStdString(diagram::row_count_label(*node.row_count));
    // Includes the gap before the count. It is taken off the title's room first, so a long title
    // is elided rather than running into the count.
    const double count_width =
        count.isEmpty() ? 0 : QFontMetricsF(count_font).horizontalAdvance(count) + gap;
    const double title_left = icon_box.right() + gap;
    const double title_room = std::max(0.0, box.right() - pad - title_left - count_width);
    painter.setFont(title_font);
    painter.setPen(local ? theme("foreground") : theme("muted.foreground"));
    const QString title =
        QFontMetricsF(title_font)
            .elidedText(QString::fromStdString(node_title(node)), Qt::ElideRight, title_room);
    painter.drawText(QRectF(title_left, header.top(), title_room, header.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, title);
    if (!count.isEmpty()) {
        // The count follows the title as elided, not the card's right edge, so it stays next to a
        // short name.
        const double title_width = QFontMetricsF(title_font).horizontalAdvance(title);
        painter.setFont(count_font);
        painter.setPen(theme("muted.foreground"));
        painter.drawText(
            QRectF(title_left + title_width + gap, header.top(), count_width, header.height()),
            Qt::AlignVCenter | Qt::AlignLeft, count);
    }

    if (rows_shown) {
        const auto path_columns = tab_->path_columns(i);
        QFont name_font = font();
        name_font.setPixelSize(std::max(1, int(std::lround(0.8125 * u))));
        QFont type_font(kit::Theme::global().mono_font_family());
        type_font.setPixelSize(std::max(1, int(std::lround(0.75 * u))));
        for (std::size_t j = 0; j < node.columns.size(); ++j) {
            const auto& column = node.columns[j];
            const QRectF row(box.left(), header.bottom() + static_cast<double>(j) * 1.5 * u,
                             box.width(), 1.5 * u);
            // The icon's slot is reserved whether or not the column has a key, which keeps the
            // names aligned. A column that is both primary and foreign key shows the primary key
            // icon.
            const double slot = 0.875 * u;
            if (column.is_primary_key || column.is_foreign_key) {
                const double size = 0.75 * u;
                const QPixmap pixmap = tinted_icon(
                    column.is_primary_key ? "icons/key.svg" : "icons/link.svg",
                    column.is_primary_key ? theme("warning.background") : theme("muted.foreground"),
                    std::max(1, int(size)));
                painter.drawPixmap(
                    QRectF(row.left() + pad, row.center().y() - size / 2, size, size).toRect(),
                    pixmap);
            }
            const QString type = QString::fromStdString(column.type_text);
            // The type takes its natural width up to 8 units, 128 px at u = 16, and the name gets
            // what is left. If nothing is left the room is 0, not negative.
            const double type_width =
                std::min(8.0 * u, QFontMetricsF(type_font).horizontalAdvance(type));
            const double name_left = row.left() + pad + slot + gap;
            const double name_room =
                std::max(0.0, row.right() - pad - type_width - gap - name_left);
            QFont weighted = name_font;
            if (column.is_primary_key) weighted.setWeight(QFont::Medium);
            painter.setFont(weighted);
            painter.setPen(path_columns.contains(column.name) ? theme("primary.background")
                                                              : theme("foreground"));
            painter.drawText(QRectF(name_left, row.top(), name_room, row.height()),
                             Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetricsF(weighted).elidedText(QString::fromStdString(column.name),
                                                                Qt::ElideRight, name_room));
            painter.setFont(type_font);
            painter.setPen(theme("muted.foreground"));
            painter.drawText(
                QRectF(row.right() - pad - type_width, row.top(), type_width, row.height()),
                Qt::AlignVCenter | Qt::AlignRight,
                QFontMetricsF(type_font).elidedText(type, Qt::ElideRight, type_width));
        }
    }
    // The border is drawn without the clip, which would roughen its outer edge, and is inset by
    // half its width so that it stays inside the card.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(highlighted ? theme("primary.background") : theme("border"), 1));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

void ErCanvas::paint_minimap(QPainter& painter, float u) {
    const auto& model = tab_->model();
    const QRectF frame = minimap_rect();
    const double radius = kit::Theme::global().radius();
    painter.save();
    paint_shadow(painter, frame, radius, kMediumShadow);
    QPainterPath clip;
    clip.addRoundedRect(frame, radius, radius);
    painter.setClipPath(clip);
    painter.fillRect(frame, theme("popover.background"));
    const auto map = minimap_map(model);
    const QPointF area = frame.topLeft() + QPointF(1, 1);
    // Takes diagram units and gives canvas pixels, for the cards as well as the view frame.
    const auto to_map = [&](double x, double y) {
        return area + QPointF((x - map.min.x) * map.k, (y - map.min.y) * map.k) + map.offset;
    };
    for (std::size_t i = 0; i < model.nodes.size() && i < model.positions.size(); ++i) {
        const auto& node = model.nodes[i];
        const QColor color = node.schema ? theme("muted.foreground") : palette_color(node);
        painter.fillRect(QRectF(to_map(model.positions[i].x, model.positions[i].y),
                                QSizeF(node.width * map.k, node.height * map.k)),
                         kit::with_opacity(color, 0.7));
    }
    const QPointF pan = tab_->pan();
    // The canvas's top left corner is the diagram point -pan / u: a pan of -160 at u = 16 means
    // the view starts at x = 10. The rectangle may reach past the diagram, and the clip cuts it at
    // the frame.
    const QRectF view(to_map(-pan.x() / u, -pan.y() / u),
                      QSizeF(painted_.width() / u * map.k, painted_.height() / u * map.k));
    painter.fillRect(view, theme("primary.background", 0.08));
    painter.setPen(QPen(theme("primary.background"), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(view);
    painter.setClipping(false);
    painter.setPen(QPen(theme("border"), 1));
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

void ErCanvas::update_hover(QPointF position) {
    const auto under = card_at(position);
    // The old card is left before the new one is entered, so that its leave cannot undo the new
    // hover.
    if (const auto old = tab_->hovered(); old && old != under) tab_->card_hover(*old, false);
    if (under) tab_->card_hover(*under, true);
}

void ErCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF position = event->position();
    setFocus(Qt::MouseFocusReason);
    // The targets are tried from the top down as painted: the minimap lies over the cards and
    // takes the press first, then a card, then the empty canvas.
    if (minimap_shown() && minimap_rect().contains(position)) {
        tab_->stop_transition();
        CanvasDrag drag;
        drag.kind = CanvasDrag::Kind::Minimap;
        tab_->set_drag(drag);
        navigate_minimap(position);
        return;
    }
    if (const auto node = card_at(position)) {
        // The 1 is the click count; the second press of a double click arrives through
        // mouseDoubleClickEvent with 2.
        tab_->card_mouse_down(*node, 1, event->modifiers().testFlag(Qt::AltModifier), position);
        return;
    }
    tab_->stop_transition();
    // A press on empty canvas drops the selection, even if no pan follows.
    tab_->set_selected(std::nullopt);
    CanvasDrag drag;
    drag.kind = CanvasDrag::Kind::Pan;
    // The pan keeps both its starting points, and each move is computed from them rather than
    // added to the last one, so rounding does not build up.
    drag.start_mouse = position;
    drag.start_pan = tab_->pan();
    tab_->set_drag(drag);
    tab_->changed_view();
}

void ErCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Qt's default would pass the second press to mousePressEvent, and the card would see two
    // single clicks.
    if (const auto node = card_at(event->position()))
        tab_->card_mouse_down(*node, 2, event->modifiers().testFlag(Qt::AltModifier),
                              event->position());
}

void ErCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF position = event->position();
    update_hover(position);
    const auto drag = tab_->drag();
    if (!(event->buttons() & Qt::LeftButton)) {
        // The left button was let go without a release reaching the canvas; the stale drag ends
        // here, or the next press would continue it.
        if (drag.kind != CanvasDrag::Kind::None) tab_->set_drag(CanvasDrag());
        return;
    }
    switch (drag.kind) {
        case CanvasDrag::Kind::None:
            return;
        case CanvasDrag::Kind::Pan:
            tab_->set_view(tab_->zoom(), position - drag.start_mouse + drag.start_pan);
            return;
        case CanvasDrag::Kind::Minimap:
            navigate_minimap(position);
            return;
        case CanvasDrag::Kind::Card: {
            auto& model = tab_->model();
            // The model may have become smaller during the drag, so the index is checked on each
            // move.
            if (drag.node >= model.positions.size()) return;
            // Pixels become diagram units, so the card stays under the pointer at any zoom: 32 px
            // at 16 px per unit move it by 2.
            const QPointF moved = (position - drag.start_mouse) / unit();
            model.positions[drag.node] = {drag.start_position.x + static_cast<float>(moved.x()),
                                          drag.start_position.y + static_cast<float>(moved.y())};
            // The stored bend points were laid out for the old position, so edges touching this
            // card lose them; the other edges keep theirs.
            for (auto& edge : model.edges)
                if (edge.from == drag.node || edge.to == drag.node) edge.points.clear();
            tab_->set_view(tab_->zoom(), tab_->pan());
            return;
        }
    }
}

void ErCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    tab_->set_drag(CanvasDrag());
    update();
}

// A pinch zooms about the pointer by its magnification.
bool ErCanvas::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() != Qt::ZoomNativeGesture) return QWidget::event(event);
    tab_->stop_transition();
    const float zoom = tab_->zoom();
    const float next =
        std::clamp(zoom * (1.0f + static_cast<float>(gesture->value())), kMinZoom, kMaxZoom);
    if (next != zoom) {
        const QPointF p = gesture->position();
        // Keeps the diagram point under the fingers in place. With p = 300, a pan of 100 and zoom
        // going from 1 to 2, the pan becomes 300 - 2 * 200 = -100, and the point 200 px into the
        // diagram is drawn at 400 - 100 = 300 again.
        tab_->set_view(next, p - (next / zoom) * (p - tab_->pan()));
    }
    event->accept();
    return true;
}

void ErCanvas::wheelEvent(QWheelEvent* event) {
    QPointF delta = event->pixelDelta();
    // Wheels without pixel deltas report 120 per notch, which becomes three lines of text: 51 px
    // with a line height of 17.
    if (delta.isNull()) delta = QPointF(event->angleDelta()) / 120.0 * 3 * fontMetrics().height();
    tab_->stop_transition();
    // The platform key zooms (Super here); the control key pans like a bare wheel.
    if (event->modifiers().testFlag(Qt::MetaModifier)) {
        // A delta of 150 zooms by 1.5. The clamp holds one event between half and double; without
        // it a delta of -300 would give a factor of 0 and larger ones a negative zoom.
        const float factor = std::clamp(1.0f + static_cast<float>(delta.y()) / 300.0f, 0.5f, 2.0f);
        const float zoom = tab_->zoom();
        const float next = std::clamp(zoom * factor, kMinZoom, kMaxZoom);
        // At a zoom limit the event changes nothing, so the view is not set again.
        if (next == zoom) return;
        const QPointF p = event->position();
        tab_->set_view(next, p - (next / zoom) * (p - tab_->pan()));
        return;
    }
    tab_->set_view(tab_->zoom(), tab_->pan() + delta);
}

void ErCanvas::contextMenuEvent(QContextMenuEvent* event) {
    const auto node = card_at(event->pos());
    if (!node) return;
    // Null for a card without a menu, in which case the click does nothing.
    if (auto* menu = card_menu(*node)) menu->popup(event->globalPos());
}

void ErCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No move event follows once the pointer is outside, so the hover has to be cleared here or
    // the other edges would stay faded.
    if (const auto old = tab_->hovered()) tab_->card_hover(*old, false);
}

}  // namespace velmo::ui::er::tab
