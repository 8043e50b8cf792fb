/*
 * Shows suggestions as a list laid over its parent widget next to the edited cell, and reports a
 * click as an index. The texts last shown are remembered, so a call with the same texts moves the
 * list and its highlight without rebuilding the items. Items and remembered texts must change
 * together, as a row number serves as an index into both.
 */
#include "ui/content/grid/suggestion_list.h"

#include <QScrollBar>
#include <QTimer>

#include "ui/kit/theme.h"

namespace velmo::ui::content::grid {

SuggestionList::SuggestionList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("cell-suggestions"));
    // A press must not take the focus from the cell editor.
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::PointingHandCursor);
    apply_look();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &SuggestionList::apply_look);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The index is taken now, because the item may be gone when the deferred signal fires. The
        // timer is bound to this list, so nothing is emitted once it is destroyed.
        const auto index = static_cast<std::size_t>(row(item));
        // After the click has been handled, as the owner may close the editor and this list.
        QTimer::singleShot(0, this, [this, index] { emit picked(index); });
    });
    hide();
}

void SuggestionList::apply_look() {
    const auto& theme = kit::Theme::global();
    // The arg calls fill the lowest remaining placeholders, so their order matters: three colours,
    // then the radius for both uses of %4, then the selection colours.
    setStyleSheet(
        QStringLiteral(
            "QListWidget#cell-suggestions { background: %1; color: %2; border: 1px solid %3;"
            " border-radius: %4px; }"
            "QListWidget#cell-suggestions::item { padding: 2px 8px; border-radius: %4px; }"
            "QListWidget#cell-suggestions::item:selected { background: %5; color: %6; }")
            .arg(kit::css_color(theme.color("popover.background")),
                 kit::css_color(theme.color("popover.foreground")),
                 kit::css_color(theme.color("border")))
            .arg(theme.radius())
            .arg(kit::css_color(theme.color("accent.background")),
                 kit::css_color(theme.color("accent.foreground"))));
}

void SuggestionList::show_under(const QRect& cell, const std::vector<std::string>& texts,
                                std::optional<std::size_t> highlight) {
    if (texts.empty()) {
        // Forgotten along with the items, so showing the same texts again fills the list anew.
        shown_.clear();
        clear();
        hide();
        return;
    }
    if (texts != shown_) {
        clear();
        for (const auto& text : texts) addItem(QString::fromStdString(text));
        shown_ = texts;
    }
    const int rem = fontMetrics().height();
    const int row_height = std::max(1, sizeHintForRow(0));
    // The height is capped at 16 text lines, beyond which the list scrolls. Five rows of 20 with a
    // 1-pixel frame need 100 + 2 + 4 = 106.
    const int height = std::min(16 * rem, row_height * count() + 2 * frameWidth() + 4);
    // Below the cell, or above it when only there the whole list fits inside the grid.
    int top = cell.bottom() + 1;
    // With a parent 300 high, a cell from 270 to 293 and a list of 106, the bottom would be at
    // 400, so the list moves up to 164. If it fits neither way, it stays below.
    if (const QWidget* host = parentWidget();
        host && top + height > host->height() && cell.top() - height >= 0)
        top = cell.top() - height;
    setGeometry(cell.left(), top, std::max(12 * rem, cell.width()), height);
    // A highlight beyond the list counts as none, and the row left from an earlier call is then
    // cleared.
    if (highlight && *highlight < shown_.size()) {
        setCurrentRow(static_cast<int>(*highlight));
        scrollToItem(item(static_cast<int>(*highlight)));
    } else {
        clearSelection();
        setCurrentRow(-1);
    }
    show();
    raise();
}

}  // namespace velmo::ui::content::grid
