#pragma once

// The workspace's title row, 52 px high: the application menu slot, back and forward, the global
// search slot, the write-mode badge and the tool buttons. Pressing its empty parts moves the
// window; a frameless window also gets its minimise, maximise and close buttons here.

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/workspace/workspace_layout.h"

class QMenuBar;

namespace velmo::ui::kit {
class Button;
}
namespace velmo::ui::title_bar {
class MenuSlot;
class SearchSlot;
class TitleBarRow;
class WriteModeBadge;
}  // namespace velmo::ui::title_bar

namespace velmo::ui::workspace {

// What the row shows in one frame.
struct TitleRowState {
    float inset = 12;
    float sidebar_width = 0;  // none while the sidebar is hidden
    TitleFlags flags;
    bool can_go_back = false;
    bool can_go_forward = false;
    bool sidebar_pressed = false;
    bool console_pressed = false;
    bool details_pressed = false;
    bool has_badge = false;
    std::optional<QColor> badge_color;
    bool read_only = false;
    bool guarded = false;
};

class TitleRow : public QWidget {
    Q_OBJECT

  public:
    // `dispatch` sends an action name through the workspace's focus handle; `open_more` opens the
    // More menu under its button.
    TitleRow(QWidget* search_view, QMenuBar* menu_bar, QWidget* focus_handle,
             std::function<void(const std::string& action)> dispatch,
             const std::function<void(QWidget* anchor)>& open_more, QWidget* parent = nullptr);

    void apply(const TitleRowState& state);
    const TitleRowState& state() const { return state_; }
    // The width beside the host inset the row needs to show the menu bar beside a search that
    // shows its whole placeholder, measured in the current language and fonts.
    float menus_need() const;
    // Called once what the row's parts ask for has changed, the fold to be decided again.
    void on_asked_width_changed(std::function<void()> changed) {
        asked_changed_ = std::move(changed);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    kit::Button* button(const QString& id) const;
    title_bar::WriteModeBadge* badge() const { return badge_; }
    title_bar::SearchSlot* search() const { return search_; }

    title_bar::TitleBarRow* bar() const { return bar_; }

  private:
    kit::Button* tool_button(const QString& id, const QString& icon, const std::string& action);

    std::function<void(const std::string&)> dispatch_;
    std::function<void()> asked_changed_;
    TitleRowState state_;
    title_bar::TitleBarRow* bar_ = nullptr;
    QWidget* inset_ = nullptr;
    QWidget* left_ = nullptr;   // menus, navigation and search
    QWidget* right_ = nullptr;  // badge and tools
    title_bar::MenuSlot* menu_ = nullptr;
    QWidget* navigation_ = nullptr;
    title_bar::SearchSlot* search_ = nullptr;
    title_bar::WriteModeBadge* badge_ = nullptr;
    QWidget* window_buttons_ = nullptr;
};

}  // namespace velmo::ui::workspace
