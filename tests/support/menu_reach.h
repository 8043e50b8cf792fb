#pragma once

// Walks an open popup menu with the Down key, as a user looking for an entry does, and collects
// the entries that were not shown inside the menu once they became the current one.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace velmo::test {

// The texts of the entries of the open menu that stay out of sight when the keys reach them.
inline QStringList entries_out_of_sight(QMenu* menu) {
    QStringList hidden;
    int entries = 0;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible()) ++entries;
    for (int i = 0; i < entries; ++i) {
        QTest::keyClick(menu, Qt::Key_Down);
        QAction* current = menu->activeAction();
        if (!current) continue;
        if (!menu->rect().contains(menu->actionGeometry(current))) hidden << current->text();
    }
    return hidden;
}

// Runs `open` (which shows a menu and may wait in it) and, once the menu is up, walks it with
// `entries_out_of_sight` and closes it. Gives what the walk found, or "no menu" when none opened.
inline QStringList walk_opened_menu(const std::function<void()>& open) {
    QStringList found{QStringLiteral("no menu")};
    QTimer::singleShot(0, [&found] {
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        found = entries_out_of_sight(menu);
        if (menu) menu->close();
    });
    open();
    return found;
}

}  // namespace velmo::test
