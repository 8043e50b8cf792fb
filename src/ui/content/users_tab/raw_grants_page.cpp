#include "ui/content/users_tab/raw_grants_page.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/page_parts.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

RawGrantsPage::RawGrantsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("user-page-raw"));
    auto* column = new QVBoxLayout(this);
    raw_ = new QPlainTextEdit;
    raw_->setObjectName(QStringLiteral("user-raw-grants"));
    raw_->setReadOnly(true);
    QFont mono(kit::Theme::global().mono_font_family());
    raw_->setFont(mono);
    copy_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.copy"));
    copy_->setObjectName(QStringLiteral("user-raw-copy"));
    copy_->set_icon_path(QStringLiteral("icons/copy.svg"));
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    line->addWidget(copy_);
    column->addLayout(line);
    column->addWidget(raw_, 1);
    connect(copy_, &QPushButton::clicked, this, [this] { emit copy_requested(); });
}

void RawGrantsPage::show_grants(const std::vector<std::string>& lines) {
    raw_->setPlainText(q(raw_grants_text(lines)));
}

}  // namespace velmo::ui::content::users_tab
