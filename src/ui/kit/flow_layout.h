#pragma once

// A layout that places its widgets left to right and wraps them onto the next line when the width
// runs out (the privilege grids, the index property chips). Filling lines, it puts as many widgets
// on a line as fit at their minimum widths and shares the line's width out equally among them,
// each as high as the line (rows of figure cards).

#include "ui/kit/list_layout.h"

namespace velmo::ui::kit {

class FlowLayout : public ListLayout {
  public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 0);

    // The gap between widgets, and between lines until set_line_spacing.
    int spacing() const override { return spacing_; }
    void setSpacing(int spacing) override;
    // The gap between lines; the gap between widgets until set.
    void set_line_spacing(int spacing);
    void set_fill_lines(bool fill);

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // Places the items inside `rect` (only measures when `apply` is false); the height used.
    int arrange(const QRect& rect, bool apply) const;

    int spacing_ = 0;
    int line_spacing_ = -1;
    bool fill_lines_ = false;
};

}  // namespace velmo::ui::kit
