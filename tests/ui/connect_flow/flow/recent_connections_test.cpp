// A connection opened through the real connect flow goes first in the welcome list's Recent view
// at the same time that "sidebar_state.json" records.

#include <gtest/gtest.h>

#include <fstream>

#include "engine_wiring/engine_openers.h"
#include "storage/sidebar_state.h"
#include "ui/app_state/app_state_fixture.h"
#include "ui/connect_flow/connect_flow.h"
#include "ui/welcome/connection_list/connection_list.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;
namespace wl = ui::welcome::connection_list;

class RecentConnections : public AppStateTest {};

// Two connections are stored but one is opened, so the Recent view must go from empty to exactly
// that one.
TEST_F(RecentConnections, AConnectedConnectionLeadsRecentWithTheStoredTime) {
    auto notes = record("notes", "Notes");
    notes.path = root_ / "notes.db";
    auto shop = record("shop", "Shop");
    shop.path = root_ / "shop.db";
    // An empty file is a valid empty SQLite database, so opening it through the real engine
    // succeeds.
    for (const auto& r : {notes, shop}) std::ofstream(*r.path).flush();

    // Real engine openers and the real connect flow are put in place before install() sets up the
    // state that the test uses.
    openers_ = std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    connect_flow_ = [](ConnectRequest request) {
        ui::connect_flow::connect_in_background(std::move(request));
    };
    install({notes, shop});
    auto* list = wl::ConnectionList::of_app();
    ASSERT_NE(list, nullptr);
    // The list loads in the background. Checking for no rows before it is done would pass without
    // proving anything.
    ASSERT_TRUE(test::process_events_until([&] { return !list->loading(); }));
    const wl::ConnectionListFilter recent{"", {}, wl::ListView::Recent};
    EXPECT_TRUE(list->rows(recent).empty());

    connect_by_id("shop", WindowRef{}, nullptr);
    ASSERT_TRUE(
        test::process_events_until([] { return !window_of_connection("shop").isNull(); }, 10000));
    EXPECT_EQ(list->rows(recent), (std::vector<wl::ConnectionListRow>{wl::ConnectionRow{"shop"}}));

    const auto sidebar = data_folder() / "connections.json";
    // The window can appear before the state is on disk, so the file is read again until the entry
    // is there.
    ASSERT_TRUE(test::process_events_until(
        [&] { return storage::read_sidebar_state(sidebar).last_opened.contains("shop"); }));
    // Exact equality needs the list and the file to hold the same recorded time; two separate
    // clock readings could differ.
    EXPECT_EQ(storage::read_sidebar_state(sidebar).last_opened.at("shop"),
              list->last_opened().at("shop"));
}

}  // namespace
}  // namespace velmo::testing
