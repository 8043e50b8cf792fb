#pragma once

// What the dialog's state code and its drawing share.

#include <QLineEdit>
#include <QPointer>
#include <cstddef>
#include <string>

#include "ui/import_dialog/form_state.h"
#include "ui/kit/text.h"

namespace velmo::ui::import_dialog {

// An input's text, trimmed; empty for an input that is gone.
inline std::string input_text(const QPointer<QLineEdit>& input) {
    return input ? trimmed(kit::to_utf8(input->text())) : std::string();
}

}  // namespace velmo::ui::import_dialog
