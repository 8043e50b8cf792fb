#pragma once

// The `switcher` field of a workspace (SQL or Redis): the open panel with its dismiss subscription,
// opened fresh from a model and dropped on dismiss or when the card's popover closes.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "ui/connection_switcher/switcher_model.h"

class QWidget;

namespace velmo::ui::connection_switcher {

class SwitcherPanel;

class SwitcherSlot : public QObject {
    Q_OBJECT

  public:
    // `redraw` runs whenever the slot's content changed, so the owner applies its card again.
    SwitcherSlot(QWidget* owner, std::function<void()> redraw);
    ~SwitcherSlot() override;

    SwitcherPanel* panel() const { return panel_; }
    bool is_open() const { return panel_ != nullptr; }

    // A fresh panel from `model`, replacing one that was open; its search input takes the focus
    // after the current event.
    SwitcherPanel* open(SwitcherModel model, const CardWidth& card_width, QWidget* window);
    // Drops the panel; true when one was there (then the owner has been asked to redraw).
    bool close();

  private:
    QPointer<QWidget> owner_;
    std::function<void()> redraw_;
    QPointer<SwitcherPanel> panel_;
};

// An SQL workspace's opening of the switcher. Without a model it does nothing while a schema is
// current or the connection is established (its databases are still loading), else shows
// "Connection not established" in the window; with one it first shows the side column
// (`show_side_column`), then opens the slot.
void open_workspace_switcher(SwitcherSlot& slot, std::optional<SwitcherModel> model,
                             bool has_current_schema, bool connected, const CardWidth& card_width,
                             QWidget* window, const std::function<void()>& show_side_column);

}  // namespace velmo::ui::connection_switcher
