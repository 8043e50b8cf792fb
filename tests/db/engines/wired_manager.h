#pragma once

// A connection manager on a temporary data folder and the in-memory credential store, with the
// engine slots this build fills: what the program runs with, minus the desktop's secret store.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/driver/cell_value.h"
#include "db/engines/engine_openers.h"
#include "platform/credential_store.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "storage/temp_folder.h"

namespace velmo::db::engines::testing {

class WiredManagerTest : public ::testing::Test {
  protected:
    storage::ConnectionManager& manager() {
        if (!manager_) {
            storage::ConnectionManagerServices services;
            services.credentials = store;
            services.openers = std::make_shared<const storage::EngineOpeners>(engine_openers());
            services.known_hosts_path = known_hosts;
            manager_ = std::make_unique<storage::ConnectionManager>(folder / "connections.json",
                                                                    std::move(services));
        }
        return *manager_;
    }

    static storage::StoredConnectionConfig record(std::string id, storage::DbKind kind) {
        storage::StoredConnectionConfig r;
        r.id = std::move(id);
        r.name = r.id;
        r.kind = kind;
        return r;
    }

    // The first cell of `sql`'s result through the logged driver, or the failure's text.
    std::string first_cell(const storage::StoredConnectionConfig& r, const std::string& sql) {
        auto driver = storage::open_logged_driver(manager(), r);
        if (!driver) return "open failed: " + driver.error().display();
        auto result = (*driver)->execute(std::nullopt, sql, 10);
        if (!result) return "query failed: " + result.error().display();
        const auto* cell = result->first_cell();
        return cell ? driver::cell_display_text(*cell) : "no rows";
    }

    storage::testing::TempFolder folder;
    std::filesystem::path known_hosts;  // set before the first manager() call
    std::shared_ptr<platform::InMemoryCredentialStore> store =
        std::make_shared<platform::InMemoryCredentialStore>();

  private:
    std::unique_ptr<storage::ConnectionManager> manager_;
};

}  // namespace velmo::db::engines::testing
