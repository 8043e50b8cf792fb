#pragma once

// The Format action: the selection when there is one (and it lies on character boundaries), else
// the whole text, pretty-printed for the connection's dialect; document databases and DELIMITER
// scripts are refused with a warning and the text is left alone.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/driver/sql_dialect.h"

class QsciScintilla;
class QWidget;

namespace velmo::ui::sql_editor {

// What the tab knows of its connection: no driver formats with the generic rules.
struct FormatTarget {
    bool has_driver = false;
    db::driver::SqlDialect dialect = 0;  // the driver's code; 255 for a document database
};

struct FormatWarning {
    std::string key;  // a text key, shown as a warning notification
};

struct FormatReplacement {
    std::size_t start = 0;  // UTF-8 byte offsets of the replaced part
    std::size_t end = 0;
    std::string text;
};

using FormatPlan = std::variant<FormatWarning, FormatReplacement>;

FormatPlan plan_format(FormatTarget target, std::string_view text, std::size_t selection_start,
                       std::size_t selection_end);

// Formats the editor's selection or text as one undo step; the looked-up warning when refused.
std::optional<std::string> format_editor(QsciScintilla& editor, FormatTarget target);

// Handles the sql_editor::FormatSql action on `owner` (the query tab, whose key context binds the
// action's keystroke): formats `editor` for the target the tab reports at that moment and hands a
// refusal's text to `warn` (a warning notification).
void attach_format_action(QWidget* owner, QsciScintilla* editor,
                          std::function<FormatTarget()> target,
                          std::function<void(const std::string&)> warn);

}  // namespace velmo::ui::sql_editor
