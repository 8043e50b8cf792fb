#pragma once

// Small pieces the users tab's pages share: the changed-field dot, the changed-row background, a
// muted wrapping label, a titled card, the item of a failed load, emptying a layout whose rows are
// built again, and a split page's side list and body.

#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "ui/kit/text.h"

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QListWidget;
class QVBoxLayout;
class QWidget;

namespace velmo::ui::content::users_tab {

using kit::q;

// The dot beside a field that differs from the loaded account.
QLabel* marker(QWidget* parent = nullptr);
void set_marker(QLabel* dot, bool modified);
// The style sheet of a grid or membership row: the grid's modified colour when changed.
QString changed_style(bool changed);
// Muted text, wrapped; in `size_rem` when given, else the page's size.
QLabel* muted(const QString& text, std::optional<double> size_rem = std::nullopt,
              QWidget* parent = nullptr);
// A bordered card with its icon and title in the header; its rows go into `rows`.
struct Card {
    QFrame* frame = nullptr;
    QVBoxLayout* rows = nullptr;
};
Card titled_card(const QString& id, const QString& icon, const QString& title,
                 QWidget* parent = nullptr);

void clear_layout(QLayout* layout);
// The line of one privilege cell of a grid: its dot, check boxes and marks 0.375 rem apart.
QHBoxLayout* cell_line(QWidget* cell);
// The list at the left of a page, its Add button under it, put at the start of `row`.
QListWidget* side_list(const QString& object_name, QWidget* add, QBoxLayout* row);
// The body of a page split into a side list and a grid, in a scroll area filling `page`: a
// pane narrower than the two halves at their least scrolls the body sideways rather than lay
// one half over the other.
QWidget* split_page_body(QWidget* page);

}  // namespace velmo::ui::content::users_tab
