// The cold-start benchmark's peer: the least a Qt Widgets program does to show a window. With
// "--text" the window also shows a line of text, so the start pays for the system's fonts
// (fontconfig's configuration, a font engine, shaping), as any window with words in it does.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    const bool with_text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 600);
    window.setWindowTitle(QStringLiteral("Minimal"));
    if (with_text) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("No connections yet"), &window));
    }
    window.show();
    return app.exec();
}
