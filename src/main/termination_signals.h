#pragma once

// SIGTERM (a logout, a service manager), SIGINT and SIGHUP end the program through its ordinary
// quit, so the session is saved and every child is ended as on a quit from the menu. The signal
// handler only writes a byte to a pipe; the UI thread reads it and quits.

#include <functional>

class QObject;

namespace velmo::main {

// Installs the handlers once; `quit` runs on the UI thread for each signal that arrives. `owner`
// keeps the pipe's watcher alive.
void install_termination_handlers(QObject* owner, std::function<void()> quit);

}  // namespace velmo::main
