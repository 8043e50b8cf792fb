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

  private:
    void apply_look();
};

}  // namespace velmo::ui::content::grid
