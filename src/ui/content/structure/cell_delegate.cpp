/*
 * Paints the structure grid's special cells and carries an edit from the cell editor back to the
 * StructureView. Opening an editor runs setEditorData, which stamps the line edit with its row,
 * column, start text, section and generation as dynamic properties. Closing it runs setModelData,
 * which reads those stamps and queues the commit on the view, so the text reaches the cell it was
 * typed for even if the view has moved on. Tab is taken over in eventFilter, which queues the step
 * to the next cell behind that commit.
 */
#include "ui/content/structure/cell_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTableWidget>
#include <algorithm>

#include "ui/content/grid/cell_painter.h"
#include "ui/content/grid/structure_marks.h"
#include "ui/content/structure/cell_suggestions.h"
#include "ui/content/structure/structure_view.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::structure {

// The cell whose edit the editor was opened for.
std::optional<std::pair<std::size_t, std::size_t>> edit_place(const QLineEdit* line) {
    // The validity check matters: a missing property would convert to 0 and pass for the cell at
    // row 0, column 0. Checking the row is enough, since setEditorData sets row and column
    // together.
    if (!line || !line->property("structure-row").isValid()) return std::nullopt;
    return std::pair(static_cast<std::size_t>(line->property("structure-row").toULongLong()),
                     static_cast<std::size_t>(line->property("structure-column").toULongLong()));
}

CellDelegate::CellDelegate(StructureView* view) : QStyledItemDelegate(view), view_(view) {}

// YES/NO cells draw a check box, Key cells their badges, cells with suggestions a dropdown.
void CellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const auto column = static_cast<std::size_t>(index.column());
    const auto kind = view_->column_kinds().find(column);
    const bool dropdown = view_->dropdown_columns().contains(column);
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool null = index.data(kNullRole).toBool();
    // In a column of kind 1, only the exact texts YES and NO become a box. NULL or any other value
    // is drawn as text, so it isn't mistaken for an unchecked box.
    const bool yes_no = kind != view_->column_kinds().end() && kind->second == 1 && !null &&
                        (text == "YES" || text == "NO");
    const bool badges = kind != view_->column_kinds().end() && kind->second == 2;
    if (!yes_no && !badges && !dropdown) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With the text removed, the style draws only the cell's background, selection and focus; the
    // content is painted over that below.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, widget);
    const auto palette = grid::GridPalette::current();
    // A cell from x 100 to 219 gets content from 106 to 213, or to 193 in a dropdown column, where
    // the last 20 pixels stay free for the trigger.
    QRect content = option.rect.adjusted(6, 0, -6, 0);
    if (dropdown) content.setRight(content.right() - 20);
    p->save();
    p->setFont(opt.font);
    if (yes_no) {
        grid::draw_yes_no_box(p, content, text == "YES", palette);
    } else if (badges) {
        grid::draw_tag_list(p, content, kit::to_utf8(text), palette);
    } else {
        const QVariant foreground = index.data(Qt::ForegroundRole);
        // Selection wins over the item's own foreground, which wins over the palette, so text
        // stays readable on the highlight.
        p->setPen(opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                  : foreground.isValid()             ? foreground.value<QBrush>().color()
                                                     : opt.palette.color(QPalette::Text));
        p->drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(text, Qt::ElideRight, content.width()));
    }
    // Boxes and badges have no text a font could strike through, so in a deleted row a line is
    // drawn across them.
    if (index.data(kMarkRole).toInt() == DeletedRow && (yes_no || badges)) {
        p->setPen(QPen(palette.deleted, 1));
        p->drawLine(option.rect.left() + 4, option.rect.center().y(), option.rect.right() - 4,
                    option.rect.center().y());
    }
    // The trigger shows under the pointer, and beside the cell's open editor.
    const auto place = std::optional(std::pair(static_cast<std::size_t>(index.row()), column));
    // Compares two optionals: with no edit open the left side is empty and equals no cell.
    const bool edited = view_->cell_edit() == place;
    if (dropdown && (option.state.testFlag(QStyle::State_MouseOver) || edited))
        grid::draw_dropdown_trigger(p, option.rect, palette,
                                    view_->trigger_under_pointer() == place);
    p->restore();
}
void CellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    if (!view_->dropdown_columns().contains(static_cast<std::size_t>(index.column()))) return;
    QRect rect = editor->geometry();
    // Ends the editor one pixel before the trigger. The minimum means it can only get narrower,
    // never wider than the base class made it.
    rect.setRight(std::min(rect.right(), grid::dropdown_trigger_rect(option.rect).left() - 1));
    editor->setGeometry(rect);
}
void CellDelegate::setEditorData(QWidget* editor, const QModelIndex&) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    // The text comes from the view and not from the model index, so the editor starts with the
    // draft's value.
    line->setText(view_->cell_edit_start());
    // The edit this editor belongs to: another cell may be opened before this one commits.
    if (const auto& at = view_->cell_edit()) {
        line->setProperty("structure-row", QVariant::fromValue(static_cast<qulonglong>(at->first)));
        line->setProperty("structure-column",
                          QVariant::fromValue(static_cast<qulonglong>(at->second)));
    }
    // Stored on the editor because the view may show another section or generation by the time
    // setModelData runs.
    line->setProperty("structure-start", view_->cell_edit_start());
    line->setProperty("structure-section", static_cast<int>(view_->section()));
    line->setProperty("structure-generation",
                      QVariant::fromValue(static_cast<qulonglong>(view_->generation())));
    // Called directly because on the first pass the textChanged connection below doesn't exist
    // yet.
    view_->editor_text_changed(line->text());
    // Qt may call setEditorData again for the same editor; the flag keeps the signal from being
    // connected twice. The handler passes text on only while this editor's cell is still the
    // view's open edit.
    if (!line->property("structure-counted").toBool()) {
        line->setProperty("structure-counted", true);
        QObject::connect(line, &QLineEdit::textChanged, view_,
                         [view = view_, line](const QString& text) {
                             if (edit_place(line) == view->cell_edit())
                                 view->editor_text_changed(text);
                         });
    }
    // The suggestions are a child of the line edit, so finding one means an earlier call has
    // already set them up.
    if (line->findChild<CellSuggestions*>()) return;
    auto all = view_->cell_suggestions();
    if (all.empty()) return;
    // The whole list on opening, the current value highlighted; narrowed as the user types.
    // Taking an entry with Enter or a click commits as Enter does: the grid takes the focus.
    auto* list = new CellSuggestions(line, line->parentWidget(), std::move(all),
                                     [grid = view_->grid()] { grid->setFocus(); });
    // Queued so the list appears after the opening of the editor has finished. With the list as
    // context, the call is dropped if the editor is gone by then.
    QMetaObject::invokeMethod(
        list, [list] { list->show_all(); }, Qt::QueuedConnection);
}
// Leaves the model untouched and gives the text to the view instead. Everything needed is copied
// out of the editor here, because the queued call runs when the editor may already be deleted. For
// an editor that is no QLineEdit, the text is empty, the place is none, and section and generation
// are the view's current ones.
void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QString text = line ? line->text() : QString();
    // The grid is rebuilt after the editor has gone.
    const auto at = edit_place(line);
    const QString start = line ? line->property("structure-start").toString() : QString();
    const auto section =
        line ? static_cast<StructureSection>(line->property("structure-section").toInt())
             : view_->section();
    const auto generation =
        line ? line->property("structure-generation").toULongLong() : view_->generation();
    QMetaObject::invokeMethod(
        view_,
        [view = view_, section, generation, at, start, text] {
            view->commit_cell_edit_of({section, generation, at, start}, text);
        },
        Qt::QueuedConnection);
}
// Tab moves the edit to the neighbouring cell. The grid would open that editor itself, while
// this edit is still the view's open one: with this edit's text and place, so what is typed
// there lands in this cell. The view opens the neighbour once this edit is applied.
bool CellDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* line = qobject_cast<QLineEdit*>(object);
    if (line && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // Read before closeEditor, after which the editor must not be relied on.
            const auto at = edit_place(line);
            // The order matters: commitData makes the grid call setModelData, which queues the
            // commit on the view. The step below is queued on the same view afterwards, so it runs
            // second and finds the edit applied. NoHint keeps the grid from opening a neighbour
            // itself.
            emit commitData(line);
            emit closeEditor(line, QAbstractItemDelegate::NoHint);
            // Shift+Tab arrives as Key_Backtab and steps by -1.
            QMetaObject::invokeMethod(
                view_,
                [view = view_, at, key] { view->edit_next_cell(at, key == Qt::Key_Tab ? 1 : -1); },
                Qt::QueuedConnection);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace velmo::ui::content::structure
