/*
 * Builds the bar over the plan views and the warning badges it shares with them. The constructor
 * lays out one line, with the plan's figures on the left and the controls on the right, and
 * `restyle` then gives it sizes and colours, again at each theme change. `set_plan` walks the
 * whole tree of the plan, fills the texts from the counts and makes the badges anew. The two
 * buttons only pass their clicks on as signals; the bar knows nothing of what is folded.
 */
#include "ui/content/plan_view/summary_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

#include "ui/content/plan_model/plan_figures.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::plan_view {

// Any kind other than 0 and 1 falls to the temporary table's key, so a new kind needs a case of
// its own here or it would be shown under that text.
const char* warning_key(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return "query.plan_view.full_scan";
        case 1:
            return "query.plan_view.sort";
        default:
            return "query.plan_view.temp_table";
    }
}

// Only kind 0 stands out in the warning colour; the others share the muted text colour.
QColor warning_color(std::uint8_t kind) {
    return kit::Theme::global().color(kind == 0 ? "warning.background" : "muted.foreground");
}

namespace {

// Given less room than its text needs, the badge cuts the text with an ellipsis; it still asks
// for the whole text's width, so it grows back when there is room again.
class WarningBadge : public QLabel {
  public:
    // From here on `full_` is the whole label and text() what is shown, which may be cut. Plain
    // text keeps markup characters in a label as they stand.
    WarningBadge(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        QLabel::setText(full_);
    }
    QSize sizeHint() const override {
        QSize hint = QLabel::sizeHint();
        // The label's own hint fits the shown text, so the shown text's width is exchanged for the
        // whole one's and the padding and border stay in. With a hint of 52 px, 40 px of cut text
        // and 90 px of whole text this gives 52 + 90 - 40 = 102 px.
        hint.rwidth() +=
            fontMetrics().horizontalAdvance(full_) - fontMetrics().horizontalAdvance(text());
        return hint;
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const int room = contentsRect().width();
        const QString shown = fontMetrics().horizontalAdvance(full_) <= room
                                  ? full_
                                  : fontMetrics().elidedText(full_, Qt::ElideRight, room);
        // QLabel::setText updates the label's geometry, which may bring another resize; comparing
        // first ends that round once the shown text suits the width.
        if (shown != text()) QLabel::setText(shown);
    }

  private:
    QString full_;
};

}  // namespace

// The parent owns the badge. Its text is settled here: a later setText on the returned label would
// be lost at the next resize, which goes back to the label the badge was made with, so a changed
// text needs a new badge.
QLabel* warning_badge(const QString& label, std::uint8_t kind, QWidget* parent) {
    const QColor color = warning_color(kind);
    auto* badge = new WarningBadge(label, parent);
    badge->setFixedHeight(kit::rem_px(1.25));
    // With a fixed policy the badge does not grow past its hint when the line has room to spare.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The first arg call fills the three colours in one pass; the next two fill the lowest marker
    // left, so the padding must come before the font size.
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                        "border-radius: 3px; padding: 0 %4px; font-size: %5px; }")
                             .arg(kit::css_color(color),
                                  kit::css_color(kit::with_opacity(color, 0.12)),
                                  kit::css_color(kit::with_opacity(color, 0.4)))
                             .arg(kit::rem_px(0.375))
                             .arg(kit::rem_px(0.75)));
    return badge;
}

SummaryBar::SummaryBar(QWidget* parent) : QWidget(parent) {
    // `restyle` selects the bar by this name, which keeps the bottom border off the widgets inside
    // it.
    setObjectName("plan-summary-bar");
    // The bar takes the width it is given; it never widens the tab.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A subclass of QWidget draws a style sheet's background and border only with this attribute;
    // without it the line under the bar would be missing.
    setAttribute(Qt::WA_StyledBackground);
    line_ = new QHBoxLayout(this);
    QHBoxLayout* line = line_;
    summary_ = new QLabel(this);
    summary_->setObjectName("plan-summary");
    line->addWidget(summary_);
    total_time_ = new QLabel(this);
    total_time_->setObjectName("plan-total-time");
    line->addWidget(total_time_);
    badges_ = new QHBoxLayout;
    line->addLayout(badges_);
    truncated_ = new QLabel(this);
    truncated_->setObjectName("plan-truncated");
    line->addWidget(truncated_);
    // The stretch takes the spare width and so keeps the figures left and the controls right.
    line->addStretch(1);
    right_ = new QHBoxLayout;
    line->addLayout(right_);
    controls_ = new QHBoxLayout;
    right_->addLayout(controls_);
    buttons_ = new QHBoxLayout;
    QHBoxLayout* buttons = buttons_;
    right_->addLayout(buttons);
    expand_all_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), this);
    kit::set_text_following_language(expand_all_, "query.plan_view.expand_all");
    expand_all_->setObjectName("plan-expand-all");
    expand_all_->set_compact(true);
    connect(expand_all_, &QPushButton::clicked, this, &SummaryBar::expand_all);
    buttons->addWidget(expand_all_);
    collapse_all_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), this);
    kit::set_text_following_language(collapse_all_, "query.plan_view.collapse_all");
    collapse_all_->setObjectName("plan-collapse-all");
    collapse_all_->set_compact(true);
    connect(collapse_all_, &QPushButton::clicked, this, &SummaryBar::collapse_all);
    buttons->addWidget(collapse_all_);
    // Must come after the layouts and `truncated_` are made, as `restyle` uses them without a
    // check.
    restyle();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &SummaryBar::restyle);
}

void SummaryBar::restyle() {
    // Sized in rem: a new interface text size moves them as it does in a bar made after it.
    setFixedHeight(kit::rem_px(2));
    const int gap = kit::rem_px(0.75);
    line_->setContentsMargins(gap, 0, gap, 0);
    for (QHBoxLayout* spaced : {line_, badges_, right_, controls_}) spaced->setSpacing(gap);
    buttons_->setSpacing(kit::rem_px(0.25));
    const kit::Theme& theme = kit::Theme::global();
    // The QLabel rule reaches every label in the bar, the badges too. A sheet set on a label
    // itself wins over it, which is how the badges and the truncation hint keep colours of their
    // own.
    setStyleSheet(QStringLiteral("#plan-summary-bar { border-bottom: 1px solid %1; } "
                                 "QLabel { color: %2; font-size: %3px; }")
                      .arg(kit::css_color(theme.color("border")),
                           kit::css_color(theme.color("muted.foreground")))
                      .arg(kit::rem_px(0.875)));
    truncated_->setStyleSheet(
        QStringLiteral("color: %1;").arg(kit::css_color(theme.color("warning.background"))));
}

namespace {

// Adds to the caller's counters, which must start at zero. A kind counts once per node, however
// often the node lists it. The kinds serve as indexes into `warnings`, so a kind above 2 needs a
// larger array here and in `set_plan`.
void count_nodes(const db::explain::PlanNode& node, std::size_t& nodes,
                 std::size_t (&warnings)[3]) {
    ++nodes;
    for (const std::uint8_t kind : kWarningKinds)
        if (std::ranges::find(node.warnings, static_cast<db::explain::PlanWarning>(kind)) !=
            node.warnings.end())
            ++warnings[kind];
    for (const auto& child : node.children) count_nodes(child, nodes, warnings);
}

}  // namespace

void SummaryBar::set_plan(const db::explain::ExplainPlan& plan) {
    std::size_t nodes = 0;
    std::size_t counts[3] = {0, 0, 0};
    for (const auto& root : plan.roots) count_nodes(root, nodes, counts);
    summary_->setText(kit::tr("query.plan_view.plan_nodes_count", {{"p0", std::to_string(nodes)}}));
    total_time_->setVisible(plan.total_time_ms.has_value());
    // A plan without a time also empties the label, so the text of the plan shown before does not
    // stay behind in it.
    total_time_->setText(plan.total_time_ms
                             ? kit::tr("query.plan_view.plan_total_duration",
                                       {{"p0", plan_model::format_decimal(*plan.total_time_ms)}})
                             : QString());
    // takeAt gives up the layout item only; the badge is still a child of the bar and would stay
    // on screen if it were not deleted too.
    while (QLayoutItem* item = badges_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Counts of 2, 0 and 1 give two badges, "plan-warning-0" and "plan-warning-2"; a kind that no
    // node has gets none.
    for (const std::uint8_t kind : kWarningKinds) {
        if (counts[kind] == 0) continue;
        auto* badge = warning_badge(
            QStringLiteral("%1 %2").arg(kit::tr(warning_key(kind))).arg(counts[kind]), kind, this);
        badge->setObjectName(QStringLiteral("plan-warning-%1").arg(kind));
        badges_->addWidget(badge);
    }
    truncated_->setVisible(plan.truncated);
    truncated_->setText(kit::tr("query.plan_view.truncated_nodes_hint",
                                {{"max", std::to_string(db::explain::kMaxPlanNodes)}}));
}

}  // namespace velmo::ui::content::plan_view
