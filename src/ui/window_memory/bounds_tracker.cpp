#include "ui/window_memory/bounds_tracker.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace velmo::ui::window_memory {

namespace {

// Display ids must be the same in every run. Some systems rename a screen between sessions, so a
// screen that reports its serial number is known by its maker, model and serial; otherwise by its
// name. FNV-1a of that text.
std::uint64_t screen_id(const QScreen* screen) {
    const QString serial = screen->serialNumber();
    const QByteArray text =
        (serial.isEmpty() ? screen->name() + '\n'
                          : screen->manufacturer() + '\n' + screen->model() + '\n' + serial)
            .toUtf8();
    std::uint64_t hash = 1469598103934665603ULL;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    // JSON readers keep integers up to 2^53 exact.
    return hash & ((std::uint64_t{1} << 53) - 1);
}

}  // namespace

std::optional<std::uint64_t> display_id_of(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen || !QGuiApplication::screens().contains(const_cast<QScreen*>(screen)))
        return std::nullopt;
    return screen_id(screen);
}

std::uint64_t display_id_of_screen(const QScreen* screen) {
    return screen_id(screen);
}

window_state::WindowPlacement placement_of(const QWidget* window) {
    using Kind = window_state::WindowPlacement::Kind;
    window_state::WindowPlacement placement;
    QRect bounds = window->geometry();
    if (window->isFullScreen()) {
        placement.kind = Kind::FullScreen;
        bounds = window->normalGeometry();
    } else if (window->isMaximized()) {
        placement.kind = Kind::Maximized;
        bounds = window->normalGeometry();
    }
    if (bounds.isEmpty()) bounds = window->geometry();
    // From the display's own corner, so a window on a display right of or below the first one
    // is placed on that display again.
    QPoint origin;
    if (const QScreen* screen = window->screen();
        screen && QGuiApplication::screens().contains(const_cast<QScreen*>(screen)))
        origin = screen->geometry().topLeft();
    placement.x = static_cast<float>(bounds.x() - origin.x());
    placement.y = static_cast<float>(bounds.y() - origin.y());
    placement.width = static_cast<float>(bounds.width());
    placement.height = static_cast<float>(bounds.height());
    placement.reports_maximized = false;
    placement.display = display_id_of(window);
    return placement;
}

BoundsTracker::BoundsTracker(QWidget* window, window_state::WindowKey key, Record record)
    : QObject(window), window_(window), key_(std::move(key)), record_(std::move(record)) {
    settle_timer_.setObjectName("window-bounds-settle");
    settle_timer_.setSingleShot(true);
    settle_timer_.setInterval(kSettleDelay);
    connect(&settle_timer_, &QTimer::timeout, this, &BoundsTracker::settle);
    window->installEventFilter(this);
}

std::optional<window_state::SavedBounds> BoundsTracker::take_pending() {
    settle_timer_.stop();
    return std::exchange(pending_, std::nullopt);
}

bool BoundsTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.data()) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                on_bounds_changed();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void BoundsTracker::on_bounds_changed() {
    if (!window_) return;
    auto captured = window_state::capture(placement_of(window_));
    if (!captured) return;
    pending_ = *captured;
    settle_timer_.start();  // restarts the wait
}

void BoundsTracker::settle() {
    auto pending = std::exchange(pending_, std::nullopt);
    if (pending && record_) record_(key_, *pending);
}

}  // namespace velmo::ui::window_memory
