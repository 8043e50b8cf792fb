#pragma once

// Documents as grid rows: one cell per column, the field of that name converted by bson_to_cell,
// and the empty Bson cell where a document lacks the field.

#include <span>
#include <string>
#include <vector>

#include "db/driver/query_result.h"
#include "db/mongo/bson_document.h"

namespace velmo::db::mongo::tree {

driver::ResultSet document_rows(const std::vector<std::string>& columns,
                                std::span<const Document> documents);

// The cells of one document in column order (for pages and exports).
std::vector<driver::CellValue> document_cells(const std::vector<std::string>& columns,
                                              const bson_t& document);

}  // namespace velmo::db::mongo::tree
