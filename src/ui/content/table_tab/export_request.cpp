/*
 * Builds what the export dialog is given and holds the one opener that starts it. The opener is
 * process-wide: set_export_opener() replaces it for every tab, and export_opener() returns an
 * empty function until then.
 */
#include "ui/content/table_tab/export_request.h"

#include "db/mongo/driver/shell_statements.h"
#include "db/mongo/query/filter_document.h"

namespace velmo::ui::content::table_tab {

namespace {

ExportOpener& opener_slot() {
    static ExportOpener opener;
    return opener;
}

}  // namespace

void set_export_opener(ExportOpener opener) {
    opener_slot() = std::move(opener);
}

const ExportOpener& export_opener() {
    return opener_slot();
}

std::optional<ExportRequest> export_request(std::shared_ptr<db::driver::Driver> driver,
                                            const std::string& database, const std::string& schema,
                                            const std::string& table,
                                            const db::driver::GridQuery& query) {
    if (!driver || table.empty()) return std::nullopt;
    ExportRequest request;
    request.database = database;
    request.schema = schema;
    request.table = table;
    // Conditions or a sort alone are enough to keep the whole query; with neither, the filter
    // stays unset.
    if (!query.conditions.empty() || query.sort) request.filter = query;
    // The dialect is read before the driver is moved into the request; after the move the pointer
    // would be null.
    request.dialect = driver->dialect();
    request.driver = std::move(driver);
    return request;
}

std::expected<std::string, std::string> mongo_filter_text(
    const std::vector<db::driver::FilterCondition>& conditions) {
    auto filter = db::mongo::query::parse_filter(conditions);
    if (!filter) return std::unexpected(filter.error());
    if (filter->empty()) return std::string();
    return db::mongo::document_text(*filter->get(), false);
}

}  // namespace velmo::ui::content::table_tab
