/*
 * Lets two signals lead to one handler: the Quit event seen by the filter and the aboutToQuit
 * signal. Whichever comes first sets handled_ and the other is then skipped. The filter only
 * observes, so the event still goes on to its normal target.
 */
#include "ui/app_state/quit_hook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <utility>

namespace velmo::ui::app_state {

QuitHook::QuitHook(QObject* app, std::function<void()> handler, QObject* parent,
                   std::function<void()> refused)
    : QObject(parent), handler_(std::move(handler)), refused_(std::move(refused)) {
    app->installEventFilter(this);
    if (auto* core = qobject_cast<QCoreApplication*>(app)) {
        connect(core, &QCoreApplication::aboutToQuit, this, &QuitHook::on_about_to_quit);
    }
}

void QuitHook::on_about_to_quit() {
    if (handled_) return;
    handled_ = true;
    handler_();
}

bool QuitHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && !handled_) {
        // Set before the call, so a quit event raised inside the handler does not run it again.
        handled_ = true;
        handler_();
        // Only reached when the loop goes on, that is when the quit was refused.
        QTimer::singleShot(0, this, [this] {
            handled_ = false;
            if (refused_) refused_();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmo::ui::app_state
