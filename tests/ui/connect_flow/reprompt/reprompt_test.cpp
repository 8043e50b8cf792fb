#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "storage/temp_folder.h"
#include "ui/connect_flow/secret_prompt.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::SecretKind;

TEST(Reprompt, ARefusedTypedPasswordIsAskedForAgainAndTheRightOneOpens) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    storage::testing::TempFolder folder;
    auto store = std::make_shared<platform::InMemoryCredentialStore>();
    storage::ConnectionManagerServices services;
    services.credentials = store;
    services.openers =
        std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    auto manager = std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                                std::move(services));
    storage::StoredConnectionConfig r;
    r.id = "reprompt-" + std::to_string(::getpid());
    r.name = r.id;
    r.kind = storage::DbKind::Postgres;
    test_servers::point_at(r, pg);
    r.ask_password = true;

    // What the prompt's submit does, with the connect attempt as its retry.
    std::optional<storage::StorageError> failure;
    auto submit = keep_session_secret(manager, r.id, SecretKind::DatabasePassword, [&](QWidget*) {
        auto driver = storage::open_logged_driver(*manager, r);
        failure = driver ? std::nullopt : std::optional(driver.error());
    });

    submit(pg.password + "-wrong", nullptr);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->is<storage::StorageError::NeedSecret>()) << failure->display();
    // The refused secret is forgotten: the next attempt asks for it again.
    const auto again = storage::open_logged_driver(*manager, r);
    ASSERT_FALSE(again);
    const auto* asked = std::get_if<storage::StorageError::NeedSecret>(&again.error().value);
    ASSERT_NE(asked, nullptr) << again.error().display();
    EXPECT_EQ(asked->kind, SecretKind::DatabasePassword);

    submit(pg.password, nullptr);
    EXPECT_FALSE(failure) << failure->display();
    EXPECT_EQ(store->size(), 0u);
}

}  // namespace
}  // namespace velmo::ui::connect_flow
