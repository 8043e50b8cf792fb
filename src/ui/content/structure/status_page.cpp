#include "ui/content/structure/status_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::structure {

StatusPage::StatusPage(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* head = new QHBoxLayout;
    head->addStretch(1);
    icon_ = new kit::IconLabel("icons/inbox.svg", "muted.foreground", 16, this);
    icon_->setObjectName("structure-status-icon");
    head->addWidget(icon_);
    title_ = new QLabel(this);
    title_->setObjectName("structure-status-title");
    kit::use_text_color(title_, "danger.background");
    head->addWidget(title_);
    copy_ = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("table.action.copy"), this);
    copy_->setObjectName("error-copy");
    copy_->set_icon_path("icons/copy.svg");
    copy_->set_compact(true);
    connect(copy_, &QPushButton::clicked, this,
            [this] { kit::copy_with_notice_in_window(text_->text(), std::nullopt, window()); });
    head->addWidget(copy_);
    head->addStretch(1);
    column->addLayout(head);
    text_ = new QLabel(this);
    text_->setObjectName("structure-status");
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);
    column->addStretch(1);
    show_text(QString());
}

void StatusPage::show_text(const QString& text) {
    icon_->hide();
    title_->hide();
    copy_->hide();
    text_->setText(text);
}

void StatusPage::show_icon_text(const QString& icon, const QString& text) {
    show_text(text);
    icon_->set_icon(icon);
    icon_->show();
}

void StatusPage::show_error(const QString& message) {
    show_text(message);
    title_->setText(kit::tr("table.status.run_error"));
    title_->show();
    copy_->show();
}

}  // namespace velmo::ui::content::structure
