#pragma once

// The structure grid's cell texts: rows of the draft's records, rows of the table as loaded (the
// base the draft is laid over), the Key badges and the section headers. A cell is a text, or none
// for the grid's NULL marker.

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/driver.h"
#include "db/structure/draft.h"

namespace velmo::ui::content::structure::format {

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

Row column_row_cells(const db::driver::ColumnDef& column, const std::string& key);
Row loaded_column_row_cells(const db::driver::ColumnDescription& column, const std::string& key);
std::string index_part_text(const db::driver::IndexColumnDef& part);
Row index_row_cells(const db::driver::IndexDef& index);
// The loaded index as the server reports it: its own name and its own type text.
Row loaded_index_row_cells(const db::driver::IndexInfo& index);
Row foreign_key_row_cells(const db::driver::ForeignKeyDef& key, const std::string& database);
Row trigger_row_cells(const db::driver::TriggerInfo& trigger);
// "PK", then "UNI" or "IDX", then "FK", joined by ", ".
std::string key_badges(const db::driver::TableDescription& table, const std::string& column);

// Looked up at every call, so a change of language shows at the next rebuild.
QStringList section_headers(db::structure::StructureSection section);
QString section_title(db::structure::StructureSection section);

enum class ClickHouseTableOption : std::uint8_t {
    Engine,
    OrderBy,
    PartitionBy,
    PrimaryKey,
    SampleBy,
    Ttl,
    Settings,
    Comment,
};
// The clause names are the same in every language; Engine and Comment are translated.
QString clickhouse_option_label(ClickHouseTableOption option);
// The table's definition clauses the options form shows read-only: ORDER BY, PARTITION BY,
// PRIMARY KEY and SAMPLE BY where set, label and text.
std::vector<std::pair<QString, QString>> clickhouse_definition(
    const db::driver::TableOptions& options);

struct SectionTable {
    QStringList headers;
    std::vector<Row> rows;
};
// The section as loaded, one row per loaded entry in the description's order.
SectionTable section_table(db::driver::SqlDialect dialect, db::structure::StructureSection section,
                           const db::driver::TableDescription& table, const std::string& database);

}  // namespace velmo::ui::content::structure::format
