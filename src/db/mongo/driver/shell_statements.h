#pragma once

// The shell text shown for work on a collection before (or instead of) running it: the find of a
// collection view's filter, sort and page, and one command per staged document edit. Pure
// functions; the texts are for reading and copying, nothing here runs them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/grid_query.h"
#include "db/driver/row_edit.h"
#include "db/mongo/bson_document.h"

namespace velmo::db::mongo {

// A document as shell text: indented two blanks a level when `pretty`, else on one line.
std::string document_text(const bson_t& document, bool pretty);

// ref.find(filter)[.sort(sort)][.skip(n)].limit(n); an error when a condition makes no filter
// document (a query-document text that does not parse).
std::expected<std::string, std::string> find_statement(std::string_view collection,
                                                       const driver::GridQuery& query,
                                                       std::optional<std::uint64_t> skip,
                                                       std::uint64_t limit, bool pretty);

// The command one staged edit stands for: insertOne, updateOne ($set, then $unset for fields
// cleared to nothing) or deleteOne, located by the key's "_id". Never fails: a cell that is no
// MongoDB value shows as its text.
std::string edit_statement(const driver::RowEdit& edit, std::string_view reference);
std::vector<std::string> edit_statements(std::string_view collection,
                                         const std::vector<driver::RowEdit>& edits);

}  // namespace velmo::db::mongo
