// Installs the application look, prints its style sheet, and ends as a process ends that runs no
// clean-up: "exit" by _exit (a benchmark probe), "kill" by SIGKILL (a session's end, a killed
// test).

#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "ui/app_state/preferences.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velmo::ui::appearance::apply_theme(velmo::ui::app_state::Preferences{}, "monospace");
    velmo::ui::appearance::install_application_look();
    const QByteArray sheet = app.styleSheet().toUtf8();
    std::fwrite(sheet.constData(), 1, static_cast<std::size_t>(sheet.size()), stdout);
    std::fflush(stdout);
    if (std::strcmp(argv[1], "kill") == 0) std::raise(SIGKILL);
    ::_exit(0);
}
