/*
 * Draws a row of tabs that scrolls sideways and reports clicks through callbacks. TabBar::set_tabs
 * matches the given items to existing tabs by id, reuses those, creates and drops the rest, and
 * then brings a newly active tab into view. Each tab holds its item and handlers; a changed item
 * runs apply, which fills the widgets and ends in restyle, also used on a theme change. Callbacks
 * may lead back into set_tabs, so tabs copy what they need before calling and the bar deletes
 * dropped tabs later.
 */
#include "ui/tab_strip/tab_strip.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::tab_strip {
namespace {

constexpr int kRowHeightPx = 28;
// Shared by the dot's size, its corner radius and the room keep_title_room reserves for it.
constexpr int kDotPx = 6;

QString close_tooltip() {
    return kit::tr("common.close") + " (" + shortcuts::shortcut_label("tabs.close") + ")";
}

}  // namespace

TabStripTab::TabStripTab(TabStripItem item, TabStripHandlers handlers, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), handlers_(std::move(handlers)) {
    // Has Qt repaint the tab when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(0);

    row_ = new QWidget(this);
    row_->setObjectName("tab-row");
    row_->setFixedHeight(kRowHeightPx);
    row_->setMinimumWidth(0);
    outer->addWidget(row_);
    auto* row = new QHBoxLayout(row_);

    title_area_ = new QWidget(row_);
    title_area_->setMinimumWidth(0);
    title_area_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Right presses on the title area are taken in eventFilter, so the context menu opens from
    // there and not from the close button.
    title_area_->installEventFilter(this);
    auto* title_row = new QHBoxLayout(title_area_);
    title_row->setContentsMargins(0, 0, 0, 0);
    icon_ = new kit::IconLabel({}, "muted.foreground", 0, title_area_);
    title_ = new kit::ElidedLabel({}, title_area_);
    // As wide as the title when the tab has room, cut with an ellipsis when it has not.
    title_->setMinimumWidth(0);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    title_row->addWidget(icon_);
    title_row->addWidget(title_, 1);
    row->addWidget(title_area_, 1);

    detail_ = new QLabel(row_);
    detail_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(detail_);

    dot_ = new QWidget(row_);
    dot_->setObjectName("tab-dirty-dot");
    dot_->setFixedSize(kDotPx, kDotPx);
    row->addWidget(dot_);

    close_wrapper_ = new QWidget(row_);
    auto* wrapper = new QHBoxLayout(close_wrapper_);
    wrapper->setContentsMargins(0, 0, 0, 0);
    close_ = new kit::Button(kit::ButtonStyle::Ghost, {}, close_wrapper_);
    close_->set_size(kit::ButtonSize::Small);
    close_->set_compact(true);
    close_->set_icon_path("icons/close.svg");
    // A click on the button leaves the keyboard focus where it was.
    close_->setFocusPolicy(Qt::NoFocus);
    // The tooltip names the shortcut, so it is built again through this callback instead of being
    // set once.
    shortcuts::follow_keymap(close_, [this] { close_->setToolTip(close_tooltip()); });
    wrapper->addWidget(close_);
    // Hidden but still taking its place, so the title does not jump on hover.
    QSizePolicy keep = close_wrapper_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    close_wrapper_->setSizePolicy(keep);
    row->addWidget(close_wrapper_);
    connect(close_, &QPushButton::clicked, this, [this] {
        // Called through a copy, because the callback may replace handlers_ or drop the tab while
        // it runs.
        const auto on_close = handlers_.on_close;
        if (on_close) on_close(item_.id);
    });

    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle(); });
    // Comes last, since it touches every widget made above.
    apply();
}

// An equal item returns early, so repeated set_tabs calls do not restyle tabs that stayed the
// same.
void TabStripTab::set_item(TabStripItem item) {
    if (item == item_) return;
    item_ = std::move(item);
    apply();
}

void TabStripTab::set_handlers(TabStripHandlers handlers) {
    handlers_ = std::move(handlers);
}

bool TabStripTab::close_visible() const {
    return item_.active || hovered_;
}

void TabStripTab::apply() {
    // Object names carry the id, so they have to be renewed with the item.
    const QString id = QString::number(item_.id);
    setObjectName("tab-strip-" + id);
    title_area_->setObjectName("tab-title-" + id);
    close_->setObjectName("close-tab-" + id);

    icon_->set_icon(item_.icon);
    icon_->setVisible(!item_.icon.isEmpty());
    // The cast relies on the constructor, which makes title_ an ElidedLabel. The full text is
    // handed over and the label shortens it to fit.
    static_cast<kit::ElidedLabel*>(title_)->set_full_text(item_.title);
    QFont font = title_->font();
    font.setItalic(item_.italic);
    title_->setFont(font);
    title_area_->setToolTip(item_.tooltip.value_or(QString()));

    detail_->setVisible(item_.detail.has_value());
    detail_->setText(item_.detail.value_or(QString()));
    dot_->setVisible(item_.dirty);
    // An item can become active without the pointer moving, so visibility is settled here as well
    // as on enter and leave.
    close_wrapper_->setVisible(close_visible());
    // Follows the detail text and visibility, because the tab's minimum width is measured from
    // them.
    restyle();
}

// A tag or a dot beside the title would take the room the narrowest tab leaves its title, which
// then shows nothing or only the ellipsis: the tab grows by what they take, up to its widest.
void TabStripTab::keep_title_room() {
    // The same spacing restyle gives the row; the two have to match for the sum to be right.
    const int gap = kit::rem_px(0.25);
    int beside = 0;
    if (item_.detail) {
        // Applies the pending style sheet first, so that sizeHint measures the small font and not
        // the default one.
        detail_->ensurePolished();
        beside += detail_->sizeHint().width() + gap;
    }
    if (item_.dirty) beside += kDotPx + gap;
    // With a rem of 16 px, a tag 40 px wide and a dot give 128 + 44 + 10 = 182 px. The cap of 256
    // px equals the maximum width set in restyle, so the minimum cannot pass it.
    setMinimumWidth(std::min(kit::rem_px(8) + beside, kit::rem_px(16)));
}

// Sizes given in rem are worked out again here, because a theme change can alter the font size as
// well as the colours.
void TabStripTab::restyle() {
    setMaximumWidth(kit::rem_px(16));
    layout()->setContentsMargins(kit::rem_px(0.125), 0, kit::rem_px(0.125), 0);
    row_->layout()->setContentsMargins(kit::rem_px(0.5), 1, kit::rem_px(0.125), 1);
    row_->layout()->setSpacing(kit::rem_px(0.25));
    title_area_->layout()->setSpacing(kit::rem_px(0.375));
    icon_->set_size_px(kit::rem_px(kit::icon_size_rem(kit::IconSize::Small)));
    const QString text =
        kit::theme_css(item_.active ? "tab.active.foreground" : "muted.foreground");
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(text));
    icon_->set_color_key(item_.active ? "tab.active.foreground" : "muted.foreground");
    detail_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                               .arg(kit::theme_css("muted.foreground"))
                               .arg(kit::rem_px(0.75)));
    // The tag's width follows its font.
    keep_title_room();
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                            .arg(kit::theme_css("primary.background"))
                            .arg(kDotPx / 2));
    update();
}

void TabStripTab::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    close_wrapper_->setVisible(close_visible());
    update();
    QWidget::enterEvent(event);
}

void TabStripTab::leaveEvent(QEvent* event) {
    hovered_ = false;
    close_wrapper_->setVisible(close_visible());
    update();
    QWidget::leaveEvent(event);
}

// The middle button acts on press, while the left one only notes a click and acts on release. A
// middle press is accepted even when closing by it is off, so it does not travel on to the parent.
void TabStripTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        if (handlers_.close_on_middle_click && handlers_.on_close) {
            const auto on_close = handlers_.on_close;
            on_close(item_.id);
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pending_clicks_ = 1;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Qt sends press, release, double click, release. The first release therefore selects the tab, and
// the second calls on_double_click and then on_select again.
void TabStripTab::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pending_clicks_ = 2;
        event->accept();
        return;
    }
    // A middle double click is a second middle press.
    mousePressEvent(event);
}

void TabStripTab::mouseReleaseEvent(QMouseEvent* event) {
    // A left release without a noted press is not a click on this tab.
    if (event->button() != Qt::LeftButton || pending_clicks_ == 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before any return below, so one press yields at most one click.
    const int clicks = std::exchange(pending_clicks_, 0);
    event->accept();
    // Letting go outside the tab cancels the click.
    if (!rect().contains(event->position().toPoint())) return;
    // Copies: a callback may drop this tab.
    const std::uint64_t id = item_.id;
    const TabStripHandlers handlers = handlers_;
    // Both calls use only locals, so on_select still gets the id if on_double_click has dropped
    // the tab.
    if (clicks >= 2 && handlers.on_double_click) handlers.on_double_click(id);
    if (handlers.on_select) handlers.on_select(id);
}

bool TabStripTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title_area_ && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // The press is swallowed even when there is no menu to show.
            if (handlers_.has_context_menu()) open_context_menu(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TabStripTab::open_context_menu(const QPoint& global_pos) {
    // Closes the menu still open from an earlier press, so a tab shows one at a time.
    if (menu_) menu_->close();
    QMenu* menu = tab_context_menu(item_.id, handlers_, this);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu_ = menu;
    // Returns at once, so the chosen action runs later from the event loop.
    menu->popup(global_pos);
}

void TabStripTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the edges by half a pixel so that the one pixel border falls on whole pixels and stays
    // sharp.
    const QRectF box = QRectF(row_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = kit::Theme::global().radius();
    const auto& theme = kit::Theme::global();
    if (item_.active) {
        painter.setPen(QPen(theme.color("border"), 1));
        painter.setBrush(theme.color("tab.active.background"));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(hovered_ ? theme.color("secondary.hover.background")
                                  : QColor(Qt::transparent));
    }
    painter.drawRoundedRect(box, radius, radius);
}

TabStripTab* render_tab_strip(TabStripItem item, TabStripHandlers handlers, QWidget* parent) {
    return new TabStripTab(std::move(item), std::move(handlers), parent);
}

// Returns null when the handlers offer no menu. Otherwise the parent owns the menu, and the tab
// also sets it to delete itself on close.
QMenu* tab_context_menu(std::uint64_t id, const TabStripHandlers& handlers, QWidget* parent) {
    if (!handlers.has_context_menu()) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName("tab-context-menu");
    const std::pair<std::string_view, TabCallback> items[] = {
        {"common.close", handlers.on_close},
        {"tab_strip.close_others", handlers.on_close_others},
        {"tab_strip.close_right", handlers.on_close_right},
    };
    for (const auto& [key, callback] : items) {
        QAction* action = menu->addAction(kit::plain_label(kit::tr(key)));
        // Each action holds its own copy of the callback and id: the items array is gone once this
        // returns, and the tab's handlers may change while the menu is open. An entry with an
        // empty callback is still listed but does nothing.
        QObject::connect(action, &QAction::triggered, menu, [callback = callback, id] {
            if (callback) callback(id);
        });
    }
    return menu;
}

TabBar::TabBar(QWidget* parent) : QWidget(parent) {
    setObjectName("tab-bar");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("tab-bar-scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The tabs are switched by their keys; the area would be a Tab stop that shows nothing.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // The bar's own hints stand for the area's, whose hints count its hidden scroll bars.
    scroll_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_);
    strip_ = new QWidget(scroll_);
    strip_->setObjectName("tab-bar-strip");
    strip_->setAutoFillBackground(false);
    row_ = new QHBoxLayout(strip_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // The stretch stays behind the tabs and takes the spare width, which keeps them packed at the
    // start of the row.
    row_->addStretch(1);
    scroll_->setWidget(strip_);
    strip_->installEventFilter(this);
}

QSize TabBar::sizeHint() const {
    return {strip_->sizeHint().width(), strip_->sizeHint().height()};
}

// A minimum width of 0 lets the bar become narrower than its tabs, which then scroll.
QSize TabBar::minimumSizeHint() const {
    return {0, strip_->minimumSizeHint().height()};
}

bool TabBar::eventFilter(QObject* watched, QEvent* event) {
    // A wheel turned over the row moves along it.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // A sideways wheel or touchpad movement wins; otherwise the vertical turn is used.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        auto* bar = scroll_->horizontalScrollBar();
        // One usual wheel notch of 120 moves the row by 60 px, towards the start when turned up.
        // The scroll bar keeps the value within its range, though it is never shown.
        bar->setValue(bar->value() - step / 2);
        return true;
    }
    // A tab grows when its type tag arrives: the active one is brought back into view.
    if (watched == strip_ && event->type() == QEvent::Resize && shown_active_)
        reveal_later(*shown_active_);
    return QWidget::eventFilter(watched, event);
}

// If several items are marked active, the last one counts.
void TabBar::show_active() {
    std::optional<std::uint64_t> active;
    for (TabStripTab* t : tabs_)
        if (t->item().active) active = t->item().id;
    // An unchanged active tab is not revealed again, so refreshing the items leaves the row where
    // the user scrolled it.
    if (active == shown_active_) return;
    shown_active_ = active;
    if (!active) return;
    reveal_later(*active);
}

// Takes an id and not a pointer, because the tab may be gone or another one active by the time the
// timer fires. The timer is bound to the bar and does not fire after its destruction.
void TabBar::reveal_later(std::uint64_t id) {
    // After the strip took its new width.
    QTimer::singleShot(0, this, [this, id] {
        if (TabStripTab* t = tab(id); t && shown_active_ == id)
            scroll_->ensureWidgetVisible(t, 0, 0);
    });
}

// With tabs 1, 2, 3 and items 3, 1, 4, tabs 3 and 1 are reused, 4 is created and 2 is dropped.
void TabBar::set_tabs(const std::vector<TabStripItem>& items, const TabStripHandlers& handlers) {
    std::vector<TabStripTab*> next;
    next.reserve(items.size());
    for (const auto& item : items) {
        auto found = std::find_if(tabs_.begin(), tabs_.end(),
                                  [&](TabStripTab* t) { return t->item().id == item.id; });
        if (found != tabs_.end()) {
            (*found)->set_handlers(handlers);
            (*found)->set_item(item);
            next.push_back(*found);
            // Taking a reused tab out leaves in tabs_ just those to drop. It also means a repeated
            // id gets a new tab instead of the same widget twice.
            tabs_.erase(found);
        } else {
            next.push_back(render_tab_strip(item, handlers, strip_));
        }
    }
    // This may run inside a callback of one of these tabs, so deletion waits for the event loop;
    // hiding takes them off the row at once.
    for (TabStripTab* gone : tabs_) {
        gone->hide();
        gone->deleteLater();
    }
    // Putting each tab in again at its index gives the row the order of the items and keeps the
    // stretch behind them. New tabs need show(), as children added to a visible parent start
    // hidden.
    for (std::size_t i = 0; i < next.size(); ++i) {
        row_->removeWidget(next[i]);
        row_->insertWidget(static_cast<int>(i), next[i]);
        next[i]->show();
    }
    // Has to precede show_active, which looks for the active item in tabs_.
    tabs_ = std::move(next);
    // The size hints come from the strip, so the layout around the bar must be told to ask again.
    updateGeometry();
    show_active();
}

// A copy of the list, so a caller can walk it while set_tabs changes the bar; the tabs themselves
// still belong to the strip.
std::vector<TabStripTab*> TabBar::tabs() const {
    return tabs_;
}

// Returns null for an id without a tab, which reveal_later relies on.
TabStripTab* TabBar::tab(std::uint64_t id) const {
    for (TabStripTab* t : tabs_)
        if (t->item().id == id) return t;
    return nullptr;
}

}  // namespace velmo::ui::tab_strip
