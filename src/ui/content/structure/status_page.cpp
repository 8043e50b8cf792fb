/*
 * Builds two stacked pages, a centred line with an optional icon and an error panel, and raises
 * one of them at a time. Each show method writes its content and then makes the matching page
 * current, so the last call decides what stands.
 */
#include "ui/content/structure/status_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ui/kit/error_panel.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::structure {

StatusPage::StatusPage(QWidget* parent) : QWidget(parent) {
    pages_ = new QStackedLayout(this);
    line_page_ = new QWidget(this);
    auto* column = new QVBoxLayout(line_page_);
    column->addStretch(1);
    auto* head = new QHBoxLayout;
    head->addStretch(1);
    icon_ = new kit::IconLabel("icons/inbox.svg", "muted.foreground", 16, line_page_);
    icon_->setObjectName("structure-status-icon");
    head->addWidget(icon_);
    head->addStretch(1);
    column->addLayout(head);
    text_ = new QLabel(line_page_);
    text_->setObjectName("structure-status");
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);
    column->addStretch(1);
    pages_->addWidget(line_page_);
    error_ = new kit::ErrorPanel(QStringLiteral("structure-status-error"), this);
    pages_->addWidget(error_);
    // The empty line makes the text page current, with its icon hidden, before a caller has chosen
    // what to show.
    show_text(QString());
}

void StatusPage::show_text(const QString& text) {
    icon_->hide();
    text_->setText(text);
    pages_->setCurrentWidget(line_page_);
}

// show_text hides the icon, so it has to run before the icon is set and shown; the other way round
// the line would stand without it.
void StatusPage::show_icon_text(const QString& icon, const QString& text) {
    show_text(text);
    icon_->set_icon(icon);
    icon_->show();
}

void StatusPage::show_error(const QString& message) {
    error_->set_text(message);
    pages_->setCurrentWidget(error_);
}

}  // namespace velmo::ui::content::structure
