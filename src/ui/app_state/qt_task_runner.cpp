/*
 * Runs work after a delay, on the background pool, or on the thread of the Qt application object.
 */
#include "ui/app_state/qt_task_runner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "ui/kit/background_task.h"

namespace velmo::ui::app_state {

DelayedTask QtTaskRunner::run_later(std::chrono::milliseconds delay, std::function<void()> body) {
    // Shared by the timer's function and the returned task, so the flag lives as long as either.
    // Setting it does not stop the timer, which then skips the body.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(delay, QCoreApplication::instance(), [cancelled, body = std::move(body)] {
        if (!cancelled->load()) body();
    });
    return DelayedTask(cancelled);
}

void QtTaskRunner::run_in_background(std::function<void()> job) {
    kit::background_pool().start(std::move(job));
}

void QtTaskRunner::run_on_ui(std::function<void()> body) {
    // Queued even for a caller already on that thread, so the body never runs inside this call;
    // without an application object it is dropped.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(body), Qt::QueuedConnection);
}

}  // namespace velmo::ui::app_state
