#pragma once

// The table tab's bottom bar, built and laid out: the view switch and add-row button at its left,
// the page's row range, count, load time, read-only notice and selection summary in its middle
// (cut when the bar is short), and export, filters, columns, paging and the page limit at its
// right. The tab fills in texts and states and connects the controls.

#include <cstdint>

class QLabel;
class QSpinBox;
class QWidget;

namespace velmo::ui::kit {
class Button;
class ClipRow;
class ElidedLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::table_tab {

struct BottomBarParts {
    kit::ClipRow* strip = nullptr;
    kit::Button* previous = nullptr;
    kit::Button* next = nullptr;
    QLabel* range = nullptr;
    QSpinBox* limit = nullptr;
    kit::Button* count = nullptr;
    kit::Button* view_data = nullptr;
    kit::Button* view_json = nullptr;
    kit::Button* view_tree = nullptr;
    kit::Button* view_indexes = nullptr;
    kit::Button* view_validation = nullptr;
    kit::Button* view_structure = nullptr;
    kit::Button* add_row = nullptr;
    kit::Button* export_button = nullptr;
    kit::Button* columns = nullptr;
    QLabel* elapsed = nullptr;
    kit::Button* filters = nullptr;
    kit::ElidedLabel* read_only = nullptr;
    QLabel* summary = nullptr;
};

// The bar of a tab over a table, or over a collection (`documents`: the JSON, tree, indexes and
// validation views instead of the structure), its limit field showing `limit`.
BottomBarParts build_bottom_bar(QWidget* parent, bool documents, std::int64_t limit);

}  // namespace velmo::ui::content::table_tab
