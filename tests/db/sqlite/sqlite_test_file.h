#pragma once

// A throwaway database file in a temporary folder, filled by plain SQL through SQLite itself
// (the driver never creates files).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/sqlite/sqlite_driver.h"
#include "storage/temp_folder.h"

namespace velmo::db::sqlite::testing {

class SqliteTestFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (folder_ / "test.db").string();
        setup_sql("PRAGMA user_version = 1");
    }

    // Runs SQL on a connection of the test's own (creating the file on first use).
    void setup_sql(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        const std::string text = message != nullptr ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

    std::shared_ptr<SqliteDriver> open_driver() {
        auto driver = SqliteDriver::create(path_);
        EXPECT_TRUE(driver.has_value()) << (driver ? "" : driver.error().display());
        return driver ? *driver : nullptr;
    }

    // The first cell of a one-value query on the driver connection, as text.
    static std::string scalar_text(const SqliteDriver& driver, const std::string& sql) {
        auto result = driver.execute(std::nullopt, sql, 10);
        if (!result) return "error: " + result.error().display();
        const auto* cell = result->first_cell();
        return cell != nullptr ? driver::cell_display_text(*cell) : "<none>";
    }

    storage::testing::TempFolder scratch_;
    const std::filesystem::path& folder_ = scratch_.path();
    std::string path_;
};

}  // namespace velmo::db::sqlite::testing
