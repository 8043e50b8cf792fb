/*
 * Gives each test its own DuckDB file in a temporary folder, opened through the driver. SetUp must
 * succeed before run or query is used, as both go through driver_.
 */
#include "duckdb_fixture.h"

#include <duckdb.h>

namespace velmo::db::duckdb::testing {

void DuckDbFixture::SetUp() {
    scratch_.emplace();
    folder_ = scratch_->path();
    file_ = folder_ / "test.duckdb";
    // The driver opens existing files only; the engine itself creates this one.
    duckdb_database database = nullptr;
    ASSERT_EQ(duckdb_open(file_.c_str(), &database), DuckDBSuccess);
    duckdb_close(&database);
    auto created = DuckDbDriver::create(file_, false);
    ASSERT_TRUE(created) << created.error().display();
    driver_ = *created;
}

void DuckDbFixture::TearDown() {
    // The driver is released before the folder, so that this reference no longer keeps the file
    // open when the folder goes away.
    driver_.reset();
    scratch_.reset();
}

void DuckDbFixture::run(const std::string& sql) {
    auto result = driver_->execute(std::nullopt, sql, RunOptions::kNoRowLimit);
    ASSERT_TRUE(result) << sql << ": " << result.error().display();
}

driver::ResultSet DuckDbFixture::query(const std::string& sql) {
    auto result = driver_->execute(std::nullopt, sql, RunOptions::kNoRowLimit);
    EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().display());
    // A failure is recorded without ending the test, and the caller gets an empty result set.
    if (!result || !result->first_rows()) return {};
    return *result->first_rows();
}

}  // namespace velmo::db::duckdb::testing
