#pragma once

// What the tree hands the transfer dialogs: the target records built from the connection record,
// and the dialogs' openers, gathered so that a test can stand in for any of them and see what an
// entry point passed.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "storage/connection_manager.h"
#include "transfer/mongo/dump_header.h"
#include "ui/backup_dialog/backup_dialog.h"
#include "ui/content/mongo_transfer_dialog/mongo_transfer_dialog.h"
#include "ui/import_dialog/import_dialog.h"
#include "ui/restore_dialog/restore_dialog.h"

class QWidget;

namespace velmo::ui::object_ops {

namespace mongo_transfer = content::mongo_transfer_dialog;

// The CSV import into `table`, or into a new table when none is given. Writes are confirmed in
// the dialog when the connection confirms writes.
import_dialog::CsvImportTarget csv_import_target(
    std::shared_ptr<storage::ConnectionManager> manager,
    const storage::StoredConnectionConfig& record, const std::string& schema,
    const std::optional<std::string>& table);
backup_dialog::SqlDatabaseTarget sql_database_target(
    std::shared_ptr<storage::ConnectionManager> manager,
    const storage::StoredConnectionConfig& record, const std::string& database,
    const std::string& schema);
// The schema of the tree is the MongoDB database.
mongo_transfer::MongoTransferTarget mongo_transfer_target(
    std::shared_ptr<storage::ConnectionManager> manager,
    const storage::StoredConnectionConfig& record, const std::string& schema,
    std::optional<std::string> collection);

// The import of `path` into the target's collection; nothing in the tree follows it.
void open_mongo_import_dialog(mongo_transfer::MongoTransferTarget target, const std::string& path,
                              QWidget* window);
// The restore of the backup at `path` (its header already read) into the target's database.
void open_mongo_restore_dialog(mongo_transfer::MongoTransferTarget target, const std::string& path,
                               transfer::mongo::DumpHeader header,
                               mongo_transfer::TransferDone done, QWidget* window);

struct TransferOpeners {
    std::function<void(import_dialog::CsvImportTarget, const std::string&,
                       import_dialog::CsvImportDone, QWidget*)>
        csv_import = import_dialog::open_for_table;
    std::function<void(backup_dialog::SqlDatabaseTarget, QWidget*)> sql_backup =
        backup_dialog::open_for_database;
    std::function<void(backup_dialog::SqlDatabaseTarget, const std::string&,
                       restore_dialog::RestoreDone, QWidget*)>
        sql_restore = restore_dialog::open_for_database;
    std::function<void(mongo_transfer::MongoTransferTarget, const std::string&, QWidget*)>
        mongo_import = open_mongo_import_dialog;
    std::function<mongo_transfer::MongoTransferDialog*(mongo_transfer::MongoTransferTarget,
                                                       const std::string&,
                                                       mongo_transfer::NewCollectionDone, QWidget*)>
        mongo_import_new = mongo_transfer::open_import_new;
    std::function<mongo_transfer::MongoTransferDialog*(mongo_transfer::MongoTransferTarget,
                                                       const QString&, QWidget*)>
        mongo_export = mongo_transfer::open_export;
    std::function<mongo_transfer::MongoTransferDialog*(mongo_transfer::MongoTransferTarget,
                                                       QWidget*)>
        mongo_backup = mongo_transfer::open_backup;
    std::function<void(mongo_transfer::MongoTransferTarget, const std::string&,
                       transfer::mongo::DumpHeader, mongo_transfer::TransferDone, QWidget*)>
        mongo_restore = open_mongo_restore_dialog;
};

}  // namespace velmo::ui::object_ops
