#pragma once

// The theme page's appearance-mode row: its label, a muted description and the three buttons
// System, Light and Dark (the strip "theme-appearance") with the current mode chosen. Choosing
// another calls `on_choose`; the caller sets "theme" through update_preferences and shows the new
// mode with set_current.

#include <QWidget>
#include <functional>

#include "ui/app_state/preferences.h"

namespace velmo::ui::kit {
class SegmentedStrip;
}

namespace velmo::ui::preferences_window {

class ThemeModeRow : public QWidget {
    Q_OBJECT

  public:
    ThemeModeRow(app_state::ThemePreference current,
                 std::function<void(app_state::ThemePreference)> on_choose,
                 QWidget* parent = nullptr);

    void set_current(app_state::ThemePreference current);
    app_state::ThemePreference current() const { return current_; }
    kit::SegmentedStrip* strip() const { return strip_; }

  private:
    kit::SegmentedStrip* strip_ = nullptr;
    app_state::ThemePreference current_;
    std::function<void(app_state::ThemePreference)> on_choose_;
};

}  // namespace velmo::ui::preferences_window
