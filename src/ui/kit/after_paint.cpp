/*
 * Wraps a body in a custom event and posts it at low priority to one Runner object, which calls it
 * on delivery. The context itself needs no handling of the event type; the event only watches it
 * through a QPointer.
 */
#include "ui/kit/after_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <utility>

namespace velmo::ui::kit {
namespace {

QEvent::Type run_type() {
    // Registered once, so the sender and the receiver compare the same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class RunEvent : public QEvent {
  public:
    RunEvent(QObject* context, std::function<void()> body)
        : QEvent(run_type()), context_(context), body_(std::move(body)) {}
    void run() const {
        if (context_) body_();
    }

  private:
    QPointer<QObject> context_;
    std::function<void()> body_;
};

// Receives the posted bodies; a child of the application, so it goes with it.
class Runner : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool event(QEvent* event) override {
        if (event->type() != run_type()) return QObject::event(event);
        static_cast<RunEvent*>(event)->run();
        return true;
    }
};

}  // namespace

void post_after_paint(QObject* context, std::function<void()> body) {
    auto* app = QCoreApplication::instance();
    if (!context || !app) return;
    static QPointer<Runner> runner;
    // The application deletes its runner, which nulls this pointer; a later application then gets
    // a new one.
    if (!runner) runner = new Runner(app);
    QCoreApplication::postEvent(runner, new RunEvent(context, std::move(body)),
                                Qt::LowEventPriority);
}

}  // namespace velmo::ui::kit
