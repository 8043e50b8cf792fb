/*
 * Runs the suggestion list under a cell's line edit as an event filter on that editor, while the
 * focus stays in the editor. Opening, typing, clicking and the arrow keys all change the same
 * pair, entries_ and highlight_, and hand it to the list widget; empty entries_ means the list is
 * closed. Choosing an entry goes through take(), which fills the editor and, except for Tab, calls
 * the commit callback.
 */
#include "ui/content/structure/cell_suggestions.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "lib/ascii_case.h"
#include "transfer/display.h"
#include "ui/content/grid/structure_cells.h"
#include "ui/content/grid/suggestion_list.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::structure {

// Only the sign of step counts, and both ends wrap. With 3 entries, down from 2 gives 0 and up
// from 0 gives 2; with no highlight, or one beyond the end, down starts at 0 and up at 2.
std::optional<std::size_t> step_highlight(std::optional<std::size_t> current, std::size_t count,
                                          int step) {
    if (count == 0) return std::nullopt;
    if (!current || *current >= count) return step < 0 ? count - 1 : 0;
    if (step < 0) return *current == 0 ? count - 1 : *current - 1;
    return *current + 1 == count ? 0 : *current + 1;
}

CellSuggestions::CellSuggestions(QLineEdit* editor, QWidget* host, std::vector<std::string> all,
                                 std::function<void()> commit)
    : QObject(editor),
      editor_(editor),
      list_(new grid::SuggestionList(host)),
      all_(std::move(all)),
      commit_(std::move(commit)) {
    editor_->installEventFilter(this);
    // A press on the list would otherwise give the focus to the grid, which ends the edit first.
    list_->setFocusProxy(editor_);
    // textEdited fires for the user's typing but not for setText(), so filling in a chosen entry
    // in take() doesn't open the list again.
    connect(editor_, &QLineEdit::textEdited, this, &CellSuggestions::narrow);
    connect(list_, &grid::SuggestionList::picked, this,
            [this](std::size_t index) { take(index, true); });
}

CellSuggestions::~CellSuggestions() {
    // The list lives in the grid, which outlasts the editor.
    delete list_.data();
}

// Highlights the first entry equal to the editor's text, ignoring ASCII case: "INTEGER" finds
// "integer". Without a match nothing is highlighted.
void CellSuggestions::show_all() {
    std::optional<std::size_t> highlight;
    const std::string text = kit::to_utf8(editor_->text());
    for (std::size_t i = 0; i < all_.size(); ++i)
        if (lib::ascii_iequal(all_[i], text)) {
            highlight = i;
            break;
        }
    show(all_, highlight);
}

void CellSuggestions::toggle_all() {
    // Closes only the full list. A narrowed one is first replaced by all entries, and a further
    // click then closes it.
    if (!entries_.empty() && entries_ == all_)
        show({}, std::nullopt);
    else
        show_all();
}

void CellSuggestions::narrow(const QString& text) {
    auto kept = grid::structure_cells::filter_suggestions(all_, kit::to_utf8(text));
    // The same entries keep their highlight. A changed list drops it, so Enter then commits what
    // was typed and not a suggestion.
    if (kept == entries_) return;
    show(std::move(kept), std::nullopt);
}

void CellSuggestions::show(std::vector<std::string> entries, std::optional<std::size_t> highlight) {
    entries_ = std::move(entries);
    highlight_ = entries_.empty() ? std::nullopt : highlight;
    if (list_) list_->show_under(editor_->geometry(), entries_, highlight_);
}

void CellSuggestions::take(std::size_t index, bool commit) {
    // A pick may refer to a list that has since been closed or narrowed.
    if (index >= entries_.size()) return;
    // Has to come before show(), which empties entries_.
    editor_->setText(QString::fromStdString(entries_[index]));
    show({}, std::nullopt);
    if (commit && commit_) commit_();
}

bool CellSuggestions::handles(int key, Qt::KeyboardModifiers modifiers) const {
    // Shift is not checked here, so Shift+Enter still takes the entry, while Tab below allows no
    // modifier at all. Keys refused here go on to the editor as usual.
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    const bool highlighted = highlight_ && *highlight_ < entries_.size();
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Escape:
            return !entries_.empty();
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return plain && highlighted;
        case Qt::Key_Tab:
            return modifiers == Qt::NoModifier && highlighted;
        default:
            return false;
    }
}

bool CellSuggestions::eventFilter(QObject* watched, QEvent* event) {
    if (watched != editor_) return false;
    // The grid scrolled or resized: the list follows its cell.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && list_ &&
        !entries_.empty()) {
        list_->show_under(editor_->geometry(), entries_, highlight_);
        return false;
    }
    // Each press counts, so a double click (two presses) leaves the list as it was. The click
    // still places the cursor.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggle_all();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!handles(key->key(), key->modifiers())) return false;
    // Asked first whether the editor wants the key: yes, so no binding of the grid takes it.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            highlight_ =
                step_highlight(highlight_, entries_.size(), key->key() == Qt::Key_Up ? -1 : 1);
            if (list_) list_->show_under(editor_->geometry(), entries_, highlight_);
            break;
        case Qt::Key_Escape:
            show({}, std::nullopt);
            break;
        default:
            // Only Enter, Return and Tab get here, and handles() has checked for both that a valid
            // highlight exists. Tab fills in the entry but leaves the edit open.
            take(*highlight_, key->key() != Qt::Key_Tab);
            break;
    }
    return true;
}

}  // namespace velmo::ui::content::structure
