#pragma once

// The Theme & Appearance page: the appearance mode, the family cards of the Light and Dark lists
// with the theme files menu (import, export) and the delete buttons of imported families, the
// fonts, and the colour panel. Built anew from the preferences and the family list on refresh.

#include <QFrame>
#include <string>
#include <utility>
#include <vector>

#include "ui/preferences_window/settings_page.h"
#include "ui/preferences_window/theme_file_actions.h"
#include "ui/preferences_window/theme_page_model.h"

class QToolButton;

namespace velmo::ui::preferences_window {

// One family's preview card: "Aa", "SELECT" in the family's accent colour, six palette dots and
// the family's name; the chosen card is framed in the accent colour.
class FamilyCard : public QFrame {
    Q_OBJECT

  public:
    FamilyCard(FamilyCardModel model, bool dark, QWidget* parent = nullptr);
    const FamilyCardModel& model() const { return model_; }
    QSize sizeHint() const override { return {132, 104}; }

  signals:
    void chosen();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    FamilyCardModel model_;
    bool dark_ = false;
};

// The families item: the files menu and the two lists, rebuilt on every refresh.
class FamilySection : public QWidget {
    Q_OBJECT

  public:
    FamilySection(PreferenceAccess access, ThemeFileHooks hooks, QWidget* parent = nullptr);
    void rebuild(const Preferences& preferences);
    QToolButton* files_menu() const { return files_menu_; }
    std::vector<FamilyCard*> cards() const;

    // The menu's two items, callable by tests.
    void import_theme(const std::function<void()>& done = {});
    void export_theme();

  private:
    QWidget* family_list(const Preferences& preferences, bool dark);

    PreferenceAccess access_;
    ThemeFileHooks hooks_;
    QToolButton* files_menu_ = nullptr;
    QWidget* lists_ = nullptr;
};

SettingsPage* make_theme_page(PreferenceAccess access,
                              const std::vector<std::pair<std::string, std::string>>& editor_fonts,
                              QWidget* colors_panel,
                              ThemeFileHooks hooks = default_theme_file_hooks());

}  // namespace velmo::ui::preferences_window
