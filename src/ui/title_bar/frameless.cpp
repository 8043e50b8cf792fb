/*
 * Gives a window without a caption borders that resize it when dragged. make_frameless() sets the
 * frameless flag and creates one BorderResizer per window, which filters the events of the
 * window's native handle. Pointer moves and left presses there go through resize_edges(), whose
 * answer picks the cursor or the edges passed to startSystemResize(). The resizer is a child of
 * the window and goes away with it.
 */
#include "ui/title_bar/frameless.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace velmo::ui::title_bar {
namespace {

// Expects at least one edge: whatever matches no earlier case, an empty set included, gets the
// vertical cursor.
Qt::CursorShape cursor_for(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// Watches the window's native surface, which sees the mouse before any child widget does.
class BorderResizer : public QObject {
  public:
    explicit BorderResizer(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        // Covers a window that already has its native handle; otherwise the first Show event
        // attaches.
        attach();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) attach();
            return false;
        }
        if (watched != handle_ || !window_) return false;
        if (window_->isMaximized() || window_->isFullScreen()) return false;
        if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // While a button is held the cursor stays as it is, so a drag that crosses the border
            // does not change it.
            if (mouse->buttons() != Qt::NoButton) return false;
            const Qt::Edges edges = resize_edges(mouse->position().toPoint(), handle_->size());
            if (edges) {
                handle_->setCursor(cursor_for(edges));
                over_border_ = true;
            } else if (over_border_) {
                // The flag limits this to the first move off the border, so the cursor is not
                // reset on every move inside the window.
                handle_->unsetCursor();
                over_border_ = false;
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            const Qt::Edges edges = resize_edges(mouse->position().toPoint(), handle_->size());
            // The press is swallowed only if the resize really began; otherwise it goes on to the
            // widgets below.
            if (edges && handle_->startSystemResize(edges)) return true;
        }
        return false;
    }

  private:
    // Runs on every show, so an unchanged handle returns early. When the window has a new native
    // handle, the filter moves over to it.
    void attach() {
        QWindow* handle = window_ ? window_->windowHandle() : nullptr;
        if (!handle || handle == handle_) return;
        if (handle_) handle_->removeEventFilter(this);
        handle_ = handle;
        handle_->installEventFilter(this);
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    bool over_border_ = false;
};

}  // namespace

// With size 800x600 and a band of 6, (2, 3) gives left and top, x = 794 is the first column of the
// right band, and x = 793 is outside it. In a window narrower than two bands one point can give
// both left and right.
Qt::Edges resize_edges(QPoint pos, QSize size, int band_px) {
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height())
        return {};
    Qt::Edges edges;
    if (pos.x() < band_px) edges |= Qt::LeftEdge;
    if (pos.x() >= size.width() - band_px) edges |= Qt::RightEdge;
    if (pos.y() < band_px) edges |= Qt::TopEdge;
    if (pos.y() >= size.height() - band_px) edges |= Qt::BottomEdge;
    return edges;
}

void make_frameless(QWidget* window) {
    if (!window) return;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    // The property marks the window as done, so repeated calls add no second resizer.
    if (window->property("velmo_border_resize").toBool()) return;
    window->setProperty("velmo_border_resize", true);
    new BorderResizer(window);
}

}  // namespace velmo::ui::title_bar
