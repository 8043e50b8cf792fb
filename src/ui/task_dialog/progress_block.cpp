/*
 * Shows how far a task has come: a percentage and bar when the fraction is known, a spinner when
 * it is not, with the times and a status line. ProgressTimes is built once and then fed through
 * set, which keeps its widgets and touches only what has changed. progress_times makes a block and
 * fills it for the first time.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/fraction_bar.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::task_dialog {

namespace {

QLabel* line(const char* id, const QString& css, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    label->setStyleSheet(css);
    return label;
}

void show_if(QWidget* widget, bool shown) {
    // Acts only when the state differs. isHidden tells whether the widget itself is hidden, while
    // isVisible would also be false whenever a parent is not shown.
    if (widget->isHidden() == shown) widget->setVisible(shown);
}

void set_text(QLabel* label, const QString& text) {
    // Skips equal text, so frequent updates do not cause needless layout work.
    if (label->text() != text) label->setText(text);
}

}  // namespace

QWidget* spinner(int size_px, QWidget* parent) {
    auto* turning = new kit::Spinner(size_px, parent);
    turning->setObjectName("task-spinner");
    return turning;
}

ProgressTimes::ProgressTimes(QWidget* parent) : QWidget(parent) {
    setObjectName("task-progress");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.5));
    top_ = new QHBoxLayout;
    top_->setSpacing(kit::rem_px(0.75));
    // Keeps the times at the right edge. set later inserts the percentage or spinner at index 0,
    // to the left of this stretch.
    top_->addStretch(1);
    times_ = new QVBoxLayout;
    times_->setSpacing(0);
    elapsed_ = line("task-elapsed", text_css(0.75, "muted.foreground"), this);
    elapsed_->setAlignment(Qt::AlignRight);
    times_->addWidget(elapsed_);
    // On the row's bottom edge, level with the foot of the percentage or the spinner.
    top_->addLayout(times_);
    top_->setAlignment(times_, Qt::AlignBottom);
    column->addLayout(top_);
    status_ = line("task-status", text_css(0.875), this);
    status_->setWordWrap(true);
    column->addWidget(status_);
}

void ProgressTimes::set(std::optional<float> fraction, const QString& status,
                        std::chrono::nanoseconds elapsed) {
    // The parts a fraction needs, and the spinner standing in for them, are made when first
    // wanted and hidden, not dropped, when no longer.
    if (fraction && !percent_) {
        percent_ = line("task-percent", text_css(1.875, {}, 600), this);
        top_->insertWidget(0, percent_, 0, Qt::AlignBottom);
        bar_ = kit::fraction_bar(0, this);
        bar_->setObjectName("task-bar");
        bar_->setFixedHeight(6);
        // The cast relies on the constructor having installed a QVBoxLayout. The bar lands below
        // the status line, which is already in the column.
        static_cast<QVBoxLayout*>(layout())->addWidget(bar_);
    }
    if (!fraction && !spinner_) {
        spinner_ = spinner(kit::rem_px(1.875), this);
        top_->insertWidget(0, spinner_, 0, Qt::AlignBottom);
    }
    // A newly made widget starts out hidden, so these calls also bring up the parts created just
    // above.
    if (percent_) show_if(percent_, fraction.has_value());
    if (bar_) show_if(bar_, fraction.has_value());
    if (spinner_) show_if(spinner_, !fraction);
    if (fraction) {
        set_text(percent_, QString::fromStdString(percent_text(*fraction)));
        // percent_text clamps for itself, but the bar takes the value as given. Clamping first
        // also lets the comparison below hold steady for fractions beyond 1.
        const float shown = std::clamp(*fraction, 0.0f, 1.0f);
        if (bar_->fraction() != shown) bar_->set_fraction(shown);
    }
    // Cut to whole seconds, so 59.9 s reads "0:59".
    const auto elapsed_seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    set_text(elapsed_,
             kit::tr("admin.task_progress.elapsed", {{"time", minutes_seconds(elapsed_seconds)}}));
    // Empty without a fraction or while it is too early to estimate. Half done after 40 s gives
    // "0:40". The label is made at the first estimate and hidden again whenever there is none.
    const auto left = fraction ? remaining_seconds(*fraction, elapsed) : std::nullopt;
    if (left && !remaining_) {
        remaining_ = line("task-remaining", text_css(0.75, "muted.foreground"), this);
        remaining_->setAlignment(Qt::AlignRight);
        times_->addWidget(remaining_);
    }
    if (remaining_) show_if(remaining_, left.has_value());
    if (left)
        set_text(remaining_,
                 kit::tr("admin.task_progress.remaining", {{"time", minutes_seconds(*left)}}));
    set_text(status_, status);
}

ProgressTimes* progress_times(std::optional<float> fraction, const QString& status,
                              std::chrono::nanoseconds elapsed, QWidget* parent) {
    auto* block = new ProgressTimes(parent);
    block->set(fraction, status, elapsed);
    return block;
}

}  // namespace velmo::ui::task_dialog
