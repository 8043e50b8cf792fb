#pragma once

// The object operations' jobs against real engines: a wired connection manager, the job context
// of a record, and a new SQLite or DuckDB file ("shop.db", "shop.duckdb") in the test's folder.

#include <duckdb.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "engine_wiring/wired_manager.h"
#include "ui/object_ops/operation_jobs.h"

namespace velmo::ui::object_ops::testing {

class JobFixture : public engine_wiring::testing::WiredManagerTest {
  protected:
    JobContext context(storage::StoredConnectionConfig record) {
        return {std::shared_ptr<storage::ConnectionManager>(&manager(), [](auto*) {}),
                std::move(record)};
    }
    storage::StoredConnectionConfig file_record(storage::DbKind kind) {
        const bool sqlite = kind == storage::DbKind::Sqlite;
        auto r = record(sqlite ? "lite" : "duck", kind);
        r.path = folder / (sqlite ? "shop.db" : "shop.duckdb");
        if (sqlite) {
            sqlite3* db = nullptr;
            EXPECT_EQ(sqlite3_open(r.path->string().c_str(), &db), SQLITE_OK);
            sqlite3_close(db);
        } else {
            duckdb_database db = nullptr;
            EXPECT_EQ(duckdb_open(r.path->string().c_str(), &db), DuckDBSuccess);
            duckdb_close(&db);
        }
        return r;
    }
};

}  // namespace velmo::ui::object_ops::testing
