/*
 * Turns rem into pixels at the moment of the call and writes them to the toolbar and its layout; a
 * toolbar that has no layout yet gets its height but no inset.
 */
#include "ui/kit/toolbar_row.h"

#include <QLayout>
#include <QSizePolicy>
#include <QWidget>

#include "ui/kit/sizes.h"

namespace velmo::ui::kit {

namespace {

void inset_row(QWidget* toolbar) {
    if (QLayout* row = toolbar->layout()) {
        const int inset = rem_px(0.5);
        row->setContentsMargins(inset, 0, inset, 0);
    }
}

}  // namespace

void size_toolbar_row(QWidget* toolbar) {
    toolbar->setFixedHeight(rem_px(2.5));
    inset_row(toolbar);
}

void size_growing_toolbar_row(QWidget* toolbar) {
    toolbar->setMinimumHeight(rem_px(2.5));
    toolbar->setSizePolicy(toolbar->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    inset_row(toolbar);
}

}  // namespace velmo::ui::kit
