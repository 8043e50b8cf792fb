/*
 * Turns a BoxLook into a style sheet and keeps a label dressed in it. The label holds a function
 * rather than a finished look, so each theme change calls that function again and picks up the new
 * colours. The sheet carries colours, border, font and side padding, while height and minimum
 * width are set on the widget itself.
 */
#include "ui/kit/themed_label.h"

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// Alpha is written as a fraction with three decimals: an alpha of 128 out of 255 becomes 0.502.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

}  // namespace

QString box_style_sheet(const BoxLook& look) {
    QString css = QStringLiteral(
                      "color:%1;background:%2;border-radius:%3px;font-size:%4px;"
                      "font-weight:%5;padding:0px %6px;")
                      .arg(rgba(look.text), rgba(look.background))
                      .arg(look.radius_px)
                      .arg(rem_px(look.font_rem))  // style sheets drop fractional font sizes
                      .arg(look.font_weight)
                      .arg(rem(look.padding_x_rem), 0, 'f', 2);
    if (look.border_px > 0)
        css += QStringLiteral("border:%1px solid %2;")
                   .arg(look.border_px)
                   .arg(rgba(look.border_color));
    else
        css += QStringLiteral("border:none;");
    if (look.mono)
        css += QStringLiteral("font-family:\"%1\";").arg(Theme::global().mono_font_family());
    return css;
}

ThemedLabel::ThemedLabel(QString text, std::function<BoxLook()> look, QWidget* parent)
    : QLabel(std::move(text), parent), source_(std::move(look)) {
    setAlignment(Qt::AlignCenter);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::global(), &Theme::changed, this, &ThemedLabel::restyle);
    // Subclasses whose look reads their own members hand it over once they are built.
    if (source_) restyle();
}

void ThemedLabel::set_look_source(std::function<BoxLook()> look) {
    source_ = std::move(look);
    restyle();
}

void ThemedLabel::restyle() {
    // A theme change can arrive before a subclass has handed over its source; the label then stays
    // as it is.
    if (!source_) return;
    look_ = source_();
    setStyleSheet(box_style_sheet(look_));
    if (look_.height_px > 0)
        setFixedHeight(look_.height_px);
    else {
        // setFixedHeight sets both limits, so both must be reset or a height from an earlier look
        // would stay in force.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    setMinimumWidth(look_.min_width_px);
    updateGeometry();
}

}  // namespace velmo::ui::kit
