// The schema's object listing against the PostgreSQL test server: once its tree is gone it asks
// the server nothing more, so closing the window or quitting waits for one catalogue read.

#include "ui/sidebar/sidebar_jobs.h"

#include "servers/test_servers.h"
#include "sidebar_fixture.h"

namespace velmo::ui::sidebar::testing {
namespace {

class SidebarJobs : public SidebarFixture {};

TEST_F(SidebarJobs, ObjectListingStopsOnceItsTreeIsGone) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = postgres_record(pg, "pgjobs");
    save({r});
    first_cell(r, "DROP SCHEMA IF EXISTS sidebar_jobs CASCADE");
    first_cell(r, "CREATE SCHEMA sidebar_jobs");
    first_cell(r, "CREATE TABLE sidebar_jobs.items (id int)");
    first_cell(r, "CREATE VIEW sidebar_jobs.v AS SELECT id FROM sidebar_jobs.items");
    auto manager = shared_manager();

    int asked = 0;
    auto whole = objects_job(*manager, r, "sidebar_jobs", [&] { return ++asked > 0; });
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->tables, std::vector<std::string>{"items"});
    EXPECT_EQ(whole->views, std::vector<std::string>{"v"});
    EXPECT_GT(asked, 2);

    // Gone after the first read: the listing ends there, with nothing to apply.
    asked = 0;
    auto cut = objects_job(*manager, r, "sidebar_jobs", [&] { return asked++ == 0; });
    EXPECT_FALSE(cut);
    EXPECT_EQ(asked, 2);
    first_cell(r, "DROP SCHEMA sidebar_jobs CASCADE");
}

}  // namespace
}  // namespace velmo::ui::sidebar::testing
