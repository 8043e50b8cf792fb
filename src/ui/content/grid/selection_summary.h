#pragma once

// The small pill in which a table tab or a query result shows the statistics of the selection.

#include <QLabel>

namespace velmo::ui::content::grid {

class SelectionSummaryChip : public QLabel {
    Q_OBJECT

  public:
    explicit SelectionSummaryChip(QWidget* parent = nullptr);
    // Shows the text, or hides the chip for an empty one.
    void set_summary(const QString& text);
    // Shows the text cut with an ellipsis to stand within `width` pixels, whole in the tooltip;
    // whole again for a width of zero or less, or one it fits in.
    void fit_to(int width);

  private:
    void apply_look();
    QString whole_;
};

}  // namespace velmo::ui::content::grid
