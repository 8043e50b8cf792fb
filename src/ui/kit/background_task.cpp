#include "ui/kit/background_task.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velmo::ui::kit {

void post_to(QObject* context, std::function<void()> body) {
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(body), Qt::QueuedConnection);
}

void post_to_application(std::function<void()> body) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(body), Qt::QueuedConnection);
}

namespace {

// Far above what a desktop of open tabs runs at once; idle threads end after half a minute.
constexpr int kBackgroundThreads = 256;
constexpr int kCancelThreads = 64;
constexpr int kIdleThreadMs = 30000;
// Readers of server output (plans among them) recurse as deep as their limits let it; the stack
// Linux gives, on every system (Windows gives a pooled thread 1 MiB).
constexpr unsigned kStackBytes = 8u << 20;

// Destroyed at exit, where it waits for its jobs as Qt's global pool did.
struct Pool : QThreadPool {
    explicit Pool(int threads) {
        setMaxThreadCount(threads);
        setExpiryTimeout(kIdleThreadMs);
        setStackSize(kStackBytes);
    }
};

}  // namespace

// Jobs end before the application object goes, as Qt's global pool's did: a job still running
// after it would reach a destroyed application.
static void wait_at_application_end() {
    static const bool registered = (qAddPostRoutine(wait_for_background_jobs), true);
    (void)registered;
}

QThreadPool& background_pool() {
    static Pool pool(kBackgroundThreads);
    wait_at_application_end();
    return pool;
}

QThreadPool& cancel_pool() {
    static Pool pool(kCancelThreads);
    wait_at_application_end();
    return pool;
}

void run_cancel(std::function<void()> cancel) {
    cancel_pool().start(std::move(cancel));
}

void wait_for_background_jobs() {
    background_pool().waitForDone();
    cancel_pool().waitForDone();
}

namespace {

std::atomic<bool> running{false};

void application_ends() {
    running.store(false);
    wait_for_background_jobs();
}

// Each application object made (tests make several) registers its end anew: Qt forgets the
// routines it has called.
void application_starts() {
    running.store(true);
    qAddPostRoutine(application_ends);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(application_starts)

bool application_running() {
    return running.load();
}

}  // namespace velmo::ui::kit
