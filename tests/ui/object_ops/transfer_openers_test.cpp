// The target records the tree hands the transfer dialogs, and the dialogs the entries open.

#include "ui/object_ops/transfer_openers.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QWidget>

#include "support/qt_application.h"

namespace velmo::ui::object_ops {
namespace {

using storage::DbKind;
using storage::WriteProtection;

// The id and name are the same for each record; the tests below look for "Shop" to see that the
// connection's name is carried over.
storage::StoredConnectionConfig record(DbKind kind, WriteProtection protection) {
    storage::StoredConnectionConfig r;
    r.id = "c1";
    r.name = "Shop";
    r.kind = kind;
    r.write_protection = protection;
    return r;
}

// A confirmation before writing is wanted only at Confirm; Dangerous counts like Off here.
TEST(TransferTargets, CsvImportCarriesTheTableAndWhetherWritesAreConfirmed) {
    struct Case {
        WriteProtection protection;
        bool confirm_writes;
    };
    const Case cases[] = {{WriteProtection::Off, false},
                          {WriteProtection::Dangerous, false},
                          {WriteProtection::Confirm, true}};
    for (const auto& c : cases) {
        const auto r = record(DbKind::Postgres, c.protection);
        // The manager is null, which is enough as long as only the plain fields of the target are
        // read.
        const auto into = csv_import_target(nullptr, r, "public", std::string("orders"));
        EXPECT_EQ(into.connection_name, "Shop");
        EXPECT_EQ(into.schema, "public");
        EXPECT_EQ(into.table, "orders");
        EXPECT_FALSE(into.new_table);
        EXPECT_EQ(into.confirm_writes, c.confirm_writes);
        EXPECT_EQ(into.kind, DbKind::Postgres);
        // Without a table the import makes a new one: the flag is set and the name stays empty.
        const auto fresh = csv_import_target(nullptr, r, "public", std::nullopt);
        EXPECT_TRUE(fresh.new_table);
        EXPECT_EQ(fresh.table, "");
    }
}

// Building a target never touches the manager. It is needed only when the stored opener is called,
// and a null one then gives an error result instead of a connection.
TEST(TransferTargets, OpenersAnswerTheErrorTextWithoutAManager) {
    const auto r = record(DbKind::MongoDb, WriteProtection::Off);
    const auto sql = sql_database_target(nullptr, r, "shop", "public");
    EXPECT_EQ(sql.database, "shop");
    EXPECT_EQ(sql.schema, "public");
    // The opener is a callable, so it is checked for being set before the call on the next line.
    ASSERT_TRUE(sql.opener);
    EXPECT_FALSE(sql.opener());
    const auto mongo = mongo_transfer_target(nullptr, r, "shop", std::string("orders"));
    EXPECT_EQ(mongo.database, "shop");
    EXPECT_EQ(mongo.connection_name, "Shop");
    EXPECT_EQ(mongo.collection, "orders");
    ASSERT_TRUE(mongo.opener);
    EXPECT_EQ(mongo.opener().error(), "No connection manager");
}

// The collection takes the file name without folder and extension, while the path is kept whole.
TEST(TransferTargets, ANewCollectionIsNamedAfterTheFile) {
    const auto named = mongo_transfer::import_new_mode("/tmp/sales.jsonl");
    EXPECT_EQ(named.collection, "sales");
    EXPECT_EQ(named.path, "/tmp/sales.jsonl");
    // The stem of this file is a single space, which trims to nothing, so the fixed name is used.
    EXPECT_EQ(mongo_transfer::import_new_mode("/tmp/ .jsonl").collection, "imported");
}

// The MongoDB entries open the transfer dialog in their mode, each on its own target.
TEST(TransferOpenersMongo, OpenTheTransferDialogInEachMode) {
    const TransferOpeners openers;
    const auto r = record(DbKind::MongoDb, WriteProtection::Off);
    using Mode = mongo_transfer::MongoTransferMode;
    QWidget window;
    window.show();
    // The window is passed as the parent, and the dialogs are left open, because the search
    // through its children further down counts on finding all of them.
    auto* backup =
        openers.mongo_backup(mongo_transfer_target(nullptr, r, "shop", std::nullopt), &window);
    ASSERT_TRUE(backup);
    // std::get throws if the dialog is in another mode, so this line checks the mode as well as
    // the database.
    EXPECT_EQ(std::get<Mode::Backup>(backup->mode().value).database, "shop");
    auto* exported = openers.mongo_export(mongo_transfer_target(nullptr, r, "shop", "orders"),
                                          "{a: 1}", &window);
    ASSERT_TRUE(exported);
    EXPECT_EQ(std::get<Mode::Export>(exported->mode().value).collection, "orders");
    EXPECT_EQ(exported->filter_input()->text(), "{a: 1}");
    // The spaces around the stem " sales " are trimmed before the name is offered in the input.
    auto* created = openers.mongo_import_new(
        mongo_transfer_target(nullptr, r, "shop", std::nullopt), "/tmp/ sales .jsonl", {}, &window);
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->name_input());
    EXPECT_EQ(created->name_input()->text(), "sales");
    openers.mongo_restore(mongo_transfer_target(nullptr, r, "shop", std::nullopt), "/tmp/a.jsonl",
                          {"velmo-mongo-dump", 1, "7.0", "src"}, {}, &window);
    openers.mongo_import(mongo_transfer_target(nullptr, r, "shop", "orders"), "/tmp/a.jsonl",
                         &window);
    // These two openers are called without using a result, so their dialogs are looked up among
    // the window's children. Those come in the order they were opened: backup, export, new import,
    // restore, import. Index 3 is therefore the restore and index 4 the import, and another opener
    // call placed before them would shift both.
    const auto dialogs = window.findChildren<mongo_transfer::MongoTransferDialog*>();
    ASSERT_EQ(dialogs.size(), 5);
    const auto* restore = std::get_if<Mode::Restore>(&dialogs[3]->mode().value);
    // The file is optional in this mode. It is set here because the caller already had the path
    // and the header, so the dialog need not ask for them.
    ASSERT_TRUE(restore && restore->file);
    EXPECT_EQ(restore->file->path, "/tmp/a.jsonl");
    // "src" is the database named in the dump header, not "shop", the one being restored into.
    EXPECT_EQ(restore->file->header.database, "src");
    EXPECT_FALSE(restore->file->size) << "the tree reads no metadata";
    const auto* import = std::get_if<Mode::Import>(&dialogs[4]->mode().value);
    ASSERT_TRUE(import);
    EXPECT_EQ(import->collection, "orders");
}

// The SQL backup and restore open their dialogs over the window, on the target they are given.
TEST(TransferOpeners, SqlBackupAndRestoreOpenTheirDialogs) {
    QWidget window;
    window.show();
    const TransferOpeners openers;
    const auto r = record(DbKind::Postgres, WriteProtection::Off);
    // Declared before the opener call, whose callback holds a reference to it.
    bool called = false;
    openers.sql_backup(sql_database_target(nullptr, r, "shop", "public"), &window);
    auto* backup = window.findChild<QDialog*>("backup-dialog");
    ASSERT_TRUE(backup);
    EXPECT_TRUE(backup->isVisible());
    // Closed before the restore opens, so that only one of the two dialogs is up at a time.
    backup->close();
    openers.sql_restore(
        sql_database_target(nullptr, r, "shop", "public"), "/tmp/a.sql", [&] { called = true; },
        &window);
    auto* restore = window.findChild<QDialog*>("restore-dialog");
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->isVisible());
    EXPECT_NE(restore->findChild<QWidget*>("restore-file"), nullptr) << "opened on the chosen file";
    restore->close();
    EXPECT_FALSE(called) << "nothing is restored until Start Restore";
}

}  // namespace
}  // namespace velmo::ui::object_ops
