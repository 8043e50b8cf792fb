/*
 * Builds a popup menu with one action per candidate account and passes the picked account to the
 * caller's callback. A single filter decides which actions are visible: it runs once before the
 * menu opens and again after each edit of the search field, hiding or showing existing actions
 * instead of rebuilding them. A disabled last entry tells how many matches did not fit.
 */
#include "ui/content/users_tab/role_menu.h"

#include <QLineEdit>
#include <QMenu>
#include <QWidgetAction>
#include <memory>
#include <utility>

#include "ui/kit/search_fold.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::users_tab {

void open_role_menu(QWidget* anchor, const std::vector<AccountKey>& candidates,
                    std::function<void(const AccountKey&)> chosen) {
    auto* menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("member-add-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // 30 candidates open a plain list, 31 bring the search field; without it `search` stays null,
    // which the later steps check.
    const bool searched = candidates.size() > static_cast<std::size_t>(kRoleMenuRows);
    QLineEdit* search = nullptr;
    if (searched) {
        search = new QLineEdit(menu);
        search->setObjectName(QStringLiteral("member-add-search"));
        search->setPlaceholderText(kit::tr("admin.picker.search"));
        auto* field = new QWidgetAction(menu);
        field->setDefaultWidget(search);
        menu->addAction(field);
    }
    // popup() returns while the menu is still open, so the callback is moved to shared storage
    // that the action handlers keep alive.
    auto shared = std::make_shared<std::function<void(const AccountKey&)>>(std::move(chosen));
    // Each entry with its label as written: the action's text doubles each "&", which a role
    // name may hold and the menu would read as a mnemonic.
    auto actions = std::make_shared<std::vector<std::pair<QAction*, QString>>>();
    for (const AccountKey& key : candidates) {
        const QString label = QString::fromStdString(account_label(key.name, key.host));
        QAction* action = menu->addAction(kit::plain_label(label));
        QObject::connect(action, &QAction::triggered, menu, [shared, key] { (*shared)(key); });
        actions->emplace_back(action, label);
    }
    QAction* more = menu->addAction(QString());
    more->setObjectName(QStringLiteral("member-add-more"));
    more->setEnabled(false);
    const auto show_matching = [actions, more](const QString& typed) {
        const QString text = kit::search_fold(typed.trimmed());
        int shown = 0, matching = 0;
        for (const auto& [action, label] : *actions) {
            const bool match = text.isEmpty() || kit::search_holds(label, text);
            // Matches past the limit are counted though not listed: 45 matches show 30 rows and
            // the last entry reports 15. With 30 or fewer that entry is hidden.
            matching += match ? 1 : 0;
            const bool listed = match && shown < kRoleMenuRows;
            action->setVisible(listed);
            shown += listed ? 1 : 0;
        }
        more->setVisible(matching > shown);
        more->setText(kit::tr("admin.pages.more_roles", {{"count", matching - shown}}));
    };
    show_matching(QString());
    if (search) QObject::connect(search, &QLineEdit::textChanged, menu, show_matching);
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    if (search) search->setFocus(Qt::PopupFocusReason);
}

}  // namespace velmo::ui::content::users_tab
