#include "ui/ui_helpers/danger_menu_label.h"

#include "ui/kit/theme.h"

namespace velmo::ui {

QLabel* danger_menu_label(const QString& label, QWidget* parent) {
    auto* box = new QLabel(label, parent);
    box->setTextFormat(Qt::PlainText);
    auto recolour = [box] {
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, kit::Theme::global().color("danger.background"));
        box->setPalette(palette);
    };
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, box, recolour);
    recolour();
    return box;
}

}  // namespace velmo::ui
