/*
 * Sends pastes, drops and copies through the shared plain_editor_text helpers, so both directions
 * treat marked characters alike.
 */
#include "ui/kit/plain_text_edit.h"

#include <QMimeData>

#include "ui/kit/lazy_text_editor.h"

namespace velmo::ui::kit {

void PlainTextEdit::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText()) return;
    insert_plain_editor_text(*this, source->text());
    ensureCursorVisible();
}

// With nothing selected both positions are equal, and the text is empty.
QMimeData* PlainTextEdit::createMimeDataFromSelection() const {
    const auto cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(plain_editor_text(*this, cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

}  // namespace velmo::ui::kit
