#pragma once

// The one QApplication of a view benchmark, on the offscreen platform.

#include <QApplication>

#include <cstdlib>

inline QApplication& offscreen_application() {
    static int argc = 1;
    static char name[] = "velmo-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}
