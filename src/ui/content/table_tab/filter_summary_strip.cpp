/*
 * Shows the filter in force as a row of chips, each followed by a remove button. show_conditions
 * sets the visibility and rebuilds the child widgets when the conditions differ from those kept in
 * shown_. A click only emits the condition's position; the chips change when show_conditions is
 * next called with another list.
 */
#include "ui/content/table_tab/filter_summary_strip.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/content/table_tab/filter_summary.h"
#include "ui/kit/button.h"
#include "ui/kit/chip.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::table_tab {

FilterSummaryStrip::FilterSummaryStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("filter-summary-strip");
    // paintEvent reads the border color from the theme, so a theme change needs a repaint.
    // qOverload picks the update() without arguments.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, qOverload<>(&QWidget::update));
    hide();
}

// A line along the bottom parts the chips from the rows.
void FilterSummaryStrip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), kit::Theme::global().color("border"));
}

void FilterSummaryStrip::show_conditions(bool shown,
                                         const std::vector<db::driver::FilterCondition>& applied) {
    // Set before the early return, so the strip still hides or reappears when its chips need no
    // rebuild.
    setVisible(shown);
    // Rebuilt only when the filter in force changed: the strip is asked on every status change.
    if (!shown || applied == shown_) return;
    shown_ = applied;
    // A widget holds one layout, so the old one must go before the new one is installed. Deleting
    // it leaves the child widgets alive, hence the loop below.
    delete layout();
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Deferred because a rebuild set off by a remove click would run while that button is
        // still emitting its signal.
        child->deleteLater();
    }
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(6);
    std::vector<QWidget*> parts{
        new kit::IconLabel("icons/filter.svg", "muted.foreground", 14, this)};
    for (std::size_t i = 0; i < applied.size(); ++i) {
        auto* chip = kit::chip(QString::fromStdString(condition_summary(applied[i])),
                               kit::ChipTone::Primary, false, this);
        chip->setObjectName(QStringLiteral("filter-summary-%1").arg(i));
        auto* remove = new kit::Button(kit::ButtonStyle::Ghost, QStringLiteral("×"), this);
        remove->setObjectName(QStringLiteral("filter-summary-remove-%1").arg(i));
        remove->setToolTip(kit::tr("table.filter.remove_tip"));
        // The position is captured by value and matches the list in shown_, since a changed list
        // replaces the buttons as well.
        connect(remove, &QPushButton::clicked, this, [this, i] { emit remove_requested(i); });
        parts.push_back(chip);
        parts.push_back(remove);
    }
    for (auto* part : parts) {
        line->addWidget(part);
        part->show();  // now, not after the next event: the strip is already on screen
    }
    line->addStretch(1);
}

}  // namespace velmo::ui::content::table_tab
