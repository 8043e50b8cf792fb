/*
 * Turns the entry list into menu actions in order, each handing its own entry to one shared
 * callback.
 */
#include "ui/object_ops/menu_view.h"

#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/ui_helpers/danger_menu_label.h"

namespace velmo::ui::object_ops {

void fill_menu(QMenu* menu, const std::vector<MenuEntry>& entries,
               const std::function<void(const MenuEntry&)>& on_trigger) {
    for (const auto& entry : entries) {
        if (entry.action == EntryAction::Separator) {
            // Checks the menu itself rather than the list, so actions that were in the menu before
            // this call count as well.
            const auto actions = menu->actions();
            if (!actions.isEmpty() && !actions.back()->isSeparator()) menu->addSeparator();
            continue;
        }
        const QString label = QString::fromStdString(entry.label);
        QAction* action = nullptr;
        if (entry.danger) {
            action = add_danger_action(menu, label, QString::fromStdString(entry.icon));
        } else {
            action = menu->addAction(kit::plain_label(label));
            if (!entry.icon.empty())
                action->setIcon(kit::icon(entry.icon, kit::Theme::global().color("foreground")));
        }
        action->setEnabled(entry.enabled);
        // Entry and callback are captured by copy, since the click comes after this function has
        // returned and the list may be gone.
        QObject::connect(action, &QAction::triggered, menu,
                         [entry, on_trigger] { on_trigger(entry); });
    }
    // A separator whose following group turned out empty would otherwise end the menu.
    const auto actions = menu->actions();
    if (!actions.isEmpty() && actions.back()->isSeparator()) menu->removeAction(actions.back());
}

}  // namespace velmo::ui::object_ops
