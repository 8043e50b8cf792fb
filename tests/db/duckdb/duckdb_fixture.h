#pragma once

// A throwaway DuckDB database file in a temporary folder, with a driver on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/duckdb/duckdb_driver.h"
#include "storage/temp_folder.h"

namespace velmo::db::duckdb::testing {

class DuckDbFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs setup SQL through the driver; fails the test on error.
    void run(const std::string& sql);
    // The first result set of a session run.
    driver::ResultSet query(const std::string& sql);

    std::optional<storage::testing::TempFolder> scratch_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::shared_ptr<DuckDbDriver> driver_;
};

}  // namespace velmo::db::duckdb::testing
