// An AI read that runs long when the program quits is woken by the exit: it answers as
// cancelled, is never sent again as after a lost connection, and the quit does not wait out its
// three seconds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "mcp/server/prepared_run.h"
#include "read_tools_fixture.h"
#include "servers/test_servers.h"
#include "support/quit_while_held.h"

namespace velmo::mcp::testing {
namespace {

using QuitDuringReads = ReadToolsTest;

TEST_F(QuitDuringReads, ALongReadAnswersCancelled) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    struct Case {
        std::string connection;
        std::string sql;
    };
    const Case cases[] = {
        {postgres(pg), "SELECT pg_sleep(60)"},
        {mariadb(maria), "SELECT SLEEP(60)"},
        {save_server("mssql", storage::DbKind::SqlServer, tds.host, tds.tls_port, tds.user,
                     tds.database + "_ai_quit_" + std::to_string(::getpid()), tds.password),
         "WAITFOR DELAY '00:01:00'"},
    };
    // The two roads an AI read takes: straight to a worker, and after its preparation.
    using Road = std::function<server::RunOutcome(server::StatementJob)>;
    const Road roads[] = {
        [](server::StatementJob job) {
            return server::run_on_connection(std::move(job), std::chrono::seconds(60),
                                             std::make_shared<server::AiSessionPool>(), {});
        },
        [](server::StatementJob job) {
            auto run = server::run_prepared_on_connection(
                [&job]() -> std::expected<std::optional<server::StatementJob>, ToolError> {
                    return std::move(job);
                },
                std::chrono::seconds(60), std::make_shared<server::AiSessionPool>(), {});
            if (!run.rows) return server::RunOutcome(std::unexpected(*run.prepare_failure));
            return std::move(*run.rows);
        },
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no turn yet
    for (const auto& c : cases) {
        for (const auto& road : roads) {
            EXPECT_EXIT(
                {
                    test::check_the_quit();
                    auto job = raw_job(c.connection, c.sql);  // the driver connects before
                    if (!job) std::_Exit(2);
                    test::hold_a_turn_for([&] {
                        const auto outcome = road(std::move(*job));
                        // "The request was cancelled." when the quit came first.
                        return !outcome && outcome.error().code == "CANCELLED";
                    });
                    std::exit(0);
                },
                ::testing::ExitedWithCode(3), "")
                << c.sql;
        }
    }
}

}  // namespace
}  // namespace velmo::mcp::testing
