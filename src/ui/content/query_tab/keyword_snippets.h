#pragma once

// The completion snippets of a query tab: one per saved query that has a keyword and serves the
// tab's connection (or every connection).

#include <string>
#include <vector>

#include "db/sql/completion/engine.h"
#include "library/records.h"

namespace velmo::ui::content::query_tab {

// `connection_id` empty: a tab without a connection, which takes only the global saved queries.
std::vector<db::sql::completion::Snippet> keyword_snippets(
    const std::vector<velmo::library::SavedQuery>& saved, const std::string& connection_id);

}  // namespace velmo::ui::content::query_tab
