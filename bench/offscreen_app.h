#pragma once

// The one QApplication of a view benchmark, on the offscreen platform.

#include <QApplication>
#include <QTimer>
#include <cstdlib>

inline QApplication& offscreen_application() {
    static int argc = 1;
    static char name[] = "velmo-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: a static application would be torn down after Qt's own statics at exit,
    // and the benchmark would end in a crash after printing its figures.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop, asleep between events, until `done` holds or `timeout_ms` has passed;
// whether `done` holds. (processEvents with a time limit never sleeps: a loop of it spins.)
template <typename Done>
bool run_until(Done done, int timeout_ms = 60'000) {
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
    deadline.start(timeout_ms);
    while (!done() && !late) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}
