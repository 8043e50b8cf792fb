#pragma once

#include <string>

namespace velmo::db::sqlserver {

// The order of schema names in the tree: by their lower-case forms, equal forms by their bytes.
bool schema_name_before(const std::string& a, const std::string& b);

}  // namespace velmo::db::sqlserver
