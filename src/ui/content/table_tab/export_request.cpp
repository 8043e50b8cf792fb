#include "ui/content/table_tab/export_request.h"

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

std::optional<ExportRequest> export_request(std::shared_ptr<db::driver::Driver> driver, const std::string& database,
                                            const std::string& schema, const std::string& table,
                                            const db::driver::GridQuery& query) {
    if (!driver || table.empty()) return std::nullopt;
    ExportRequest request;
    request.database = database;
    request.schema = schema;
    request.table = table;
    if (!query.conditions.empty() || query.sort) request.filter = query;
    request.dialect = driver->dialect();
    request.driver = std::move(driver);
    return request;
}

}  // namespace velmo::ui::content::table_tab
