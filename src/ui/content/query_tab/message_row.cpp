/*
 * Builds the message row of one statement's result. The constructor makes all the widgets: an icon
 * at the left, and beside it a column with the statement line, the message and a label for each
 * notice. Theme colours are read at that moment. Later only the statement label changes, as each
 * resize cuts the full text kept in sql_ to the new width.
 */
#include "ui/content/query_tab/message_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/content/query_tab/result_texts.h"
#include "ui/kit/icons.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::query_tab {

namespace {

// An icon path and a theme colour key, both string literals, so the bare pointers stay valid.
struct Mark {
    const char* icon;
    const char* color;
};

// An outcome that is neither interrupted nor failed counts as success.
Mark mark_of(const StatementResult& entry) {
    if (std::holds_alternative<InterruptedOutcome>(entry.outcome))
        return {"icons/ban.svg", "warning.background"};
    if (std::holds_alternative<FailedOutcome>(entry.outcome))
        return {"icons/circle-x.svg", "danger.background"};
    return {"icons/circle-check.svg", "success.background"};
}

QString color_css(const char* key) {
    return kit::css_color(kit::Theme::global().color(key));
}

QFont mono(int pixels) {
    QFont font(kit::Theme::global().mono_font_family());
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

MessageRow::MessageRow(const StatementResult& entry, std::size_t position, std::uint64_t row_limit,
                       bool marked, QWidget* parent)
    : QWidget(parent), sql_(QString::fromStdString(one_line(entry.sql))) {
    // The name is set before the style sheet, which uses it as its selector: position 2 gives
    // "#result-message-2", so the background falls on this row and not on the labels inside it.
    setObjectName(QStringLiteral("result-message-%1").arg(position));
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    if (marked) {
        setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                          .arg(objectName(), color_css("muted.background"))
                          .arg(kit::Theme::global().radius()));
    }
    const StatementMessage message = message_text(entry, row_limit);
    const Mark mark = mark_of(entry);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        kit::icon(mark.icon, kit::Theme::global().color(mark.color), 16).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    statement_ = new QLabel(this);
    statement_->setObjectName("result-message-sql");
    statement_->setFont(mono(14));
    statement_->setToolTip(sql_);
    statement_->setMinimumWidth(40);
    // Ignored keeps the text's length out of the layout: a long statement cannot push the row
    // wider, and the label takes what width is left beside the run time.
    statement_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(statement_, 1);
    // Without a run time elapsed_ stays null, so callers of elapsed_label() must check it.
    if (message.elapsed) {
        elapsed_ = new QLabel(QString::fromStdString(elapsed_text(*message.elapsed)), this);
        elapsed_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(color_css("muted.foreground")));
        head->addWidget(elapsed_);
    }
    lines->addLayout(head);
    message_ = new QLabel(QString::fromStdString(message.text), this);
    message_->setObjectName("result-message-text");
    message_->setWordWrap(true);
    // A failure takes the colour of its mark, so the icon and the text agree; other outcomes, an
    // interrupted one included, get the muted colour.
    if (message.failure) {
        message_->setStyleSheet(QStringLiteral("color: %1;").arg(color_css(mark.color)));
        // The caret line of a failure points at a character of the statement it quotes.
        kit::set_mono_text_font(message_, 14);
    } else {
        message_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 14px;").arg(color_css("muted.foreground")));
    }
    lines->addWidget(message_);
    for (const auto& notice : entry.notices) {
        auto* line = new QLabel(QString::fromStdString(notice), this);
        line->setFont(mono(14));
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(color_css("warning.background")));
        lines->addWidget(line);
        // The row owns the label as its parent; the list only gives access to it.
        notices_.push_back(line);
    }
    row->addLayout(lines, 1);
    // Gives the label a text before the first resize event, which cuts it again to the real width.
    elide();
}

void MessageRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

// Cuts from sql_ and not from the label's present text, so a row made wider gets its hidden
// characters back. A width below 40 counts as 40, the label's minimum.
void MessageRow::elide() {
    statement_->setText(statement_->fontMetrics().elidedText(sql_, Qt::ElideRight,
                                                             std::max(40, statement_->width())));
}

}  // namespace velmo::ui::content::query_tab
