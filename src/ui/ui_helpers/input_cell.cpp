/*
 * Styles a line edit as a grid cell and works out how wide one must be for a given text.
 */
#include "ui/ui_helpers/input_cell.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>

#include "ui/kit/theme.h"

namespace velmo::ui::table_forms {

void input_cell(QLineEdit* input, std::string_view focus_color) {
    const kit::Theme& theme = kit::Theme::global();
    // The border is there without focus too, only transparent, so gaining focus does not shift the
    // text. This replaces any sheet set on the input before, and the theme is read at the time of
    // the call.
    input->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid transparent; border-radius: %1px; } "
                       "QLineEdit:focus { border-color: %2; }")
            .arg(std::lround(theme.radius()))
            .arg(kit::css_color(theme.color(focus_color))));
}

int input_width_for(QLineEdit* input, const QString& text) {
    // Polishing applies the style and sheet first, as they can change the font and frame measured
    // below.
    input->ensurePolished();
    QStyleOptionFrame option;
    option.initFrom(input);
    option.lineWidth = input->hasFrame() ? input->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, input)
                                         : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // A line edit keeps 2 px free on each side of its text, and the caret takes 1 px after it.
    constexpr int kSideRoom = 2;
    const QMargins margins = input->textMargins();
    const QMargins own = input->contentsMargins();
    const QFontMetrics metrics = input->fontMetrics();
    // With no margins, a text 100 px wide gives 100 + 2 * 2 + 1 = 105 px; the style then adds its
    // frame and padding.
    const QSize contents(metrics.horizontalAdvance(text) + 2 * kSideRoom + 1 + margins.left() +
                             margins.right() + own.left() + own.right(),
                         metrics.height());
    return input->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, input).width();
}

}  // namespace velmo::ui::table_forms
