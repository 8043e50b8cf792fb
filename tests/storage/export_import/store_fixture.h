/*
 * Shared ground for the tests that need records or a store. Secrets pass through the manager into
 * the in-memory store, while stored() and loaded() go past the manager straight to its file, so a
 * test can set up and inspect the list independently of the code it checks.
 */
#pragma once

// A connection manager on a temporary folder with the in-memory credential store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/i18n.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"

namespace velmo::storage::testing {

// Host, port and user are filled in for every kind, file databases included; a test that needs
// them empty has to clear them.
inline StoredConnectionConfig record(std::string id, std::string name,
                                     std::optional<std::string> group = std::nullopt,
                                     DbKind kind = DbKind::Postgres) {
    StoredConnectionConfig r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.kind = kind;
    r.host = "127.0.0.1";
    r.port = 5432;
    r.user = "app";
    r.group = std::move(group);
    return r;
}

inline std::vector<std::string> ids_of(const std::vector<StoredConnectionConfig>& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.id);
    return ids;
}

class StoreTest : public ::testing::Test {
  protected:
    StoreTest() {
        lib::i18n::set_locale("en");
        store = std::make_shared<platform::InMemoryCredentialStore>();
        ConnectionManagerServices services;
        // The pointer is shared and not handed over, so fail_with and size on the fixture's store
        // act on what the manager uses.
        services.credentials = store;
        manager =
            std::make_shared<ConnectionManager>(folder / "connections.json", std::move(services));
    }
    void stored(const std::vector<StoredConnectionConfig>& records) {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(save_connections(manager->path(), records));
    }
    std::vector<StoredConnectionConfig> loaded() {
        auto records = load_connections(manager->path());
        EXPECT_TRUE(records);
        return records ? *records : std::vector<StoredConnectionConfig>{};
    }

    // Members are destroyed in reverse order, so the fixture lets go of its manager before the
    // folder.
    TempFolder folder;
    std::shared_ptr<platform::InMemoryCredentialStore> store;
    std::shared_ptr<ConnectionManager> manager;
};

}  // namespace velmo::storage::testing
