#pragma once

// Ranking of completion items (filter by the typed prefix, order by match quality and a kind
// order chosen by the clause, drop adjacent duplicates, keep a limit) and the text each inserts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql/completion/engine.h"

namespace velmo::db::sql::completion {

struct PrefixMatch {
    bool matched = false;
    std::uint8_t quality = 0;  // 0 prefix, 1 initials, 2 substring
};

PrefixMatch match_prefix(std::string_view prefix, std::string_view text);
// The first character of every non-empty piece of the lower-cased text split at "_".
std::string initials(std::string_view text);

struct ScoredItem {
    std::uint8_t quality = 0;
    std::uint8_t kind_rank = 0;
    std::uint8_t secondary = 0;
    std::uint8_t qualified_table = 0;
    std::string sort_label;  // the label, Unicode lower-cased
    CompletionItem item;
};

std::optional<ScoredItem> score_item(std::string_view prefix, const ClauseContext& clause,
                                     CompletionItem item);

std::vector<CompletionItem> rank_items(const ClauseContext& clause, std::string_view prefix,
                                       std::vector<CompletionItem> items, std::size_t limit);

std::string insert_text_for(const CompletionItem& item, SqlDialect dialect,
                            std::string_view prefix);

}  // namespace velmo::db::sql::completion
