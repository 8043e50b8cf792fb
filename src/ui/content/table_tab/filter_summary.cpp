/*
 * Writes an applied condition as one line of text. condition_summary takes all the values as a
 * single string from values_text, and the operator decides whether that string is shown whole,
 * left out, split at its commas again or put in quotes. Long values are cut by shortened, which
 * works on each list piece separately.
 */
#include "ui/content/table_tab/filter_summary.h"

#include "lib/grapheme.h"
#include "lib/white_space.h"

namespace velmo::ui::content::table_tab {

using db::driver::FilterOperator;

namespace {

constexpr int kShownChars = 30;

// Cut by the characters a reader sees, never inside one (a letter with its marks, an emoji
// sequence, a flag).
std::string shortened(std::string_view text) {
    // A byte offset that moves one whole grapheme per step, so the cut never falls inside a UTF-8
    // sequence.
    std::size_t end = 0;
    for (int shown = 0; shown < kShownChars; ++shown) {
        if (end == text.size()) return std::string(text);
        end = lib::grapheme_end(text, end);
    }
    // A text of exactly 30 characters comes back uncut; one of 31 keeps 30 and gains the ellipsis.
    if (end == text.size()) return std::string(text);
    return std::string(text.substr(0, end)) + "…";
}

// Values 1 and 5 arrive joined as "1, 5" and leave as "1 AND 5" when that is the separator.
std::string pieces(const std::string& text, std::string_view separator) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto piece = lib::trim_white_space(std::string_view(text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) {
            if (!out.empty()) out += separator;
            out += shortened(piece);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

std::string condition_summary(const db::driver::FilterCondition& condition) {
    const std::string values = values_text(condition);
    switch (condition.op) {
        case FilterOperator::Raw:
            return std::string(lib::trim_white_space(values));
        case FilterOperator::IsNull:
        case FilterOperator::IsNotNull:
            return condition.column + " " + operator_label(condition.op);
        case FilterOperator::In:
            return condition.column + " IN (" + pieces(values, ", ") + ")";
        case FilterOperator::Between:
            return condition.column + " BETWEEN " + pieces(values, " AND ");
        default:
            return condition.column + " " + operator_label(condition.op) + " \"" +
                   shortened(lib::trim_white_space(values)) + "\"";
    }
}

}  // namespace velmo::ui::content::table_tab
