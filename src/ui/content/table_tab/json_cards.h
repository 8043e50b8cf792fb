#pragma once

// The JSON view of a collection's page, without a window: one card per row (the loaded rows, then
// the staged new ones), each the row's document as shell text with its staged values ("// " and
// the reason for a row that makes no document), its status and its height; and what an edited
// document stages back into the grid.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/mongo/tree/document_edit.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::table_tab {

enum class CardStatus : std::uint8_t { Unchanged = 0, Deleted = 1, Inserted = 2 };

struct JsonCard {
    std::string text;
    std::size_t row = 0;    // the grid row
    bool modified = false;  // a loaded row with a staged cell
    CardStatus status = CardStatus::Unchanged;

    friend bool operator==(const JsonCard&, const JsonCard&) = default;
};

// The colour stripe of a card: deleted wins over modified.
enum class CardTone : std::uint8_t { None, Danger, Success, Warning };
CardTone card_tone(const JsonCard& card);

// 24 + 20 px per line of text (a trailing line feed counts the empty line after it).
int card_height(const JsonCard& card);

std::vector<JsonCard> build_json_cards(const grid::GridState& state);

}  // namespace velmo::ui::content::table_tab
