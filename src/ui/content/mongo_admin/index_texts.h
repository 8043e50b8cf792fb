#pragma once

// The texts of one index row: properties, uses and size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/mongo/admin/index_listing.h"

namespace velmo::ui::content::mongo_admin {

// Unique, Sparse, "TTL 3600s", Partial, Hidden: each where it applies, in that order.
std::vector<std::string> index_property_labels(const db::mongo::admin::MongoIndexInfo& index);
// "1,234,567"; "-" without usage.
std::string index_usage_cell(const db::mongo::admin::MongoIndexInfo& index);
// "1,234 uses since …", the count alone without a start; none without usage.
std::optional<std::string> index_usage_tooltip(const db::mongo::admin::MongoIndexInfo& index);
// An index no operation used, except "_id_".
bool index_unused(const db::mongo::admin::MongoIndexInfo& index);
// "512 B", "1.5 KB", "20.0 MB", "3072.0 GB"; empty without a size.
std::string index_size_text(std::optional<std::uint64_t> bytes);

}  // namespace velmo::ui::content::mongo_admin
