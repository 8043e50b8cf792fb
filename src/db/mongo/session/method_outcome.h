#pragma once

// What a shell statement gives back, and the shared pieces of the query session: documents as a
// result table, call arguments and the mapping of client errors.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/query_result.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/error_message.h"

namespace velmo::db::mongo::session {

// The collection a result's rows come from, which makes them editable by _id.
struct ResultSource {
    std::string database;
    std::string collection;
    // Top-level fields the rows show other than stored (see `projection_shaped`): their columns
    // name no origin, so that nothing is written back from what they show.
    std::vector<std::string> shaped = {};
};

struct MethodOutcome {
    driver::StatementResult result = driver::AffectedRows{0};
    std::vector<std::string> messages;
};

template <typename T>
using Outcome = std::expected<T, driver::DbError>;

// The first `row_limit` documents as rows, the columns inferred from them; truncated when there
// were more. With a source, every column names its origin in that collection.
driver::ResultSet documents_result(const std::vector<Document>& documents, std::uint64_t row_limit,
                                   const std::optional<ResultSource>& source);
// The top-level fields a find projection shows other than stored: a path into one ("sub.x",
// "arr.$"), an operator ($slice, $elemMatch) or a computed value. Fields it only includes or
// excludes whole (1, 0, true, false) are shown as stored.
std::vector<std::string> projection_shaped(const Document& projection);
// {name: value} as one row.
driver::ResultSet single_field_result(std::string_view name, const bson_value_t& value);

// "{} requires a document { ... }" unless argument `position` is a document.
Outcome<Document> document_argument(const std::vector<Value>& arguments, std::size_t position,
                                    std::string_view name);
// As document_argument, but an absent argument is the empty document.
Outcome<Document> optional_document_argument(const std::vector<Value>& arguments,
                                             std::size_t position, std::string_view name);
// The stages of the arguments from `first` on: one array of stages, or the stages themselves.
Outcome<std::vector<Document>> pipeline_argument(const std::vector<Value>& arguments,
                                                 std::size_t first = 0);

// The query-failed error "Query failed: " + message.
driver::DbError failed(std::string message);

}  // namespace velmo::db::mongo::session
