/*
 * Translates a stored connection record and the chosen schema, database, table or collection into
 * the target records the transfer dialogs take. Each target carries a driver opener made from the
 * connection manager and the record. The two openers at the end wrap a target and a file path into
 * a MongoDB transfer mode and pass both to the shared dialog.
 */
#include "ui/object_ops/transfer_openers.h"

#include "storage/driver_opening.h"

namespace velmo::ui::object_ops {

// The values are positional, so their order must follow the target's fields. Without a table the
// name becomes empty and the flag after the opener becomes true, which tells a new table from an
// existing one.
import_dialog::CsvImportTarget csv_import_target(
    std::shared_ptr<storage::ConnectionManager> manager,
    const storage::StoredConnectionConfig& record, const std::string& schema,
    const std::optional<std::string>& table) {
    return {record.name,        schema,
            table.value_or(""), storage::make_driver_opener(std::move(manager), record),
            !table.has_value(), record.write_protection == storage::WriteProtection::Confirm,
            record.kind,        schema};
}

// The last value is true just for a read-only connection; one that confirms writes gives false.
backup_dialog::SqlDatabaseTarget sql_database_target(
    std::shared_ptr<storage::ConnectionManager> manager,
    const storage::StoredConnectionConfig& record, const std::string& database,
    const std::string& schema) {
    // The chosen database's own driver: on the PostgreSQL family and SQL Server another database
    // than the connection's default needs a connection of its own.
    return {record.name,
            database,
            schema,
            storage::make_driver_opener_for_database(std::move(manager), record.clone(), database),
            record.kind,
            record.write_protection == storage::WriteProtection::ReadOnly};
}

mongo_transfer::MongoTransferTarget mongo_transfer_target(
    std::shared_ptr<storage::ConnectionManager> manager,
    const storage::StoredConnectionConfig& record, const std::string& schema,
    std::optional<std::string> collection) {
    return {schema, record.name, std::move(collection),
            storage::make_mongo_driver_opener(std::move(manager), record)};
}

void open_mongo_import_dialog(mongo_transfer::MongoTransferTarget target, const std::string& path,
                              QWidget* window) {
    // The mode is built first because it reads the collection from `target`, which the next line
    // moves away. A missing collection becomes an empty name.
    mongo_transfer::MongoTransferMode mode{
        mongo_transfer::MongoTransferMode::Import{target.collection.value_or(""), path}};
    mongo_transfer::open_dialog(std::move(target), std::move(mode), {}, {}, window);
}

void open_mongo_restore_dialog(mongo_transfer::MongoTransferTarget target, const std::string& path,
                               transfer::mongo::DumpHeader header,
                               mongo_transfer::TransferDone done, QWidget* window) {
    // Reads the database out of `target` before it is moved into the dialog; swapping the two
    // steps would read a moved-from string.
    mongo_transfer::MongoTransferMode mode{mongo_transfer::MongoTransferMode::Restore{
        mongo_transfer::RestoreFile{std::nullopt, path, std::move(header), std::nullopt},
        target.database}};
    mongo_transfer::open_dialog(std::move(target), std::move(mode), {}, std::move(done), window);
}

}  // namespace velmo::ui::object_ops
