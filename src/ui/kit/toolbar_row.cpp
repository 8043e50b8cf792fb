#include "ui/kit/toolbar_row.h"

#include <QLayout>
#include <QWidget>

#include "ui/kit/sizes.h"

namespace velmo::ui::kit {

void size_toolbar_row(QWidget* toolbar) {
    toolbar->setFixedHeight(rem_px(2.5));
    if (QLayout* row = toolbar->layout()) {
        const int inset = rem_px(0.5);
        row->setContentsMargins(inset, 0, inset, 0);
    }
}

}  // namespace velmo::ui::kit
