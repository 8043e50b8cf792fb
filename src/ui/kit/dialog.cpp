#include "ui/kit/dialog.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

constexpr int kMinWidth = 420;
constexpr int kMaxWidth = 560;

// Whether `widget` is an item of `layout` or of one of its inner layouts.
bool holds(const QLayout& layout, const QWidget* widget) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (item->widget() == widget) return true;
        if (item->layout() && holds(*item->layout(), widget)) return true;
    }
    return false;
}

}  // namespace

QWidget* window_of(QWidget* widget) {
    return widget ? widget->window() : nullptr;
}

QColor popover_color() {
    const auto& theme = Theme::global();
    return theme.color(theme.color_text("popover.background") ? "popover.background"
                                                              : "background");
}

QList<Dialog*> open_dialogs(QWidget* window) {
    QList<Dialog*> open;
    if (!window) return open;
    for (auto* dialog : window->findChildren<Dialog*>(Qt::FindDirectChildrenOnly))
        if (!dialog->is_closing()) open.append(dialog);
    return open;
}

Dialog::Dialog(QWidget* window) : QDialog(window_of(window), Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("kit-dialog"));
    set_width_range(kMinWidth, kMaxWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card_ = card;
    card->setObjectName(QStringLiteral("kit-dialog-card"));
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);

    auto* header = new QHBoxLayout();
    header_ = header;
    header->setSpacing(8);
    title_ = new QLabel(card);
    title_->setObjectName(QStringLiteral("kit-dialog-title"));
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    header->addWidget(title_, 1, Qt::AlignTop);
    close_ = new Button(ButtonStyle::Ghost, QString(), card);
    close_->setObjectName(QStringLiteral("kit-dialog-close"));
    close_->set_size(ButtonSize::Small);
    close_->set_compact(true);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->set_icon_path(QStringLiteral("icons/close.svg"));
    close_->setFocusPolicy(Qt::NoFocus);
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);

    description_ = new QLabel(card);
    description_->setObjectName(QStringLiteral("kit-dialog-description"));
    description_->setWordWrap(true);
    description_->setTextFormat(Qt::PlainText);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description_->hide();
    column->addWidget(description_);

    body_ = new QVBoxLayout();
    body_->setSpacing(8);
    column->addLayout(body_);

    footer_ = new QHBoxLayout();
    auto* footer = footer_;
    footer->setContentsMargins(0, 8, 0, 0);
    footer->setSpacing(8);
    footer->addStretch(1);
    cancel_ = new Button(ButtonStyle::Secondary, kit::tr("common.cancel"), card);
    cancel_->setObjectName(QStringLiteral("kit-dialog-cancel"));
    confirm_ = new Button(ButtonStyle::Primary, QString(), card);
    confirm_->setObjectName(QStringLiteral("kit-dialog-confirm"));
    footer->addWidget(cancel_);
    footer->addWidget(confirm_);
    column->addLayout(footer);
    footer_ = footer;

    connect(close_, &QPushButton::clicked, this, &Dialog::cancel);
    connect(cancel_, &QPushButton::clicked, this, &Dialog::cancel);
    connect(confirm_, &QPushButton::clicked, this, &Dialog::confirm);
    connect(&Theme::global(), &Theme::changed, this, &Dialog::apply_theme);
    text_size_ = Theme::global().font_size();
    connect(&Theme::global(), &Theme::changed, this, [this] {
        // Colours alone leave every text its height.
        const double size = Theme::global().font_size();
        if (size != text_size_ && isVisible()) text_changed_ = true;
        // Widths a dialog set by hand it keeps.
        if (size != text_size_ && minimumWidth() == applied_min_ && maximumWidth() == applied_max_)
            set_width_range(min_px_, max_px_);
        text_size_ = size;
    });
    apply_theme();
}

void Dialog::set_width_range(int min_px, int max_px) {
    min_px_ = min_px;
    max_px_ = max_px;
    const QScreen* shown_on = shown_screen();
    const int room = shown_on ? shown_on->availableGeometry().width() : QWIDGETSIZE_MAX;
    // Never narrower than at the default size, nor wider than its screen for a larger text.
    const int widest = std::max(max_px, std::min(scaled_px(max_px), room));
    // A range keeps its minimum: Qt sets wrapped texts at the width the contents ask for, and a
    // dialog made wider than that would keep the height of the narrower one.
    applied_min_ = min_px == max_px ? widest : min_px;
    applied_max_ = widest;
    setMinimumWidth(applied_min_);
    setMaximumWidth(applied_max_);
    // Widened while shown, it moves left where it would pass its screen's right edge.
    if (isVisible() && shown_on) {
        const QRect free = shown_on->availableGeometry();
        const int left = std::max(free.left(), std::min(x(), free.right() + 1 - width()));
        if (left != x()) move(left, y());
    }
}

void Dialog::set_title(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
}

QString Dialog::title() const {
    return title_->text();
}

void Dialog::set_title_area(QWidget* widget) {
    if (!widget) return;
    set_title(QString());
    widget->setParent(card_);
    header_->insertWidget(header_->indexOf(title_), widget, 1);
}

void Dialog::set_description(const QString& text) {
    description_->setText(text);
    description_->setVisible(!text.isEmpty());
}

QString Dialog::description() const {
    return description_->text();
}

void Dialog::add_body(QWidget* widget) {
    if (!widget) return;
    body_->addWidget(widget);
}

void Dialog::set_footer_start(QWidget* widget) {
    if (!widget) return;
    widget->setParent(card_);
    footer_->insertWidget(0, widget);
}

void Dialog::fit_contents() {
    // Widgets added to a layout of the shown dialog are shown at the event loop's next pass, and
    // until then the layouts leave them out: shown now, they count. Parents come before their
    // children. Widgets hidden on purpose, or in no layout, stay as they are.
    for (QWidget* child : findChildren<QWidget*>()) {
        const QWidget* parent = child->parentWidget();
        if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
            parent->isVisible() && parent->layout() && holds(*parent->layout(), child))
            child->show();
    }
    // The card's layout first: until it runs, the card offers the dialog its old size.
    card_->layout()->activate();
    layout()->activate();
    adjustSize();
    // Fitted to its texts as they are now, it keeps the height it chose.
    text_changed_ = false;
}

void Dialog::set_show_cancel(bool shown) {
    cancel_->setVisible(shown);
}

void Dialog::set_confirm_text(const QString& text) {
    confirm_->setText(plain_label(text));
}

void Dialog::set_confirm_style(ButtonStyle style) {
    confirm_->set_button_style(style);
}

void Dialog::add_cancel_hint(QWidget* hint) {
    footer_->insertWidget(footer_->indexOf(cancel_), hint);
}

void Dialog::set_footer_status(QWidget* status) {
    // The status stands in for the stretch that pushed the buttons right.
    if (footer_->count() > 0 && footer_->itemAt(0)->spacerItem()) delete footer_->takeAt(0);
    footer_->insertWidget(0, status, 1);
}

void Dialog::set_cancel_text(const QString& text) {
    cancel_->setText(plain_label(text));
}

void Dialog::set_confirm_handler(std::function<bool()> handler) {
    on_confirm_ = std::move(handler);
}

void Dialog::set_cancel_handler(std::function<bool()> handler) {
    on_cancel_ = std::move(handler);
}

void Dialog::keep_enter(QWidget* part) {
    if (part) enter_kept_.append(part);
}

void Dialog::set_cancel_default(bool cancel_default) {
    cancel_default_ = cancel_default;
}

void Dialog::confirm_by_click_only() {
    click_only_ = true;
}

bool Dialog::enter_kept() const {
    // Keys go to the focused widget, so the dialog's focus is where an unhandled Enter came from.
    const QWidget* focus = focusWidget();
    if (!focus) return false;
    return std::ranges::any_of(enter_kept_, [focus](const QPointer<QWidget>& part) {
        return part && (part == focus || part->isAncestorOf(focus));
    });
}

void Dialog::confirm() {
    if (closing_) return;
    if (on_confirm_ && !on_confirm_()) return;
    finish();
}

void Dialog::cancel() {
    if (closing_) return;
    if (on_cancel_ && !on_cancel_()) return;
    finish();
}

void Dialog::reject() {
    cancel();
}

// Qt's own centring leaves the position to the window manager, and on X11 the window manager
// then may place a later dialog without telling Qt where: the dialog believes it sits at the
// screen's corner, so every drop-down opened in it appears there. A position set by us is one
// the window manager keeps and Qt knows.
void Dialog::place_over_window() {
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (!over || !over->isVisible()) return;
    fit_contents();
    const QRect frame = over->frameGeometry();
    QPoint at = frame.center() - QPoint(width() / 2, height() / 2);
    if (const QScreen* shown_on = over->screen()) {
        const QRect room = shown_on->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(at);
}

void Dialog::setVisible(bool visible) {
    if (visible && !isVisible()) fit_to_screen(true);
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved)) place_over_window();
    QDialog::setVisible(visible);
}

void Dialog::finish() {
    if (closing_) return;
    closing_ = true;
    hide();
    emit closed();
    // The handlers and what they hold go with the dialog.
    deleteLater();
}

bool Dialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // A window's layout gives it the least size of its parts, not the height its wrapped texts
    // need at its width: after a change of the text size they would lose their last lines. Only
    // then it grows, so a dialog that fits itself to its contents keeps the height it chose.
    if (event->type() == QEvent::LayoutRequest && text_changed_ && isVisible() && !closing_ &&
        layout()->hasHeightForWidth())
        grow_to(layout()->totalHeightForWidth(width()));
    if (event->type() == QEvent::LayoutRequest && isVisible() && !closing_) fit_to_screen(false);
    return handled;
}

const QScreen* Dialog::shown_screen() const {
    // Before its first show a dialog's own screen is the one its default geometry falls on.
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (!isVisible() && over && over->isVisible()) return over->screen();
    return screen();
}

int Dialog::body_width() const {
    const QMargins outer = layout()->contentsMargins();
    const QMargins inside = card_->layout()->contentsMargins();
    return width() - outer.left() - outer.right() - inside.left() - inside.right() -
           (card_->width() - card_->contentsRect().width());
}

void Dialog::grow_to(int needed) {
    const QScreen* shown_on = shown_screen();
    // Taller than its screen, its footer would be out of reach: that height it gives up.
    const int room = shown_on ? shown_on->availableGeometry().height() : QWIDGETSIZE_MAX;
    needed = std::min(std::max(needed, height()), room);
    if (needed == height()) return;
    // Before the first show it is placed over its window.
    if (!isVisible() || !shown_on) {
        resize(width(), needed);
        return;
    }
    const QRect free = shown_on->availableGeometry();
    int foot = free.bottom();
    // Grown downwards past its window it would hang over whatever lies below, with room to spare
    // over the window.
    if (const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
        over && over->isVisible()) {
        const QRect frame = over->frameGeometry().intersected(free);
        if (needed <= frame.height()) foot = frame.bottom();
    }
    const int top = std::max(free.top(), std::min(y(), foot + 1 - needed));
    setGeometry(x(), top, width(), needed);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            cancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A dialog whose footer replaced the confirm button confirms on Enter only through a
            // handler of its own; else Enter would close it past its cancel path.
            if (cancel_default_)
                cancel();
            else if (confirm_->isEnabled() && !click_only_ && !enter_kept() &&
                     (!confirm_->isHidden() || on_confirm_))
                confirm();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void Dialog::apply_theme() {
    const auto& theme = Theme::global();
    const QColor surface = popover_color();
    setStyleSheet(
        QStringLiteral(
            "QFrame#kit-dialog-card { background: %1; border: 1px solid %2; border-radius: %3px; }"
            "QLabel#kit-dialog-title { color: %4; font-size: %5px; font-weight: 600; }"
            "QLabel#kit-dialog-description { color: %6; font-size: %7px; }")
            .arg(css_color(surface), css_color(theme.color("border")))
            .arg(theme.radius_lg())
            .arg(css_color(theme.color("foreground")))
            .arg(rem_px(1.0625))
            .arg(css_color(theme.color("muted.foreground")))
            .arg(rem_px(0.875)));
}

}  // namespace velmo::ui::kit
