#pragma once

// The settings window: a sidebar with a search field and the five pages (General, Theme &
// Appearance, Shortcuts, Data, MCP) beside the selected page. At most one is open; asking again
// brings it to the front. The pages' contents are filled by their own views through add_page_body.

#include <QPointer>
#include <QWidget>

#include <string_view>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace velmo::ui::preferences_window {

enum class PreferencesPage { General, Theme, Shortcuts, Data, Mcp };

class PreferencesWindow : public QWidget {
    Q_OBJECT

  public:
    explicit PreferencesWindow(QWidget* parent = nullptr);

    PreferencesPage current_page() const;
    void select_page(PreferencesPage page);
    // The page's body (an empty scroll area content) where its view is placed.
    QWidget* page_body(PreferencesPage page) const;
    QListWidget* page_list() const { return pages_; }
    QLineEdit* search_field() const { return search_; }
    // True while the search matches no page: the window says so instead of showing a page.
    bool showing_no_match() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void apply_theme_colors();
    void filter_pages(const QString& text);

    QLineEdit* search_ = nullptr;
    QListWidget* pages_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* no_match_ = nullptr;
};

// Opens the settings window (980 x 680, at least 760 x 560, centred) or raises the one that
// `settings_window` still holds; the new window's handle is stored there.
PreferencesWindow* open_preferences_window(QPointer<PreferencesWindow>& settings_window);

}  // namespace velmo::ui::preferences_window
