/*
 * Turns BSON documents into cells in column order. Both entry points hand fill a ColumnIndex:
 * document_rows builds one and reuses it for every document, document_cells builds one for its
 * single document. fill walks the document's keys, so a key without a column is dropped.
 */
#include "db/mongo/tree/document_rows.h"

#include <string_view>
#include <unordered_map>

#include "db/mongo/tree/cells.h"

namespace velmo::db::mongo::tree {

namespace {

// Column positions by name; a document's keys are looked up once each, whatever its size.
class ColumnIndex {
  public:
    // The keys are views into columns, so that vector must outlive the index unchanged. emplace
    // keeps the first position of a repeated name: for "a", "b", "a" the name "a" maps to 0.
    explicit ColumnIndex(const std::vector<std::string>& columns) {
        positions_.reserve(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) positions_.emplace(columns[i], i);
    }
    const std::size_t* find(std::string_view name) const {
        auto it = positions_.find(name);
        return it == positions_.end() ? nullptr : &it->second;
    }

  private:
    std::unordered_map<std::string_view, std::size_t> positions_;
};

void fill(std::span<driver::CellValue> cells, const ColumnIndex& index, const bson_t& document) {
    const auto missing = driver::CellValue::from_bson("");
    // Done before the iterator starts, since a document that cannot be read returns early and must
    // still leave a full row. The marker also tells the loop which cells are unfilled.
    for (auto& cell : cells) cell = missing;
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &document)) return;
    while (bson_iter_next(&iter)) {
        const auto* position =
            index.find(std::string_view(bson_iter_key(&iter), bson_iter_key_len(&iter)));
        // A repeated key keeps its first value, as the server reads documents.
        if (position && cells[*position] == missing) {
            cells[*position] = bson_to_cell(*bson_iter_value(&iter));
        }
    }
}

}  // namespace

driver::ResultSet document_rows(const std::vector<std::string>& columns,
                                std::span<const Document> documents) {
    std::vector<driver::ResultColumn> result_columns;
    result_columns.reserve(columns.size());
    for (const auto& name : columns) result_columns.push_back({name, std::nullopt});
    driver::ResultSet result(std::move(result_columns));
    const ColumnIndex index(columns);
    for (const auto& document : documents) {
        fill(result.append_empty_row(), index, *document.get());
    }
    return result;
}

std::vector<driver::CellValue> document_cells(const std::vector<std::string>& columns,
                                              const bson_t& document) {
    std::vector<driver::CellValue> cells(columns.size());
    fill(cells, ColumnIndex(columns), document);
    return cells;
}

}  // namespace velmo::db::mongo::tree
