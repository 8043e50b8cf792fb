#pragma once

// Views that draw around a table call `watch_table_bounds` at the start of every refresh: when the
// table's viewport has moved or changed size by the next turn of the event loop, `rerender` runs
// once, so the view follows the table's new layout. Nothing happens when the table or the view is
// gone by then.

#include <QAbstractScrollArea>
#include <QObject>
#include <QRectF>
#include <functional>

namespace velmo::ui::kit {

// The viewport's origin (in its window) and size.
QRectF viewport_bounds(const QAbstractScrollArea& table);
// Compared as four floating-point values; a value that is not a number counts as different.
bool same_bounds(const QRectF& a, const QRectF& b);

void watch_table_bounds(QAbstractScrollArea* table, QObject* view, std::function<void()> rerender);

}  // namespace velmo::ui::kit
