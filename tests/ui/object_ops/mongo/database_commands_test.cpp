/*
 * Creates and drops databases on a live MongoDB server and checks the server's own list after each
 * step. The fixture turns the server address into a job context, run_job executes the command
 * through the shared connection manager, and databases reads the result back through that same
 * manager. Creation has to come first, since the drop is checked by the name leaving the list.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "db/mongo/driver/mongo_driver.h"
#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"
#include "ui/object_ops/mongo_statements.h"
#include "ui/object_ops/operation_jobs.h"

namespace velmo::ui::object_ops {
namespace {

class MongoDatabaseJobs : public engine_wiring::testing::WiredManagerTest {
  protected:
    JobContext context(const test_servers::MongoServer& server) {
        auto r = record("mongo-ops", storage::DbKind::MongoDb);
        r.host = server.host;
        r.port = static_cast<std::uint16_t>(server.port);
        // The fixture owns the manager, so the shared_ptr gets a deleter that does nothing; the
        // context must not outlive the test.
        return {std::shared_ptr<storage::ConnectionManager>(&manager(), [](auto*) {}), r};
    }
    // A missing driver or a failed listing gives an empty list, so the check after creation then
    // fails with the database name.
    std::vector<std::string> databases(const JobContext& c) {
        auto mongo = manager().get_mongo_driver(c.connection);
        if (!mongo) return {};
        auto names = (*mongo)->list_databases();
        return names ? *names : std::vector<std::string>{};
    }
    // The database travels beside the command and not as a "use" line in it.
    static jobs::MongoStatements job(const MongoCommand& command) {
        return {command.database, {command.command}};
    }
};

// New Database and Drop Database run their command on the named database, whatever the name holds.
TEST_F(MongoDatabaseJobs, NewAndDropDatabaseWorkForAnyName) {
    VELMO_REQUIRE_SERVER(server, test_servers::mongo());
    const auto c = context(server);
    // The process id keeps parallel runs on one server apart. The first name holds spaces, which
    // the New Database form would refuse.
    for (const std::string& name :
         std::vector<std::string>{"velmo ops " + std::to_string(::getpid()),
                                  "velmo-ops-" + std::to_string(::getpid())}) {
        const auto created = run_job(c, job(create_database_command(name, "orders")));
        ASSERT_TRUE(created) << name << ": " << created.error();
        auto listed = databases(c);
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
        const auto dropped = run_job(c, job(drop_database_command(name)));
        ASSERT_TRUE(dropped) << name << ": " << dropped.error();
        listed = databases(c);
        EXPECT_EQ(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    }
}

}  // namespace
}  // namespace velmo::ui::object_ops
