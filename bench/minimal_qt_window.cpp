// The cold-start benchmark's peer: the least a Qt Widgets program does to show a window. With
// "--text" the window also shows a line of text, so the start pays for the system's fonts
// (fontconfig's configuration, a font engine, shaping), as any window with words in it does.
// The window is of the same kind as Velmo's first one: frameless (it draws its own title bar)
// and of its first size (ui/app_state/windows.h), so that on a display neither pays for a frame
// the other has not, and both paint as many pixels. With "--offscreen-until-painted" (the floor
// of the view benchmarks, whose Velmo sides run offscreen) it runs on the offscreen platform and
// exits once the window has painted.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace {

// Quits the application once the window has painted.
class QuitAfterPaint : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return false;
    }
};

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool with_text = has_flag(argc, argv, "--text");
    const bool until_painted = has_flag(argc, argv, "--offscreen-until-painted");
    if (until_painted) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint, true);
    window.resize(780, 540);
    window.setWindowTitle(QStringLiteral("Minimal"));
    if (with_text) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("No connections yet"), &window));
    }
    QuitAfterPaint quit;
    if (until_painted) window.installEventFilter(&quit);
    window.show();
    return app.exec();
}
