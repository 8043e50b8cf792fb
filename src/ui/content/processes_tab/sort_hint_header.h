#pragma once

// The processes grid's column header: under the pointer, a column that offers a sort button shows
// the "chevrons-up-down" hint at its edge (at the right, or at the left on the right-aligned id and
// time columns); a click anywhere on the header cell sorts as that button does. The sorted column
// shows the table's sort indicator in its place.

#include <QHeaderView>
#include <functional>

namespace velmo::ui::content::process_tab {

class SortHintHeader : public QHeaderView {
    Q_OBJECT

  public:
    // `offers_hint(column)` answers afresh at every paint whether the column offers the button.
    SortHintHeader(std::function<bool(int column)> offers_hint, QWidget* parent = nullptr);

    // The column whose hint shows now, or -1.
    int hint_column() const;
    // Where the hint of a column is drawn, in viewport coordinates.
    QRect hint_rect(int column) const;

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    QRect hint_rect_in(const QRect& section, int column) const;

    std::function<bool(int column)> offers_hint_;
    int hovered_ = -1;
};

}  // namespace velmo::ui::content::process_tab
