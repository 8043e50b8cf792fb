#pragma once

// The settings window: a sidebar with a search field and the five pages (General, Theme &
// Appearance, Shortcuts, Data, MCP) beside the selected page. At most one is open; asking again
// brings it to the front. Every page reads the preferences through its PreferenceAccess and writes
// a change at once; after each change the pages read the preferences again, and a change of the
// interface language builds them anew in that language.

#include <QPointer>
#include <QWidget>
#include <array>
#include <string_view>

#include "ui/preferences_window/preference_access.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace velmo::ui::title_bar {
class FixedTitleBarView;
}

namespace velmo::ui::preferences_window {

enum class PreferencesPage { General, Theme, Shortcuts, Data, Mcp };

class SettingsPage;

class PreferencesWindow : public QWidget {
    Q_OBJECT

  public:
    explicit PreferencesWindow(PreferenceAccess access = app_preference_access(),
                               QWidget* parent = nullptr);

    PreferencesPage current_page() const;
    void select_page(PreferencesPage page);
    // The page's body, where its view is placed.
    QWidget* page_body(PreferencesPage page) const;
    // The page's settings view; null for a page drawn otherwise.
    SettingsPage* settings_page(PreferencesPage page) const;
    // Reads the preferences again into every page.
    void refresh_pages();
    QListWidget* page_list() const { return pages_; }
    title_bar::FixedTitleBarView* title_bar() const { return title_bar_; }
    QLineEdit* search_field() const { return search_; }
    // True while the search matches no page: the window says so instead of showing a page.
    bool showing_no_match() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void build_pages();
    QWidget* make_page_content(PreferencesPage page);
    void apply_theme_colors();
    void filter_pages(const QString& text);

    title_bar::FixedTitleBarView* title_bar_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* pages_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* no_match_ = nullptr;
    PreferenceAccess source_;  // the caller's access
    PreferenceAccess access_;  // the pages' access: the source, then a refresh
    std::array<SettingsPage*, 5> settings_{};
};

// Opens the settings window (980 x 680, at least 760 x 560, centred) or raises the one that
// `settings_window` still holds; the new window's handle is stored there.
PreferencesWindow* open_preferences_window(QPointer<PreferencesWindow>& settings_window,
                                           PreferenceAccess access = app_preference_access());

}  // namespace velmo::ui::preferences_window
