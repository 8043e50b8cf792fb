#pragma once

// The Fields page of the details panel: one kept card per field of the shown row, those the
// search does not match hidden, and "no matching fields" when none is left.

#include <QWidget>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui/content/details/details_texts.h"
#include "ui/content/table_tab/cell_commands.h"

class QLabel;
class QVBoxLayout;

namespace velmo::ui::content::details {

class DetailsPanel;
class FieldEditor;
class FieldRow;

class FieldsPage : public QWidget {
  public:
    FieldsPage(DetailsPanel* panel, QWidget* parent);

    // The cards of the first `count` fields exist afterwards.
    void ensure_rows(std::size_t count);
    FieldRow* row(std::size_t column) const { return rows_[column]; }
    // `mode` and `editor` answer per field; `expanded` holds the unfolded columns.
    void show_row(const table_tab::RowDetail& row, const std::string& query,
                  const std::function<FieldValueMode(const RowDetailField&)>& mode,
                  const std::function<FieldEditor*(std::size_t)>& editor,
                  const std::set<std::size_t>& expanded);
    void retranslate();

  private:
    DetailsPanel* panel_;
    QVBoxLayout* fields_layout_ = nullptr;
    QLabel* no_match_ = nullptr;
    std::vector<FieldRow*> rows_;
};

}  // namespace velmo::ui::content::details
