#pragma once

// The MongoDB transfer dialog's entries: what it transfers (the target), in which mode, and whom
// it tells when a transfer ends.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "storage/driver_opening.h"
#include "transfer/mongo/dump_header.h"

class QWidget;

namespace velmo::ui::content::mongo_transfer_dialog {

struct MongoTransferTarget {
    std::string database;
    std::string connection_name;
    std::optional<std::string> collection;
    storage::MongoDriverOpener opener;
};

struct MongoTransferMode {
    struct Import {
        std::string collection;
        std::string path;
    };
    struct Export {
        std::string collection;
    };
    struct Backup {
        std::string database;
    };
    struct Restore {
        std::string path;
        transfer::mongo::DumpHeader header;
        std::string database;
    };
    std::variant<Import, Export, Backup, Restore> value;
};

class MongoTransferDialog;

// Called after a transfer of the dialog finished without failure.
using TransferDone = std::function<void()>;
// Called when an import into a new collection ends: the collection and whether it succeeded (no
// after a failure or a cancel).
using NewCollectionDone = std::function<void(const std::string& collection, bool succeeded)>;

// Builds the dialog for the target in `mode`, its text input holding `initial_text`, and shows it
// over `window`. Answers the dialog, none while the program has no such dialog.
MongoTransferDialog* open_dialog(MongoTransferTarget target, MongoTransferMode mode,
                                 const QString& initial_text, TransferDone done, QWidget* window);

// The export of the target's collection (an empty name when it has none); no callback. While
// the program has no such dialog it answers none and shows nothing: the tree then exports the
// collection's rows through the export dialog.
MongoTransferDialog* open_export(MongoTransferTarget target, const QString& initial_text,
                                 QWidget* window);
// The backup of the target's database; no callback.
MongoTransferDialog* open_backup(MongoTransferTarget target, QWidget* window);

// The import mode of a new collection from `path`: the file's stem names it, "imported" when
// the stem is empty.
MongoTransferMode::Import import_new_mode(const std::string& path);
// The import of `path` into a new collection of the target's database, its name proposed by
// `import_new_mode` in an input the user can change.
MongoTransferDialog* open_import_new(MongoTransferTarget target, const std::string& path,
                                     NewCollectionDone done, QWidget* window);

}  // namespace velmo::ui::content::mongo_transfer_dialog
