// Preloaded into a Qt program by the cold-start benchmark (LD_PRELOAD): when the program enters
// its event loop, the probe watches for its first window to be exposed, lets that paint finish,
// then writes "first-window <resident kB> <loaded>" on the descriptor named by VELMO_PROBE_FD and
// ends the process. <loaded> is the monotonic clock in nanoseconds when the probe's constructor
// ran: the program's libraries were then mapped and bound and their constructors had run, and the
// program's own had not yet. The same probe serves Velmo and the minimal Qt window, so both are
// timed alike. With VELMO_PROBE_SMAPS naming a file, it also copies /proc/self/smaps there at that
// moment, so the resident memory can be taken apart mapping by mapping.

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long long monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long loaded_ns = 0;

__attribute__((constructor)) void note_loaded() {
    loaded_ns = monotonic_ns();
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void copy_mappings() {
    const char* path = std::getenv("VELMO_PROBE_SMAPS");
    if (!path || !*path) return;
    std::ifstream in("/proc/self/smaps");
    std::ofstream(path) << in.rdbuf();
}

void report_and_end() {
    const char* fd_text = std::getenv("VELMO_PROBE_FD");
    const int fd = fd_text ? std::atoi(fd_text) : 2;
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "first-window %ld %lld\n", resident_kb(), loaded_ns);
    copy_mappings();
    if (length > 0 && ::write(fd, line, static_cast<std::size_t>(length)) < 0) std::_Exit(2);
    std::_Exit(0);
}

class ExposeWatch : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched->isWindowType() && !seen_) {
            seen_ = true;
            // The expose is answered with the paint; the report comes after it.
            QTimer::singleShot(0, [] { report_and_end(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

int QApplication::exec() {
    using Exec = int (*)();
    static auto real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "_ZN12QApplication4execEv"));
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(new ExposeWatch);
    return real ? real() : 1;
}
