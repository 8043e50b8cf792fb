/*
 * Owns the process-wide keymap and its notifier as function-local statics, built on first use.
 * Each function here that alters the bindings emits changed() last, so a directly connected
 * listener already reads the new keymap. Start-up appends the lists in a fixed order and then
 * installs the dispatcher.
 */
#include "ui/shortcuts/installation.h"

#include "lib/log.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/keymap/fixed_bindings.h"

namespace velmo::ui::shortcuts {

keymap::Keymap& global_keymap() {
    static keymap::Keymap keymap;
    return keymap;
}

KeymapNotifier& KeymapNotifier::global() {
    static KeymapNotifier notifier;
    return notifier;
}

std::vector<keymap::Binding> bind_fixed_keys() {
    return keymap::bind_fixed_keys();
}
std::vector<keymap::Binding> bind_er_diagram_keys() {
    return keymap::bind_er_diagram_keys();
}
std::vector<keymap::Binding> bind_welcome_keys() {
    return keymap::bind_welcome_keys();
}
std::vector<keymap::Binding> bind_favorite_form_keys() {
    return keymap::bind_favorite_form_keys();
}

void bind_keys(std::vector<keymap::Binding> bindings) {
    global_keymap().bind_keys(std::move(bindings));
    emit KeymapNotifier::global().changed();
}

void install_default_keymap() {
    global_keymap().install_default_configurable();
    emit KeymapNotifier::global().changed();
}

void install_startup_keymap() {
    // The guard covers only the bindings, which a second call would append twice; the dispatcher
    // call below may repeat. The first run emits changed() five times, once per list.
    static bool installed = false;
    if (!installed) {
        installed = true;
        bind_keys(bind_fixed_keys());
        install_default_keymap();
        bind_keys(bind_er_diagram_keys());
        bind_keys(bind_welcome_keys());
        bind_keys(bind_favorite_form_keys());
    }
    install_key_dispatcher();
}

void rebind_configurable_commands(const keymap::ShortcutOverrides& overrides) {
    // The returned pairs are the overrides that were not applied; the rest take effect regardless.
    for (const auto& [id, text] : global_keymap().rebind_configurable(overrides))
        lib::log::warn("ignored shortcut override {} = {}", id, text);
    emit KeymapNotifier::global().changed();
}

}  // namespace velmo::ui::shortcuts
