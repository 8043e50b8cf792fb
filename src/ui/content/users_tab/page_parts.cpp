#include "ui/content/users_tab/page_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>

#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

QLabel* marker() {
    auto* dot = new QLabel;
    dot->setFixedSize(6, 6);
    dot->setObjectName(QStringLiteral("user-field-marker"));
    return dot;
}

void set_marker(QLabel* dot, bool modified) {
    dot->setProperty("modified", modified);
    dot->setStyleSheet(modified ? QStringLiteral("background: %1; border-radius: 3px;")
                                      .arg(kit::Theme::global().color("primary.background").name())
                                : QStringLiteral("background: transparent;"));
}

QString changed_style(bool changed) {
    return changed ? QStringLiteral("background: %1;")
                         .arg(kit::Theme::global().color(kit::kGridModifiedColorKey).name())
                   : QString();
}

QLabel* muted(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(kit::Theme::global().color("muted.foreground").name()));
    label->setWordWrap(true);
    return label;
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from view and from searches at once, deleted later
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) clear_layout(l);
        delete item;
    }
}

QListWidget* side_list(const QString& object_name, QWidget* add, QBoxLayout* row) {
    auto* left = new QVBoxLayout;
    auto* list = new QListWidget;
    list->setObjectName(object_name);
    list->setFixedWidth(260);
    // Every row has two lines: no layout pass over thousands.
    list->setUniformItemSizes(true);
    left->addWidget(list, 1);
    left->addWidget(add);
    row->addLayout(left);
    return list;
}

}  // namespace velmo::ui::content::users_tab
