#pragma once

// Column types for a new table, from the first records of a file: each non-NULL cell is an
// integer, a decimal, a boolean, a date, a date-time or text, and a column takes the narrowest
// class that holds every cell it showed, with the length of its longest value.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/csv_import/decode.h"

namespace velmo::transfer::csv_import {

enum class CsvColumnType : std::uint8_t {
    Integer = 0,
    Decimal = 1,
    Boolean = 2,
    Date = 3,
    DateTime = 4,
    Text = 5
};

struct CsvColumnGuess {
    std::optional<CsvColumnType> kind;  // none while no value was seen
    std::uint64_t max_chars = 0;        // code points of the longest value
    bool rounds_as_double = false;      // a whole number was seen that a double would round
};

struct CsvInference {
    std::vector<std::string> names;
    std::vector<CsvColumnGuess> guesses;  // each with a kind
};

// YYYY-MM-DD, a real calendar day of the years 0001 to 9999.
bool is_iso_date(std::string_view text);
CsvColumnType cell_class(std::string_view cell);
void classify_cell(CsvColumnGuess& guess, std::string_view cell);
// The header's names (empty ones and files without header: column_1, column_2, ...).
std::vector<std::string> new_table_column_names(const std::vector<std::string>& columns,
                                                const CsvParseOptions& options);
// The guesses over `preview` as read with `options`.
CsvInference infer_preview(const CsvPreview& preview, const CsvParseOptions& options);
std::expected<CsvInference, std::string> infer_columns(const std::string& path,
                                                       const CsvParseOptions& options,
                                                       std::size_t max_rows);

}  // namespace velmo::transfer::csv_import
