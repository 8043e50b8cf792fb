// Generated columns of the in-process engines in a table tab: their cells refuse an edit with
// the reason, and a duplicated row or rows copied as INSERT leave them to the engine.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/duckdb/duckdb_driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "tab_probes.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/kit/icons.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::table_tab {
namespace {

using velmo::test::process_events_until;

// Runs the same checks on SQLite and DuckDB, each with a real database file, a driver and a shown
// table tab. The fixture creates the table, fills it and only then builds the tab, so the tab's
// first load sees both the rows and the computed columns. One test tries to open editors on
// computed and plain cells. The other duplicates a row, commits it, copies all rows as INSERT and
// replays that text into the emptied table, reading the result through the driver and not through
// the tab.
constexpr const char* kComputed = "The server computes this column's values, so it can't be edited";

// What differs between the engines: how the table is made and how its rows are joined into one
// text. In that text a row reads id:a:s:v:t with "-" for NULL, so a = 3 and t = x in row 1 give
// "1:3:6:4:x".
struct EngineCase {
    const char* name;
    // The table g: id key the engine numbers, a, then two columns computed from a, then t.
    std::vector<const char*> create;
    // One text of every row, in id order.
    const char* rows;
};

// SQLite numbers an INTEGER PRIMARY KEY by itself, while DuckDB needs a sequence, created before
// the table whose default names it. It starts at 3 because the fixture inserts ids 1 and 2 by
// hand; from 1, the duplicated row would collide with the first.
const EngineCase kEngines[] = {
    {"sqlite",
     {"CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, s INT GENERATED ALWAYS AS (a * 2) STORED, "
      "v INT AS (a + 1) VIRTUAL, t TEXT)"},
     "SELECT group_concat(id || ':' || ifnull(a, '-') || ':' || ifnull(s, '-') || ':' || "
     "ifnull(v, '-') || ':' || ifnull(t, '-'), ' ') FROM (SELECT * FROM g ORDER BY id)"},
    {"duckdb",
     {"CREATE SEQUENCE gid START 3",
      "CREATE TABLE g (id INTEGER PRIMARY KEY DEFAULT nextval('gid'), a INT, s INT GENERATED "
      "ALWAYS AS (a * 2) VIRTUAL, "
      "v INT AS (a + 1), t TEXT)"},
     "SELECT string_agg(id || ':' || coalesce(CAST(a AS VARCHAR), '-') || ':' || "
     "coalesce(CAST(s AS VARCHAR), '-') || ':' || coalesce(CAST(v AS VARCHAR), '-') || ':' || "
     "coalesce(t, '-'), ' ' ORDER BY id) FROM g"},
};

// GoogleTest finds this by argument lookup and prints the engine's name for the parameter instead
// of its bytes.
void PrintTo(const EngineCase& engine, std::ostream* out) {
    *out << engine.name;
}

class GeneratedCells : public ::testing::TestWithParam<EngineCase> {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    void SetUp() override {
        lib::i18n::set_locale("en");
        if (std::string(GetParam().name) == "sqlite") {
            // SQLite takes an empty file as an empty database.
            std::ofstream(dir_ / "db.sqlite").close();
            auto opened = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
            ASSERT_TRUE(opened) << opened.error().display();
            driver_ = *opened;
        } else {
            // The driver opens existing files only: an empty database made by DuckDB itself.
            duckdb_database db = nullptr;
            ASSERT_EQ(duckdb_open((dir_ / "db.duckdb").c_str(), &db), DuckDBSuccess);
            // Closed before the driver opens the same file, so that two database instances never
            // hold it at once.
            duckdb_close(&db);
            auto opened = db::duckdb::DuckDbDriver::create(dir_ / "db.duckdb", false);
            ASSERT_TRUE(opened) << opened.error().display();
            driver_ = *opened;
        }
        for (const char* statement : GetParam().create) run(statement);
        // Only the plain columns are named, since the engine fills s and v. The NULL in row 2
        // makes both of its computed values NULL as well.
        run("INSERT INTO g (id, a, t) VALUES (1, 3, 'x'), (2, NULL, NULL)");
        tab_ = std::make_unique<TableTab>(driver_, TableAddress{"", "main", "g"}, 100);
        tab_->resize(900, 600);
        tab_->show();
        // The wait ends when the structure leaves Loading, whether it loaded or failed, and the
        // next check tells the two apart.
        ASSERT_TRUE(process_events_until([&] {
            return !tab_->loading() && tab_->model().structure_state() != StructureState::Loading;
        }));
        ASSERT_EQ(tab_->model().structure_state(), StructureState::Loaded);
    }
    void TearDown() override { tab_.reset(); }
    // A failed ASSERT leaves only this function: the test is marked as failed, but the caller goes
    // on with its next step.
    void run(const std::string& sql) {
        auto done = driver_->execute("main", sql, 0);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
    std::string rows() {
        const auto result = driver_->execute("main", GetParam().rows, 10);
        if (!result || !result->first_rows() || result->first_rows()->row_count() == 0)
            return "<none>";
        return db::driver::cell_display_text(result->first_rows()->cell(0, 0));
    }

    // Declared first and so destroyed last: the folder outlives the driver and the tab that use
    // the file in it. The reference below it points into this object and has to follow it.
    storage::testing::TempFolder scratch_;
    const std::filesystem::path& dir_ = scratch_.path();
    std::shared_ptr<db::driver::Driver> driver_;
    std::unique_ptr<TableTab> tab_;
};

TEST_P(GeneratedCells, RefuseAnEditWithTheReason) {
    struct Cell {
        std::size_t row;
        std::size_t column;
        bool computed;
    };
    // A loaded row, then a new one: the engine fills these columns in either.
    const Cell cells[] = {{0, 2, true}, {0, 3, true}, {0, 1, false}, {0, 4, false},
                          {2, 2, true}, {2, 3, true}, {2, 1, false}};
    emit tab_->grid()->row_action_requested(grid::RowMenuCommand::AddRow, grid::CopyFormat::Tsv, 0);
    ASSERT_EQ(tab_->grid()->state().row_count(), 3u);
    for (const Cell& cell : cells) {
        SCOPED_TRACE("row " + std::to_string(cell.row) + " column " + std::to_string(cell.column));
        // Toasts from the cell before are removed, so a text found afterwards belongs to this
        // cell.
        qDeleteAll(tab_->findChildren<kit::ToastView*>());
        const bool opened = tab_->editor()->open_editor(cell.row, cell.column);
        tab_->editor()->close_editor(false);
        EXPECT_EQ(opened, !cell.computed);
        // For the added row only the refusal is checked, not its text.
        if (cell.computed && cell.row == 0) {
            EXPECT_EQ(testing::toast_texts(tab_.get()).join("|").toStdString(), kComputed);
        }
    }
}

TEST_P(GeneratedCells, DuplicatesAndCopiedInsertsLeaveThemToTheEngine) {
    if (std::string(GetParam().name) == "sqlite") return;  // the SQLite editing tests' own
    emit tab_->grid()->row_action_requested(grid::RowMenuCommand::Duplicate, grid::CopyFormat::Tsv,
                                            0);
    ASSERT_EQ(tab_->pending_count(), 1u);
    ASSERT_TRUE(tab_->editor()->commit());
    // commit() returning true is not the end of it: the write, the reload and the clearing of the
    // staged row are all awaited before the database is read.
    ASSERT_TRUE(process_events_until(
        [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; }));
    // The third row is the copy of the first. It has an id from the engine, and its 6 and 4 were
    // computed again from a = 3.
    const std::string kept = "1:3:6:4:x 2:-:-:-:- 3:3:6:4:x";
    ASSERT_EQ(rows(), kept) << testing::toast_texts(tab_.get()).join("|").toStdString();

    const std::string copied =
        testing::rows_copied_as_insert(tab_.get(), grid::CopyRows::of({0, 1, 2}));
    ASSERT_FALSE(copied.empty());
    // The copied rows bring their ids with them, which would clash with the primary key if the old
    // rows were still there. The DuckDB sequence has already handed out 3, so getting ids 1 to 3
    // back shows that they come from the copied text.
    run("DELETE FROM g");
    // The text can hold several statements, and each is run by itself. An INSERT that gave a value
    // for s or v would be refused by the engine.
    for (const auto& statement : query_tab::split_selection(driver_->dialect(), copied))
        run(statement);
    EXPECT_EQ(rows(), kept) << copied;
}

// The engine's name becomes the test's suffix, as in RefuseAnEditWithTheReason/sqlite. Suffixes
// have to be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, GeneratedCells, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmo::ui::content::table_tab
