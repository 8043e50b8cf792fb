#pragma once

// The "Delete…" entry of an account row's context menu. It deletes nothing itself: each click
// hands a copy of the row, as it was when the menu was built, to the tab's delete step, after the
// click's own event has been handled and only while the window of the click still exists.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

namespace velmo::ui::content::users_tab {

template <typename Row>
using DeleteAccount = std::function<void(const Row& row, QWidget* window)>;

// The entry's click handler, callable any number of times; `row` is captured now.
template <typename Row>
std::function<void(QWidget* window)> delete_user_menu_click(
    Row row, std::shared_ptr<const DeleteAccount<Row>> on_delete) {
    return [row = std::move(row), on_delete = std::move(on_delete)](QWidget* window) {
        if (!on_delete) return;
        QPointer<QWidget> target(window);
        // A job of its own per click, with its own copy of the row.
        QMetaObject::invokeMethod(
            qApp,
            [row_copy = row, target, on_delete] {
                if (!target) return;  // the window closed meanwhile: dropped without a word
                (*on_delete)(row_copy, target.data());
            },
            Qt::QueuedConnection);
    };
}

}  // namespace velmo::ui::content::users_tab
