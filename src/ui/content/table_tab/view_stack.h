#pragma once

// The table tab's main area: one view per mode (the grid, a collection's JSON cards, tree,
// Indexes and Validation pages, a table's structure), the mode's view in front.

#include <QStackedWidget>
#include <cstdint>
#include <map>

#include "ui/content/table_tab/table_tab_model.h"

namespace velmo::ui::content::table_tab {

// What stands in place of the rows' views for a page without rows: past the last page, in
// every rows view; an empty first page, in the document views (the grid says it itself).
enum class EmptyPage : std::uint8_t { None, PastLast, NoDocuments };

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
    void set_empty_views(QWidget* past_last, QWidget* no_documents);
    void show_empty(EmptyPage empty);

  private:
    std::map<ViewMode, QWidget*> views_;
    QWidget* failure_ = nullptr;
    ViewMode mode_ = ViewMode::Data;
    bool failed_ = false;
    QWidget* past_last_ = nullptr;
    QWidget* no_documents_ = nullptr;
    EmptyPage empty_ = EmptyPage::None;
};

}  // namespace velmo::ui::content::table_tab
