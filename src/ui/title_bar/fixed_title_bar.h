#pragma once

// The title bar drawn by the program in place of the system caption, for the welcome, settings
// and New Connection windows: a drag area holding the window's own content and the window buttons
// at the right. Moving and resizing go through the window system's own move and resize requests.

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;

namespace velmo::ui::title_bar {

class WindowButton;

// What the owning window lays over the bar's own look; each field set wins over the default.
struct TitleBarStyle {
    std::optional<std::string> background_key;  // theme colour key ("sidebar.background")
    std::optional<int> height_px;               // 34 by default
};

inline constexpr int kFixedTitleBarHeightPx = 34;
inline constexpr int kWindowButtonWidthPx = 34;

struct FixedTitleBar {
    TitleBarStyle style;
    std::vector<QWidget*> children;  // content of the drag area, left to right; the bar takes them
    bool minimizable = false;
    bool maximizable = false;

    FixedTitleBar(bool minimizable, bool maximizable);

    // A bar whose only content is the title, centred on the window's centre.
    static FixedTitleBar titled(bool minimizable, bool maximizable, const QString& title);

    FixedTitleBar& child(QWidget* widget);
    FixedTitleBar& background(std::string color_key);
    FixedTitleBar& height(int px);
};

// Left padding of a titled bar's title box: 22 px plus one button width per optional button, so
// the title's centre sits on the window's centre.
int titled_left_padding(bool minimizable, bool maximizable);

// The drag area: a press starts the window system's move, a double click maximises or restores.
class DragArea : public QWidget {
    Q_OBJECT

  public:
    explicit DragArea(QWidget* parent = nullptr);
    QHBoxLayout* content() const { return content_; }

  private:
    QHBoxLayout* content_;
};

class FixedTitleBarView : public QWidget {
    Q_OBJECT

  public:
    FixedTitleBarView(FixedTitleBar bar, QWidget* parent = nullptr);

    QWidget* row() const { return row_; }                        // "title-bar"
    DragArea* drag_area() const { return drag_; }                // "bar"
    WindowButton* minimize_button() const { return minimize_; }  // null unless minimizable
    WindowButton* maximize_button() const { return maximize_; }  // null unless maximizable
    WindowButton* close_button() const { return close_; }
    QWidget* title_box() const { return title_box_; }  // null unless built by `titled`

  private:
    void restyle();

    TitleBarStyle style_;
    QWidget* row_ = nullptr;
    DragArea* drag_ = nullptr;
    WindowButton* minimize_ = nullptr;
    WindowButton* maximize_ = nullptr;
    WindowButton* close_ = nullptr;
    QWidget* title_box_ = nullptr;
};

FixedTitleBarView* render_title_bar(FixedTitleBar bar, QWidget* parent = nullptr);

}  // namespace velmo::ui::title_bar
