/*
 * Builds framed columns whose colours follow the theme, and the one-line labels and text rows that
 * fill them. CardFrame sets its margins and sheet at construction and again on each theme change;
 * StatCard and MetricCard add content to its column and recolour their texts through their own
 * connections. ElidedLabel keeps the full text apart from what it draws, so hints are measured on
 * the whole text while painting cuts it to the current width. MetricCard builds on that: once told
 * to keep its value whole, it turns the value's hint into its own minimum width and refits on
 * layout requests.
 */
#include "ui/kit/card.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "ui/kit/baseline_row.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/wrapped_label.h"

namespace velmo::ui::kit {
namespace {

void set_text_color(QLabel* label, std::string_view color_key) {
    // Only the text role of the label's current palette is replaced. ElidedLabel paints with its
    // foreground role, by default this same one, so both kinds of label are coloured here. An
    // empty key means the normal foreground.
    QPalette palette = label->palette();
    if (!color_key.empty())
        palette.setColor(QPalette::WindowText, Theme::global().color(color_key));
    else
        palette.setColor(QPalette::WindowText, Theme::global().color("foreground"));
    label->setPalette(palette);
}

}  // namespace

CardFrame::CardFrame(QWidget* parent) : QFrame(parent), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("card-frame"));
    column_->setSpacing(0);
    // The signal tells only of later changes, so the constructor also calls restyle() once itself.
    connect(&Theme::global(), &Theme::changed, this, &CardFrame::restyle);
    restyle();
}

void CardFrame::restyle() {
    const Theme& theme = Theme::global();
    const int pad = rem_px(1);
    // The column's spacing is left alone here, so the gap a caller sets survives a theme change,
    // while margins set from outside would be overwritten.
    column_->setContentsMargins(pad, pad, pad, pad);
    // Selected by class: callers give their cards their own element ids as object names.
    setStyleSheet(QStringLiteral("velmo--ui--kit--CardFrame{background:%1;border:1px solid %2;"
                                 "border-radius:%3px;}")
                      .arg(theme.color("group_box.background").name(QColor::HexArgb),
                           theme.color("border").name(QColor::HexArgb))
                      .arg(theme.radius_lg()));
}

CardFrame* card_frame(QWidget* parent) {
    return new CardFrame(parent);
}

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets a layout give the label any width, however long its text is; title_line()
    // replaces this for its subtitle.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel::setText(full_);
    setToolTip({});
}

void ElidedLabel::set_full_text(QString text) {
    full_ = std::move(text);
    // QLabel holds the full text as well, since the height hints below come from its own
    // measuring.
    QLabel::setText(full_);
    show_tooltip();
    // The hint depends on the full text. The layout request this leads to is also what makes a
    // MetricCard refit its minimum width.
    updateGeometry();
    update();
}

// No new geometry is requested, because sizeHint() measures the full text only.
void ElidedLabel::set_short_text(QString text) {
    short_ = std::move(text);
    show_tooltip();
    update();
}

// Compares fractional widths, and an exact match fits: a text 80.4 px wide fits in 81 px but not
// in 80.
bool ElidedLabel::fits() const {
    return QFontMetricsF(font()).horizontalAdvance(full_) <= contentsRect().width();
}

// Only a label with a short text owns its tooltip; others keep the caller's.
void ElidedLabel::show_tooltip() {
    if (short_.isEmpty()) return;
    const QString tip = fits() ? QString() : full_;
    // Setting a tooltip sends an event even when the text is the same, so an unchanged one is
    // skipped.
    if (toolTip() != tip) setToolTip(tip);
}

QString ElidedLabel::shown_text() const {
    // The short text gets no special treatment after this choice: when it is too wide as well, it
    // is elided like the full one.
    const QString& text = short_.isEmpty() || fits() ? full_ : short_;
    return fontMetrics().elidedText(text, Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Whether the full text fits depends on the width, so the tooltip is decided again here; the
    // drawn text needs nothing, as paintEvent() works it out each time.
    show_tooltip();
}

QSize ElidedLabel::minimumSizeHint() const {
    // A zero width lets a layout shrink the label to nothing instead of widening its parent.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up: eliding compares the fractional text width, so a rounded-down hint cuts a
    // text that would just fit.
    const auto margins = contentsMargins();
    // An advance of 80.4 px becomes 81, which fits() then accepts.
    const int text_width =
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
    return {text_width + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    // Draws in place of QLabel's own painting, which would show the full text clipped rather than
    // elided.
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::TextSingleLine),
                     shown_text());
}

// The row and labels are created without a parent; they get one when the caller adds the row to a
// widget's layout, as StatCard does.
TitleLine title_line(const QString& title, std::optional<QString> subtitle) {
    TitleLine line;
    auto* row = new BaselineRow(rem_px(0.5));
    line.row = row;
    line.title = new QLabel(title);
    // Fixed holds the title at its hint, so a narrow row takes the width from the subtitle.
    line.title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(line.title);
    if (subtitle) {
        line.subtitle = new ElidedLabel(std::move(*subtitle));
        // Asks for its whole text where the row has room, and still shrinks to nothing.
        line.subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(line.subtitle);
    }
    follow_rem_font(line.title, 0.875, QFont::DemiBold);
    if (line.subtitle) follow_rem_font(line.subtitle, 0.75, QFont::Normal);
    // The title can be a plain pointer because it is the connection's context: the connection ends
    // with it. The subtitle may be deleted earlier, so it is held by a QPointer that then reads as
    // null.
    auto restyle = [title = line.title, subtitle = QPointer<ElidedLabel>(line.subtitle)] {
        set_text_color(title, {});
        if (subtitle) set_text_color(subtitle, "muted.foreground");
    };
    QObject::connect(&Theme::global(), &Theme::changed, line.title, restyle);
    restyle();
    return line;
}

StatCard::StatCard(const QString& title, std::optional<QString> subtitle, QWidget* body,
                   QWidget* parent)
    : CardFrame(parent), body_(body) {
    column()->setSpacing(rem_px(0.75));
    const TitleLine header = title_line(title, std::move(subtitle));
    title_ = header.title;
    subtitle_ = header.subtitle;
    column()->addLayout(header.row);
    // Adding the body makes it a child of the card, which then owns it; a null body leaves the
    // title row alone.
    if (body_) column()->addWidget(body_);
}

StatCard* stat_card(const QString& title, std::optional<QString> subtitle, QWidget* body,
                    QWidget* parent) {
    return new StatCard(title, std::move(subtitle), body, parent);
}

MetricCard::MetricCard(const QString& label, QString value, std::optional<QString> detail,
                       QWidget* parent)
    : CardFrame(parent), label_(new WrappedLabel), value_(new ElidedLabel(std::move(value))) {
    // The label is shown whole: a long one wraps onto a second line.
    label_->setText(label);
    label_->setWordWrap(true);
    // Grow 1, shrink 1, basis 0: cards of one row get equal widths whatever their values.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Equal stretch with an ignored hint is what divides the row evenly; a minimum width from
    // fit_value() can still override it.
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
    column()->setSpacing(rem_px(0.25));
    column()->addWidget(label_);
    column()->addWidget(value_);
    if (detail) {
        detail_ = new ElidedLabel(std::move(*detail));
        column()->addWidget(detail_);
    }
    // A card beside one with a wrapped label is as tall; its texts stay at the top.
    column()->addStretch(1);
    follow_rem_font(label_, 0.75, QFont::Normal);
    follow_rem_font(value_, 1.5, QFont::DemiBold);
    if (detail_) follow_rem_font(detail_, 0.75, QFont::Normal);
    auto restyle = [this] {
        set_text_color(label_, "muted.foreground");
        set_text_color(value_, {});
        if (detail_) set_text_color(detail_, "muted.foreground");
    };
    connect(&Theme::global(), &Theme::changed, this, restyle);
    restyle();
}

void MetricCard::keep_value_whole(double least_rem) {
    value_whole_ = true;
    least_rem_ = least_rem;
    // Fits at once, since event() acts only on layout requests that arrive after the flag is set.
    fit_value();
}

bool MetricCard::event(QEvent* event) {
    // A new value or font reaches the card as a layout request.
    if (value_whole_ && event->type() == QEvent::LayoutRequest) fit_value();
    return CardFrame::event(event);
}

// Derives the minimum width from the texts. With 16 px margins, no frame width, a value hint of
// 120 and a longest word of 70, the card needs 120 + 32 = 152 px.
void MetricCard::fit_value() {
    // The label wraps between its words, so its longest word must fit as well as the value.
    int widest_word = 0;
    // Uses the label's current font, so a changed font gives a new result on the next fit.
    const QFontMetrics label_metrics(label_->font());
    for (const QString& word : label_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest_word = std::max(widest_word, label_metrics.horizontalAdvance(word));
    const QMargins pad = column()->contentsMargins();
    int whole = std::max(value_->sizeHint().width(), widest_word) + pad.left() + pad.right() +
                2 * frameWidth();
    // The bound caps the content's width only: with 152 px needed and a bound of 140 the result is
    // 140, yet a least width of 160 px still wins in the next step.
    if (widest_ > 0) whole = std::min(whole, widest_);
    setMinimumWidth(std::max(rem_px(least_rem_), whole));
}

void MetricCard::set_widest(int px) {
    if (px == widest_) return;
    widest_ = px;
    // Before keep_value_whole() the bound is merely remembered, and it applies once that is
    // called; the two may come in either order.
    if (value_whole_) fit_value();
}

MetricCard* metric_card(const QString& label, QString value, std::optional<QString> detail,
                        QWidget* parent) {
    return new MetricCard(label, std::move(value), std::move(detail), parent);
}

}  // namespace velmo::ui::kit
