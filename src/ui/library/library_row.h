#pragma once

// One row of the Favorites or History panel as widgets: the status icon, the title with the
// keyword badge, the AI marker and the time, and the subtitle under them. Each element carries
// its id numbered by the row's position, so the row can be found, hovered and clicked as a whole.

#include <QWidget>
#include <cstddef>
#include <functional>

#include "library/library_rows.h"

class QLabel;

namespace velmo::ui::library_panel {

// The AI marker of a history row run by an AI tool: the bot icon only for a run without a change.
struct AiMarker {
    std::string icon;  // asset path, or empty
    QString text;
    QString tooltip;
};
AiMarker ai_marker(const velmo::library::LibraryRow& row);

class LibraryRowWidget : public QWidget {
  public:
    // `on_click`: a left click anywhere on the row; `on_menu`: a right click, at that global point.
    LibraryRowWidget(const velmo::library::LibraryRow& row, velmo::library::LibraryKind kind,
                     std::size_t index, std::function<void()> on_click,
                     std::function<void(QPoint)> on_menu, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    std::function<void()> on_click_;
    std::function<void(QPoint)> on_menu_;
};

}  // namespace velmo::ui::library_panel
