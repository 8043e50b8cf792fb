/*
 * Turns key presses into actions by matching them against a keymap. One dispatcher filters the
 * application's events and takes up a press only at the widget where it starts. The press becomes
 * one or more candidate strokes, which are matched together with the key contexts found from the
 * focus upwards, and the matches are tried in order until an action is taken. Before a match from
 * outside the focused widget's own context is tried, the widget is asked whether it wants the key
 * itself.
 */
#include "ui/shortcuts/dispatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <array>

#include "lib/ascii_case.h"
#include "ui/actions/action.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::shortcuts {
namespace {

// Qt sends Backtab for Shift+Tab, so it is named tab here and keystrokes_of puts the shift back.
std::string named_key(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "enter";
        case Qt::Key_Escape:
            return "escape";
        case Qt::Key_Backspace:
            return "backspace";
        case Qt::Key_Delete:
            return "delete";
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return "tab";
        case Qt::Key_Space:
            return "space";
        case Qt::Key_Up:
            return "up";
        case Qt::Key_Down:
            return "down";
        case Qt::Key_Left:
            return "left";
        case Qt::Key_Right:
            return "right";
        case Qt::Key_Home:
            return "home";
        case Qt::Key_End:
            return "end";
        case Qt::Key_PageUp:
            return "pageup";
        case Qt::Key_PageDown:
            return "pagedown";
        case Qt::Key_Insert:
            return "insert";
        default:
            break;
    }
    // The function key codes are consecutive: Key_F5 - Key_F1 + 1 is 5, giving "f5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return "f" + std::to_string(key - Qt::Key_F1 + 1);
    return {};
}

// The key name of a press; empty for a modifier pressed alone or a key without a name.
std::string key_name(const QKeyEvent& event) {
    const int key = event.key();
    if (auto named = named_key(key); !named.empty()) return named;
    // Qt reports letter keys by their upper case code, with or without Shift: 0x41 becomes "a".
    // Shift is told apart by the stroke's flag alone.
    if (key > 0x20 && key < 0x7F) {
        return std::string(1, lib::ascii_lower(static_cast<char>(key)));
    }
    // Below 0x01000000 Qt's key codes are Unicode code points; special keys start there. 0xC4
    // becomes "ä", two bytes in UTF-8, so the one-byte test in keystrokes_of passes it by.
    if (key > 0x7F && key < 0x01000000) {
        const auto code = static_cast<char32_t>(key);
        return QString::fromUcs4(&code, 1).toLower().toStdString();
    }
    return {};
}

// The unshifted key of a symbol typed with Shift on the usual layout.
char unshifted(char symbol) {
    static constexpr std::array<std::pair<char, char>, 21> pairs = {{
        {'{', '['}, {'}', ']'}, {'+', '='}, {'_', '-'}, {'|', '\\'}, {':', ';'}, {'"', '\''},
        {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'}, {'!', '1'},  {'@', '2'}, {'#', '3'},
        {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'}, {'*', '8'},  {'(', '9'}, {')', '0'},
    }};
    for (const auto& [shifted, base] : pairs)
        if (shifted == symbol) return base;
    // Zero reads as false in keystrokes_of, so letters and unshifted symbols get no extra strokes.
    return 0;
}

}  // namespace

// Lists the ways a binding may spell one press. A "?" typed with Shift gives shift and "/", then
// "?" without shift, then "?" with shift; Shift+A gives only "a" with shift. The result is empty
// for a modifier alone or a key without a name.
std::vector<keymap::Keystroke> keystrokes_of(const QKeyEvent& event) {
    keymap::Keystroke stroke;
    stroke.key = key_name(event);
    if (stroke.key.empty() || !bare_modifier_name(event.key()).empty()) return {};
    const auto modifiers = event.modifiers();
    stroke.control = modifiers.testFlag(Qt::ControlModifier);
    stroke.alt = modifiers.testFlag(Qt::AltModifier);
    // Backtab itself implies Shift, whether or not the modifier flag is set.
    stroke.shift = modifiers.testFlag(Qt::ShiftModifier) || event.key() == Qt::Key_Backtab;
    stroke.platform = modifiers.testFlag(Qt::MetaModifier);

    std::vector<keymap::Keystroke> out;
    if (stroke.shift && stroke.key.size() == 1) {
        if (const char base = unshifted(stroke.key[0])) {
            keymap::Keystroke base_stroke = stroke;
            base_stroke.key = std::string(1, base);
            out.push_back(base_stroke);
            keymap::Keystroke symbol = stroke;
            symbol.shift = false;
            out.push_back(symbol);
        }
    }
    out.push_back(stroke);
    return out;
}

std::string bare_modifier_name(int key) {
    switch (key) {
        case Qt::Key_Shift:
            return "shift";
        case Qt::Key_Control:
            return "control";
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return "alt";
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return "platform";
        case Qt::Key_CapsLock:
            return "capslock";
        default:
            return {};
    }
}

// Collected from the focus outwards and then reversed, so the outermost context is first. Widgets
// without a context add no entry: a window "a", a plain pane and a focused "b" give {"a", "b"}.
// dispatch_key relies on a focused widget's own context being last. The walk follows parentWidget,
// so a dialog with a parent also takes in the contexts of that parent.
std::vector<std::string> context_path(const QWidget* focus) {
    std::vector<std::string> path;
    for (const QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        auto context = key_context(widget);
        if (!context.empty()) path.push_back(std::move(context));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

KeyDispatcher::KeyDispatcher(const keymap::Keymap& keymap, QObject* parent)
    : QObject(parent), keymap_(keymap) {}

// Returns true when the press is used up, and false when it should go on to the widget's native
// handling.
bool KeyDispatcher::dispatch_key(QWidget* focus, const QKeyEvent& event) {
    const auto strokes = keystrokes_of(event);
    if (strokes.empty() || !focus) return false;
    const auto contexts = context_path(focus);
    const auto matches = keymap_.matches(strokes, contexts);
    if (matches.empty()) return false;

    // Bindings of the focused widget's own context come before the widget's native handling;
    // for the rest, a key the widget uses itself (typing, moving the cursor) stays with it.
    const int own_level = key_context(focus).empty() ? -2 : static_cast<int>(contexts.size()) - 1;
    // One answer serves the whole press, however many matches are tried.
    bool asked_widget = false;
    QPointer<QWidget> target = focus;
    for (const auto& match : matches) {
        // An action or the probe can destroy the widget. The QPointer is then null, and the press
        // counts as used because its receiver is gone.
        if (!target) return true;
        // With three contexts, the last one the focus's own, own_level is 2: matches at depth 2
        // run unasked, and the first at another depth triggers the probe.
        if (match.depth != own_level && !asked_widget) {
            asked_widget = true;
            QKeyEvent probe(QEvent::ShortcutOverride, event.key(), event.modifiers(),
                            event.nativeScanCode(), event.nativeVirtualKey(),
                            event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                            static_cast<quint16>(event.count()));
            // A new event starts out accepted; cleared here, the flag is set afterwards only if a
            // widget claimed the key.
            probe.ignore();
            // While this is set, eventFilter leaves alone any key press sent from within the
            // probe.
            probing_ = true;
            QCoreApplication::sendEvent(target, &probe);
            probing_ = false;
            if (probe.isAccepted()) return false;
        }
        if (!target) return true;
        // When the action is not taken, the loop goes on to the next match.
        if (actions::dispatch(actions::Action{match.binding->action, nullptr}, target)) return true;
    }
    return false;
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || probing_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // Without a focus widget the active window stands in, so its own contexts can still match.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = QApplication::activeWindow();
    // A press travels up the parents when ignored; it is matched once, where it starts.
    if (widget != focus) return false;
    return dispatch_key(focus, *static_cast<QKeyEvent*>(event));
}

void install_key_dispatcher() {
    // The dispatcher is a child of the application and goes with it, which resets this pointer. A
    // second call while it lives adds no second filter, which would dispatch unhandled presses
    // twice.
    static QPointer<KeyDispatcher> installed;
    auto* app = QCoreApplication::instance();
    if (!app || installed) return;
    installed = new KeyDispatcher(global_keymap(), app);
    app->installEventFilter(installed);
}

}  // namespace velmo::ui::shortcuts
