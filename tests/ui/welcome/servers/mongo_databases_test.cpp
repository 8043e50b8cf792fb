/*
 * Creates a database on a real MongoDB server and checks that the transfer picker's listing
 * contains it and comes back sorted.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "db/mongo/driver/mongo_driver.h"
#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"
#include "ui/welcome/transfer_picker/transfer_source.h"

namespace velmo::ui::welcome::transfer_picker {
namespace {

class MongoDatabases : public engine_wiring::testing::WiredManagerTest {};

TEST_F(MongoDatabases, ThePickerListsTheServersDatabasesSorted) {
    VELMO_REQUIRE_SERVER(server, test_servers::mongo());
    auto r = record("mongo-picker", storage::DbKind::MongoDb);
    r.host = server.host;
    r.port = static_cast<std::uint16_t>(server.port);
    // The process id keeps runs that share one server from using the same database name.
    const std::string name = "velmo_picker_" + std::to_string(::getpid());
    auto mongo = manager().get_mongo_driver(r);
    ASSERT_TRUE(mongo) << mongo.error().display();
    // MongoDB creates a database on its first write, so one inserted document is enough to make
    // the name appear in the listing.
    ASSERT_TRUE((*mongo)->execute(name, "db.c.insertOne({a: 1})", 1));

    const auto answer = list_databases(&manager(), r);
    ASSERT_TRUE(answer) << answer.error().display();
    std::vector<std::string> values;
    for (const auto& choice : *answer) values.push_back(choice.value);
    // Other databases may exist on the server, so the test checks the order and one name, not the
    // exact list.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_NE(std::find(values.begin(), values.end(), name), values.end());
    (*mongo)->execute(name, "db.dropDatabase()", 1);
}

}  // namespace
}  // namespace velmo::ui::welcome::transfer_picker
