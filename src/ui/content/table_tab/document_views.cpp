/*
 * Connects the JSON model of the open document to the cards that show it, and keeps both in step
 * with the grid. Clicks, keys and leaving the editor go from the cards to the model. The model
 * answers through its on_ callbacks, which open, close or mark the card editor and then emit
 * changed(). The model and the tree both work through one host, which carries the guard and notice
 * given to the constructor. Text is read from the card editor whenever it is staged or compared,
 * so no second copy of it is kept here.
 */
#include "ui/content/table_tab/document_views.h"

#include <QPlainTextEdit>

#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/document_tree_view.h"
#include "ui/content/grid/documents/editor_host.h"
#include "ui/content/grid/documents/json_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/table_tab/json_cards_view.h"

namespace velmo::ui::content::table_tab {

DocumentViews::DocumentViews(grid::DataGrid& grid, editing::GridEditor& editor, QWidget* views,
                             Guard guard, Held held, Notice notice)
    : grid_(grid),
      host_(std::make_unique<grid::documents::EditorDocumentHost>(grid, editor)),
      cards_(new JsonCardsView(views)) {
    // The model and the tree are both built on this host further down, so its callbacks are filled
    // in before either can call them.
    host_->guard = std::move(guard);
    host_->held = std::move(held);
    host_->notice = std::move(notice);
    json_ = std::make_unique<grid::documents::JsonModel>(*host_);
    json_->on_begin_editor = [this](const std::string& text) {
        if (const auto& open = json_->document_edit())
            cards_->open_editor(open->row, QString::fromStdString(text));
    };
    json_->on_focus_list = [this] { cards_->setFocus(Qt::OtherFocusReason); };
    // The list index of a card is looked up by its row and not taken to be the row number; a row
    // without a card is selected but not scrolled to.
    json_->on_reveal_row = [this](std::size_t row) {
        cards_->set_selected_row(row);
        const auto& shown = cards_->cards();
        if (const auto at = std::ranges::find(shown, row, &JsonCard::row); at != shown.end())
            cards_->scrollTo(cards_->model()->index(static_cast<int>(at - shown.begin()), 0));
    };
    json_->read_editor = [this] { return cards_->editor_text().toStdString(); };
    json_->on_changed = [this] {
        const auto& open = json_->document_edit();
        // The model decides whether a document is open. An editor still showing after the model
        // has let go is closed here, before follow_edit() compares its text.
        if (!open && cards_->editing_row()) cards_->close_editor();
        if (open && open->error) cards_->set_editor_error(QString::fromStdString(*open->error));
        follow_edit();
        emit changed();
    };
    connect(cards_->editor(), &QPlainTextEdit::textChanged, this, &DocumentViews::follow_edit);
    tree_ = new grid::documents::DocumentTreeView(*host_, views);
    tree_->setObjectName("document-tree");
    connect(cards_, &JsonCardsView::card_clicked, this, [this](std::size_t row) {
        const auto& s = grid_.state();
        // Only loaded rows are asked for a deletion mark; the row numbers from loaded_rows() on
        // belong to inserted rows.
        const bool deleted = row < s.loaded_rows() && s.is_deleted_row(row);
        // A click on a card that may not be edited only selects it, without a notice.
        open_card(row, s.rows_editable && !deleted && may_edit(false));
    });
    connect(cards_, &JsonCardsView::editor_left, this, [this] { apply_edit(); });
    connect(cards_, &JsonCardsView::key_pressed, this, [this](int key) {
        using grid::documents::JsonKey;
        // Every key other than Escape and Up counts as Down here.
        json_->handle_key(key == Qt::Key_Escape ? JsonKey::Escape
                          : key == Qt::Key_Up   ? JsonKey::Up
                                                : JsonKey::Down);
    });
}

DocumentViews::~DocumentViews() {
    // The tree holds the host: it goes before the host does.
    delete tree_;
}

bool DocumentViews::may_edit(bool explain) const {
    return host_->guard(explain);
}

void DocumentViews::refresh(ViewMode mode) {
    if (mode == ViewMode::Tree) tree_->refresh();
    if (mode != ViewMode::Json) return;
    const auto& s = grid_.state();
    cards_->set_empty_text(grid_.view()->empty_text());
    cards_->set_cards(build_json_cards(s));
    // A shorter page can leave the editor on a row that is gone: with 5 rows the last is row 4, so
    // an editor on row 5 closes.
    if (const auto open = cards_->editing_row(); open && *open >= s.row_count())
        cards_->close_editor();
    // The cards mark a single row, so a selection of none or of several marks none.
    cards_->set_selected_row(s.selected_rows.size() == 1 ? std::optional(*s.selected_rows.begin())
                                                         : std::nullopt);
}

void DocumentViews::open_card(std::size_t row, bool may_edit) {
    json_->open_row(row, may_edit);
}

grid::documents::DocumentApply DocumentViews::apply_edit() {
    return json_->apply_document_edit(cards_->editor_text().toStdString());
}

bool DocumentViews::edit_changed() const {
    return json_->document_changed(cards_->editor_text().toStdString());
}

// Only a turn is told, not each keystroke: what listens reads every tab's pending work again.
void DocumentViews::follow_edit() {
    // Without an open editor there is nothing to lose, so the text is not compared. Typing five
    // letters emits once, at the first; restoring the old text emits once more.
    const bool now = cards_->editing_row() && edit_changed();
    if (now == edit_changed_) return;
    edit_changed_ = now;
    emit edit_changed_turned();
}

void DocumentViews::page_replaced() {
    json_->reset();
}

}  // namespace velmo::ui::content::table_tab
