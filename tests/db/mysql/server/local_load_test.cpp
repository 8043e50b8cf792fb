// Imports of text rows that stop at the first failure go to the server as local loads: the rows
// land as the INSERTs wrote them, a failure undoes everything and names its line, tables whose
// writes a savepoint cannot undo keep the INSERTs, and the connection serves no file.

#include <gtest/gtest.h>

#include "db/mysql/connection.h"
#include "db/mysql/server/mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

using driver::CellValue;
using Rows = std::vector<std::vector<CellValue>>;

class LocalLoadTest : public MariaDbTest {
  protected:
    std::uint64_t loads() {
        return std::stoull(
            single("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                   "WHERE VARIABLE_NAME = 'COM_LOAD'"));
    }
    std::uint64_t count(const std::string& t) {
        return std::stoull(single(fmt::format("SELECT COUNT(*) FROM `{}`", t)));
    }
    DbResult<driver::ImportSummary> import(const std::string& t, const Rows& rows,
                                           bool empty_first = false) {
        driver::ImportOptions options;
        options.empty_first = empty_first;
        const std::atomic<bool> go{false};
        return driver_->import_rows(server_.database, t, {"id", "v"}, rows, options, {}, go);
    }
};

Rows text_rows(std::initializer_list<std::pair<const char*, const char*>> rows) {
    Rows out;
    for (const auto& [id, v] : rows)
        out.push_back({CellValue::from_text(id), CellValue::from_text(v)});
    return out;
}

TEST_F(LocalLoadTest, TextsArriveByteForByte) {
    const std::string t = table("load_values");
    run(
        fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB "
                    "DEFAULT CHARSET=utf8mb4",
                    t));
    const std::vector<std::optional<std::string>> values = {
        "tab\there",
        "line\nbreak",
        "carriage\rreturn",
        "back\\slash",
        std::string("nul\0x", 5),
        "\\N",
        "NULL",
        "",
        "\xc5\xbc\xc3\xb3\xc5\x82w \xf0\x9f\x90\xa2",
        std::nullopt,
        "\\\\t"};
    // Repeated past many of the client library's packets, so lines are cut between them.
    constexpr std::size_t kRepeats = 2'000;
    Rows rows;
    for (std::size_t r = 0; r < kRepeats; ++r)
        for (std::size_t i = 0; i < values.size(); ++i)
            rows.push_back({CellValue::from_text(std::to_string(r * 100 + i + 1)),
                            values[i] ? CellValue::from_text(*values[i]) : CellValue::null()});
    // short: NULL in the missing place
    rows.push_back({CellValue::from_text(std::to_string(kRepeats * 100))});
    const std::uint64_t before = loads();
    auto imported = import(t, rows);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->written, rows.size());
    EXPECT_GT(loads(), before);
    auto read = driver_->execute(server_.database, fmt::format("SELECT v FROM `{}` ORDER BY id", t),
                                 rows.size());
    ASSERT_TRUE(read) << read.error().display();
    const driver::ResultSet* got = read->first_rows();
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->row_count(), rows.size());
    for (std::size_t r = 0; r < kRepeats; ++r)
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(got->cell(r * values.size() + i, 0),
                      values[i] ? CellValue::from_text(*values[i]) : CellValue::null())
                << "row " << r * 100 + i + 1;
    EXPECT_TRUE(got->cell(rows.size() - 1, 0).is_null());
}

// Each case: the table, the rows, and what a stopping import answers and leaves. A load the
// server wrote with a warning (a clash it skipped, a value it converted) is undone and the batch
// written again as INSERTs, whose failure names its own line; tables a savepoint cannot undo
// never load.
TEST_F(LocalLoadTest, AFailureUndoesTheImportAndNamesItsLine) {
    Rows many;
    for (int i = 1; i <= 25'000; ++i)
        many.push_back(
            {CellValue::from_text(std::to_string(i == 21'234 ? 7 : i)), CellValue::from_text("r")});
    struct Case {
        const char* name;
        const char* definition;  // {0} the table, {1} the log table
        Rows rows;
        bool empty_first;
        const char* error;
        std::uint64_t rows_after;
        std::uint64_t logged;
    };
    const Case cases[] = {
        {"a clash", "CREATE TABLE `{0}` (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
         text_rows({{"1", "a"}, {"2", "b"}, {"2", "again"}, {"4", "d"}}), true,
         "Failed to write rows 3\u20133: ", 1, 0},
        {"a value the column refuses",
         "CREATE TABLE `{0}` (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
         text_rows({{"1", "a"}, {"two", "b"}, {"3", "c"}}), false,
         "Failed to write rows 2\u20132: ", 1, 0},
        {"a clash in a later batch",
         "CREATE TABLE `{0}` (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB", many, true,
         "Failed to write rows 21234\u201321234: ", 1, 0},
        {"MyISAM keeps what its INSERT wrote before the clash",
         "CREATE TABLE `{0}` (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM",
         text_rows({{"1", "a"}, {"2", "b"}, {"2", "again"}, {"4", "d"}}), false,
         "Failed to write rows 1\u20134: ", 3, 0},
        {"a trigger's log outside the transaction sees each row once",
         "CREATE TABLE `{0}` (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB; CREATE TABLE "
         "`{1}` (id INT) ENGINE=MyISAM; CREATE TRIGGER `{0}_log` AFTER INSERT ON `{0}` FOR EACH "
         "ROW INSERT INTO `{1}` VALUES (NEW.id)",
         text_rows({{"1", "a"}, {"2", "b"}, {"2", "again"}, {"4", "d"}}), false,
         "Failed to write rows 1\u20134: ", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = table("load_fail");
        const std::string log = table("load_log");
        run(fmt::format(fmt::runtime(c.definition), t, log));
        if (std::string_view(c.definition).find("{1}") == std::string_view::npos)
            run(fmt::format("CREATE TABLE `{}` (id INT)", log));
        run(fmt::format("INSERT INTO `{}` VALUES (100, 'old')", t));
        run(fmt::format("DELETE FROM `{}`", log));
        auto imported = import(t, c.rows, c.empty_first);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error().display().rfind(c.error, 0), 0u) << imported.error().display();
        EXPECT_EQ(count(t), c.rows_after);
        EXPECT_EQ(count(log), c.logged);
    }
}

TEST_F(LocalLoadTest, NoConnectionServesAFileTheServerAsksFor) {
    const std::string t = table("load_refused");
    run(fmt::format("CREATE TABLE `{}` (line TEXT)", t));
    const std::string load =
        fmt::format("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE `{}`", t);
    // The import's own connections, and the ordinary ones every statement of the user runs on.
    // An ordinary connection does not offer local files, so the server refuses the load itself:
    // that proves the option off; the handler's refusal is proven on the import's connection.
    for (const bool local_files : {true, false}) {
        SCOPED_TRACE(local_files);
        ConnectOptions options =
            options_for(server_, server_.native_password, storage::SslMode::Disabled);
        options.local_files = local_files;
        auto connection = open_connection(options);
        ASSERT_TRUE(connection) << connection.error().display();
        auto loaded = run_discarding(**connection, load);
        ASSERT_FALSE(loaded);
        if (local_files) {
            EXPECT_NE(loaded.error().display().find("outside an import"), std::string::npos)
                << loaded.error().display();
        }
        EXPECT_TRUE(run_discarding(**connection, "SELECT 1")) << "the connection still answers";
    }
    auto session = driver_->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_FALSE((*session)->execute(load, {}));
    EXPECT_TRUE((*session)->execute("SELECT 1", {}));
    EXPECT_FALSE(driver_->execute(server_.database, load, 0));
    EXPECT_EQ(count(t), 0u);
}

}  // namespace
}  // namespace velmo::db::mysql::testing
