/*
 * Before each test the database file is created through the C API and that handle closed, then a
 * driver opens the file and a session is started on it; a failed step ends the set-up there.
 */
#pragma once

// A session on a new DuckDB database file of the test's own.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <memory>

#include "db/duckdb/duckdb_driver.h"
#include "storage/temp_folder.h"

namespace velmo::ui::content::grid::testing {

class DuckDbSession : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto file = folder_ / "session.duckdb";
        duckdb_database made = nullptr;
        ASSERT_EQ(duckdb_open(file.string().c_str(), &made), DuckDBSuccess);
        duckdb_close(&made);
        auto driver = db::duckdb::DuckDbDriver::create(file, false);
        ASSERT_TRUE(driver) << driver.error().display();
        driver_ = std::move(*driver);
        auto session = driver_->open_session({});
        ASSERT_TRUE(session) << session.error().display();
        session_ = std::move(*session);
    }

    // Declared first so that it is destroyed last, after session_ and then driver_.
    const storage::testing::TempFolder folder_;
    std::shared_ptr<db::duckdb::DuckDbDriver> driver_;
    std::unique_ptr<db::driver::QuerySession> session_;
};

}  // namespace velmo::ui::content::grid::testing
