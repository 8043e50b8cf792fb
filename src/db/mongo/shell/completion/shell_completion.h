#pragma once

// Completion words of the MongoDB shell language in a query tab: what kind of word the text
// before the cursor asks for, and the editor items for it (methods, operators, database and
// collection names), filtered by the typed word, prefix matches first, at most 100.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql/completion/provider.h"

namespace velmo::db::mongo::shell::completion {

enum class ShellCompletionContext : std::uint8_t {
    UseDatabase,       // a database name after "use "
    AfterDb,           // a collection or database method after "db."
    CollectionMethod,  // after "db.<collection>." or "db.getCollection(...)."
    CursorMethod,      // chained after another call's ")."
    Operator,          // a word that begins with "$"
};

struct ShellCompletionRequest {
    ShellCompletionContext context = ShellCompletionContext::Operator;
    std::string word;               // as typed; may be empty
    std::size_t replace_start = 0;  // UTF-8 byte offsets in the editor text
    std::size_t replace_end = 0;
};

// None where the shell offers no completion (a word at the start of a statement, for one).
std::optional<ShellCompletionRequest> shell_request(std::string_view text, std::size_t cursor);

// `databases` and `collections` (of the current database) in the schema cache's order.
std::vector<sql::completion::EditorItem> shell_items(const ShellCompletionRequest& request,
                                                     const std::vector<std::string>& databases,
                                                     const std::vector<std::string>& collections);

}  // namespace velmo::db::mongo::shell::completion
