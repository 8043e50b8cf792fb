#pragma once

// Follows one window's bounds under its key (none: the connections window, else a connection id).
// A burst of moves and resizes is handed on once, 500 ms after its last change, with the bounds
// captured at that change; when the window closes, the application state takes what is still
// pending at once.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QScreen;

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window_state/window_states.h"

namespace velmo::ui::window_memory {

inline constexpr std::chrono::milliseconds kSettleDelay{500};

// The display ids the UI framework knows, and the one a window is on.
std::optional<std::uint64_t> display_id_of(const QWidget* window);
std::uint64_t display_id_of_screen(const QScreen* screen);

// The placement the window reports now (restore bounds for maximised and full-screen windows).
window_state::WindowPlacement placement_of(const QWidget* window);

class BoundsTracker : public QObject {
    Q_OBJECT

  public:
    using Record = std::function<void(const window_state::WindowKey& key,
                                      const window_state::SavedBounds& bounds)>;

    // Watches `window` (it becomes the tracker's parent); `record` gets each settled change.
    BoundsTracker(QWidget* window, window_state::WindowKey key, Record record);

    const window_state::WindowKey& key() const { return key_; }
    const std::optional<window_state::SavedBounds>& pending() const { return pending_; }
    // The capture not yet recorded, taken out (the running wait is stopped).
    std::optional<window_state::SavedBounds> take_pending();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void on_bounds_changed();
    void settle();

    QPointer<QWidget> window_;
    window_state::WindowKey key_;
    Record record_;
    std::optional<window_state::SavedBounds> pending_;
    QTimer settle_timer_{this};  // "window-bounds-settle": tests wait on its timeout
};

}  // namespace velmo::ui::window_memory
