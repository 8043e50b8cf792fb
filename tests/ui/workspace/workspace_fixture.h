#pragma once

// A connection manager wired to the real engines on a temporary folder, with records saved to
// its connection file and SQLite files made on demand.

#include <sqlite3.h>

#include <vector>

#include "engine_wiring/wired_manager.h"
#include "storage/connection_file.h"

namespace velmo::ui::workspace::testing {

// An SQLite file at `path` with one table.
inline void make_sqlite_file(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS orders (id INTEGER PRIMARY KEY, total REAL)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

class StoredConnections : public engine_wiring::testing::WiredManagerTest {
  protected:
    std::shared_ptr<storage::ConnectionManager> shared_manager() {
        return std::shared_ptr<storage::ConnectionManager>(&manager(), [](auto*) {});
    }

    storage::StoredConnectionConfig sqlite_record(const std::string& id) {
        auto r = record(id, storage::DbKind::Sqlite);
        r.name = "Shop " + id;
        r.path = folder / (id + ".db");
        make_sqlite_file(*r.path);
        return r;
    }

    void save(std::vector<storage::StoredConnectionConfig> records) {
        ASSERT_TRUE(storage::save_connections(folder / "connections.json", records));
    }
};

}  // namespace velmo::ui::workspace::testing
