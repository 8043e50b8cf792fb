#pragma once

// The filter and sort documents of a collection view: the filter bar's conditions and the sort
// column as the BSON documents a page, a count or an export sends. Pure functions.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/grid_query.h"
#include "db/mongo/bson_document.h"

namespace velmo::db::mongo::query {

// The conditions joined with AND ("$and" for two or more); the empty document for none.
std::expected<Document, std::string> parse_filter(
    const std::vector<driver::FilterCondition>& conditions);
// {column: 1 or -1, "_id": 1}, "_id" left out when it is the column; none without a column.
std::optional<Document> sort_document(const std::optional<driver::SortSpec>& sort);

std::expected<Document, std::string> condition_document(const driver::FilterCondition& condition);
// Every value a typed text can stand for: the text, its shell-literal reading, its ObjectId.
std::expected<std::vector<Value>, std::string> value_candidates(const driver::CellValue& value);
// The typed reading of a value for range comparisons.
std::expected<Value, std::string> comparison_value(const driver::CellValue& value);
std::expected<std::string, std::string> first_value_text(const driver::FilterCondition& condition);
std::string escape_regex(std::string_view text);
std::string like_to_regex(std::string_view pattern);

}  // namespace velmo::db::mongo::query
