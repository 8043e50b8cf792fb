/*
 * Ties a scroll area's focus policy to the ranges of its two scroll bars, worked out anew at each
 * range change.
 */
#include "ui/kit/key_scroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "ui/kit/focus_ring.h"

namespace velmo::ui::kit {

void scroll_by_keys(QAbstractScrollArea* area) {
    ring_keyboard_focus(area);
    const auto follow = [area] {
        // A way the area keeps shut is no way to scroll it.
        const bool scrolls = (area->verticalScrollBar()->maximum() > 0 &&
                              area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) ||
                             (area->horizontalScrollBar()->maximum() > 0 &&
                              area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        area->setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
    };
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area, follow);
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, area, follow);
    // The signals report later changes, so the policy for the ranges as they stand now has to be
    // set by hand once.
    follow();
}

}  // namespace velmo::ui::kit
