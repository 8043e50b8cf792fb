/*
 * Shows a centred column of icon, title and note in place of a tab's real view. The note starts
 * with a general text, which `set_reason` replaces. All the widgets are children of the tab, so Qt
 * deletes them with it and `note_` stays valid for the tab's life.
 */
#include "ui/content/placeholder_tab.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content {

PlaceholderTab::PlaceholderTab(ContentTabKind kind, const QString& title,
                               std::optional<session_state::TabSession> record,
                               std::optional<ObjectName> object, QWidget* parent)
    : TabView(parent), kind_(kind), record_(std::move(record)), object_(std::move(object)) {
    setObjectName("placeholder-tab");
    auto* column = new QVBoxLayout(this);
    // The stretches of 1 above and 2 below leave a third of the spare height on top, so the group
    // sits above the middle.
    column->addStretch(1);
    auto* icon = new kit::IconLabel(tab_icon(kind, false), "muted.foreground", 32, this);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(title, this);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet("font-weight: 500;");
    column->addWidget(name);
    note_ = new QLabel(kit::tr("content.placeholder.not_yet"), this);
    note_->setObjectName("placeholder-note");
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    // The sheet is passed as a function that reads the theme colour when it runs, not as a string
    // fixed at construction.
    kit::use_theme_sheet(
        note_, [] { return QStringLiteral("color: %1;").arg(kit::theme_css("muted.foreground")); });
    column->addWidget(note_);
    column->addStretch(2);
}

void PlaceholderTab::set_reason(const QString& reason) {
    note_->setText(reason);
}

}  // namespace velmo::ui::content
