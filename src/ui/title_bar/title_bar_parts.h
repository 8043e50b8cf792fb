#pragma once

// The builders every workspace's title bar is made of: the 52 px row, the part that takes the free
// width without starting a window drag, and the icon-only toggle of a side panel.

#include <QString>
#include <QWidget>
#include <functional>

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::title_bar {

inline constexpr int kTitleBarHeight = 52;

// The bar: `leading` (optional), `main`, `extra` (optional) and `trailing` in one row, no gaps
// between them; `main` and `extra` share the free width equally. Pressing its empty parts moves
// the window.
class TitleBarRow : public QWidget {
  public:
    explicit TitleBarRow(QWidget* parent = nullptr);
    // The workspace's sidebar width: the leading group stays above the sidebar, never wider (call
    // it again when the group's own width changes).
    int length() const { return length_; }
    void set_length(int length);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    friend TitleBarRow* title_bar_row(int, QWidget*, QWidget*, QWidget*, QWidget*, QWidget*);
    int length_ = 0;
    QWidget* leading_ = nullptr;
    QWidget* leading_box_ = nullptr;
};

TitleBarRow* title_bar_row(int length, QWidget* leading, QWidget* main, QWidget* extra,
                           QWidget* trailing, QWidget* parent = nullptr);

// `element` in a container that takes the free width; a left press inside it does not reach the
// bar (no window drag starts there).
QWidget* title_bar_fill(QWidget* element, QWidget* parent = nullptr);

// An icon-only ghost button with the id and tooltip, drawn pressed while `selected`.
kit::Button* title_bar_toggle(const QString& id, const QString& icon, const QString& tooltip,
                              bool selected, std::function<void()> on_click,
                              QWidget* parent = nullptr);

}  // namespace velmo::ui::title_bar
