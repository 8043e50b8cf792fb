#pragma once

// Text lookup for views: every visible text goes through the active locale's tables.

#include <QString>
#include <initializer_list>
#include <string_view>

#include "lib/i18n.h"

namespace velmo::ui::kit {

inline QString tr(std::string_view key) {
    return QString::fromStdString(lib::i18n::translate(key));
}

inline QString tr(std::string_view key, std::initializer_list<lib::i18n::Arg> args) {
    return QString::fromStdString(lib::i18n::translate(key, args));
}

// The text as written, for the places where Qt reads "&" as a mnemonic marker: texts of actions,
// menus and buttons, and labels with a buddy ("Users & Privileges" would show "Users _Privileges").
inline QString plain_label(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A UTF-8 text of the core as a QString.
inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string to_utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace velmo::ui::kit
