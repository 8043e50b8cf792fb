#pragma once

// The table page of the details panel, shown with no row: the table's name, while its Structure
// view shows the structure's pending statements and properties, and its sizes and statistics as
// tiles and rows. Only a change of what it shows builds it again.

#include <QWidget>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/details/details_texts.h"

class QVBoxLayout;

namespace velmo::ui::content::details {

struct TableInfoView {
    std::string name;
    bool structure = false;
    bool statistics = false;
    std::vector<Pair> tiles;
    std::vector<Pair> rows;
    // The structure editor's, while the tab shows its Structure view.
    std::optional<std::vector<Pair>> properties;
    std::optional<std::expected<std::vector<std::string>, std::string>> pending;
    bool fk_rebuild_warning = false;
};

class TableInfoPage : public QWidget {
  public:
    explicit TableInfoPage(QWidget* parent);

    void show_info(const TableInfoView& view);
    // The next `show_info` builds the page again (its texts changed language).
    void forget_shown() { signature_.clear(); }

  private:
    QVBoxLayout* layout_ = nullptr;
    std::string signature_;
};

}  // namespace velmo::ui::content::details
