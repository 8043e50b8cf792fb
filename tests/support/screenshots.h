#pragma once

// Pictures of a test's widgets when VELMO_SCREENSHOT_DIR names a folder: the widget as it draws
// itself and, on a real display, the screen as the window system shows it.

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace velmo::test {

inline void save_screenshot(QWidget* widget, const std::string& name) {
    const char* dir = std::getenv("VELMO_SCREENSHOT_DIR");
    if (!dir) return;
    QTest::qWait(300);
    widget->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    if (std::getenv("DISPLAY") && QGuiApplication::platformName() == "xcb")
        (void)std::system(
            ("import -window root '" + std::string(dir) + "/" + name + "-screen.png'").c_str());
}

}  // namespace velmo::test
