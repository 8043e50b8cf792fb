#include "ui/appearance/system_appearance.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>
#include <algorithm>

#include "platform/desktop_color_scheme.h"

namespace velmo::ui::appearance {
namespace {

std::optional<bool>& test_answer() {
    static std::optional<bool> answer;
    return answer;
}

// The desktop's setting, read once and again after each reported change.
std::optional<platform::ColorScheme>& cached_scheme() {
    static std::optional<platform::ColorScheme> scheme;
    return scheme;
}

std::optional<QPalette>& platform_palette() {
    static std::optional<QPalette> palette;
    return palette;
}

QPointer<SystemAppearanceWatcher>& watcher_instance() {
    static QPointer<SystemAppearanceWatcher> watcher;
    return watcher;
}

}  // namespace

struct SystemAppearanceWatcher::Monitor {
    QProcess process;
};

bool system_is_dark() {
    if (test_answer()) return *test_answer();
    if (!cached_scheme()) cached_scheme() = platform::desktop_color_scheme();
    if (*cached_scheme() != platform::ColorScheme::Unknown)
        return *cached_scheme() == platform::ColorScheme::Dark;
    const QPalette palette = platform_palette() ? *platform_palette() : QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < 128;
}

void remember_platform_palette(const QPalette& palette) {
    if (!platform_palette()) platform_palette() = palette;
}

void set_system_dark_for_tests(std::optional<bool> dark) {
    test_answer() = dark;
}

SystemAppearanceWatcher::SystemAppearanceWatcher(QObject* parent) : QObject(parent) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    // Starting the monitor forks a process: it waits until a window has been painted, so the
    // first window does not wait for it.
    const auto windows = QGuiApplication::topLevelWindows();
    if (std::any_of(windows.begin(), windows.end(), [](QWindow* w) { return w->isExposed(); }))
        start_monitor();
    else
        monitor_wanted_ = true;
}

SystemAppearanceWatcher::~SystemAppearanceWatcher() {
    if (monitor_) {
        monitor_->process.kill();
        monitor_->process.waitForFinished(1000);
        delete monitor_;
    }
}

SystemAppearanceWatcher* SystemAppearanceWatcher::instance() {
    auto& watcher = watcher_instance();
    if (!watcher && QCoreApplication::instance())
        watcher = new SystemAppearanceWatcher(QCoreApplication::instance());
    return watcher.data();
}

// `gsettings monitor` prints a line at every change of the key; without gsettings only the
// platform's theme-change events are heard.
void SystemAppearanceWatcher::start_monitor() {
    if (test_answer()) return;
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) return;
    monitor_ = new Monitor();
    connect(&monitor_->process, &QProcess::readyReadStandardOutput, this, [this] {
        monitor_->process.readAllStandardOutput();
        cached_scheme().reset();
        emit changed();
    });
    monitor_->process.setProcessChannelMode(QProcess::SeparateChannels);
    monitor_->process.setStandardErrorFile(QProcess::nullDevice());
    // Ended with the program even when it dies without running its destructors.
    monitor_->process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    monitor_->process.start(
        QStringLiteral("gsettings"),
        {QStringLiteral("monitor"), QStringLiteral("org.gnome.desktop.interface"),
         QStringLiteral("color-scheme")});
}

bool SystemAppearanceWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (monitor_wanted_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
        monitor_wanted_ = false;
        // Queued: after the paint this event begins.
        QMetaObject::invokeMethod(
            this, [this] { start_monitor(); }, Qt::QueuedConnection);
    }
    // Every window hears the platform's theme change; one report serves them all.
    if (event->type() == QEvent::ThemeChange && !report_pending_) {
        report_pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                report_pending_ = false;
                cached_scheme().reset();
                emit changed();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmo::ui::appearance
