#include "ui/kit/background_task.h"

#include <QMetaObject>

namespace velmo::ui::kit {

void post_to(QObject* context, std::function<void()> body) {
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(body), Qt::QueuedConnection);
}

QThreadPool& background_pool() {
    return *QThreadPool::globalInstance();
}

}  // namespace velmo::ui::kit
