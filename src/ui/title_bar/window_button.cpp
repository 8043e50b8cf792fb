/*
 * Implements a caption button that acts on the top-level window it sits in and follows the theme,
 * the pointer and the window's state. A click runs perform(), which picks the action from the
 * role. restyle() renews the look, either through a style sheet or by asking for a repaint that
 * paintEvent() draws, and tints the icon again. For the maximise role an event filter on the
 * window switches the icon through set_icon_path().
 */
#include "ui/title_bar/window_button.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QWindow>
#include <utility>

#include "ui/kit/icons.h"
#include "ui/kit/rounded_box.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/title_bar/fixed_title_bar.h"

namespace velmo::ui::title_bar {
namespace {

// Holds theme keys, not colours. The views point at string literals, so they stay valid after
// colors_for() returns.
struct ButtonColors {
    std::string_view hover_background;
    std::string_view hover_text;
    std::string_view pressed_background;
};

// The choice depends on the flag alone and not on the button's role, so callers pass the two
// separately.
ButtonColors colors_for(bool is_close) {
    if (is_close) return {"danger.background", "danger.foreground", "danger.active.background"};
    return {"secondary.hover.background", "secondary.foreground", "secondary.active.background"};
}

}  // namespace

void toggle_maximized(QWidget* window) {
    if (!window) return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

WindowButton::WindowButton(const QString& id, QString icon_path, WindowControl role, bool is_close,
                           QWidget* parent)
    : kit::BorderlessButton(parent),
      role_(role),
      is_close_(is_close),
      icon_path_(std::move(icon_path)) {
    setObjectName(id);
    setFlat(true);
    // Clicking a caption button leaves the keyboard focus where it was in the window.
    setFocusPolicy(Qt::NoFocus);
    // titled_left_padding() counts on this exact width to centre a title.
    setFixedWidth(kWindowButtonWidthPx);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(this, &QPushButton::clicked, this, [this] { perform(); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle(); });
    if (kit::sheet_free())
        connect(&kit::SheetState::global(), &kit::SheetState::sheets_arrived, this,
                [this] { restyle(); });
    // Gives the button its icon and colours at once; the connections above only serve later
    // changes.
    restyle();
}

void WindowButton::paintEvent(QPaintEvent* event) {
    // Outside the drawn-in-code mode the style does all the painting. Otherwise only the pressed
    // face and the label are drawn here.
    if (!drawn_in_code()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    QPainter painter(this);
    // No hover face without sheets: the mouse's first move brings them. The application sheet's
    // radius stays under this button's own sheet.
    if (isDown())
        kit::paint_rounded_box(
            painter, rect(),
            {kit::Theme::global().color(colors_for(is_close_).pressed_background),
             {},
             static_cast<int>(kit::Theme::global().radius())});
    // Inside the application sheet's padding.
    option.rect = rect().adjusted(12, 4, -12, -4);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

void WindowButton::set_icon_path(QString icon_path) {
    // An unchanged path ends here, so window state changes that keep the same icon cost no
    // restyle.
    if (icon_path == icon_path_) return;
    icon_path_ = std::move(icon_path);
    restyle();
}

bool WindowButton::event(QEvent* event) {
    // The base class goes first because it updates the pressed state on press and release, and
    // restyle() reads isDown() afterwards.
    const bool handled = kit::BorderlessButton::event(event);
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            restyle();
            break;
        case QEvent::Show:
            // By the time it is shown the button may have been placed in another window, so the
            // watched window is checked again here.
            follow_window_state();
            break;
        default:
            break;
    }
    return handled;
}

bool WindowButton::eventFilter(QObject* watched, QEvent* event) {
    // The filter only observes: the window's event is still passed on to the base class.
    if (watched == watched_window_ && event->type() == QEvent::WindowStateChange)
        follow_window_state();
    return QPushButton::eventFilter(watched, event);
}

void WindowButton::follow_window_state() {
    if (role_ != WindowControl::Maximize) return;
    QWidget* top = window();
    // After a move to another window the filter leaves the old one first, so a single window is
    // watched at a time. A button that is itself the top level watches nothing.
    if (top != watched_window_) {
        if (watched_window_) watched_window_->removeEventFilter(this);
        watched_window_ = top != this ? top : nullptr;
        if (watched_window_) watched_window_->installEventFilter(this);
    }
    const bool maximized = top && top->isMaximized();
    set_icon_path(maximized ? QStringLiteral("icons/window-restore.svg")
                            : QStringLiteral("icons/window-maximize.svg"));
}

void WindowButton::restyle() {
    const ButtonColors c = colors_for(is_close_);
    if (follow_sheets()) {
        update();
    } else {
        // The third argument serves both hover and pressed, so the text keeps one colour in those
        // two states.
        setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; color: %1; }"
                           "QPushButton:hover { background: %2; color: %3; }"
                           "QPushButton:pressed { background: %4; color: %3; }")
                .arg(kit::theme_css("foreground"), kit::theme_css(c.hover_background),
                     kit::theme_css(c.hover_text), kit::theme_css(c.pressed_background)));
    }
    // The sheet's colour rules do not reach the icon, which gets its tint as an argument. That is
    // why entering, leaving, pressing and releasing all have to come through here.
    const bool lit = underMouse() || isDown();
    const int px = kit::rem_px(kit::icon_size_rem(kit::IconSize::Small));
    const QColor tint = kit::Theme::global().color(lit ? c.hover_text : "foreground");
    setIcon(kit::icon(icon_path_.toStdString(), tint, px));
    setIconSize(QSize(px, px));
}

void WindowButton::perform() {
    QWidget* target = window();
    if (!target) return;
    switch (role_) {
        case WindowControl::Minimize:
            target->showMinimized();
            break;
        case WindowControl::Maximize:
            toggle_maximized(target);
            break;
        case WindowControl::Close:
            // This is a request: the window's close event handler can still refuse it.
            target->close();
            break;
    }
}

WindowButton* window_button(const QString& id, QString icon_path, WindowControl role, bool is_close,
                            QWidget* parent) {
    return new WindowButton(id, std::move(icon_path), role, is_close, parent);
}

}  // namespace velmo::ui::title_bar
