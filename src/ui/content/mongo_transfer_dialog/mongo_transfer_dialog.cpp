#include "ui/content/mongo_transfer_dialog/mongo_transfer_dialog.h"

#include <iterator>

#include "transfer/file_stem.h"
#include "ui/ui_helpers/not_yet_available.h"

namespace velmo::ui::content::mongo_transfer_dialog {
namespace {

// By the mode's place in the variant: import, export, backup, restore.
const char* dialog_name_key(const MongoTransferMode& mode) {
    static constexpr const char* kKeys[] = {
        "shell.table_ops.import_dialog_name", "shell.table_ops.export_dialog_name",
        "shell.table_ops.backup_dialog_name", "shell.table_ops.restore_dialog_name"};
    static_assert(std::size(kKeys) == std::variant_size_v<decltype(mode.value)>);
    return kKeys[mode.value.index()];
}

}  // namespace

// The dialog itself is not part of the program yet: each mode says so and calls nothing back.
MongoTransferDialog* open_dialog(MongoTransferTarget /*target*/, MongoTransferMode mode,
                                 const QString& /*initial_text*/, TransferDone /*done*/,
                                 QWidget* window) {
    notify_not_yet_available(window, dialog_name_key(mode));
    return nullptr;
}

// Without the dialog the caller exports the collection's rows itself, so this says nothing.
MongoTransferDialog* open_export(MongoTransferTarget /*target*/, const QString& /*initial_text*/,
                                 QWidget* /*window*/) {
    return nullptr;
}

MongoTransferDialog* open_backup(MongoTransferTarget target, QWidget* window) {
    MongoTransferMode mode{MongoTransferMode::Backup{target.database}};
    return open_dialog(std::move(target), std::move(mode), {}, {}, window);
}

MongoTransferMode::Import import_new_mode(const std::string& path) {
    return {transfer::file_stem_or(path, "imported"), path};
}

MongoTransferDialog* open_import_new(MongoTransferTarget target, const std::string& path,
                                     NewCollectionDone /*done*/, QWidget* window) {
    auto mode = import_new_mode(path);
    const auto name = QString::fromStdString(mode.collection);
    return open_dialog(std::move(target), {std::move(mode)}, name, {}, window);
}

}  // namespace velmo::ui::content::mongo_transfer_dialog
