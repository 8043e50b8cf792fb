#pragma once

// Checks that texts naming a configurable command's key name it as bound: each shows the default
// key, shows the new key (and no longer the default) once every command is rebound, and shows the
// default again when the bindings are reset.

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/keymap/commands.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::test {

struct KeyedText {
    const char* command;
    const char* rebound;             // the keystroke the test binds it to
    std::function<QString()> shown;  // what the view shows now
};

inline void expect_texts_follow_keymap(const std::vector<KeyedText>& texts) {
    namespace shortcuts = ui::shortcuts;
    const auto label = [](std::string_view keystroke) {
        return shortcuts::keystroke_label(keystroke);
    };
    ui::shortcuts::keymap::ShortcutOverrides overrides;
    for (const auto& text : texts) overrides[text.command] = text.rebound;
    for (const bool rebound : {false, true, false}) {
        shortcuts::rebind_configurable_commands(rebound ? overrides
                                                        : shortcuts::keymap::ShortcutOverrides{});
        for (const auto& text : texts) {
            const auto* command = shortcuts::keymap::find_shortcut_command(text.command);
            ASSERT_NE(command, nullptr) << text.command;
            const QString before = label(command->defaults.front());
            const QString shown = text.shown();
            SCOPED_TRACE(std::string(text.command) + (rebound ? " rebound: " : ": ") +
                         shown.toStdString());
            EXPECT_TRUE(shown.contains(rebound ? label(text.rebound) : before));
            if (rebound) {
                EXPECT_FALSE(shown.contains(before));
            }
        }
    }
}

}  // namespace velmo::test
