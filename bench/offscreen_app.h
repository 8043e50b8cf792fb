#pragma once

// The one QApplication of a view benchmark, on the offscreen platform.

#include <QApplication>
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
