/*
 * Builds notifications, shows them as cards and stacks the cards in one overlay per window. A push
 * finds or creates the window's overlay, which either refills the card with an equal id or appends
 * a new one. Cards never delete themselves: the timer and the buttons emit `dismissed`, and the
 * overlay takes the card out and places the rest again. The overlay is a plain child widget
 * outside the window's own layout, so it computes its position itself after every change and
 * whenever the window is resized.
 */
#include "ui/kit/toast.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

constexpr int kToastWidth = 340;
constexpr int kMargin = 16;
constexpr const char* kToastsAtTop = "kit_toasts_at_top";
constexpr int kMaxShown = 6;

// The atomic counter keeps ids distinct even when notifications are built on several threads; the
// first one is "kit-1".
std::string next_kit_id() {
    static std::atomic<std::uint64_t> counter{0};
    return "kit-" + std::to_string(++counter);
}

const char* kind_color_key(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return "success.background";
        case ToastKind::Warning:
            return "warning.background";
        case ToastKind::Error:
            return "danger.background";
        case ToastKind::Info:
            break;
    }
    // Reached for Info and for a value outside the enumerators, so a colour key always comes back.
    return "primary.background";
}

const char* kind_icon(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return "icons/circle-check.svg";
        case ToastKind::Warning:
            return "icons/triangle-alert.svg";
        case ToastKind::Error:
            return "icons/circle-x.svg";
        case ToastKind::Info:
            break;
    }
    return "icons/info.svg";
}

}  // namespace

std::string_view toast_kind_name(ToastKind kind) {
    switch (kind) {
        case ToastKind::Info:
            return "Info";
        case ToastKind::Success:
            return "Success";
        case ToastKind::Warning:
            return "Warning";
        case ToastKind::Error:
            return "Error";
    }
    return "Info";
}

// The empty marker keeps these ids apart from those of `make_notification`, and the fresh number
// means two default-built notifications do not replace each other.
Notification::Notification() : id{std::string(), next_kit_id()} {}

Notification make_notification(ToastKind kind, QString message) {
    Notification notification;
    // The id copies the text before `message` is moved from below, so this order matters. An Error
    // with "Disk full" gets the text "Error:Disk full", while a Warning with the same message gets
    // "Warning:Disk full" and is shown beside it.
    notification.id = NotificationId{std::string(kToastMarker), std::string(toast_kind_name(kind)) +
                                                                    ":" + message.toStdString()};
    notification.message = std::move(message);
    notification.kind = kind;
    if (kind == ToastKind::Error) {
        notification.auto_hide = false;
        notification.copy_action = true;
    }
    return notification;
}

Notification make_notification(ToastKind kind, std::string_view message) {
    // A string_view need not end in a null character, so its length is passed along.
    return make_notification(
        kind, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
}

Notification make_notification(ToastKind kind, const char* message) {
    return make_notification(kind, QString::fromUtf8(message));
}

void push_notification(QWidget* window, Notification notification) {
    if (auto* overlay = ToastOverlay::of(window)) overlay->push(std::move(notification));
}

void notify_window_deferred(const QPointer<QWidget>& window, Notification notification) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // The application object is the receiver, so the call runs from its thread's event loop and
    // does not depend on the window's lifetime. The QPointer is tested only when the call runs, by
    // which time the window may be gone. The lambda is mutable so that the captured notification
    // can be moved out.
    QMetaObject::invokeMethod(
        app,
        [window, notification = std::move(notification)]() mutable {
            if (window) push_notification(window, std::move(notification));
        },
        Qt::QueuedConnection);
}

void show_toasts_at_top(QWidget* window) {
    // Only stores a property on the window. The overlay reads it at its next relayout, so toasts
    // already on screen do not move until then.
    if (window) window->setProperty(kToastsAtTop, true);
}

ToastView::ToastView(Notification notification, QWidget* parent)
    : QWidget(parent), notification_(std::move(notification)) {
    setObjectName(QStringLiteral("kit-toast"));
    // The card's background and border are drawn in `paintEvent`, not by a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    setFixedWidth(kToastWidth);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(10);
    icon_ = new IconLabel(QString::fromUtf8(kind_icon(notification_.kind)),
                          kind_color_key(notification_.kind), 16, this);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("kit-toast-title"));
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    texts->addWidget(title_);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("kit-toast-message"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(label_);
    row->addLayout(texts, 1);
    copy_ = new Button(ButtonStyle::Ghost, QString(), this);
    copy_->setObjectName(QStringLiteral("toast-copy-error"));
    copy_->set_size(ButtonSize::Small);
    row->addWidget(copy_, 0, Qt::AlignTop);
    action_ = new Button(ButtonStyle::Ghost, QString(), this);
    action_->set_size(ButtonSize::Small);
    row->addWidget(action_, 0, Qt::AlignTop);
    close_ = new Button(ButtonStyle::Ghost, QString(), this);
    close_->setObjectName(QStringLiteral("kit-toast-close"));
    close_->set_size(ButtonSize::Small);
    close_->set_compact(true);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->set_icon_path(QStringLiteral("icons/close.svg"));
    row->addWidget(close_, 0, Qt::AlignTop);

    hide_timer_ = new QTimer(this);
    hide_timer_->setSingleShot(true);
    hide_timer_->setInterval(kToastDisplayMs);
    connect(hide_timer_, &QTimer::timeout, this, [this] { emit dismissed(this); });
    connect(close_, &QPushButton::clicked, this, [this] { emit dismissed(this); });
    connect(copy_, &QPushButton::clicked, this, [this] {
        // The message itself, never the id; the error toast stays open.
        copy_with_notice_in_window(notification_.message, kit::tr("common.error_label"), window());
    });
    connect(action_, &QPushButton::clicked, this, [this] {
        // An action without a `run` function still closes the toast.
        if (notification_.action && notification_.action->run) notification_.action->run();
        emit dismissed(this);
    });
    // `apply` also starts the timer, so a theme change gives an auto-hiding toast its full display
    // time again.
    connect(&Theme::global(), &Theme::changed, this, &ToastView::apply);
    apply();
}

void ToastView::replace(Notification notification) {
    notification_ = std::move(notification);
    apply();
}

QString ToastView::text() const {
    return notification_.message;
}

bool ToastView::hiding() const {
    return hide_timer_->isActive();
}

// Sets everything that depends on the notification, including what must be hidden or stopped,
// because `replace` may put a notification with other options into a card already in use.
void ToastView::apply() {
    const auto& theme = Theme::global();
    title_->setText(notification_.title);
    title_->setVisible(!notification_.title.isEmpty());
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                              .arg(css_color(theme.color("foreground")))
                              .arg(rem_px(0.875)));
    label_->setText(notification_.message);
    label_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                              .arg(css_color(theme.color("foreground")))
                              .arg(rem_px(0.875)));
    icon_->set_icon(QString::fromUtf8(kind_icon(notification_.kind)));
    icon_->set_color_key(kind_color_key(notification_.kind));
    copy_->setText(kit::tr("common.copy"));
    copy_->setVisible(notification_.copy_action);
    action_->setVisible(notification_.action.has_value());
    if (notification_.action) {
        action_->setObjectName(notification_.action->id);
        action_->setText(notification_.action->label);
    }
    // Starting a running timer begins its interval anew; stopping it matters when a hiding toast
    // is replaced by one that stays.
    if (notification_.auto_hide)
        hide_timer_->start();
    else
        hide_timer_->stop();
    update();
}

void ToastView::paintEvent(QPaintEvent*) {
    const auto& theme = Theme::global();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the centre of the one-pixel border on pixel centres, so the
    // straight edges stay sharp and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius_lg(),
                        theme.radius_lg());
    painter.fillPath(path, popover_color());
    painter.setPen(theme.color("border"));
    painter.drawPath(path);
}

ToastOverlay::ToastOverlay(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("kit-toast-overlay"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);
    // Ties the overlay's size to the layout's size hint, so it grows and shrinks with its cards.
    stack_->setSizeConstraint(QLayout::SetFixedSize);
    window->installEventFilter(this);
    hide();
}

ToastOverlay* ToastOverlay::find(QWidget* window) {
    window = window_of(window);
    if (!window) return nullptr;
    // Searching direct children only keeps the overlay of a dialog nested in this window from
    // being taken for the window's own.
    return window->findChild<ToastOverlay*>(QString(), Qt::FindDirectChildrenOnly);
}

ToastOverlay* ToastOverlay::of(QWidget* window) {
    window = window_of(window);
    if (!window) return nullptr;
    if (auto* existing = find(window)) return existing;
    return new ToastOverlay(window);
}

void ToastOverlay::push(Notification notification) {
    for (auto* view : toasts()) {
        if (view->notification().id == notification.id) {
            // The card keeps its place in the stack; only its content and display time are new.
            // The new text may wrap to another height, hence the relayout.
            view->replace(std::move(notification));
            relayout();
            return;
        }
    }
    auto* view = new ToastView(std::move(notification), this);
    connect(view, &ToastView::dismissed, this, &ToastOverlay::remove);
    stack_->addWidget(view);
    view->show();
    auto shown = toasts();
    // Each push adds at most one card, so dropping one is enough: the seventh card pushes out the
    // oldest and six remain. This applies to toasts that would otherwise stay until closed as
    // well.
    if (static_cast<int>(shown.size()) > kMaxShown) remove(shown.front());
    relayout();
}

// Layout order is the order of insertion, which is why the front element is the oldest.
std::vector<ToastView*> ToastOverlay::toasts() const {
    std::vector<ToastView*> views;
    for (int i = 0; i < stack_->count(); ++i)
        if (auto* view = qobject_cast<ToastView*>(stack_->itemAt(i)->widget()))
            views.push_back(view);
    return views;
}

ToastView* ToastOverlay::toast_with_text(const QString& message) const {
    for (auto* view : toasts())
        if (view->text() == message) return view;
    return nullptr;
}

void ToastOverlay::remove(ToastView* view) {
    // The card leaves the layout at once, so `toasts` and the relayout below no longer count it.
    // Its deletion waits for the event loop because this usually runs inside a signal the card
    // itself is emitting.
    stack_->removeWidget(view);
    view->hide();
    view->deleteLater();
    relayout();
}

void ToastOverlay::relayout() {
    if (stack_->count() == 0) {
        hide();
        return;
    }
    // Applies pending layout changes first, since the position below is computed from the
    // overlay's final width and height.
    stack_->activate();
    adjustSize();
    const QWidget* window = parentWidget();
    const bool at_top = window->property(kToastsAtTop).toBool();
    // In a window of 1000 by 700, an overlay of 340 by 60 goes to x = 1000 - 340 - 16 = 644 and y
    // = 700 - 60 - 16 = 624, or to y = 16 at the top.
    move(window->width() - width() - kMargin,
         at_top ? kMargin : window->height() - height() - kMargin);
    show();
    // Widgets added to the window since the last relayout would otherwise lie above the toasts.
    raise();
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    // A hidden overlay needs no placing, as the next push does it. The event is only observed and
    // still reaches the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) relayout();
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmo::ui::kit
