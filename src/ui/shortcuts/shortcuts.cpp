#include "ui/shortcuts/shortcuts.h"

#include <QVariant>

#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/keymap/commands.h"

namespace velmo::ui::shortcuts {
namespace {

constexpr const char* kContextProperty = "velmo_key_context";

}  // namespace

void set_key_context(QWidget* widget, std::string_view name) {
    if (!widget) return;
    widget->setProperty(kContextProperty,
                        name.empty() ? QVariant()
                                     : QVariant(QString::fromUtf8(
                                           name.data(), static_cast<qsizetype>(name.size()))));
}

std::string key_context(const QWidget* widget) {
    if (!widget) return {};
    return widget->property(kContextProperty).toString().toStdString();
}

QString keystroke_label(std::string_view keystroke_text) {
    return QString::fromStdString(display_keystroke(keystroke_text));
}

QString shortcut_label(std::string_view command_id) {
    const auto* command = keymap::find_shortcut_command(command_id);
    if (!command) return {};
    const auto keys = keymap::effective_keystrokes(*command, global_keymap().applied_overrides());
    if (keys.empty()) return {};
    return keystroke_label(keys.front());
}

}  // namespace velmo::ui::shortcuts
