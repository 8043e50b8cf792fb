// The tree's entry points into file transfers: the export of a whole table, view or collection
// and the MongoDB restore's file check. Transfers whose dialog the program lacks say so.

#include <QPointer>

#include "db/sql/quoting.h"
#include "ui/export_dialog/export_dialog.h"
#include "ui/kit/text.h"
#include "ui/object_ops/operation_task.h"
#include "ui/object_ops/path_prompt_task.h"
#include "ui/object_ops/table_actions.h"
#include "ui/sidebar/sidebar_view.h"

namespace velmo::ui::sidebar {

using namespace object_ops;

std::string SidebarView::export_statement(const std::string& schema,
                                          const std::string& name) const {
    if (model_.is_mongo()) return mongo_collection_ref(name) + ".find({})";
    return "SELECT * FROM " + db::sql::qualified_name(dialect(), schema, name);
}

void SidebarView::export_object(const std::string& schema, const std::string& name) {
    auto context = job_context();
    if (!context) return;
    const auto d = dialect();
    jobs::ObjectRows job{schema, export_statement(schema, name)};
    QPointer<SidebarView> self(this);
    start_operation(this, std::move(*context), std::move(job),
                    [self, name, d](OperationOutcome<std::shared_ptr<const db::driver::ResultSet>> rows) {
                        if (!self) return;
                        if (!rows) {
                            self->notify(3, kit::tr("shell.table_ops.table_op_failed_notify",
                                                    {{"err", rows.error()}}));
                            return;
                        }
                        export_dialog::open_for_rows({name, std::move(*rows), false, d},
                                                     self->window());
                    });
}

void SidebarView::choose_mongo_backup_file(const std::string& schema) {
    if (!model_.connection || read_only()) return;
    QPointer<SidebarView> self(this);
    start_backup_header_prompt(
        window(), this, {kit::tr("shell.table_ops.restore_dialog_name"), kit::tr("shell.table_ops.restore"), false},
        [self, schema](const std::string& path,
                       const OperationOutcome<transfer::mongo::DumpHeader>& header) {
            if (self) self->continue_mongo_restore(header, schema, path);
        });
}

void SidebarView::continue_mongo_restore(const OperationOutcome<transfer::mongo::DumpHeader>& header,
                                         const std::string& /*schema*/,
                                         const std::string& /*path*/) {
    if (!header) {
        notify(3, kit::tr("shell.table_ops.failed_restore_table_data", {{"err", header.error()}}));
        return;
    }
    if (!model_.connection) return;
    // The protection may have been raised while the file prompt was open.
    if (read_only()) {
        notify(2, kit::tr("shell.table_ops.readonly_cannot_restore_data"));
        return;
    }
    not_yet_available(kit::tr("shell.table_ops.restore_dialog_name"));
}

}  // namespace velmo::ui::sidebar
