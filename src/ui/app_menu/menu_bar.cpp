#include "ui/app_menu/menu_bar.h"

#include <QCoreApplication>
#include <QEvent>

#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_menu/text_input_commands.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::app_menu {
namespace {

// The Edit entries show the keys the text field answers to by itself.
std::string_view text_input_keys(std::string_view action) {
    for (const auto& command : kTextInputCommands)
        if (command.action == action) return command.keys;
    return {};
}

QString shortcut_text(const std::string& action) {
    if (const auto* binding = shortcuts::global_keymap().binding_for_action(action))
        return shortcuts::keystroke_label(binding->keys);
    const auto keys = text_input_keys(action);
    return keys.empty() ? QString() : shortcuts::keystroke_label(keys);
}

QString plain(const std::string& label) {
    return kit::plain_label(QString::fromStdString(label));
}

}  // namespace

AppMenuBar::AppMenuBar(QWidget* parent) : QMenuBar(parent) {
    setObjectName(QStringLiteral("app-menu-bar"));
    connect(&AppMenus::global(), &AppMenus::revision_changed, this, [this] { reload(); });
    reload();
}

AppMenuBar::~AppMenuBar() {
    for (const auto& menu : menus_) delete menu;
}

void AppMenuBar::reload() {
    clear();
    // The last revision's menus go once the event that asked for this one has ended: one of
    // them may be the open menu that asked. A revision made inside a nested loop that one of
    // their entries started would free that menu within the loop; no entry starts one that lets
    // the menus change.
    for (const auto& menu : menus_)
        if (menu) menu->deleteLater();
    menus_.clear();
    for (const auto& menu : AppMenus::global().menus()) {
        // Not the bar's children, and without the styling Qt asks for every new window at the
        // next turn of the event loop: a window's first show styles every child widget, the
        // hidden drop-downs among them, and a menu is styled when it first opens instead.
        auto* drop_down = new QMenu(plain(menu.label));
        QCoreApplication::removePostedEvents(drop_down, QEvent::PolishRequest);
        menus_.emplace_back(drop_down);
        addMenu(drop_down);
        for (const auto& entry : menu.entries) {
            if (entry.separator) {
                drop_down->addSeparator();
                continue;
            }
            QString text = plain(entry.label);
            if (const auto keys = shortcut_text(entry.action); !keys.isEmpty())
                text += QLatin1Char('\t') + keys;
            auto* item = drop_down->addAction(text);
            item->setData(QString::fromStdString(entry.action));
            connect(item, &QAction::triggered, this,
                    [this, action = entry.action] { actions::dispatch(action, dispatch_from()); });
            if (entry.needs_handler) {
                connect(drop_down, &QMenu::aboutToShow, item, [this, item, action = entry.action] {
                    item->setEnabled(actions::reachable(action, dispatch_from()));
                });
            }
        }
    }
}

QWidget* AppMenuBar::dispatch_from() const {
    QWidget* from = window() ? window()->focusWidget() : nullptr;
    return from ? from : window();
}

}  // namespace velmo::ui::app_menu
