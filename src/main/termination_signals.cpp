/*
 * Turns termination signals into a plain callback: the handler passes the signal's number through
 * a non-blocking pipe, and a notifier in the event loop drains it and calls `quit`. The write end
 * is a global because a handler is given no context.
 */
#include "main/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <utility>

#include "lib/log.h"

namespace velmo::main {
namespace {

int g_write_end = -1;

void on_signal(int signal_number) {
    // The interrupted code may be about to check errno, which write can change.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    // Nothing else is safe in a signal handler; a full pipe already holds a pending quit.
    [[maybe_unused]] const ssize_t written = ::write(g_write_end, &byte, 1);
    errno = saved;
}

}  // namespace

void install_termination_handlers(QObject* owner, std::function<void()> quit) {
    // A second call returns here and its `quit` is dropped; after a failed pipe the value is still
    // -1, so a later call tries again.
    if (g_write_end >= 0) return;
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        lib::log::warn("Termination signals are not handled: no pipe");
        return;
    }
    g_write_end = fds[1];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner,
                     [read_end = fds[0], quit = std::move(quit)] {
                         unsigned char byte = 0;
                         // Signals that gather before the loop wakes give one quit, and the log
                         // names the last.
                         bool any = false;
                         while (::read(read_end, &byte, 1) == 1) any = true;
                         if (!any) return;
                         lib::log::info("Quitting on signal {}", static_cast<int>(byte));
                         quit();
                     });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);
}

}  // namespace velmo::main
