#pragma once

// The structure editor's change list under the names the DuckDB, SQL Server and ClickHouse
// planners read it by.

#include "db/sql/structure_change.h"

namespace velmo::db::sql::duckdb {

using sql::AddColumn;
using sql::AddForeignKey;
using sql::AddIndex;
using sql::ColumnPosition;
using sql::DropColumn;
using sql::DropForeignKey;
using sql::DropIndex;
using sql::ModifyColumn;
using sql::SetTableOptions;
using sql::StructureChange;
using sql::StructurePlan;

}  // namespace velmo::db::sql::duckdb
