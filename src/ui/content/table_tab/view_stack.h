#pragma once

// The table tab's main area: one view per mode (the grid, a collection's JSON cards, tree,
// Indexes and Validation pages, a table's structure), the mode's view in front.

#include <QStackedWidget>
#include <map>

#include "ui/content/table_tab/table_tab_model.h"

namespace velmo::ui::content::table_tab {

class ViewStack : public QStackedWidget {
    Q_OBJECT

  public:
    explicit ViewStack(QWidget* parent = nullptr);

    void add(ViewMode mode, QWidget* view);
    // The mode's view in front; the Data view for a mode without one.
    void show_mode(ViewMode mode);
    // The view that says why the rows could not be read; shown in place of the rows' views
    // while `show_failure` holds.
    void set_failure_view(QWidget* view);
    void show_failure(bool failed);

  private:
    std::map<ViewMode, QWidget*> views_;
    QWidget* failure_ = nullptr;
    ViewMode mode_ = ViewMode::Data;
    bool failed_ = false;
};

}  // namespace velmo::ui::content::table_tab
