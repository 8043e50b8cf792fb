#pragma once

// The system's light or dark appearance. Qt 6.4 has no colour-scheme query: the desktop's own
// setting is read where one is readable, else the lightness of the palette the platform gave the
// application before our theme replaced it. A watcher reports the desktop's changes.

#include <QObject>
#include <QPalette>
#include <optional>

namespace velmo::ui::appearance {

bool system_is_dark();
// Call before the first palette of ours is installed; later calls keep the first palette.
void remember_platform_palette(const QPalette& palette);
// Test support: a fixed answer (nothing: read the system again).
void set_system_dark_for_tests(std::optional<bool> dark);

// Emits `changed` when the desktop's colour scheme changes; the application owns one.
class SystemAppearanceWatcher : public QObject {
    Q_OBJECT
  public:
    explicit SystemAppearanceWatcher(QObject* parent = nullptr);
    ~SystemAppearanceWatcher() override;
    static SystemAppearanceWatcher* instance();

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void start_monitor();
    struct Monitor;
    Monitor* monitor_ = nullptr;
    bool report_pending_ = false;
    bool monitor_wanted_ = false;
};

}  // namespace velmo::ui::appearance
