// The cold-start benchmark's peer: the least a Qt Widgets program does to show a window. With
// "--text" the window also shows a line of text, so the start pays for the system's fonts
// (fontconfig's configuration, a font engine, shaping), as any window with words in it does.
// The window is of the same kind as Velmo's first one: frameless (it draws its own title bar)
// and of its first size (ui/app_state/windows.h), so that on a display neither pays for a frame
// the other has not, and both paint as many pixels.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    const bool with_text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint, true);
    window.resize(780, 540);
    window.setWindowTitle(QStringLiteral("Minimal"));
    if (with_text) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("No connections yet"), &window));
    }
    window.show();
    return app.exec();
}
