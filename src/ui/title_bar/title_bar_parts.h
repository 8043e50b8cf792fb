#pragma once

// The builders every workspace's title bar is made of: the 52 px row, the part that takes the free
// width without starting a window drag, and the icon-only toggle of a side panel.

#include <QString>
#include <functional>

class QWidget;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::title_bar {

inline constexpr int kTitleBarHeight = 52;

// The bar: `leading` (optional, `leading_width` px wide, the workspace's sidebar width), `main`,
// `extra` (optional) and `trailing` in one row. Pressing its empty parts moves the window.
QWidget* title_bar_row(int leading_width, QWidget* leading, QWidget* main, QWidget* extra,
                       QWidget* trailing, QWidget* parent = nullptr);

// `element` in a container that takes the free width; a left press inside it does not reach the
// bar (no window drag starts there).
QWidget* title_bar_fill(QWidget* element, QWidget* parent = nullptr);

// An icon-only ghost button with the id and tooltip, drawn pressed while `selected`.
kit::Button* title_bar_toggle(const QString& id, const QString& icon, const QString& tooltip,
                              bool selected, std::function<void()> on_click,
                              QWidget* parent = nullptr);

}  // namespace velmo::ui::title_bar
