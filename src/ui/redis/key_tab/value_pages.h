#pragma once

// The pages of a key tab's value other than a collection's list: the status page (loading,
// missing, failed, unsupported), the string page with its view modes and editor, and the detail
// pane beside a collection's grid (a hint until a row is chosen, then the row's value in one of
// the view modes, with copy, restore and save).

#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/kit/choice_strip.h"
#include "ui/redis/key_tab/key_state.h"

class QLabel;
class QPushButton;

namespace velmo::ui::content::status_bar {
class EmptyState;
}
namespace velmo::ui::kit {
class ElidedLabel;
class LazyTextEditor;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::key_tab {

// The shared icon item: the state's icon over its text, with the refresh button when the state
// offers one.
class StatusPage : public QWidget {
  public:
    StatusPage(std::function<void()> refresh, QWidget* parent);
    void render(const QString& icon, const QString& text, bool offers_refresh);
    QString icon() const;

  private:
    content::status_bar::EmptyState* item_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

class StringPage : public QWidget {
  public:
    struct Actions {
        std::function<void(ValueViewMode)> set_mode;
        std::function<void()> edited;
        std::function<void()> format;
    };
    StringPage(const Actions& actions, QWidget* parent);
    void render(const StringView& view);
    kit::LazyTextEditor* editor() const { return editor_; }

  private:
    kit::ChoiceStrip* modes_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* format_ = nullptr;
    kit::LazyTextEditor* editor_ = nullptr;
};

class DetailPane : public QStackedWidget {
  public:
    struct Actions {
        std::function<void(ValueViewMode)> set_mode;
        std::function<void()> edited;
        std::function<void()> restore;
        std::function<void()> save;
    };
    DetailPane(const Actions& actions, QWidget* parent);
    void render(const DetailView& view);
    kit::LazyTextEditor* editor() const { return editor_; }

  private:
    QLabel* hint_ = nullptr;
    kit::ElidedLabel* title_ = nullptr;
    QLabel* chars_ = nullptr;
    kit::ChoiceStrip* modes_ = nullptr;
    kit::LazyTextEditor* editor_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace velmo::ui::redis::key_tab
