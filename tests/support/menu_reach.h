#pragma once

// Walks an open popup menu with the Down key and back with the Up key, as a user looking for an
// entry does, and collects the entries that were not shown inside the menu once they became the
// current one, and whether the menu itself passed the screen's edges.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

namespace velmo::test {

// What is reported for a menu that passes the screen's edges, and for one that sets its entries
// in columns side by side (which pass the screen's right edge once there are enough of them).
inline const QString kMenuPastTheScreen = QStringLiteral("(the menu passes the screen's edge)");
inline const QString kMenuInColumns = QStringLiteral("(the menu sets its entries in columns)");

// The texts of the entries of the open menu that stay out of sight when the keys reach them, and
// `kMenuPastTheScreen` or `kMenuInColumns` when the menu itself does not fit in one column on the
// screen it opened on.
inline QStringList entries_out_of_sight(QMenu* menu) {
    QStringList hidden;
    const auto on_screen = [menu] {
        return !menu->screen() || menu->screen()->geometry().contains(menu->geometry());
    };
    if (!on_screen()) hidden << kMenuPastTheScreen;
    for (QAction* action : menu->actions())
        if (menu->actionGeometry(action).left() != menu->actionGeometry(menu->actions()[0]).left())
            hidden << kMenuInColumns;
    int entries = 0;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible()) ++entries;
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        for (int i = 0; i < entries; ++i) {
            QTest::keyClick(menu, key);
            QAction* current = menu->activeAction();
            if (!current) continue;
            if (!menu->rect().contains(menu->actionGeometry(current))) hidden << current->text();
        }
    }
    if (!on_screen()) hidden << kMenuPastTheScreen;
    hidden.removeDuplicates();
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
