// The row estimate of a proposed DELETE or UPDATE counts with the statement's own WHERE: text after
// the statement must never run with the count.

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/estimate/affected_rows.h"
#include "db/mysql/server/mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

using EstimateTest = MariaDbTest;

TEST_F(EstimateTest, TrailingTextIsRefusedNotRun) {
    const std::string t = table("estimate");
    run(fmt::format("CREATE TABLE `{}` (id INT)", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1), (2), (3)", t));
    const std::string before = single("SELECT @@GLOBAL.max_error_count");
    const std::string changed = before == "70" ? "71" : "70";
    const std::string where = fmt::format("DELETE FROM `{}` WHERE id > 1", t);
    EXPECT_EQ(estimate::estimate_affected_rows(*driver_, driver::kDialectMySql, where), 2U);
    for (const std::string& text : std::vector<std::string>{
             where + "; SET GLOBAL max_error_count = " + changed,
             where + " /*!; SET GLOBAL max_error_count = " + changed + " */",
             where + "; DROP TABLE `" + t + "`",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(estimate::estimate_affected_rows(*driver_, driver::kDialectMySql, text),
                  std::nullopt);
        EXPECT_EQ(single("SELECT @@GLOBAL.max_error_count"), before);
        EXPECT_EQ(single(fmt::format("SELECT COUNT(*) FROM `{}`", t)), "3");
    }
    run("SET GLOBAL max_error_count = " + before);
}

}  // namespace
}  // namespace velmo::db::mysql::testing
