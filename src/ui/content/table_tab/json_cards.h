#pragma once

// The JSON view of a collection's page, without a window: one card per row (the loaded rows, then
// the staged new ones), each the row's document as shell text with its staged values, its
// status and its height; and what an edited document stages back into the grid.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::table_tab {

enum class CardStatus : std::uint8_t { Unchanged = 0, Deleted = 1, Inserted = 2 };

struct JsonCard {
    std::string text;
    std::size_t row = 0;   // the grid row
    bool modified = false; // a loaded row with a staged cell
    CardStatus status = CardStatus::Unchanged;

    friend bool operator==(const JsonCard&, const JsonCard&) = default;
};

// The colour stripe of a card: deleted wins over modified.
enum class CardTone : std::uint8_t { None, Danger, Success, Warning };
CardTone card_tone(const JsonCard& card);

// 24 + 20 px per line of text (a trailing line feed counts the empty line after it).
int card_height(const JsonCard& card);

// The row's cells as one document in the shell's indented form; cells without a value (a field
// the document lacks, an inserted cell left unset) are left out. "// " and the reason when a
// cell stands for no value.
std::string row_document_text(const std::vector<std::string>& columns,
                              const std::vector<const db::driver::CellValue*>& cells);

std::vector<JsonCard> build_json_cards(const grid::GridState& state);

// The cells an edited document changes, (column, new value) in column order: a field that
// differs is set, a field removed from the document becomes the field-removal value. An error
// for text that is no document, a changed or removed "_id", and a field the page has no column
// for.
std::expected<std::vector<std::pair<std::size_t, db::driver::CellValue>>, std::string> document_changes(
    const grid::GridState& state, std::size_t row, const std::string& text);

}  // namespace velmo::ui::content::table_tab
