/*
 * Lays an icon and a title out in a row inside a plain widget, and renders the icon again on each
 * theme change, since a pixmap keeps the colour it was made with.
 */
#include "ui/kit/section_title.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

QWidget* section_title(const char* icon, const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rem_px(0.5));
    auto* picture = new QLabel(box);
    picture->setObjectName("section-icon");
    auto paint = [picture, icon] {
        picture->setPixmap(icon_pixmap(icon, Theme::global().color("foreground"), 14));
    };
    // The label is the connection's context, so repainting ends with it. The lambda keeps only the
    // `icon` pointer, whose text must live as long.
    QObject::connect(&Theme::global(), &Theme::changed, picture, paint);
    paint();
    row->addWidget(picture);
    auto* label = new QLabel(title, box);
    label->setObjectName("section-title");
    label->setTextFormat(Qt::PlainText);
    follow_rem_font(label, 0.875, QFont::DemiBold);
    row->addWidget(label);
    row->addStretch(1);
    return box;
}

}  // namespace velmo::ui::kit
