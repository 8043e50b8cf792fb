#pragma once

// A draft as the ordered change list every engine's generator reads: drops of foreign keys,
// indexes and columns, column changes, new columns, new indexes, new foreign keys, then the
// table options. A changed index or foreign key is dropped under its loaded name and added again.

#include <vector>

#include "db/driver/new_name_check.h"
#include "db/driver/table_catalog.h"
#include "db/sql/structure_change.h"
#include "db/structure/draft.h"

namespace velmo::db::structure {

std::vector<sql::StructureChange> build_change_list(const StructureDraft& draft,
                                                    const driver::TableDescription& description);

// The names a change list gives columns, indexes and foreign keys, as its statements write them.
std::vector<driver::NewName> typed_names(const std::vector<sql::StructureChange>& changes);

}  // namespace velmo::db::structure
