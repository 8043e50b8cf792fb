#pragma once

// UI tests run on the offscreen platform: one QApplication for the whole test executable, made
// before the first test runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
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
#define VELMO_QT_TEST_APPLICATION()                                                          \
    [[maybe_unused]] static ::testing::Environment* const velmo_qt_environment_ =            \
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

}  // namespace velmo::test
