#include "ui/object_ops/menu_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidgetAction>

#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/ui_helpers/danger_menu_label.h"

namespace velmo::ui::object_ops {
namespace {

// A destructive entry: its icon and label in the theme's danger colour, muted while disabled.
// The label lets clicks through, so the menu triggers the action as for any entry.
QWidget* danger_entry(const QString& label, const std::string& icon) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 12, 4);
    layout->setSpacing(8);
    auto* mark = new kit::IconLabel(QString::fromStdString(icon), "danger.background", 16, row);
    layout->addWidget(mark);
    auto* text = danger_menu_label(label, row);
    layout->addWidget(text, 1);
    auto recolour = [text] {
        const auto& theme = kit::Theme::global();
        text->setStyleSheet(QStringLiteral("QLabel { color: %1; } QLabel:disabled { color: %2; }")
                                .arg(theme.color("danger.background").name(),
                                     theme.color("muted.foreground").name()));
    };
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, text, recolour);
    recolour();
    return row;
}

}  // namespace

void fill_menu(QMenu* menu, const std::vector<MenuEntry>& entries,
               const std::function<void(const MenuEntry&)>& on_trigger) {
    for (const auto& entry : entries) {
        if (entry.action == EntryAction::Separator) {
            const auto actions = menu->actions();
            if (!actions.isEmpty() && !actions.back()->isSeparator()) menu->addSeparator();
            continue;
        }
        const QString label = QString::fromStdString(entry.label);
        QAction* action = nullptr;
        if (entry.danger) {
            auto* widget_action = new QWidgetAction(menu);
            widget_action->setDefaultWidget(danger_entry(label, entry.icon));
            widget_action->setText(kit::plain_label(label));
            menu->addAction(widget_action);
            action = widget_action;
        } else {
            action = menu->addAction(kit::plain_label(label));
            if (!entry.icon.empty())
                action->setIcon(kit::icon(entry.icon, kit::Theme::global().color("foreground")));
        }
        action->setEnabled(entry.enabled);
        QObject::connect(action, &QAction::triggered, menu,
                         [entry, on_trigger] { on_trigger(entry); });
    }
    const auto actions = menu->actions();
    if (!actions.isEmpty() && actions.back()->isSeparator()) menu->removeAction(actions.back());
}

}  // namespace velmo::ui::object_ops
