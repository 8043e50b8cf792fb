/*
 * Shows the selection's statistics as a theme-coloured label that starts hidden. The uncut text is
 * kept apart from the shown one, so the label can be cut to a width and later widened again.
 * Setting a new text undoes an earlier cut, so the fit must be repeated afterwards.
 */
#include "ui/content/grid/selection_summary.h"

#include <algorithm>

#include "ui/kit/theme.h"

namespace velmo::ui::content::grid {

SelectionSummaryChip::SelectionSummaryChip(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("selection-summary"));
    apply_look();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &SelectionSummaryChip::apply_look);
    hide();
}

void SelectionSummaryChip::set_summary(const QString& text) {
    whole_ = text;
    setText(text);
    setToolTip(QString());
    setVisible(!text.isEmpty());
}

void SelectionSummaryChip::fit_to(int width) {
    setText(whole_);
    setToolTip(QString());
    // The size hint follows the label's current text, so the whole text had to be set back before
    // measuring.
    if (width <= 0 || sizeHint().width() <= width) return;
    // The padding stays; the text takes what is left.
    const int padding = sizeHint().width() - fontMetrics().horizontalAdvance(whole_);
    // With a hint of 212 and a text 200 pixels wide, the padding is 12, so a width of 100 leaves
    // 88 for the elided text.
    setText(fontMetrics().elidedText(whole_, Qt::ElideRight, std::max(0, width - padding)));
    setToolTip(whole_);
}

void SelectionSummaryChip::apply_look() {
    const auto& theme = kit::Theme::global();
    const QColor primary = theme.color("primary.background");
    setStyleSheet(
        QStringLiteral("QLabel#selection-summary { color: %1; background: %2; border-radius: %3px;"
                       " padding: 1px 6px; }")
            .arg(kit::css_color(primary), kit::css_color(kit::with_opacity(primary, 0.15)))
            .arg(theme.radius()));
}

}  // namespace velmo::ui::content::grid
