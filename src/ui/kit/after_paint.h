#pragma once

// Work that should not hold back the frame already asked for: a widget's update queues its paint
// at low priority, so a body queued at that priority after it runs once that paint is done.

#include <QObject>
#include <functional>

namespace velmo::ui::kit {

// Runs `body` on the UI thread after the events and paints already queued, unless `context` is
// gone by then. Only for a caller on the context's own thread.
void post_after_paint(QObject* context, std::function<void()> body);

}  // namespace velmo::ui::kit
