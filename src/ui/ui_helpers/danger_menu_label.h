#pragma once

// The label of a destructive menu entry (delete, drop, truncate), in the theme's danger colour;
// the menu around it gives spacing, hover and clicks.

#include <QLabel>
#include <QString>

namespace velmo::ui {

// A plain label whose text colour follows the theme's `danger.background`.
QLabel* danger_menu_label(const QString& label, QWidget* parent = nullptr);

}  // namespace velmo::ui
