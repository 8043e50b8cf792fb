#pragma once

#include <QString>
#include <QWidget>

namespace velmo::ui::content::editing {

// The clipboard gets the text, the window the notice "Copied content".
void copy_cell_text(const QString& text, QWidget* window);

}  // namespace velmo::ui::content::editing
