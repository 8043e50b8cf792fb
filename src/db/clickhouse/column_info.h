#pragma once

// One row of system.columns as the shared column description: the lower-cased base type name as
// the data type, the full type as the column type, and the default kind and key memberships as
// extra labels ("MATERIALIZED · sorting key").

#include "db/clickhouse/clickhouse_driver.h"
#include "db/driver/table_catalog.h"

namespace velmo::db::clickhouse {

driver::ColumnDescription column_info_from_row(const SystemColumn& column);

// The default kinds whose columns a row edit or an import cannot write.
bool is_computed_kind(std::string_view default_kind);

// MATERIALIZED and ALIAS: the server alone gives their values and refuses an INSERT naming one.
// An EPHEMERAL column may be given; it is only never stored.
bool is_server_filled_kind(std::string_view default_kind);

// The names of the columns whose default kind is one of `of_kind`, in table order.
std::vector<std::string> computed_column_names(
    const std::vector<SystemColumn>& columns,
    bool (*of_kind)(std::string_view default_kind) = is_computed_kind);

}  // namespace velmo::db::clickhouse
