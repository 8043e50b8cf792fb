#pragma once

// The chips of the filter in force, shown over the rows while the filter bar is hidden, each with
// a button that asks for the filter without its condition.

#include <QWidget>
#include <vector>

#include "db/driver/grid_query.h"

namespace velmo::ui::content::table_tab {

class FilterSummaryStrip : public QWidget {
    Q_OBJECT

  public:
    explicit FilterSummaryStrip(QWidget* parent = nullptr);

    // Shown with one chip per condition, or hidden when `shown` is false.
    void show_conditions(bool shown, const std::vector<db::driver::FilterCondition>& applied);

  signals:
    // The condition at `position` of the filter in force is to go.
    void remove_requested(std::size_t position);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<db::driver::FilterCondition> shown_;
};

}  // namespace velmo::ui::content::table_tab
