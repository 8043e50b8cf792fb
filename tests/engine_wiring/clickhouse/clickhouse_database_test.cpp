// The database a ClickHouse connection names, through the connection manager.

#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"

namespace velmo::engine_wiring::testing {
namespace {

class ClickHouseDatabase : public WiredManagerTest {};

// Blanks name no database: the session starts in the user's default one.
TEST_F(ClickHouseDatabase, ADatabaseOfBlanksIsNone) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    int count = 0;
    for (const std::optional<std::string>& database :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{" "}, std::optional<std::string>{" \t "}}) {
        SCOPED_TRACE("[" + database.value_or("none") + "]");
        auto r = record("ch-db-" + std::to_string(++count), storage::DbKind::ClickHouse);
        r.host = ch.host;
        r.port = static_cast<std::uint16_t>(ch.port);
        r.user = ch.user;
        r.database = database;
        store_password(r, ch.password);
        EXPECT_EQ(first_cell(r, "SELECT currentDatabase()"), "default");
    }
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
