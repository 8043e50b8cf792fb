/*
 * Gives widgets a key context and turns commands and keystroke texts into labels. The context is
 * kept on the widget itself as a dynamic property. A command's label is worked out from the
 * overrides applied at the moment of the call, so text that must stay right after a rebind has to
 * be set through follow_keymap.
 */
#include "ui/shortcuts/shortcuts.h"

#include <QVariant>

#include "ui/kit/follow_language.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/keymap/commands.h"

namespace velmo::ui::shortcuts {
namespace {

constexpr const char* kContextProperty = "velmo_key_context";

}  // namespace

void set_key_context(QWidget* widget, std::string_view name) {
    if (!widget) return;
    // An invalid QVariant removes a dynamic property. The name is passed with its length because a
    // string_view need not end in a null.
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

void follow_keymap(QWidget* widget, const std::function<void()>& apply) {
    // With the widget as context object the connection ends when the widget is destroyed.
    QObject::connect(&KeymapNotifier::global(), &KeymapNotifier::changed, widget, apply);
    kit::follow_language(widget, apply);
}

QString text_naming_key(std::string_view text_key, std::string_view command) {
    return kit::tr(text_key, {{"key", kit::to_utf8(shortcut_label(command))}});
}

void set_tooltip_naming_key(QWidget* widget, std::string_view text_key, std::string_view command) {
    // The lambda owns copies of both texts, as the views may be gone when it runs again.
    follow_keymap(widget,
                  [widget, text_key = std::string(text_key), command = std::string(command)] {
                      widget->setToolTip(text_naming_key(text_key, command));
                  });
}

}  // namespace velmo::ui::shortcuts
