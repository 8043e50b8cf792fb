#pragma once

// What the cell editor and the cell detail dialog draw alike: the header with the column's name
// and the value's counts, the framed editor box, and their width.

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace velmo::ui::content::editing {

inline constexpr int kCellDialogWidth = 600;
inline constexpr int kCellEditorHeight = 280;

// The file icon and the column's name at the left, then `badge` when given, and `counts` at the
// right; small muted text.
QWidget* cell_dialog_header(const QString& column_name, QLabel* badge, QLabel* counts,
                            QWidget* parent);
// The editor in a 280 px high box with a 1 px border and the theme's corners.
QWidget* cell_editor_box(QPlainTextEdit* editor, QWidget* parent);

}  // namespace velmo::ui::content::editing
