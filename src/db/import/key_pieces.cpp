/*
 * Cuts a batch of rows into consecutive pieces in which no key occurs twice. updated_key_positions
 * finds where the key columns of the conflict policy stand, and pieces_without_repeated_keys takes
 * such positions and compares rows by the text append_loose builds from their key cells. The
 * comparison is loose: distinct keys may count as equal, which costs only an extra piece.
 */
#include "db/import/key_pieces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string>

#include "db/sql/unicode_case.h"

namespace velmo::db::import {

namespace {

using driver::CellKind;
using driver::CellValue;

void append_loose(const CellValue& cell, std::string& out) {
    std::string_view text;
    double number = 0;
    bool numeric = false;
    switch (cell.kind()) {
        case CellKind::Null:
            out += 'N';
            return;
        case CellKind::Int:
            number = static_cast<double>(cell.as_int());
            numeric = true;
            break;
        case CellKind::UInt:
            number = static_cast<double>(cell.as_uint());
            numeric = true;
            break;
        case CellKind::Float:
            number = cell.as_float();
            // A non-finite float goes on with an empty text, so NaN and the infinities all become
            // "T0:".
            numeric = std::isfinite(number);
            break;
        default: {
            text = cell.payload();
            const auto first = text.find_first_not_of(" \t\r\n\f\v");
            text = first == std::string_view::npos
                       ? std::string_view{}
                       : text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
            std::string_view digits = text;
            // std::from_chars takes no leading plus sign, so it is removed first.
            if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
            // The whole text must be a finite number: "7a" and "inf" stay texts, while " 007" and
            // the integer 7 both become "#7.000000".
            numeric = !digits.empty() && ec == std::errc{} &&
                      end == digits.data() + digits.size() && std::isfinite(number);
        }
    }
    if (numeric) {
        out += '#';
        // Negative zero is folded into zero, which would otherwise print with a sign. Six decimals
        // are kept, so 1.0000001 and 1.0000002 compare equal.
        out += std::to_string(number == 0 ? 0.0 : number);
    } else {
        // In lower case: a key column of a case-blind collation holds "a" and "A" as one key.
        const std::string lower = sql::unicode_lower(text);
        out += 'T';
        // The length marks where the text ends, so its content cannot pass for the start of the
        // next cell.
        out += std::to_string(lower.size());
        out += ':';
        out += lower;
    }
}

}  // namespace

std::vector<std::size_t> updated_key_positions(const std::vector<std::string>& columns,
                                               const driver::ConflictPolicy& policy) {
    const std::vector<std::string>* names = nullptr;
    if (const auto* update = std::get_if<driver::ConflictPolicy::Update>(&policy.value))
        names = &update->key_columns;
    if (const auto* replace = std::get_if<driver::ConflictPolicy::Replace>(&policy.value))
        names = &replace->key_columns;
    std::vector<std::size_t> positions;
    if (names)
        for (const auto& name : *names)
            positions.push_back(static_cast<std::size_t>(
                std::find(columns.begin(), columns.end(), name) - columns.begin()));
    return positions;
}

std::vector<std::size_t> pieces_without_repeated_keys(std::span<const std::vector<CellValue>> rows,
                                                      const std::vector<std::size_t>& keys) {
    std::vector<std::size_t> sizes;
    std::set<std::string> seen;
    std::size_t size = 0;
    std::string key;
    for (const auto& row : rows) {
        key.clear();
        for (const std::size_t k : keys) {
            if (k < row.size())
                append_loose(row[k], key);
            else
                key += 'N';
        }
        // Keys 1, 2, 1, 3 give sizes 2 and 2. The repeating row opens the next piece, so its key
        // goes back in after the clear. With no key positions each row has the same empty key and
        // becomes a piece of its own.
        if (!seen.insert(key).second) {
            sizes.push_back(size);
            seen.clear();
            seen.insert(key);
            size = 0;
        }
        ++size;
    }
    if (size > 0) sizes.push_back(size);
    return sizes;
}

}  // namespace velmo::db::import
