#include "ui/kit/line_height.h"

#include <QLabel>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace velmo::ui::kit {

void set_line_height(QLabel* label, double px) {
    // Measuring fills the label's document with its text, which it otherwise does when first
    // drawn, and would then fill again without the height.
    (void)label->sizeHint();
    auto* document = label->findChild<QTextDocument*>();
    if (!document) return;
    QTextBlockFormat format;
    format.setLineHeight(px, QTextBlockFormat::FixedHeight);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    // Drops the sizes the label measured before.
    label->setIndent(label->indent());
}

}  // namespace velmo::ui::kit
