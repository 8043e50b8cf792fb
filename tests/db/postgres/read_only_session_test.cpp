// A read-only session stays read-only whatever its text: each statement runs in a read-only
// transaction of the driver's that is rolled back, and texts that would end or change that
// transaction, or write server files, are refused before they are sent. The row estimate runs
// there, so its WHERE cannot create or delete anything either.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "db/estimate/affected_rows.h"
#include "db/postgres/errors.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using driver::CellValue;
using testing::DriverTest;

class ReadOnlySessionTest : public DriverTest {
  protected:
    std::unique_ptr<driver::QuerySession> read_only_session() {
        driver::SessionOptions options;
        options.database = schema;
        options.read_only = true;
        auto opened = driver->open_session(options);
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? std::move(*opened) : nullptr;
    }
    std::string large_object_count(std::uint32_t oid) {
        return scalar("SELECT count(*) FROM pg_largeobject_metadata WHERE oid = " +
                      std::to_string(oid));
    }
};

TEST_F(ReadOnlySessionTest, TextCannotLiftTheReadOnlyMode) {
    run("CREATE TABLE " + table("t") + " (id int)");
    auto session = read_only_session();
    ASSERT_TRUE(session);
    const std::string file = "/tmp/velmo_ro_copy_" + std::to_string(getpid());
    for (const std::string& text : std::vector<std::string>{
             "BEGIN READ WRITE",
             "START TRANSACTION READ WRITE",
             "SET default_transaction_read_only = off",
             "SET SESSION default_transaction_read_only TO DEFAULT",
             "RESET default_transaction_read_only",
             "RESET ALL",
             "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE",
             "SET TRANSACTION READ WRITE",
             "COMMIT",
             "ROLLBACK",
             "END",
             "SAVEPOINT s",
             "COPY (SELECT 1) TO '" + file + "'",
             "COPY t TO PROGRAM 'cat'",
             "SELECT lo_export(lo_from_bytea(0, 'x'), '" + file + "')",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(session->execute(text, {}));
        auto write = session->execute("INSERT INTO t VALUES (1)", {});
        ASSERT_FALSE(write);
        EXPECT_EQ(sqlstate_of(write.error()).value_or(""), "25006") << write.error().display();
    }
    // Functions that change settings run, but their change goes with the driver's transaction.
    for (const std::string& text : std::vector<std::string>{"SELECT set_config('default_transaction_read_only', 'off', false)",
          "SELECT set_config('transaction_read_only', 'off', false)"}) {
        SCOPED_TRACE(text);
        (void)session->execute(text, {});
        auto write = session->execute("INSERT INTO t VALUES (1)", {});
        ASSERT_FALSE(write);
        EXPECT_EQ(sqlstate_of(write.error()).value_or(""), "25006") << write.error().display();
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "0");
    auto read = session->execute("SELECT count(*) FROM t", {});
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read->first_cell(), CellValue::from_int(0));
}

TEST_F(ReadOnlySessionTest, LargeObjectsMadeOrDroppedByAReadAreUndone) {
    run("CREATE TABLE " + table("t") + " (id int)");
    const auto base = static_cast<std::uint32_t>(3'000'000 + (getpid() % 100'000) * 10);
    run("SELECT lo_create(" + std::to_string(base + 1) + ")");
    auto session = read_only_session();
    ASSERT_TRUE(session);
    for (const std::string& text : std::vector<std::string>{"SELECT lo_create(" + std::to_string(base) + ")",
                                   "SELECT lo_from_bytea(" + std::to_string(base) + ", 'x')",
                                   "SELECT lo_unlink(" + std::to_string(base + 1) + ")"}) {
        SCOPED_TRACE(text);
        auto ran = session->execute(text, {});
        ASSERT_TRUE(ran) << ran.error().display();
        EXPECT_EQ(large_object_count(base), "0");
        EXPECT_EQ(large_object_count(base + 1), "1");
    }
    // The row estimate's WHERE runs on such a session: nothing is made or dropped.
    run("INSERT INTO " + table("t") + " VALUES (1), (2)");
    constexpr std::uint8_t kPostgresDialect = 1;
    // Each call runs once, in a subquery: the count must still be the rows'.
    for (const std::string& where : std::vector<std::string>{"(SELECT lo_create(" + std::to_string(base) + ")) > 0",
                                    "(SELECT lo_unlink(" + std::to_string(base + 1) + ")) = 1"}) {
        SCOPED_TRACE(where);
        EXPECT_EQ(estimate::estimate_affected_rows(*driver, kPostgresDialect,
                                                   "DELETE FROM " + table("t") + " WHERE " + where),
                  2u);
        EXPECT_EQ(large_object_count(base), "0");
        EXPECT_EQ(large_object_count(base + 1), "1");
    }
    run("SELECT lo_unlink(" + std::to_string(base + 1) + ")");
}

}  // namespace
}  // namespace velmo::db::postgres
