#pragma once

// The processes grid's column header: under the pointer, a column that offers a sort button shows
// the "chevrons-up-down" button at its right end (on the right-aligned id and time columns the
// text ends before it), its background lit while the pointer is on it. A click on the button asks
// for the sort and goes no further; the sorted column shows the table's sort indicator in its
// place, and a click on that column is the table's.

#include <QHeaderView>
#include <functional>
#include <optional>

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

  signals:
    void sort_button_clicked(int column);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    QRect hint_rect_in(const QRect& section, int column) const;
    // Where a right-aligned column that offers the button draws its text; none where the header
    // draws the text itself.
    std::optional<QRect> label_rect_in(const QRect& section, int column) const;

    std::function<bool(int column)> offers_hint_;
    // The column whose button holds the pointer (or was pressed), or -1.
    int button_column_at(const QPoint& point) const;

    int hovered_ = -1;
    bool on_button_ = false;
    int pressed_button_ = -1;
};

}  // namespace velmo::ui::content::process_tab
