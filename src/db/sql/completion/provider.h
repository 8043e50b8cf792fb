#pragma once

// The link between a code editor and the completion machinery: which typed characters ask for
// completions, the quick check made on the UI thread, and the background part that completes,
// ranks and turns items into editor entries (label, kind, the text that replaces the prefix).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql/completion/engine.h"

namespace velmo::db::sql::completion {

inline constexpr std::size_t kProviderItemLimit = 100;

struct EditorItem {
    std::string label;
    int editor_kind = 14;  // the Language Server Protocol's CompletionItemKind numbers
    CompletionKind kind = CompletionKind::Keyword;
    std::string detail;
    std::optional<std::string> documentation;
    std::size_t replace_start = 0;  // UTF-8 byte offsets in the editor text
    std::size_t replace_end = 0;
    std::string insert_text;
    // The label's leading part as long as the prefix, when it starts with it ignoring case.
    std::string matched_prefix;
};

int editor_kind(CompletionKind kind);

// True when the character before `position` is a letter or digit of any script, a blank, "$",
// "." or "_".
bool is_trigger(std::string_view text, std::size_t position);

struct CompletionRequest {
    CompletionContext context;
    SqlDialect dialect = 0;
};

// The UI thread's part: nothing when there is no SQL target, no context, or an empty prefix where
// the parser recognised no clause. Reads the editor text only.
std::optional<CompletionRequest> prepare_request(const CompletionEngine& engine,
                                                 std::string_view text, std::size_t cursor);

// The background part: complete, rank (at most 100), and build the editor entries.
std::vector<EditorItem> provider_complete(CompletionEngine& engine,
                                          const CompletionRequest& request);

// The label's first bytes as long as `prefix` when they end on a character boundary and equal it
// ignoring case; empty otherwise (and for an empty prefix). The MongoDB shell words use it too.
std::string matched_prefix(std::string_view label, std::string_view prefix);

EditorItem to_editor_item(const CompletionItem& item, SqlDialect dialect, std::string_view prefix,
                          std::size_t replace_start, std::size_t replace_end);

}  // namespace velmo::db::sql::completion
