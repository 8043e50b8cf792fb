#pragma once

// Key bindings for views: declare a key context on a widget, show a keystroke's label, and read
// the label of a configurable command's current keystroke.
//
//   shortcuts::set_key_context(grid, "DataGrid");
//   actions::on_action(grid, std::string(actions::data_grid::CopySelection), ...);
//   button->setToolTip(kit::tr("query.query_tab.run_statement_tip",
//                              {{"key",
//                              kit::to_utf8(shortcuts::shortcut_label("query.execute"))}}));
//
// A binding in a context applies while the focus is in a widget that declares it (or inside
// one). Keys that the focused widget uses itself (typing, cursor keys, copy and paste in a text
// field) stay with it unless the binding is in the focused widget's own context.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "ui/shortcuts/keymap/commands.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::shortcuts {

using keymap::display_keystroke;
using keymap::Keystroke;
using keymap::normalize_keystroke;
using keymap::parse_keystroke;

// Declares the widget's key context ("DataGrid", "Input"); an empty name removes it.
void set_key_context(QWidget* widget, std::string_view name);
// The context the widget declares itself; empty when none.
std::string key_context(const QWidget* widget);

// The display label of a keystroke text, as a QString ("Ctrl+W").
QString keystroke_label(std::string_view keystroke_text);

// The label of the command's current keystroke ("Ctrl+Enter"), following the overrides last
// applied; empty for an id outside the table.
QString shortcut_label(std::string_view command_id);

// Runs `apply` now, at every change of the interface language and whenever the bindings change,
// for as long as the widget exists: texts that name a configurable command's key follow a rebind.
void follow_keymap(QWidget* widget, const std::function<void()>& apply);
// The text of `text_key` with the command's current key for its "key".
QString text_naming_key(std::string_view text_key, std::string_view command);
// The widget's tooltip as the text of `text_key` with the command's current key for its "key",
// following the language and the bindings.
void set_tooltip_naming_key(QWidget* widget, std::string_view text_key, std::string_view command);

}  // namespace velmo::ui::shortcuts
