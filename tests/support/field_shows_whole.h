#pragma once

// How far a line edit's caret moves between the end and the start of its text once drawn: the
// text's own width when the field shows it whole, less when it is scrolled.

#include <QLineEdit>
#include <QVariant>

namespace velmo::test {

inline int drawn_text_span(QLineEdit* input) {
    input->setCursorPosition(static_cast<int>(input->text().size()));
    // A paint scrolls the field to its caret.
    input->grab();
    const int end = input->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    input->setCursorPosition(0);
    input->grab();
    const int start = input->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    return end - start;
}

}  // namespace velmo::test
