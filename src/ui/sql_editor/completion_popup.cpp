/*
 * Fills, sizes and places the list of completion items, and paints each row's detail beside its
 * label. Rows and items_ are rebuilt together in the same order, so a row number is also an index
 * into items_. Geometry is in the parent viewport's coordinates: the list goes below the cursor's
 * line, or above it when only that side has room.
 */
#include "ui/sql_editor/completion_popup.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/kit/theme.h"

namespace velmo::ui::sql_editor {

namespace {

// The detail has a role of its own, so the base delegate draws just the label and paint() adds the
// detail.
constexpr int kDetailRole = Qt::UserRole + 1;
constexpr int kVisibleRows = 10;

class ItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString detail = index.data(kDetailRole).toString();
        if (detail.isEmpty()) return;
        // The detail takes only the room the label leaves, so it never covers the label.
        const int label_width = option.fontMetrics.horizontalAdvance(index.data().toString());
        // Leaves 24 pixels after the label and 6 at the right edge: a row 300 wide with a label of
        // 100 gives the detail 170. With less than about four characters of room it is left out.
        const QRect area = option.rect.adjusted(label_width + 24, 0, -6, 0);
        if (area.width() < option.fontMetrics.averageCharWidth() * 4) return;
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : kit::Theme::global().color("muted.foreground"));
        // Elided on the left, so the end of a long detail stays readable.
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(detail, Qt::ElideLeft, area.width()));
        painter->restore();
    }
};

}  // namespace

CompletionPopup::CompletionPopup(QWidget* viewport) : QListWidget(viewport) {
    setObjectName("completion-popup");
    // If the list took the focus, the editor's focus-out would dismiss it.
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new ItemDelegate(this));
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hide();
}

void CompletionPopup::show_items(std::vector<db::sql::completion::EditorItem> items, QPoint below,
                                 int line_height) {
    items_ = std::move(items);
    clear();
    if (items_.empty()) {
        hide();
        return;
    }
    for (const auto& item : items_) {
        auto* row = new QListWidgetItem(QString::fromStdString(item.label), this);
        row->setData(kDetailRole, QString::fromStdString(item.detail));
        if (item.documentation) row->setToolTip(QString::fromStdString(*item.documentation));
    }
    // The first row starts selected, so Return or Tab can accept at once.
    setCurrentRow(0);
    const int row_height = std::max(sizeHintForRow(0), 16);
    // With rows of 20 pixels, 3 items take 60 and 25 items take 200, plus the frame; the rest
    // scroll.
    const int height = row_height * std::min<int>(kVisibleRows, static_cast<int>(items_.size())) +
                       2 * frameWidth();
    int widest = 0;
    const QFontMetrics metrics(font());
    for (const auto& item : items_)
        widest =
            std::max(widest, metrics.horizontalAdvance(QString::fromStdString(item.label)) +
                                 metrics.horizontalAdvance(QString::fromStdString(item.detail)));
    QWidget* area = parentWidget();
    const int room = area ? std::max(260, area->width() - 8) : 720;
    // The width follows the widest row but stays between 260 and 720, and within the viewport less
    // 8 where that leaves at least 260.
    const int width = std::min({720, room, std::max(260, widest + 48 + 2 * frameWidth())});
    QPoint at = below;
    // Flips above only if the list fits there whole. With a viewport 400 high, a list of 200, a
    // line of 20 and below at 380, it moves to 380 - 20 - 200 = 160. If neither side fits, it
    // stays below.
    if (area && at.y() + height > area->height() && below.y() - line_height - height >= 0)
        at.setY(below.y() - line_height - height);
    if (area && at.x() + width > area->width()) at.setX(std::max(0, area->width() - width));
    setGeometry(at.x(), at.y(), width, height);
    show();
    raise();
}

// The pointer is valid until the next show_items() replaces the items; it is null when no row is
// current.
const db::sql::completion::EditorItem* CompletionPopup::current_item() const {
    const int row = currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<std::size_t>(row)];
}

void CompletionPopup::move_selection(int rows) {
    if (items_.empty()) return;
    const int count = static_cast<int>(items_.size());
    int row = currentRow() + rows;
    // Stops at the ends instead of wrapping: from row 3, a step of -10 lands on row 0.
    row = std::clamp(row, 0, count - 1);
    setCurrentRow(row);
}

}  // namespace velmo::ui::sql_editor
