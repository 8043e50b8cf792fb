#pragma once

// The label of a destructive menu entry (delete, drop, truncate), in the theme's danger colour;
// the menu around it gives spacing, hover and clicks.

#include <QLabel>
#include <QString>

class QAction;
class QMenu;

namespace velmo::ui {

// A plain label whose text colour follows the theme's `danger.background`.
QLabel* danger_menu_label(const QString& label, QWidget* parent = nullptr);

// Appends a destructive entry to `menu`: its icon (an icon path, or none) and its label in the
// danger colour, muted while the action is disabled. Clicks pass through to the menu, which
// triggers the returned action as for any entry.
QAction* add_danger_action(QMenu* menu, const QString& label, const QString& icon_path = {});

}  // namespace velmo::ui
