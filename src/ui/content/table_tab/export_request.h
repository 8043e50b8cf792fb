#pragma once

// The table tab's hand-off to the export dialog: what to export (the table, and the filter and
// sort in force, or none when there are neither) and the driver to read it with. The export
// dialog installs its opener once; until it does, the tab's Export button stays disabled.

#include <QWidget>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/grid_query.h"

namespace velmo::ui::content::table_tab {

struct ExportRequest {
    std::string database;
    std::string schema;
    std::string table;
    std::optional<db::driver::GridQuery> filter;
    std::shared_ptr<db::driver::Driver> driver;
    db::driver::SqlDialect dialect = db::driver::kDialectPostgres;
    // A collection's filter as the export dialog's filter field takes it; empty for all documents.
    std::string mongo_filter;
    // The tab's connection (empty when the tab has none): a collection's export reads its record.
    std::string connection_id;
};

using ExportOpener = std::function<void(QWidget* window, ExportRequest request)>;

void set_export_opener(ExportOpener opener);
const ExportOpener& export_opener();

// None without a driver or a table; the filter only when there is a condition or a sort.
std::optional<ExportRequest> export_request(std::shared_ptr<db::driver::Driver> driver,
                                            const std::string& database, const std::string& schema,
                                            const std::string& table,
                                            const db::driver::GridQuery& query);

// The applied conditions of a collection as one query document's text; empty when there is no
// condition; the parser's error when they make no document.
std::expected<std::string, std::string> mongo_filter_text(
    const std::vector<db::driver::FilterCondition>& conditions);

}  // namespace velmo::ui::content::table_tab
