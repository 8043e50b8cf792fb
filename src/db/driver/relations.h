#pragma once

#include <string>

#include "db/driver/driver.h"

namespace velmo::db::driver {

// What list_relations answers by default: one describe_table per view and table, each column
// typed by the given field of its description.
DbResult<RelationList> relations_of(const Driver& driver, const std::string& schema,
                                    std::string ColumnDescription::*type);

}  // namespace velmo::db::driver
