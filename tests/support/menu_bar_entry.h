#pragma once

// Reads an entry of a window's application menu bar as the user sees it: the bar builds its
// drop-downs when the keyboard or the mouse first reaches it, and settles some entries' enabled
// state only when their drop-down opens.

#include <QAction>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <optional>

namespace velmo::test {

// What the keyboard's menu mode gives the bar first, which makes it build its drop-downs.
inline void reach_menu_bar(QMenuBar* bar) {
    QFocusEvent focus(QEvent::FocusIn, Qt::MenuBarFocusReason);
    QCoreApplication::sendEvent(bar, &focus);
}

// The entry that dispatches `action` in the menu bar of `root`'s window, if there is one.
inline QAction* menu_bar_entry(QWidget* root, const QString& action) {
    auto* bar = root->window()->findChild<QMenuBar*>();
    if (!bar) return nullptr;
    reach_menu_bar(bar);
    for (auto* title : bar->actions())
        if (QMenu* drop_down = title->menu())
            for (auto* item : drop_down->actions())
                if (item->data().toString() == action) return item;
    return nullptr;
}

// Whether that entry shows enabled once its drop-down is open; nothing when there is no entry.
inline std::optional<bool> menu_bar_enables(QWidget* root, const QString& action) {
    QAction* item = menu_bar_entry(root, action);
    auto* drop_down = item ? qobject_cast<QMenu*>(item->parent()) : nullptr;
    if (!drop_down) return std::nullopt;
    drop_down->popup(root->window()->geometry().center());
    const bool enabled = item->isEnabled();
    drop_down->close();
    return enabled;
}

}  // namespace velmo::test
