// A selectable label's lines take the height given, for a new text once it is given again; a
// label whose text cannot be selected is left as it is.

#include "ui/kit/line_height.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStringList>
#include <memory>

namespace velmo::ui::kit {
namespace {

QLabel* lines_label(int lines, bool selectable) {
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QStringList text;
    for (int i = 0; i < lines; ++i) text << QStringLiteral("line %1").arg(i);
    label->setText(text.join('\n'));
    return label;
}

TEST(LineHeight, SelectableLabelsTakeTheHeightPerLine) {
    const std::unique_ptr<QLabel> label(lines_label(10, true));
    set_line_height(label.get(), 21);
    EXPECT_NEAR(label->heightForWidth(400), 210, 1);
    EXPECT_EQ(label->text().count('\n'), 9) << "the text stays as it was given";
    label->setText(QStringLiteral("a\nb\nc\nd"));
    set_line_height(label.get(), 21);
    EXPECT_NEAR(label->heightForWidth(400), 84, 1);

    const std::unique_ptr<QLabel> plain(lines_label(10, false));
    const int before = plain->heightForWidth(400);
    set_line_height(plain.get(), 21);
    EXPECT_EQ(plain->heightForWidth(400), before);
}

}  // namespace
}  // namespace velmo::ui::kit
