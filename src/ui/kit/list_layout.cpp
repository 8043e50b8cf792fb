/*
 * Keeps a layout's items in the order added and owns them until takeAt hands one to its caller.
 */
#include "ui/kit/list_layout.h"

namespace velmo::ui::kit {

ListLayout::ListLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// Each takeAt(0) shortens the list, and its null on an empty one ends the loop.
ListLayout::~ListLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ListLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int ListLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* ListLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* ListLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

}  // namespace velmo::ui::kit
