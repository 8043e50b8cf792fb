#pragma once

// The theme page's appearance-mode row: its label, a muted description and the choice of
// System, Light and Dark (element id "theme-appearance") with the current value selected.
// Choosing calls `on_choose`; the caller sets "theme" through update_preferences.

#include <QWidget>

#include <functional>

#include "ui/app_state/preferences.h"

class QComboBox;

namespace velmo::ui::preferences_window {

class ThemeModeRow : public QWidget {
    Q_OBJECT

  public:
    ThemeModeRow(app_state::ThemePreference current,
                 std::function<void(app_state::ThemePreference)> on_choose,
                 QWidget* parent = nullptr);

    QComboBox* choice() const { return choice_; }

  private:
    QComboBox* choice_ = nullptr;
};

}  // namespace velmo::ui::preferences_window
