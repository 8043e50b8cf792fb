#include "ui/content/table_export_opener.h"

#include "ui/content/table_tab/export_request.h"
#include "ui/export_dialog/export_dialog.h"

namespace velmo::ui::content {

void install_table_export() {
    table_tab::set_export_opener([](QWidget* window, table_tab::ExportRequest request) {
        export_dialog::TableSource source;
        source.schema = request.schema.empty() ? request.database : request.schema;
        source.table = request.table;
        source.dialect = request.dialect;
        source.filter = std::move(request.filter);
        source.driver_source = [driver = std::move(request.driver)]() -> std::expected<storage::DriverHandle, std::string> {
            return driver;
        };
        export_dialog::open_for_object({std::move(source)}, window);
    });
}

}  // namespace velmo::ui::content
