// The structure preview's copied statements on each SQL engine: pasted into a query tab, Run All
// cuts them back into the previewed statements, and running them makes the change.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "db/sqlite/sqlite_driver.h"
#include "storage/temp_folder.h"
#include "support/mariadb_driver.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/content/structure/structure_view.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::structure {
namespace {

using db::structure::kColumnDefault;
using db::structure::kColumnName;
using db::structure::kKeyOnDelete;

// One call of apply_draft_edit() as data: row is the position in the loaded section, and column is
// one of the section's cell constants.
struct Edit {
    StructureSection section;
    std::size_t row, column;
    const char* text;
};

// Returns the first visible dialog of that name, so it suits moments when just one is open, as the
// preview is here.
QWidget* top_dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "kit-dialog") return w;
    return nullptr;
}

// Renames the table's second column to a2, gives its third a default and makes `more` edits,
// copies the preview, and runs what Run All cuts the copied text into.
void copy_and_run_back(const std::shared_ptr<db::driver::Driver>& driver, const std::string& schema,
                       const std::string& table, const std::vector<Edit>& more) {
    StructureView view;
    view.resize(900, 500);
    view.show();
    view.set_target(driver, std::string("c1"), schema, table);
    QSignalSpy loaded(&view, &StructureView::loaded);
    view.ensure_loaded();
    ASSERT_TRUE(loaded.wait(10000));
    ASSERT_EQ(view.state(), StructureLoadState::Loaded) << view.failure().toStdString();
    // Rows count from zero, so 1 is the second column and 2 the third. The table passed in must
    // have the shape (id, a, b), since the INSERT and SELECT at the end name id, a2 and b.
    view.apply_draft_edit(StructureSection::Columns, 1, kColumnName, "a2");
    view.apply_draft_edit(StructureSection::Columns, 2, kColumnDefault, "7");
    for (const auto& edit : more)
        view.apply_draft_edit(edit.section, edit.row, edit.column, edit.text);
    view.apply_changes();
    // The preview doesn't have to be there when apply_changes() returns, so the test polls for it.
    ASSERT_TRUE(QTest::qWaitFor([] { return top_dialog() != nullptr; }, 15000));
    auto* preview = top_dialog()->findChild<statement_dialog::StatementPreview*>();
    ASSERT_NE(preview, nullptr);
    // The list is taken as a value because the dialog is cancelled before the comparison.
    const QStringList previewed = preview->statements();
    // With a single statement there would be nothing to cut apart, and the comparison below would
    // prove little.
    ASSERT_GE(previewed.size(), 2) << previewed.join("\n").toStdString();
    // Clearing first means a copy button that did nothing gives an empty text, not one left from
    // an earlier copy.
    QApplication::clipboard()->clear();
    QTest::mouseClick(preview->copy_button(), Qt::LeftButton);
    const std::string copied = QApplication::clipboard()->text().toStdString();
    // The preview is cancelled, not confirmed, so the change in the table comes from running the
    // cut statements below.
    static_cast<kit::Dialog*>(top_dialog())->cancel();

    const auto cut = query_tab::statements_to_run(driver->dialect(), {copied, 0, 0, 0}, true);
    std::vector<std::string> expected;
    // Trimming keeps white space around a statement from counting as a difference; the text inside
    // must match exactly.
    for (const auto& s : previewed) expected.push_back(s.trimmed().toStdString());
    ASSERT_EQ(cut, expected) << copied;
    for (const auto& statement : cut) {
        auto done = driver->execute(schema, statement, 10);
        ASSERT_TRUE(done) << statement << ": " << done.error().display();
    }
    // The insert succeeds only if the rename reached the table, since it names a2. It leaves out
    // b, so the 7 read back can only be the new default.
    auto read = driver->execute(schema, "INSERT INTO " + table + " (id, a2) VALUES (1, 1)", 10);
    ASSERT_TRUE(read) << read.error().display();
    read = driver->execute(schema, "SELECT b FROM " + table, 10);
    ASSERT_TRUE(read && read->first_cell()) << read.error().display();
    EXPECT_EQ(db::driver::cell_display_text(*read->first_cell()), "7");
}

// The parent row 7 is the one the default of copied_preview.b refers to.
const std::vector<std::string> kTables = {
    "CREATE TABLE copied_parent (id INTEGER PRIMARY KEY)", "INSERT INTO copied_parent VALUES (7)",
    "CREATE TABLE copied_preview (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, "
    "CONSTRAINT copied_fk FOREIGN KEY (b) REFERENCES copied_parent (id))"};

// The icons are set up once for the whole suite, while each engine's test makes its own driver and
// calls check().
class CopiedStructurePreview : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    // A fresh copied_preview table in `schema`; copied, run back, then dropped.
    // The foreign key's ON DELETE changed too: MariaDB drops and adds it in two statements.
    static void check(const std::shared_ptr<db::driver::Driver>& driver,
                      const std::string& schema) {
        ASSERT_TRUE(driver);
        // The child table goes first, because its foreign key refers to copied_parent and a server
        // may refuse to drop a table that is still referred to.
        const auto drop = [&] {
            (void)driver->execute(schema, "DROP TABLE IF EXISTS copied_preview", 1);
            (void)driver->execute(schema, "DROP TABLE IF EXISTS copied_parent", 1);
        };
        drop();
        for (const auto& sql : kTables) ASSERT_TRUE(driver->execute(schema, sql, 1)) << sql;
        // A failed ASSERT inside copy_and_run_back() returns only from that function, so the drop
        // after it still runs. Row 0 is copied_fk, the table's one foreign key.
        copy_and_run_back(driver, schema, "copied_preview",
                          {{StructureSection::ForeignKeys, 0, kKeyOnDelete, "CASCADE"}});
        drop();
    }
};

TEST_F(CopiedStructurePreview, OnSqlite) {
    // Declared before the driver, the folder is destroyed after it, so the database is released
    // before its file is removed.
    storage::testing::TempFolder folder;
    // SQLite takes an empty file as a new, empty database.
    std::ofstream(folder.path() / "db.sqlite").close();
    auto opened = db::sqlite::SqliteDriver::create((folder.path() / "db.sqlite").string());
    ASSERT_TRUE(opened) << opened.error().display();
    check(*opened, "main");
}

TEST_F(CopiedStructurePreview, OnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    check(test::postgres_driver(pg), "public");
}

TEST_F(CopiedStructurePreview, OnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    check(test::mariadb_driver(maria), maria.database);
}

// A copied routine whose body holds ";" runs through Run All on MariaDB as one statement.
TEST_F(CopiedStructurePreview, OnMariaDbABodyHoldingSemicolonsRunsWhole) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto driver = test::mariadb_driver(maria);
    ASSERT_TRUE(driver);
    // The first statement clears a procedure left by an earlier run, and the last removes this
    // one. The second holds the semicolons that must not end it.
    const QStringList statements = {
        QStringLiteral("DROP PROCEDURE IF EXISTS copied_body"),
        QStringLiteral("CREATE PROCEDURE copied_body() BEGIN SELECT 1; SELECT 2; END"),
        QStringLiteral("CALL copied_body()"), QStringLiteral("DROP PROCEDURE copied_body")};
    const std::string copied =
        statement_dialog::copy_text(statements, driver->dialect()).toStdString();
    const auto cut = query_tab::statements_to_run(driver->dialect(), {copied, 0, 0, 0}, true);
    // Cutting at each semicolon would split the CREATE into three pieces and give six statements
    // instead of four.
    ASSERT_EQ(cut.size(), 4u) << copied;
    // The statements run in order, so CALL also shows that the procedure was really created.
    for (const auto& statement : cut) {
        auto done = driver->execute(maria.database, statement, 10);
        ASSERT_TRUE(done) << statement << ": " << done.error().display();
    }
}

}  // namespace
}  // namespace velmo::ui::content::structure
