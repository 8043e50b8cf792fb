/*
 * Filters, orders and trims completion items, and picks the text that each one inserts. rank_items
 * sends every item through score_item, which drops those that do not match and works out the sort
 * keys for the rest. Sorting comes before duplicate removal and the limit, because both depend on
 * the final order. Matching compares lower-cased text on both sides, while insert_text_for looks
 * at the prefix as typed.
 */
#include "db/sql/completion/ranking.h"

#include <algorithm>
#include <array>

#include "db/sql/completion/char_class.h"
#include "db/sql/completion/keywords.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::completion {

namespace {

using K = CompletionKind;
// kind_rank picks the row by clause.index(), so the rows must stay in the order of the
// ClauseContext alternatives, and a new alternative needs a row of its own. A kind further left
// ranks higher: Join has rank 0 in the first three rows and 6 in the last.
constexpr std::array<std::array<K, 7>, 4> kKindOrders = {{
    {K::Join, K::Column, K::Table, K::Schema, K::Function, K::Keyword, K::Snippet},  // Table
    {K::Join, K::Column, K::Table, K::Schema, K::Function, K::Keyword, K::Snippet},  // Qualified
    {K::Join, K::Column, K::Function, K::Keyword, K::Table, K::Schema, K::Snippet},  // Column
    {K::Snippet, K::Keyword, K::Function, K::Column, K::Table, K::Schema, K::Join},  // General
}};

std::uint8_t kind_rank(const ClauseContext& clause, CompletionKind kind) {
    const auto& order = kKindOrders[clause.index()];
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == kind) return static_cast<std::uint8_t>(i);
    // One more than the last index, so a kind absent from the row would sort behind the listed
    // ones.
    return 7;
}

// Both arguments must already be lower-cased. The tests run from best to worst and the first hit
// decides: against "user_id", "us" gives 0, "ui" gives 1 through the initials, and "er" gives 2.
PrefixMatch match_lowered(std::string_view lowered_prefix, std::string_view lowered_text) {
    if (lowered_prefix.empty()) return {true, 0};
    if (lowered_text.starts_with(lowered_prefix)) return {true, 0};
    if (initials(lowered_text).starts_with(lowered_prefix)) return {true, 1};
    if (lowered_text.find(lowered_prefix) != std::string_view::npos) return {true, 2};
    return {};
}

bool has_ascii_capital(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::string initials(std::string_view text) {
    const auto lowered = unicode_lower(text);
    std::string out;
    std::size_t pos = 0;
    bool piece_start = true;
    while (pos < lowered.size()) {
        const auto decoded = decode_at(lowered, pos);
        // Underscores in a row leave piece_start set, so empty pieces add nothing and
        // "__order_item" gives "oi".
        if (lowered[pos] == '_') {
            piece_start = true;
        } else if (piece_start) {
            out.append(lowered, pos, decoded.length);
            piece_start = false;
        }
        pos += decoded.length;
    }
    return out;
}

PrefixMatch match_prefix(std::string_view prefix, std::string_view text) {
    if (prefix.empty()) return {true, 0};
    return match_lowered(unicode_lower(prefix), unicode_lower(text));
}

std::optional<ScoredItem> score_item(std::string_view prefix, const ClauseContext& clause,
                                     CompletionItem item) {
    const auto lowered_prefix = unicode_lower(prefix);
    auto lowered_label = unicode_lower(item.label);
    PrefixMatch best = match_lowered(lowered_prefix, lowered_label);
    // A dotted label is also tried from behind its first dot, and the better result counts. Prefix
    // "na" is only a substring of "u.name" (2) but starts "name" (0), so the item scores 0.
    if (const auto dot = item.label.find('.'); dot != std::string::npos) {
        const auto after = match_lowered(
            lowered_prefix, unicode_lower(std::string_view(item.label).substr(dot + 1)));
        if (after.matched && (!best.matched || after.quality < best.quality)) best = after;
    }
    if (!best.matched) return std::nullopt;
    ScoredItem scored;
    scored.quality = best.quality;
    scored.kind_rank = kind_rank(clause, item.kind);
    scored.secondary = item.secondary;
    // Between tables equal on the earlier keys, one that brings its own insert text sorts after
    // one that does not.
    scored.qualified_table = item.kind == CompletionKind::Table && item.insert_text ? 1 : 0;
    scored.sort_label = std::move(lowered_label);
    // The move comes last because the kind, secondary and insert text are read from the item
    // above.
    scored.item = std::move(item);
    return scored;
}

std::vector<CompletionItem> rank_items(const ClauseContext& clause, std::string_view prefix,
                                       std::vector<CompletionItem> items, std::size_t limit) {
    std::vector<ScoredItem> scored;
    scored.reserve(items.size());
    for (auto& item : items)
        if (auto s = score_item(prefix, clause, std::move(item))) scored.push_back(std::move(*s));
    // Match quality outweighs kind, so a prefix hit of the lowest kind still precedes a substring
    // hit of the highest. Items equal on all five keys keep the order in which they came in.
    std::stable_sort(scored.begin(), scored.end(), [](const ScoredItem& a, const ScoredItem& b) {
        if (a.quality != b.quality) return a.quality < b.quality;
        if (a.kind_rank != b.kind_rank) return a.kind_rank < b.kind_rank;
        if (a.secondary != b.secondary) return a.secondary < b.secondary;
        if (a.qualified_table != b.qualified_table) return a.qualified_table < b.qualified_table;
        return a.sort_label < b.sort_label;
    });
    std::vector<CompletionItem> out;
    out.reserve(std::min(limit, scored.size()));
    for (auto& s : scored) {
        // Compares with the last item kept, so equal items are dropped only when the sort has made
        // them neighbours. Skipped items do not count towards the limit.
        if (!out.empty() && out.back().kind == s.item.kind && out.back().label == s.item.label)
            continue;
        if (out.size() == limit) break;
        out.push_back(std::move(s.item));
    }
    return out;
}

std::string insert_text_for(const CompletionItem& item, SqlDialect dialect,
                            std::string_view prefix) {
    if (item.insert_text) return *item.insert_text;
    switch (item.kind) {
        case CompletionKind::Function:
        case CompletionKind::Keyword: {
            // The case follows what was typed: "sel" inserts the label in lower case, while "Sel"
            // or an empty prefix inserts it as it stands.
            std::string text = prefix.empty() || has_ascii_capital(prefix)
                                   ? item.label
                                   : lib::ascii_lower(item.label);
            if (item.kind == CompletionKind::Function) text += "(";
            return text;
        }
        case CompletionKind::Snippet:
        case CompletionKind::Join:
            return item.label;
        default:
            // Columns, tables and schemas keep their case whatever was typed, since a change of
            // case could name another object.
            return quote_if_needed(dialect, item.label);
    }
}

}  // namespace velmo::db::sql::completion
