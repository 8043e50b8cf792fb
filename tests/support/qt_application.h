#pragma once

// UI tests run on the offscreen platform: one QApplication for the whole test executable, made
// before the first test runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace velmo::test {

class QtApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (QApplication::instance()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "velmo-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    // Destroyed here, before static destruction, where Qt's own statics may already be gone.
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};

// Include once per test executable, in one .cpp file: registers the environment.
#define VELMO_QT_TEST_APPLICATION()                                               \
    [[maybe_unused]] static ::testing::Environment* const velmo_qt_environment_ = \
        ::testing::AddGlobalTestEnvironment(new ::velmo::test::QtApplicationEnvironment())

// Lets queued calls and posted events run until `done()` is true or `timeout_ms` passes. Between
// events the thread sleeps; a 10 ms timer wakes it to look at conditions no event announces (a
// flag another thread sets), so a waiting test never spins on a loaded machine.
template <typename Done>
bool process_events_until(Done done, int timeout_ms = 5000) {
    const auto start = std::chrono::steady_clock::now();
    QTimer wake;
    wake.start(10);
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms))
            return done();
    }
    return true;
}

// Runs what is queued to this thread so far: a marker posted now runs after every call, event and
// handed-back result queued before it. True once it ran.
inline bool run_queued_events(int timeout_ms = 5000) {
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return process_events_until([&] { return *ran; }, timeout_ms);
}

// The widget's least width once its layouts have taken in every pending change: each nested
// layout takes in its child's new size at a request of its own, queued one after another.
inline int settled_minimum_width(QWidget* widget) {
    for (int round = 0; round < 8; ++round) run_queued_events();
    return widget->minimumSizeHint().width();
}

// Runs events until a timer of `interval` started now has fired. Every timer of this thread that
// is running now with at most that interval fires before it (a coarse timer is at most 5% late),
// so once this returns, whatever such a timer would do has been done: how a test sees that a
// delayed or repeated step does not come.
inline void run_past_timers_of(std::chrono::milliseconds interval) {
    bool fired = false;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&marker, &QTimer::timeout, [&fired] { fired = true; });
    marker.start(interval + interval / 10 + std::chrono::milliseconds(1));
    while (!fired)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    run_queued_events();
}

}  // namespace velmo::test
