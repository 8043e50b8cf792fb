#pragma once

// The danger confirmation: a title, a message or content of the caller's, Cancel and a confirm
// button in the danger style with the caller's label. Confirming runs the action, whose answer
// decides whether the dialog closes; every other way out closes it without running the action.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <variant>

#include "ui/kit/dialog.h"

namespace velmo::ui::danger_dialog {

// Fills the dialog under its title: may set the description and append body widgets.
using ContentBuilder = std::function<void(kit::Dialog& dialog)>;
// A message text (the description), nothing, or a builder.
using Content = std::variant<std::monostate, QString, ContentBuilder>;
// Answers true when the dialog is to close; it owns what it captures (as a rule a QPointer to the
// view that asked).
using OnConfirm = std::function<bool(QWidget* window)>;

// Opens the dialog in `window` at once and hands it back (it deletes itself when closed).
kit::Dialog* confirm(QWidget* window, const QString& title, const QString& confirm_label,
                     Content content, OnConfirm on_confirm);

}  // namespace velmo::ui::danger_dialog
