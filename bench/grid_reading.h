#pragma once

// What the grid does with a result it has just been given, for the read benchmarks' Velmo side:
// the column-width pass over every row, and the display text of the rows it shows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/driver/row_window.h"
#include "transfer/display.h"
#include "ui/content/grid/column_widths.h"

namespace velmo::bench {

// The rows of a grid's first screen.
inline constexpr std::size_t kScreenRows = 60;

// The grid's column-width pass over the whole result, as it runs when the result opens; the sum
// of the widths, so nothing is left unused.
inline std::size_t measure_widths(const std::shared_ptr<const db::driver::ResultSet>& rows) {
    ui::content::grid::WidthInputs inputs;
    inputs.result = rows;
    for (const db::driver::ResultColumn& column : rows->columns()) {
        inputs.columns.push_back(column.name);
        inputs.types.push_back(column.type_name.value_or(""));
        inputs.primary_key.push_back(false);
    }
    std::size_t total = 0;
    for (const float width : ui::content::grid::compute_column_widths(inputs))
        total += static_cast<std::size_t>(width);
    return total;
}

// The characters of the display text of the first `shown` rows' cells, the rows read through a
// row window as the grid's painter reads them: a number's text as the window's decode wrote it,
// or else written into a buffer of its own, a payload read where it lies.
inline std::size_t display_characters(const db::driver::ResultSet& rows, std::size_t shown) {
    db::driver::RowWindow window;
    window.write_texts_with(
        {transfer::display::kFloatTextRoom, transfer::display::put_number_text});
    std::size_t characters = 0;
    for (std::size_t r = 0, end = std::min(shown, rows.row_count()); r < end; ++r) {
        const std::span<const db::driver::CellValue> cells = window.row(rows, r);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string_view written = window.text(r, c);
            characters += !written.empty() ? written.size()
                                           : transfer::display::ValueText(cells[c]).view().size();
        }
    }
    return characters;
}

// What a read benchmark's Velmo side does with the result once read: nothing (an empty result,
// the baseline), show the first screen, run the width pass and then show the first screen, or
// show every cell, as a user scrolling through the whole result has them painted.
enum class Reading : std::uint8_t { Empty, Screen, Widths, Every };

// The word of `reading` on a side's command line.
inline const char* reading_word(Reading reading) {
    switch (reading) {
        case Reading::Empty:
            return "empty";
        case Reading::Screen:
            return "read";
        case Reading::Widths:
            return "widths";
        case Reading::Every:
            return "every";
    }
    return "";
}

// The reading a side's word names, if any.
inline std::optional<Reading> reading_of(const std::string& word) {
    for (const Reading reading : {Reading::Empty, Reading::Screen, Reading::Widths, Reading::Every})
        if (word == reading_word(reading)) return reading;
    return std::nullopt;
}

// Does what `reading` says with the first result of a run that should hold `wanted` rows (none
// for `Empty`); 0 when it held them.
template <typename Run>
int use_result(Run& run, std::uint64_t wanted, Reading reading) {
    if (!run || run->first_rows() == nullptr || run->first_rows()->row_count() != wanted) return 1;
    auto held = std::make_shared<db::driver::ResultSet>(
        std::move(std::get<db::driver::ResultSet>(run->statements.front())));
    if (reading == Reading::Widths) std::printf("%zu\n", measure_widths(held));
    std::printf("%zu\n", display_characters(
                             *held, reading == Reading::Every ? held->row_count() : kScreenRows));
    return 0;
}

}  // namespace velmo::bench
