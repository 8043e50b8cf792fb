#pragma once

#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::db::driver {

struct DescribedRelation {
    std::string name;
    bool is_view = false;
    TableDescription description;
};

// The relation list of described tables and views, their keys in the order given, each column
// typed by the given field of its description.
RelationList relation_list(std::vector<DescribedRelation> described,
                           std::string ColumnDescription::*type);

// What list_relations answers by default: one describe_table per view and table, each column
// typed by the given field of its description.
DbResult<RelationList> relations_of(const Driver& driver, const std::string& schema,
                                    std::string ColumnDescription::*type);

}  // namespace velmo::db::driver
