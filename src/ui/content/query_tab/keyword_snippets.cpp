/*
 * Turns the saved queries that have a keyword and fit the connection into completion snippets, in
 * their saved order.
 */
#include "ui/content/query_tab/keyword_snippets.h"

namespace velmo::ui::content::query_tab {

std::vector<db::sql::completion::Snippet> keyword_snippets(
    const std::vector<velmo::library::SavedQuery>& saved, const std::string& connection_id) {
    std::vector<db::sql::completion::Snippet> snippets;
    for (const auto& query : saved) {
        if (!query.keyword || query.keyword->empty()) continue;
        // A query without a connection_id always passes; with an empty tab id, each query bound to
        // a connection drops out.
        if (query.connection_id && (connection_id.empty() || *query.connection_id != connection_id))
            continue;
        snippets.push_back({*query.keyword, query.name, query.sql});
    }
    return snippets;
}

}  // namespace velmo::ui::content::query_tab
