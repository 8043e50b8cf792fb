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

  private:
    std::map<ViewMode, QWidget*> views_;
};

}  // namespace velmo::ui::content::table_tab
