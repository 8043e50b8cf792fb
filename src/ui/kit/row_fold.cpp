#include "ui/kit/row_fold.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <iterator>
#include <utility>

namespace velmo::ui::kit {

RowFold::RowFold(QWidget* row, QWidget* overflow, std::vector<QWidget*> foldable)
    : row_(row), overflow_(overflow), foldable_(std::move(foldable)) {}

bool RowFold::fits(int width) const {
    overflow_->setVisible(std::ranges::any_of(foldable_, &QWidget::isHidden));
    // A group learns of a control shown or hidden inside it only on its next layout pass, and
    // the row keeps the group's old least size till then.
    for (auto* group : row_->findChildren<QWidget*>()) {
        if (!group->layout()) continue;
        group->layout()->invalidate();
        group->updateGeometry();
    }
    row_->layout()->invalidate();
    return row_->layout()->minimumSize().width() <= width;
}

bool RowFold::fold(int width, std::span<const std::function<void()>> steps) const {
    for (const auto& step : steps) {
        if (fits(width)) return true;
        step();
    }
    return fits(width);
}

void RowFold::restore(int width, std::span<const std::vector<QWidget*>> groups) const {
    for (const auto& group : groups) {
        std::vector<QWidget*> out;
        std::ranges::copy_if(group, std::back_inserter(out), &QWidget::isHidden);
        if (out.empty()) continue;
        for (auto* control : out) control->setVisible(true);
        if (!fits(width)) {
            for (auto* control : out) control->setVisible(false);
            fits(width);
            return;
        }
    }
}

QAction* add_button_entry(QMenu* menu, const QString& label, const QString& key,
                          QAbstractButton* button) {
    // A button gone with its tab while the menu is open leaves the entry doing nothing.
    QPointer<QAbstractButton> target(button);
    auto* entry = menu->addAction(label, menu, [target] {
        if (target) target->click();
    });
    if (!key.isEmpty()) {
        // The key shows beside the label; the tab's own shortcut does the work.
        entry->setShortcut(QKeySequence::fromString(key, QKeySequence::NativeText));
        entry->setShortcutContext(Qt::WidgetShortcut);
        entry->setShortcutVisibleInContextMenu(true);
    }
    entry->setEnabled(button->isEnabled());
    entry->setToolTip(button->toolTip());
    return entry;
}

}  // namespace velmo::ui::kit
