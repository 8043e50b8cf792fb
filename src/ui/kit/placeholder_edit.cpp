#include "ui/kit/placeholder_edit.h"

#include <QEvent>

#include "ui/kit/placeholder_width.h"

namespace velmo::ui::kit {

QSize PlaceholderEdit::sizeHint() const {
    return {placeholder_width(*this), QLineEdit::sizeHint().height()};
}

// The placeholder follows the language before this runs; its width asks for a new layout.
void PlaceholderEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) updateGeometry();
}

}  // namespace velmo::ui::kit
