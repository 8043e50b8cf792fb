/*
 * Keeps the data and selection behind a grid and answers what a cell holds. A lookup tries
 * inserted rows, then staged edits, then the loaded result, which is read in one of three ways: in
 * place, through the painting window, or through a copy's reader. Grid rows pass through the
 * display order before they touch the result or the staged edits. Installing a result or changing
 * the hidden names rebuilds the two maps between data columns and visible columns, which have to
 * stay in step.
 */
#include "ui/content/grid/grid_state.h"

#include <algorithm>

#include "transfer/display.h"

namespace velmo::ui::content::grid {

namespace {
// Marks a hidden column in `visible_position_`; no real position can reach the largest size_t.
constexpr std::size_t kHidden = static_cast<std::size_t>(-1);
// `column_type` returns a reference, so its fallback has to outlive the call.
const std::string kNoType;
}  // namespace

GridState::GridState() {
    // Scrolling through every row, a number's text is written on the threads decoding its range.
    painted_rows_.write_texts_with(
        {transfer::display::kFloatTextRoom, transfer::display::put_number_text});
}

void GridState::set_result(std::shared_ptr<const ResultSet> result) {
    // The window is emptied while `result_` still holds the old result, because its copies must go
    // before the result they came from.
    painted_rows_.reset();
    result_ = std::move(result);
    order_.clear();
    columns_.clear();
    types_.clear();
    if (result_) {
        columns_.reserve(result_->column_count());
        for (const auto& column : result_->columns()) {
            columns_.push_back(column.name);
            if (column.type_name && !column.type_name->empty())
                types_[column.name] = *column.type_name;
        }
    }
    // The hidden names outlive the result, so a column of the same name stays hidden in the next
    // one. The maps are rebuilt here because they depend on the new `columns_`.
    refresh_columns();
    clear_selection();
}

// Entry i names the result row shown at grid row i: {2, 0, 1} puts result row 2 at the top. An
// empty order means the result's own.
void GridState::set_row_order(std::vector<std::uint32_t> order) {
    // An order that does not cover the rows would read past them; the result's order stands then.
    order_ = order.size() == loaded_rows() ? std::move(order) : std::vector<std::uint32_t>{};
}

const CellValue* GridState::loaded_value(std::size_t row, std::size_t column) const {
    return loaded_of(row, column, Read::Filling);
}

const CellValue* GridState::shown_value(std::size_t row, std::size_t column) const {
    return value_of(row, column, Read::Filling);
}

const CellValue* GridState::painted_value(std::size_t row, std::size_t column,
                                          bool as_loaded) const {
    return as_loaded ? loaded_of(row, column, Read::Painting)
                     : value_of(row, column, Read::Painting);
}

std::string_view GridState::painted_number_text(std::size_t row, std::size_t column,
                                                bool as_loaded) const {
    if (!result_ || row >= loaded_rows() || column >= result_->column_count()) return {};
    const std::size_t index = loaded_index(row);
    // A staged value covers the loaded number, so the number's text must not be handed out for it.
    // `as_loaded` asks for the loaded value and skips this check.
    if (!as_loaded && !pending.updates.empty() && pending.updates.contains({index, column}))
        return {};
    return painted_rows_.text(index, column);
}

const CellValue* GridState::copied_value(std::size_t row, std::size_t column,
                                         db::driver::RangeReader& reader) const {
    return value_of(row, column, Read::Copying, &reader);
}

// Bounds are checked on the grid row before it goes through the display order, which is indexed
// unchecked. A caller passing `Read::Copying` must also pass a reader, since that branch
// dereferences it.
const CellValue* GridState::loaded_of(std::size_t row, std::size_t column, Read read,
                                      db::driver::RangeReader* reader) const {
    if (!result_ || row >= result_->row_count() || column >= result_->column_count())
        return nullptr;
    const std::size_t index = loaded_index(row);
    switch (read) {
        case Read::Painting:
            return &painted_rows_.row(*result_, index)[column];
        case Read::Copying:
            return &reader->row(index)[column];
        case Read::Filling:
            break;
    }
    return &result_->row(index)[column];
}

const CellValue* GridState::value_of(std::size_t row, std::size_t column, Read read,
                                     db::driver::RangeReader* reader) const {
    const std::size_t loaded = loaded_rows();
    if (row >= loaded) {
        // Inserted rows follow the loaded ones: with 100 loaded rows, grid row 102 is
        // `inserted[2]`.
        const std::size_t i = row - loaded;
        if (i >= pending.inserted.size() || column >= pending.inserted[i].size()) return nullptr;
        const auto& cell = pending.inserted[i][column];
        return cell ? &*cell : nullptr;
    }
    if (!pending.updates.empty()) {
        // Edits are keyed by result row, not grid row. Under the order {2, 0, 1}, grid row 0 looks
        // up the edits of result row 2, so sorting leaves an edit on its row.
        const auto staged = pending.updates.find({loaded_index(row), column});
        if (staged != pending.updates.end()) return &staged->second;
    }
    return loaded_of(row, column, read, reader);
}

bool GridState::is_deleted_row(std::size_t row) const {
    return row < loaded_rows() && !pending.deleted.empty() &&
           pending.deleted.contains(loaded_index(row));
}

bool GridState::is_modified_cell(std::size_t row, std::size_t column) const {
    return row < loaded_rows() && !pending.updates.empty() &&
           pending.updates.contains({loaded_index(row), column});
}

// Types are found by column name, so a map set through `set_column_types` needs no knowledge of
// column positions.
const std::string& GridState::column_type(std::size_t column) const {
    if (column >= columns_.size() || types_.empty()) return kNoType;
    const auto found = types_.find(columns_[column]);
    return found == types_.end() ? kNoType : found->second;
}

void GridState::set_column_types(std::unordered_map<std::string, std::string> types) {
    types_ = std::move(types);
}

void GridState::set_hidden_columns(std::unordered_set<std::string> hidden) {
    hidden_ = std::move(hidden);
    refresh_columns();
}

bool GridState::is_column_hidden(std::size_t column) const {
    return column < columns_.size() && hidden_.contains(columns_[column]);
}

// Builds both directions in one pass. For columns a, b, c with b hidden, `visible_` is {0, 2} and
// `visible_position_` is {0, kHidden, 1}.
void GridState::refresh_columns() {
    visible_.clear();
    visible_position_.assign(columns_.size(), kHidden);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (hidden_.contains(columns_[c])) continue;
        visible_position_[c] = visible_.size();
        visible_.push_back(c);
    }
}

std::optional<std::size_t> GridState::data_column_index(std::size_t visible) const {
    // With row numbers shown, visible index 0 is the number column and has no data column; index 1
    // is then the first data column shown.
    if (row_numbers) {
        if (visible == 0) return std::nullopt;
        --visible;
    }
    // Without hidden columns the index passes through unchecked; callers compare it.
    if (hidden_.empty()) return visible;
    if (visible >= visible_.size()) return std::nullopt;
    return visible_[visible];
}

std::optional<std::size_t> GridState::visible_position(std::size_t column) const {
    if (column >= visible_position_.size() || visible_position_[column] == kHidden)
        return std::nullopt;
    return visible_position_[column];
}

void GridState::apply_column_widths(const std::vector<float>& visible_widths) {
    if (column_widths.size() < columns_.size())
        column_widths.resize(columns_.size(), kDefaultColumnWidth);
    // With row numbers shown, entry 0 is the number column's width and is skipped, and entry 3
    // belongs to `visible_[2]`. Entries past the visible columns are ignored.
    for (std::size_t i = 0; i < visible_widths.size(); ++i) {
        std::size_t v = i;
        if (row_numbers) {
            if (v == 0) continue;
            --v;
        }
        if (v >= visible_.size()) continue;
        const std::size_t column = visible_[v];
        column_widths[column] = visible_widths[i];
        kept_widths[columns_[column]] = visible_widths[i];
    }
}

float row_number_width(std::size_t largest) {
    // Starting at one digit makes 0 count as a digit. For 1234 the loop divides three times,
    // giving 4 digits and a width of 50.
    int digits = 1;
    for (; largest >= 10; largest /= 10) ++digits;
    return 20.0f + 7.5f * static_cast<float>(digits);
}

float GridState::row_number_width() const {
    // The sum is the number on the last row: offset 200 with 100 loaded and 2 inserted rows gives
    // 302, so three digits.
    return grid::row_number_width(loaded_rows() + row_offset + pending.inserted.size());
}

bool GridState::is_primary_key(std::string_view name) const {
    return std::find(primary_key.begin(), primary_key.end(), name) != primary_key.end();
}

// Drops the drag and its scroll direction together with the range, so a drag under way cannot go
// on from cells that are no longer selected. Staged edits and the sort are left alone.
void GridState::clear_selection() {
    range.reset();
    selected_rows.clear();
    row_anchor.reset();
    dragging = false;
    auto_scroll_dir = 0;
}

}  // namespace velmo::ui::content::grid
