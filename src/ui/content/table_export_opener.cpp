/*
 * Installs one callback that takes a table tab's export request and picks a dialog by its dialect:
 * kDialectNone goes to the MongoDB transfer dialog, any other to the export dialog. The first way
 * looks up the stored connection and builds a driver opener from its record, while the second
 * reuses the driver that came with the request.
 */
#include "ui/content/table_export_opener.h"

#include "storage/driver_opening.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/content/mongo_transfer_dialog/mongo_transfer_dialog.h"
#include "ui/content/table_tab/export_request.h"
#include "ui/export_dialog/export_dialog.h"

namespace velmo::ui::content {

namespace {

// A collection goes to the MongoDB transfer dialog with the tab's filter; without the stored
// connection nothing opens.
void open_collection_export(QWidget* window, table_tab::ExportRequest request) {
    auto* state = app_state::AppState::global();
    if (!state || request.connection_id.empty()) return;
    auto record = state->connection_list().find(request.connection_id);
    if (!record) return;
    // The target is named by the schema, or by the database when the schema is empty.
    mongo_transfer_dialog::MongoTransferTarget target{
        request.schema.empty() ? request.database : request.schema, record->name, request.table,
        storage::make_mongo_driver_opener(state->connection_manager(), *record)};
    mongo_transfer_dialog::open_export(std::move(target),
                                       QString::fromStdString(request.mongo_filter), window);
}

}  // namespace

void install_table_export() {
    table_tab::set_export_opener([](QWidget* window, table_tab::ExportRequest request) {
        if (request.dialect == db::driver::kDialectNone) {
            open_collection_export(window, std::move(request));
            return;
        }
        export_dialog::TableSource source;
        source.schema = request.schema.empty() ? request.database : request.schema;
        source.table = request.table;
        source.dialect = request.dialect;
        source.filter = std::move(request.filter);
        // The closure takes over the request's driver handle and keeps it for as long as the
        // source lives. Each call returns a copy of that handle, so the error side of the result
        // is never used here.
        source.driver_source = [driver = std::move(request.driver)]()
            -> std::expected<storage::DriverHandle, std::string> { return driver; };
        export_dialog::open_for_object({std::move(source)}, window);
    });
}

}  // namespace velmo::ui::content
