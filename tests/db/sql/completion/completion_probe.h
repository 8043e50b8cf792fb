/*
 * Gives the completion tests a one-call request and small searches over the returned items by
 * their inserted text.
 */
#pragma once

// Runs one completion request the way the editor does (UI-thread check, then the background part)
// on a text with "|" marking the cursor.

#include <string>
#include <vector>

#include "db/sql/completion/provider.h"

namespace velmo::db::sql::completion::testing {

// The first "|" is erased and its offset becomes the cursor: "a|b" asks at 1 in "ab". Without a
// marker the cursor is at the end.
inline std::vector<EditorItem> complete_at(CompletionEngine& engine, std::string text) {
    const auto cursor = text.find('|');
    if (cursor != std::string::npos) text.erase(cursor, 1);
    const auto request =
        prepare_request(engine, text, cursor == std::string::npos ? text.size() : cursor);
    // No request gives the same empty list as a request without suggestions.
    if (!request) return {};
    return provider_complete(engine, *request);
}

inline std::vector<std::string> inserts(const std::vector<EditorItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.insert_text);
    return out;
}

inline bool offers(const std::vector<EditorItem>& items, const std::string& insert) {
    for (const auto& item : items)
        if (item.insert_text == insert) return true;
    return false;
}

// Points into items, so the list must outlive the result; do not pass a temporary.
inline const EditorItem* find_insert(const std::vector<EditorItem>& items,
                                     const std::string& insert) {
    for (const auto& item : items)
        if (item.insert_text == insert) return &item;
    return nullptr;
}

}  // namespace velmo::db::sql::completion::testing
