/*
 * Keeps one current switcher panel for its owner. Opening builds a hidden panel under the owner
 * widget and asks for a redraw; a dismissal leads into closing, which drops the panel and asks
 * again. Both retire a panel by disconnecting, hiding and deferred deletion, so this can happen
 * from inside the panel's own signal.
 */
#include "ui/connection_switcher/switcher_slot.h"

#include <QTimer>
#include <QWidget>
#include <utility>

#include "ui/connection_switcher/switcher_panel.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::connection_switcher {

SwitcherSlot::SwitcherSlot(QWidget* owner, std::function<void()> redraw)
    : QObject(owner), owner_(owner), redraw_(std::move(redraw)) {}

SwitcherSlot::~SwitcherSlot() {
    if (panel_) panel_->deleteLater();
}

SwitcherPanel* SwitcherSlot::open(SwitcherModel model, const CardWidth& card_width,
                                  QWidget* window) {
    if (panel_) {
        // A second opening starts again from an empty search.
        panel_->disconnect(this);
        panel_->hide();
        panel_->deleteLater();
    }
    auto* panel = new SwitcherPanel(std::move(model), card_width, window, owner_);
    panel->hide();
    panel_ = panel;
    // The comparison ignores a dismissal from a panel that is no longer the slot's current one.
    connect(panel, &SwitcherPanel::dismissed, this, [this, panel] {
        if (panel_ == panel) close();
    });
    // With the panel as context, the focus call lapses if the panel is deleted first.
    QTimer::singleShot(0, panel,
                       [panel] { panel->focus_handle()->setFocus(Qt::PopupFocusReason); });
    if (redraw_) redraw_();
    return panel;
}

bool SwitcherSlot::close() {
    if (!panel_) return false;
    SwitcherPanel* panel = panel_;
    // Cleared before the redraw, so the owner's callback already finds the slot closed and a
    // nested close returns false.
    panel_ = nullptr;
    panel->disconnect(this);
    panel->hide();
    panel->deleteLater();
    if (redraw_) redraw_();
    return true;
}

void open_workspace_switcher(SwitcherSlot& slot, std::optional<SwitcherModel> model,
                             bool has_current_schema, bool connected, const CardWidth& card_width,
                             QWidget* window, const std::function<void()>& show_side_column) {
    if (!model) {
        if (has_current_schema || connected) return;
        kit::push_notification(
            window,
            kit::make_notification(kit::ToastKind::Warning,
                                   kit::tr("shell.workspace.connection_not_yet_established")));
        return;
    }
    // The card lives in the side column.
    if (show_side_column) show_side_column();
    slot.open(std::move(*model), card_width, window);
}

}  // namespace velmo::ui::connection_switcher
