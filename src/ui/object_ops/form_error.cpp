/*
 * Makes the error line of a form and switches it: the label starts hidden, a text shows it and an
 * empty text hides it again.
 */
#include "ui/object_ops/form_error.h"

#include "ui/kit/theme.h"

namespace velmo::ui::object_ops {

QLabel* form_error_label(const char* object_name, QWidget* parent) {
    auto* error = new QLabel(parent);
    error->setObjectName(object_name);
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    auto recolour = [error] {
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, kit::Theme::global().color("danger.background"));
        error->setPalette(palette);
    };
    // With the label as context object, Qt drops the connection when the label is destroyed.
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, error, recolour);
    recolour();
    error->hide();
    return error;
}

void show_form_error(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace velmo::ui::object_ops
