/*
 * Builds menu entries in the theme's danger colour and recolours them when the theme changes.
 * add_danger_action() wraps the row made by danger_entry() in a QWidgetAction, and that row takes
 * its text from danger_menu_label(), which also works alone.
 */
#include "ui/ui_helpers/danger_menu_label.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QWidgetAction>

#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui {
namespace {

QWidget* danger_entry(const QString& label, const QString& icon_path) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 12, 4);
    layout->setSpacing(8);
    if (!icon_path.isEmpty())
        layout->addWidget(new kit::IconLabel(icon_path, "danger.background", 16, row));
    auto* text = danger_menu_label(label, row);
    layout->addWidget(text, 1);
    // The label already colours itself through its palette; this sheet overrides that and adds the
    // muted colour for a disabled entry. The label is the connection's context object, so the
    // connection ends when the label is destroyed.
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

QLabel* danger_menu_label(const QString& label, QWidget* parent) {
    auto* box = new QLabel(label, parent);
    // Keeps markup characters in a name literal: "<b>" is shown as typed.
    box->setTextFormat(Qt::PlainText);
    auto recolour = [box] {
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, kit::Theme::global().color("danger.background"));
        box->setPalette(palette);
    };
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, box, recolour);
    recolour();
    return box;
}

QAction* add_danger_action(QMenu* menu, const QString& label, const QString& icon_path) {
    auto* action = new QWidgetAction(menu);
    // The row is made without a parent because the action takes ownership of it here.
    action->setDefaultWidget(danger_entry(label, icon_path));
    // The row draws the label itself; the text is set as well so that code reading the action's
    // text finds it.
    action->setText(kit::plain_label(label));
    menu->addAction(action);
    return action;
}

}  // namespace velmo::ui
