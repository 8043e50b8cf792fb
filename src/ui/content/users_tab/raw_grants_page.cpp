/*
 * Shows an account's grants as read-only text under a description and a Copy button. The text
 * comes in through show_grants, and the button only emits copy_requested: what reaches the
 * clipboard is up to the receiver.
 */
#include "ui/content/users_tab/raw_grants_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>
#include <cmath>

#include "ui/content/users_tab/account_model.h"
#include "ui/content/users_tab/page_parts.h"
#include "ui/kit/button.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

RawGrantsPage::RawGrantsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("user-page-raw"));
    auto* column = new QVBoxLayout(this);
    copy_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.pages.copy"));
    copy_->setObjectName(QStringLiteral("raw-copy"));
    copy_->set_icon_path(QStringLiteral("icons/copy.svg"));
    auto* line = new QHBoxLayout;
    auto* description = muted(kit::tr("admin.pages.raw_grants_desc"));
    description->setObjectName(QStringLiteral("raw-grants-desc"));
    line->addWidget(description, 1);
    line->addWidget(copy_);
    column->addLayout(line);
    raw_ = new QPlainTextEdit;
    raw_->setObjectName(QStringLiteral("raw-grants"));
    raw_->setReadOnly(true);
    // A long grant stays on one line and scrolls sideways, so each line of a grant is seen as it
    // was passed in.
    raw_->setLineWrapMode(QPlainTextEdit::NoWrap);
    const kit::Theme& theme = kit::Theme::global();
    // Scaled whether the text is sized in points or pixels: a pixel-sized font has no point size.
    QFont mono = kit::scaled_font(raw_->font(), 0.875);
    mono.setFamily(theme.mono_font_family());
    raw_->setFont(mono);
    // The sheet names no font, so the one set above stays in force, and its selector is limited to
    // this box by object name.
    kit::use_theme_sheet(raw_, [] {
        const kit::Theme& current = kit::Theme::global();
        return QStringLiteral(
                   "QPlainTextEdit#raw-grants { border: 1px solid %1; "
                   "border-radius: %2px; }")
            .arg(current.color("border").name())
            .arg(std::lround(current.radius()));
    });
    column->addWidget(raw_, 1);
    connect(copy_, &QPushButton::clicked, this, [this] { emit copy_requested(); });
}

// One text line per grant line, each ended by ";" as in the copy.
void RawGrantsPage::show_grants(const std::vector<std::string>& lines) {
    // Joined first and set in one go, so the document is laid out once. "A" and "B" become "A;"
    // and "B;" on two lines with no line break after the last; an empty list clears the box.
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) shown << q(line) + QLatin1Char(';');
    raw_->setPlainText(shown.join(QLatin1Char('\n')));
}

}  // namespace velmo::ui::content::users_tab
