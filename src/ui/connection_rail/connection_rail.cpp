/*
 * Paints the rail and its entries and turns mouse input into calls to the host's RailTargets.
 * ConnectionRail::set_state() discards the old entries and builds new ones, first the open
 * connections and then those being opened. Each RailEntry paints itself from its record and flags
 * and reports clicks as signals, which the rail maps to a position or an id. A target left empty
 * makes its click do nothing.
 */
#include "ui/connection_rail/connection_rail.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/brand/engine_icon.h"
#include "ui/brand/tag_color.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::connection_rail {

namespace {

constexpr double kTileRem = 2.5;
constexpr int kRingGap = 4;
constexpr int kDotSize = 10;

QColor blend(const QColor& over, const QColor& under, double alpha) {
    return QColor::fromRgbF(
        static_cast<float>(over.redF() * alpha + under.redF() * (1 - alpha)),
        static_cast<float>(over.greenF() * alpha + under.greenF() * (1 - alpha)),
        static_cast<float>(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

}  // namespace

// Clones rather than moves, because the action can be triggered again and needs its record intact.
void EditConnectionAction::operator()() const {
    if (open) open(record.clone());
}

void CloseConnectionAction::operator()() const {
    if (close) close(id);
}

// The actions own copies of the record, the id and the callbacks, so the menu keeps working when
// set_state() replaces the entry it was opened from. The caller shows the menu and decides when it
// is deleted.
QMenu* rail_item_menu(const storage::StoredConnectionConfig& record, const RailTargets& targets,
                      QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("rail-item-menu");
    const auto& theme = kit::Theme::global();
    auto* edit =
        menu->addAction(kit::icon("icons/settings.svg", theme.color("foreground")),
                        kit::plain_label(kit::tr("connection.connection_rail.edit_connection")));
    edit->setObjectName("rail-edit-connection");
    QObject::connect(
        edit, &QAction::triggered, menu,
        [action = EditConnectionAction{record.clone(), targets.edit_connection}] { action(); });
    menu->addSeparator();
    auto* close =
        menu->addAction(kit::plain_label(kit::tr("connection.connection_rail.close_connection")));
    close->setObjectName("rail-close-connection");
    QObject::connect(
        close, &QAction::triggered, menu,
        [action = CloseConnectionAction{record.id, targets.close_connection}] { action(); });
    return menu;
}

RailEntry::RailEntry(storage::StoredConnectionConfig record, bool opening, QWidget* parent)
    : QWidget(parent), record_(std::move(record)), opening_(opening) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    refresh_tile();
    // The tile is a cached pixmap, so it has to be rendered anew before the repaint; update()
    // alone would draw the old one.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        refresh_tile();
        update();
    });
    if (opening_) {
        status_ = kStatusConnecting;
        auto* spin = new QTimer(this);
        connect(spin, &QTimer::timeout, this, [this] {
            spin_angle_ = (spin_angle_ + 30) % 360;
            update();
        });
        // Twelve steps of 30 degrees at 80 ms make one turn in 960 ms. The timer is a child of the
        // entry and stops with it.
        spin->start(80);
    }
}

// Rendered for the device pixel ratio at the time of the call and kept until the next one.
void RailEntry::refresh_tile() {
    tile_ = brand::engine_tile_pixmap(record_.kind, kTileRem, devicePixelRatioF());
}

void RailEntry::set_status(std::uint8_t status) {
    if (status_ == status) return;
    status_ = status;
    update();
}

void RailEntry::set_active(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

// Leaves 6 px above and below the tile: the active ring lies 4 px out and its 2 px pen adds one
// more. A 40 px tile gives a height of 52.
QSize RailEntry::sizeHint() const {
    const int tile = kit::rem_px(kTileRem);
    return {kRailWidth, tile + 2 * (kRingGap + 2)};
}

// Layers are painted from back to front: active marks, tile, tag outline, then either the spinner
// or the status dot. Changing the order would hide one under another.
void RailEntry::paintEvent(QPaintEvent*) {
    const auto& theme = kit::Theme::global();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int tile = kit::rem_px(kTileRem);
    const QRect box((width() - tile) / 2, (height() - tile) / 2, tile, tile);
    const double radius = tile * 0.26;

    if (active_) {
        const QRectF ring = QRectF(box).adjusted(-kRingGap, -kRingGap, kRingGap, kRingGap);
        painter.setPen(QPen(theme.color("ring"), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, theme.radius() + 4, theme.radius() + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color("primary.background"));
        painter.drawRoundedRect(QRectF(0, height() / 2.0 - 10, 3, 20), 1.5, 1.5);
    }

    // The save and restore confine the lowered opacity to the tile, so the tag outline and spinner
    // stay at full strength.
    painter.save();
    if (opening_) painter.setOpacity(0.45);
    painter.drawPixmap(box, tile_);
    painter.restore();

    if (const auto tag = brand::tag_color(record_.color)) {
        const QColor surface = theme.color("background");
        QColor wash = blend(*tag, surface, theme.is_dark() ? 0.10 : 0.08);
        wash.setAlphaF(0.55f);
        painter.setPen(QPen(*tag, 1.5));
        painter.setBrush(wash);
        // Inset by half of the 1.5 px pen, which keeps the whole outline inside the tile's edge.
        painter.drawRoundedRect(QRectF(box).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }

    if (opening_) {
        const QRectF arc = QRectF(box.center().x() - 9, box.center().y() - 9, 18, 18);
        painter.setPen(QPen(theme.color("primary.background"), 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // makes the growing angle turn clockwise, and the 270 degree span leaves a quarter open.
        painter.drawArc(arc, -spin_angle_ * 16, 270 * 16);
    } else if (status_ != kStatusConnected) {
        // QRect::right() is one less than the true edge, hence the + 1. The dot ends 3 px beyond
        // the tile's corner: a tile from x 16 to 56 gets a dot from 49 to 59.
        const QRectF dot(box.right() + 3 - kDotSize + 1, box.bottom() + 3 - kDotSize + 1, kDotSize,
                         kDotSize);
        painter.setPen(QPen(theme.color("background"), 2));
        // Every status other than connected and failed is shown in the warning colour.
        painter.setBrush(
            theme.color(status_ == kStatusFailed ? "danger.background" : "warning.background"));
        painter.drawEllipse(dot);
    }
}

void RailEntry::mouseReleaseEvent(QMouseEvent* event) {
    // Counts as a click only when the button is released over the entry, so dragging off it
    // cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void RailEntry::contextMenuEvent(QContextMenuEvent* event) {
    // An entry still being opened has no menu; a click on it cancels the attempt instead.
    if (!opening_) emit menu_requested(event->globalPos());
}

ConnectionRail::ConnectionRail(RailTargets targets, QWidget* parent)
    : QFrame(parent), targets_(std::move(targets)) {
    setObjectName("connection-rail");
    setFixedWidth(kRailWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(kRailHeaderHeight);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("rail-list");
    scroll->setFrameShape(QFrame::NoFrame);
    // Connections are switched by their keys; the list would be a Tab stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list_widget = new QWidget(scroll);
    list_widget->setAutoFillBackground(false);
    list_ = new QVBoxLayout(list_widget);
    list_->setContentsMargins(0, 8, 0, 8);
    list_->setSpacing(8);
    // Stays the last item of the list: set_state() inserts entries before it, and it takes the
    // spare height so that they sit at the top.
    list_->addStretch(1);
    scroll->setWidget(list_widget);
    column->addWidget(scroll, 1);

    auto* add_area = new QWidget(this);
    auto* add_layout = new QVBoxLayout(add_area);
    add_layout->setContentsMargins(8, 8, 8, 8);
    auto* add = new kit::Button(kit::ButtonStyle::Ghost, {}, add_area);
    add->setObjectName("rail-add");
    add->set_icon_path("icons/plus.svg");
    add->setFixedSize(kit::rem_px(kTileRem), kit::rem_px(kTileRem));
    shortcuts::set_tooltip_naming_key(add, "connection.connection_rail.add_connection",
                                      "global.add_connection");
    connect(add, &QPushButton::clicked, this, [this] {
        // Tested at the moment of the click, since the host may leave the target unset.
        if (targets_.add_connection) targets_.add_connection();
    });
    add_layout->addWidget(add, 0, Qt::AlignHCenter);
    add_button_ = add;
    column->addWidget(add_area, 0);
}

// `active` is compared with each item's own position, not its index in `items`, because open
// connections without an entry leave gaps. `count` serves only the key hint in the tooltip.
void ConnectionRail::set_state(std::vector<RailItem> items,
                               std::vector<storage::StoredConnectionConfig> opening,
                               std::size_t active, std::size_t count) {
    for (auto* old : entries()) {
        list_->removeWidget(old);
        old->hide();
        // The call may come from within an entry's own clicked signal, after which
        // mouseReleaseEvent() still uses that entry, so deletion must wait for the event loop.
        // Until then the old entry is hidden and out of the layout, where entries() no longer
        // finds it.
        old->deleteLater();
    }
    int row = 0;
    auto* list_widget = list_->parentWidget();
    for (auto& item : items) {
        const std::size_t position = item.position;
        auto* entry = new RailEntry(std::move(item.record), false, list_widget);
        entry->setObjectName(QString("rail-item-%1").arg(position));
        entry->set_status(item.status);
        entry->set_active(position == active);
        const auto hint = rail_key_hint(position, count);
        // Reads the record from the entry, as the one in `item` has been moved from.
        entry->setToolTip(QString::fromStdString(rail_tooltip(
            entry->record(), hint ? std::optional(keystroke_label(*hint)) : std::nullopt)));
        connect(entry, &RailEntry::clicked, this, [this, position] {
            if (targets_.activate) targets_.activate(position);
        });
        connect(entry, &RailEntry::menu_requested, this, [this, entry](const QPoint& at) {
            auto* menu = rail_item_menu(entry->record(), targets_, this);
            // popup() returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
        // Two open connections and one being opened take rows 0, 1 and 2, which pushes the stretch
        // to 3.
        list_->insertWidget(row++, entry, 0, Qt::AlignHCenter);
    }
    for (auto& record : opening) {
        // Copied before the record is moved away; the object name and the cancel handler both need
        // it.
        const std::string id = record.id;
        auto* entry = new RailEntry(std::move(record), true, list_widget);
        entry->setObjectName(QString::fromStdString("rail-opening-" + id));
        entry->setToolTip(kit::tr("connection.connection_rail.connecting_to_server",
                                  {{"p0", entry->record().name}}));
        connect(entry, &RailEntry::clicked, this, [this, id] {
            if (targets_.cancel_opening) targets_.cancel_opening(id);
        });
        list_->insertWidget(row++, entry, 0, Qt::AlignHCenter);
    }
}

std::vector<RailEntry*> ConnectionRail::entries() const {
    std::vector<RailEntry*> found;
    for (int i = 0; i < list_->count(); ++i) {
        // The stretch item has no widget; the cast then yields null and it is skipped.
        if (auto* entry = qobject_cast<RailEntry*>(list_->itemAt(i)->widget())) {
            found.push_back(entry);
        }
    }
    return found;
}

// Looks up names such as "rail-item-0" or "rail-opening-" with the id, and returns null when none
// matches. The pointer is good only until the next set_state().
RailEntry* ConnectionRail::entry(const QString& object_name) const {
    for (auto* candidate : entries()) {
        if (candidate->objectName() == object_name) return candidate;
    }
    return nullptr;
}

void ConnectionRail::paintEvent(QPaintEvent*) {
    const auto& theme = kit::Theme::global();
    QPainter painter(this);
    painter.fillRect(rect(), theme.color("sidebar.background"));
    painter.fillRect(QRect(0, 0, width(), kRailHeaderHeight), theme.color("title_bar.background"));
    // Takes the last pixel row of the header, y 51; the right-hand border starts just below it at
    // 52, so the two lines do not overlap.
    painter.fillRect(QRect(0, kRailHeaderHeight - 1, width(), 1), theme.color("title_bar.border"));
    painter.fillRect(QRect(width() - 1, kRailHeaderHeight, 1, height() - kRailHeaderHeight),
                     theme.color("border"));
}

}  // namespace velmo::ui::connection_rail
