/*
 * Builds the block that previews SQL statements and the coloured notice lines. The statements go
 * into a compact SqlView as one joined text, with kinds joined to match when they are given, while
 * the copy button joins the stored list anew in its own form. The rounded background is painted by
 * the widget itself, which also places the button over the view at each paint.
 */
#include "ui/statement_dialog/statement_preview.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/sql_view/sql_view.h"

namespace velmo::ui::statement_dialog {

using kit::rem_px;

// Muted leaves the switch and shares the final return, which also catches a value outside the
// enum.
const char* notice_color_key(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::Warning:
            return "warning.background";
        case NoticeKind::Danger:
            return "danger.background";
        case NoticeKind::Muted:
            break;
    }
    return "muted.foreground";
}

// Plain text format keeps markup in a notice from being interpreted: "<b>" shows as typed.
QLabel* notice_line(const StatementNotice& notice, QWidget* parent) {
    auto* label = new QLabel(notice.text, parent);
    label->setObjectName(QStringLiteral("statement-notice"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(0, rem_px(0.5), 0, 0);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(kit::Theme::global().color(notice_color_key(notice.kind)).name())
                             .arg(rem_px(0.875)));
    return label;
}

// set_statements with kinds counts on this separator being exactly two bytes; change both
// together.
QString preview_text(const QStringList& statements) {
    return statements.join(QStringLiteral("\n\n"));
}

QString copy_text(const QStringList& statements) {
    return statements.join(QLatin1Char('\n'));
}

int StatementPreview::top_margin() {
    return rem_px(0.5);
}

StatementPreview::StatementPreview(const QString& preview_id, QWidget* parent) : QWidget(parent) {
    setObjectName(preview_id);
    auto* layout = new QVBoxLayout(this);
    // The block stands a margin below what comes before it; room on the right for the copy button.
    layout->setContentsMargins(rem_px(0.5), top_margin() + rem_px(0.5), rem_px(2), rem_px(0.5));
    // The first argument makes the view compact, so it sets its own height and the block grows
    // with it.
    view_ = new sql_view::SqlView(true, this);
    layout->addWidget(view_);
    copy_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), this);
    copy_->setObjectName(QStringLiteral("statement-preview-copy"));
    copy_->set_size(kit::ButtonSize::Small);
    copy_->set_compact(true);
    copy_->set_icon_path(QStringLiteral("icons/copy.svg"));
    // Without its icon the button would be blank, so it then carries a text label.
    if (copy_->icon().isNull()) kit::set_text_following_language(copy_, "common.copy");
    kit::set_tooltip_following_language(copy_, "common.copy_statements");
    copy_->adjustSize();
    connect(copy_, &QPushButton::clicked, this, &StatementPreview::copy);
    // paintEvent reads the theme's colour and radius afresh, so a repaint is enough to follow a
    // change.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, qOverload<>(&QWidget::update));
    view_->set_text(QString());
}

void StatementPreview::set_statements(const QStringList& statements) {
    statements_ = statements;
    view_->set_text(preview_text(statements_));
}

void StatementPreview::set_statements(const QStringList& statements,
                                      const std::vector<std::vector<std::uint8_t>>& kinds) {
    statements_ = statements;
    // Kinds joined as preview_text joins the statements; the blank lines between are code.
    std::vector<std::uint8_t> joined;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        // Two code kinds for the two line feeds. "a;" and "b;" give 2 + 2 + 2 = 6 kinds for the 6
        // bytes of the joined text.
        if (i > 0) joined.insert(joined.end(), 2, 0);
        auto own = i < static_cast<qsizetype>(kinds.size()) ? kinds[static_cast<std::size_t>(i)]
                                                            : std::vector<std::uint8_t>{};
        // Fits each list to its statement's byte length, so a short, long or absent one cannot
        // shift the colours of the statements after it.
        own.resize(static_cast<std::size_t>(statements[i].toUtf8().size()), 0);
        joined.insert(joined.end(), own.begin(), own.end());
    }
    view_->set_text(preview_text(statements_), std::move(joined));
}

// Works from the stored list, so the blank lines seen in the view are not copied.
void StatementPreview::copy() {
    kit::copy_with_notice_in_window(copy_text(statements_), kit::tr("common.statements"), window());
}

void StatementPreview::paintEvent(QPaintEvent*) {
    const auto& theme = kit::Theme::global();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The strip of top_margin() above the block stays unpainted.
    path.addRoundedRect(QRectF(rect().adjusted(0, top_margin(), 0, 0)), theme.radius(),
                        theme.radius());
    painter.fillPath(path, theme.color("muted.background"));
    // The copy button floats in the top right corner.
    copy_->move(width() - copy_->width() - rem_px(0.25), top_margin() + rem_px(0.25));
    // Keeps the button above the view, which would otherwise cover it where they overlap.
    copy_->raise();
}

}  // namespace velmo::ui::statement_dialog
