/*
 * Builds one card per grid row, with its document text and edit state, and derives a card's tone
 * and height from that data alone.
 */
#include "ui/content/table_tab/json_cards.h"

#include <algorithm>

#include "ui/content/grid/documents/tree_nodes.h"

namespace velmo::ui::content::table_tab {

// Deleted and inserted outrank modified, so an edited row that is then deleted shows Danger, not
// Warning.
CardTone card_tone(const JsonCard& card) {
    switch (card.status) {
        case CardStatus::Deleted:
            return CardTone::Danger;
        case CardStatus::Inserted:
            return CardTone::Success;
        case CardStatus::Unchanged:
            break;
    }
    return card.modified ? CardTone::Warning : CardTone::None;
}

int card_height(const JsonCard& card) {
    // Lines are newlines plus one: two newlines give 24 + 20 * 3 = 84, and an empty text still
    // takes one line, 44.
    const auto lines = std::ranges::count(card.text, '\n') + 1;
    return 24 + 20 * static_cast<int>(lines);
}

std::vector<JsonCard> build_json_cards(const grid::GridState& state) {
    std::vector<JsonCard> cards;
    cards.reserve(state.row_count());
    const auto& columns = state.columns();
    for (std::size_t row = 0; row < state.row_count(); ++row) {
        JsonCard card;
        card.row = row;
        card.text = grid::documents::row_document_text(state, row);
        if (state.is_inserted_row(row)) {
            card.status = CardStatus::Inserted;
        } else {
            // Stops at the first modified cell. Inserted rows skip this scan, while a deleted row
            // can be marked modified too.
            for (std::size_t c = 0; c < columns.size() && !card.modified; ++c)
                card.modified = state.is_modified_cell(row, c);
            if (state.is_deleted_row(row)) card.status = CardStatus::Deleted;
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace velmo::ui::content::table_tab
