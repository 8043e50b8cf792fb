#include "ui/content/details/details_parts.h"

#include <QLabel>
#include <QLayout>

#include "ui/content/details/details_texts.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::details {

QColor theme_color(std::string_view key) {
    return kit::Theme::global().color(key);
}

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

void set_text_if(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

QString escaped_lines(std::string_view text) {
    const double rem = kit::rem(1);
    QString html;
    for (const auto& line : indented_lines(text)) {
        html += QStringLiteral("<div style=\"margin-left:%1px; white-space:pre-wrap\">%2</div>")
                    .arg(static_cast<int>(static_cast<double>(line.indent) * rem / 2))
                    .arg(q(line.text).toHtmlEscaped());
    }
    return html;
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden first: a show the layout queued when it was added would show it as a
            // window of its own once it has no parent.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (QLayout* child = item->layout()) {
            clear_layout(child);
        }
        delete item;
    }
}

}  // namespace velmo::ui::content::details
