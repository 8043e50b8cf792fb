// The cold-start benchmark's peer: the least a Qt Widgets program does to show a window.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 600);
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.show();
    return app.exec();
}
