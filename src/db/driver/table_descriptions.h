#pragma once

// Descriptions of many tables of one schema at once, offered as a driver extension
// (Driver::extension) by an engine that reads them in fewer requests than one per table.

#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::db::driver {

class TableDescriptions {
  public:
    virtual ~TableDescriptions() = default;
    // One result per name, in their order, each as describe_table would give it; an error of
    // the whole read fails the whole call.
    virtual DbResult<std::vector<DbResult<TableDescription>>> describe_tables(
        const std::string& schema, const std::vector<std::string>& names) const = 0;
};

// The engine's batch where it has one, else describe_table for each name.
DbResult<std::vector<DbResult<TableDescription>>> describe_tables(
    const Driver& driver, const std::string& schema, const std::vector<std::string>& names);

}  // namespace velmo::db::driver
