#pragma once

// What an export writes: a table read through the connection's driver when the export runs, or
// the rows of a query result already in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "db/driver/grid_query.h"
#include "db/driver/query_result.h"
#include "storage/driver_opening.h"

namespace velmo::ui::export_dialog {

inline constexpr std::uint8_t kNoSqlDialect = 255;

// A table tab's filter and sort; its conditions and sort column as the tab holds them.
using TableFilter = db::driver::GridQuery;

struct TableSource {
    std::string schema;
    std::string table;
    storage::DriverOpener driver_source;
    std::uint8_t dialect = 0;
    // The tab's filter and sort, when it has either; never from the object tree.
    std::optional<TableFilter> filter = std::nullopt;
};

struct RowsSource {
    std::string name = "query_result";
    std::shared_ptr<const db::driver::ResultSet> rows;
    bool truncated = false;
    std::uint8_t dialect = 0;              // kNoSqlDialect for a connection without SQL
    bool overriding_system_value = false;  // the server takes INSERT ... OVERRIDING SYSTEM VALUE
    // The connection the rows came from, asked about values only the engine can read; none for
    // rows of no connection.
    std::shared_ptr<const db::driver::Driver> driver;
};

struct ExportSource {
    std::variant<TableSource, RowsSource> value;

    const TableSource* table() const { return std::get_if<TableSource>(&value); }
    const RowsSource* rows() const { return std::get_if<RowsSource>(&value); }
    // The title's name and the base of the default file name.
    const std::string& display_name() const;
    std::uint8_t dialect() const;
};

}  // namespace velmo::ui::export_dialog
