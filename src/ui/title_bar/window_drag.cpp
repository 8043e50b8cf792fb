/*
 * Turns left drags on a widget into window moves, and double clicks into maximise or restore. A
 * WindowDrag filters the surface's mouse events: the press records the pointer and window
 * positions, and the first move beyond the drag distance asks the window system to take over. If
 * it declines, the filter moves the window itself until the button is released.
 */
#include "ui/title_bar/window_drag.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <utility>

#include "ui/title_bar/window_button.h"

namespace velmo::ui::title_bar {
namespace {

// One function shared by all drag surfaces and created on first use; while it is empty the real
// system move is used.
std::function<bool(QWindow*)>& system_move_override() {
    static std::function<bool(QWindow*)> move;
    return move;
}

bool start_system_move(QWindow* handle) {
    if (system_move_override()) return system_move_override()(handle);
    // A missing native handle counts as a refusal, which makes the caller move the window itself.
    return handle && handle->startSystemMove();
}

class WindowDrag : public QObject {
  public:
    explicit WindowDrag(QWidget* surface) : QObject(surface), surface_(surface) {
        surface->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != surface_) return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton) return false;
                // Global coordinates are needed because the window moves under the pointer, which
                // would shift local ones.
                pressed_at_ = mouse->globalPosition().toPoint();
                window_at_press_ = surface_->window()->pos();
                following_ = false;
                return true;
            }
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (!pressed_at_ || !(mouse->buttons() & Qt::LeftButton)) return false;
                const QPoint now = mouse->globalPosition().toPoint();
                if (following_) {
                    // Measured from the press, not from the last move, so errors do not add up.
                    // Pressed at (500, 300) with the window at (100, 50), a pointer at (530, 310)
                    // puts the window at (130, 60).
                    surface_->window()->move(window_at_press_ + (now - *pressed_at_));
                    return true;
                }
                // A small jitter is swallowed but the press stays recorded, so the drag can still
                // begin later.
                if ((now - *pressed_at_).manhattanLength() < QApplication::startDragDistance())
                    return true;
                QWidget* window = surface_->window();
                if (window->isMaximized() || window->isFullScreen()) {
                    // Forgetting the press makes the rest of this gesture do nothing, so a
                    // maximised or full-screen window stays put.
                    pressed_at_.reset();
                    return true;
                }
                if (start_system_move(window->windowHandle())) {
                    // The window system now owns the gesture and the release may not arrive here,
                    // so the press is dropped at once.
                    pressed_at_.reset();
                } else {
                    following_ = true;
                    window->move(window_at_press_ + (now - *pressed_at_));
                }
                return true;
            }
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
                pressed_at_.reset();
                following_ = false;
                return true;
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
                // Without this, moving with the second click still held could drag the window that
                // was just resized.
                pressed_at_.reset();
                following_ = false;
                toggle_maximized(surface_->window());
                return true;
            default:
                return false;
        }
    }

  private:
    QPointer<QWidget> surface_;
    // Empty means no drag is under way, and moves are then left to the surface.
    std::optional<QPoint> pressed_at_;
    QPoint window_at_press_;
    bool following_ = false;
};

}  // namespace

void make_window_drag_surface(QWidget* surface) {
    if (!surface || surface->property("velmo_drag_surface").toBool()) return;
    // The mark keeps a second call from adding another filter; the filter itself is a child of the
    // surface.
    surface->setProperty("velmo_drag_surface", true);
    new WindowDrag(surface);
}

void set_system_move_for_tests(std::function<bool(QWindow*)> move) {
    // The replacement holds for every surface until it is set again, so a test has to put it back.
    system_move_override() = std::move(move);
}

}  // namespace velmo::ui::title_bar
