// The driver's pool of clients on the PostgreSQL test server: which client serves next, the
// bound on idle clients, and a client whose backend ended while it sat idle.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "db/postgres/connection.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using PoolTest = testing::DriverTest;

int backend_of(const PooledClient& client) {
    return PQbackendPID(client.get());
}

TEST_F(PoolTest, ServesTheLatestIdleClientAndKeepsAtMostFive) {
    PostgresPool& pool = *driver->pool();
    ASSERT_EQ(pool.idle_count(), 1u);
    int opened = 0;
    {
        // Right after opening, the connection made to learn the version serves the next call.
        auto client = pool.take();
        ASSERT_TRUE(client) << client.error().display();
        opened = backend_of(*client);
        EXPECT_EQ(pool.idle_count(), 0u);
    }
    EXPECT_EQ(pool.idle_count(), 1u);
    int second_backend = 0;
    {
        // Two at once: the second opens a connection of its own, and both come back idle.
        auto first = pool.take();
        auto second = pool.take();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(backend_of(*first), opened);
        second_backend = backend_of(*second);
        EXPECT_NE(second_backend, opened);
        second->give_back();
    }
    EXPECT_EQ(pool.idle_count(), 2u);
    {
        auto next = pool.take();
        ASSERT_TRUE(next);
        EXPECT_EQ(backend_of(*next), opened) << "the client given back last serves first";
    }
    {
        std::vector<PooledClient> held;
        for (int i = 0; i < 6; ++i) {
            auto client = pool.take();
            ASSERT_TRUE(client) << client.error().display();
            held.push_back(std::move(*client));
        }
        EXPECT_EQ(pool.idle_count(), 0u);
    }
    EXPECT_EQ(pool.idle_count(), PostgresPool::kMaxIdle);
}

TEST_F(PoolTest, AClientWhoseBackendEndedFailsOnceAndIsDropped) {
    PostgresPool& pool = *driver->pool();
    int idle_backend = 0;
    {
        auto client = pool.take();
        ASSERT_TRUE(client);
        idle_backend = backend_of(*client);
    }
    ASSERT_EQ(pool.idle_count(), 1u);
    auto other = connect_client(settings);
    ASSERT_TRUE(other) << other.error().display();
    // Waits until the backend has gone.
    const std::string terminate =
        "SELECT pg_terminate_backend(" + std::to_string(idle_backend) + ", 5000)";
    PGresult* ended = PQexec(other->get(), terminate.c_str());
    ASSERT_EQ(PQresultStatus(ended), PGRES_TUPLES_OK) << PQresultErrorMessage(ended);
    EXPECT_STREQ(PQgetvalue(ended, 0, 0), "t");
    PQclear(ended);

    // The client cannot know before it is used: the first call on it fails, and the client is
    // not kept; the next call connects anew.
    auto failed = driver->list_schemas();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), driver::DbErrorKind::Postgres);
    EXPECT_EQ(pool.idle_count(), 0u);
    auto listed = driver->list_schemas();
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_EQ(pool.idle_count(), 1u);
}

}  // namespace
}  // namespace velmo::db::postgres
