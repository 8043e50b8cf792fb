#pragma once

// The code editor that holds a MongoDB validator: monospace, the theme's editor colours, and the
// JSON highlighting of the MongoDB query tab (bare keys and single quotes highlight as text).

#include <QString>
#include <string>

class QsciScintilla;
class QWidget;

namespace velmo::ui::content::mongo_admin {

QsciScintilla* new_rules_editor(QWidget* parent, const QString& object_name);
std::string rules_text(const QsciScintilla& editor);

}  // namespace velmo::ui::content::mongo_admin
