#include "ui/kit/table_watch.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

namespace velmo::ui::kit {

QRectF viewport_bounds(const QAbstractScrollArea& table) {
    const QWidget* viewport = table.viewport();
    if (!viewport) return {};
    const QPoint origin = viewport->mapTo(viewport->window(), QPoint(0, 0));
    return {QPointF(origin), QSizeF(viewport->size())};
}

bool same_bounds(const QRectF& a, const QRectF& b) {
    // A NaN compares unequal to everything, itself included.
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

void watch_table_bounds(QAbstractScrollArea* table, QObject* view, std::function<void()> rerender) {
    if (!table || !view) return;
    const QRectF before = viewport_bounds(*table);
    QPointer<QAbstractScrollArea> table_guard(table);
    QPointer<QObject> view_guard(view);
    // The next turn of the event loop stands for the next frame: layouts have run by then.
    QTimer::singleShot(0, view, [table_guard, view_guard, before, rerender = std::move(rerender)] {
        if (!table_guard || !view_guard) return;
        if (!same_bounds(before, viewport_bounds(*table_guard)) && rerender) rerender();
    });
}

}  // namespace velmo::ui::kit
