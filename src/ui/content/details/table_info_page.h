#pragma once

// The table page of the details panel, shown with no row: the table's name, while its Structure
// view shows the structure's pending statements and properties, and its sizes and statistics as
// tiles and rows. Only a change of what it shows builds it again.

#include <QWidget>
#include <optional>
#include <string>

#include "ui/content/details/panel_state.h"

class QVBoxLayout;

namespace velmo::ui::content::details {

class TableInfoPage : public QWidget {
  public:
    explicit TableInfoPage(QWidget* parent);

    void show_info(const TableInfoView& view);
    // The next `show_info` builds the page again (its texts changed language).
    void forget_shown() { signature_.clear(); }

  private:
    QVBoxLayout* layout_ = nullptr;
    std::string signature_;
    // Drawn again in the new sizes at a theme change.
    std::optional<TableInfoView> shown_;
};

}  // namespace velmo::ui::content::details
