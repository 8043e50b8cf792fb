#include "ui/content/table_tab/json_cards.h"

#include <algorithm>

#include "db/mongo/bson_document.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/cells.h"

namespace velmo::ui::content::table_tab {

using db::driver::CellKind;
using db::driver::CellValue;

namespace {

bool no_value(const CellValue* cell) {
    return cell == nullptr || (cell->kind() == CellKind::Bson && cell->payload().empty());
}

std::vector<const CellValue*> row_cells(const grid::GridState& state, std::size_t row) {
    std::vector<const CellValue*> cells;
    cells.reserve(state.column_count());
    for (std::size_t c = 0; c < state.column_count(); ++c) cells.push_back(state.shown_value(row, c));
    return cells;
}

}  // namespace

CardTone card_tone(const JsonCard& card) {
    switch (card.status) {
        case CardStatus::Deleted: return CardTone::Danger;
        case CardStatus::Inserted: return CardTone::Success;
        case CardStatus::Unchanged: break;
    }
    return card.modified ? CardTone::Warning : CardTone::None;
}

int card_height(const JsonCard& card) {
    const auto lines = std::ranges::count(card.text, '\n') + 1;
    return 24 + 20 * static_cast<int>(lines);
}

std::string row_document_text(const std::vector<std::string>& columns, const std::vector<const CellValue*>& cells) {
    db::mongo::Document document;
    for (std::size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
        if (no_value(cells[c])) continue;
        auto value = db::mongo::tree::cell_to_bson(*cells[c]);
        if (!value) return "// " + columns[c] + ": " + value.error();
        db::mongo::append(document, columns[c], value->raw());
    }
    std::string text;
    db::mongo::shell::write_document(text, *document.get(), true, 0);
    return text;
}

std::vector<JsonCard> build_json_cards(const grid::GridState& state) {
    std::vector<JsonCard> cards;
    cards.reserve(state.row_count());
    const auto& columns = state.columns();
    for (std::size_t row = 0; row < state.row_count(); ++row) {
        JsonCard card;
        card.row = row;
        card.text = row_document_text(columns, row_cells(state, row));
        if (state.is_inserted_row(row)) {
            card.status = CardStatus::Inserted;
        } else {
            for (std::size_t c = 0; c < columns.size() && !card.modified; ++c) card.modified = state.is_modified_cell(row, c);
            if (state.is_deleted_row(row)) card.status = CardStatus::Deleted;
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

std::expected<std::vector<std::pair<std::size_t, CellValue>>, std::string> document_changes(
    const grid::GridState& state, std::size_t row, const std::string& text) {
    auto document = db::mongo::shell::parse_document(text);
    if (!document) {
        return std::unexpected(document.error().message + " (at character " +
                               std::to_string(document.error().position + 1) + ")");
    }
    const auto& columns = state.columns();
    std::vector<std::optional<CellValue>> typed(columns.size());
    bson_iter_t iter;
    bson_iter_init(&iter, document->get());
    while (bson_iter_next(&iter)) {
        const std::string name(bson_iter_key(&iter), bson_iter_key_len(&iter));
        const auto found = std::ranges::find(columns, name);
        if (found == columns.end()) return std::unexpected("Field '" + name + "' is not a column of this page");
        typed[static_cast<std::size_t>(found - columns.begin())] = db::mongo::tree::bson_to_cell(*bson_iter_value(&iter));
    }
    std::vector<std::pair<std::size_t, CellValue>> changes;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const CellValue* shown = state.shown_value(row, c);
        if (!typed[c]) {
            if (no_value(shown)) continue;
            if (columns[c] == "_id") return std::unexpected(std::string("_id cannot be removed"));
            changes.emplace_back(c, CellValue::from_bson(""));
            continue;
        }
        if (shown != nullptr && *shown == *typed[c]) continue;
        if (columns[c] == "_id" && !no_value(shown)) return std::unexpected(std::string("_id cannot be modified"));
        changes.emplace_back(c, std::move(*typed[c]));
    }
    return changes;
}

}  // namespace velmo::ui::content::table_tab
