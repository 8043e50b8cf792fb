/*
 * Checks the rules for window placement, connection labels, host titles and the rail with plain
 * values, without building windows or application state. place_window() turns bounds saved
 * relative to a display into virtual desktop coordinates, or falls back to a default size centred
 * on the primary display. host_title() answers nullopt when the title should stay as it is.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/app_state/connection_target.h"
#include "ui/app_state/host_frame.h"
#include "ui/app_state/window_placement.h"

namespace velmo::ui::app_state {
namespace {

// Display 9 stands to the right of display 7, so its left edge is at x 1920. A placement that
// forgot to add the display's offset would show up there.
const std::vector<DisplayInfo> kDisplays = {{7, 0, 0, 1920, 1080, true},
                                            {9, 1920, 0, 1280, 1024, false}};

// Saved positions count from their display's corner; placements are in the virtual desktop.
float desktop_x(std::optional<std::uint64_t> display, float x) {
    // Knows only the two displays above: x 100 on display 9 becomes 2020, on display 7 it stays
    // 100.
    return display == 9u ? 1920 + x : x;
}

TEST(WindowPlacement, SavedBoundsAreUsedOnlyWhileTheyStillFitTheirDisplay) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        window_state::SavedBounds saved;
        bool used;
    };
    // At x 1830 only 1920 - 1830 = 90 units remain on the display, which is too little; at 1820 it
    // is 100, which is enough. With y -690 and a height of 700 just 10 units reach below the top
    // edge. NaN has a case of its own because every ordered comparison with it is false, so it can
    // slip past a check that only looks for values out of range.
    const std::vector<Case> cases = {
        {"fits", {9, 100, 50, 900, 700, true}, true},
        {"display gone", {3, 100, 50, 900, 700, false}, false},
        {"no display", {std::nullopt, 100, 50, 900, 700, false}, false},
        {"too narrow", {7, 100, 50, 99, 700, false}, false},
        {"too low", {7, 100, 50, 900, 39, false}, false},
        {"not finite", {7, nan, 50, 900, 700, false}, false},
        {"barely visible at the right", {7, 1830, 50, 900, 700, false}, false},
        {"100 wide on the display", {7, 1820, 50, 900, 700, false}, true},
        {"above the top", {7, 100, -690, 900, 700, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = place_window(&c.saved, kDisplays, 1200, 760, false);
        if (c.used) {
            EXPECT_EQ(placement.display, c.saved.display);
            EXPECT_EQ(placement.x, desktop_x(c.saved.display, c.saved.x));
            EXPECT_EQ(placement.y, c.saved.y);
            EXPECT_EQ(placement.width, c.saved.width);
            EXPECT_EQ(placement.maximized, c.saved.maximized);
        } else {
            // A rejected record is dropped as a whole: neither its display nor its maximized flag
            // survives.
            EXPECT_EQ(placement.display, std::nullopt);
            EXPECT_FALSE(placement.maximized);
            EXPECT_EQ(placement.width, 1200);
            EXPECT_EQ(placement.height, 760);
            // (1920 - 1200) / 2 = 360 and (1080 - 760) / 2 = 160.
            EXPECT_EQ(placement.x, 360) << "centred on the primary display";
            EXPECT_EQ(placement.y, 160);
        }
    }
}

TEST(WindowPlacement, KeepingTheDefaultSizeTakesOnlyDisplayAndPositionAndNeverMaximises) {
    const window_state::SavedBounds saved{9, 40, 30, 1000, 900, true};
    // The last argument keeps the given 780 by 540 instead of the saved 1000 by 900. The saved
    // flag is true here, so the false result below shows that it is ignored.
    const auto placement = place_window(&saved, kDisplays, 780, 540, true);
    EXPECT_EQ(placement.display, 9u);
    EXPECT_EQ(placement.x, 1920 + 40);
    EXPECT_EQ(placement.width, 780);
    EXPECT_EQ(placement.height, 540);
    EXPECT_FALSE(placement.maximized);
}

TEST(WindowPlacement, ASavedWindowLargerThanItsDisplayComesBackInsideIt) {
    struct Case {
        const char* name;
        window_state::SavedBounds saved;
        // The expected position counts from the display's corner, like the saved one; desktop_x()
        // adds the offset in the check.
        float x, y, width, height;
    };
    // Each axis is handled on its own. A width of 1510 is cut to 1280, which leaves no room beside
    // it and moves x from 40 to 0, while y stays 30 because 30 + 700 fits into 1024. In the taller
    // case it is the other way round.
    const std::vector<Case> cases = {
        {"wider", {9, 40, 30, 1510, 700, false}, 0, 30, 1280, 700},
        {"taller", {9, 40, 30, 900, 1200, false}, 40, 0, 900, 1024},
        {"both", {9, -20, -10, 2000, 1500, false}, 0, 0, 1280, 1024},
        {"as wide as the display", {9, 0, 30, 1280, 700, false}, 0, 30, 1280, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = place_window(&c.saved, kDisplays, 1200, 760, false);
        EXPECT_EQ(placement.display, 9u);
        EXPECT_EQ(placement.x, desktop_x(9, c.x));
        EXPECT_EQ(placement.y, c.y);
        EXPECT_EQ(placement.width, c.width);
        EXPECT_EQ(placement.height, c.height);
    }
}

TEST(WindowPlacement, AWindowOnADisplayBelowTheFirstComesBackOnThatDisplay) {
    // kDisplays has both displays at y 0, so a missing vertical offset would go unnoticed there.
    // Here y 50 on the second display has to become 1130.
    const std::vector<DisplayInfo> stacked = {{1, 0, 0, 1920, 1080, true},
                                              {2, 0, 1080, 1920, 1080, false}};
    const window_state::SavedBounds saved{2, 100, 50, 900, 700, false};
    const auto placement = place_window(&saved, stacked, 1200, 760, false);
    EXPECT_EQ(placement.display, 2u);
    EXPECT_EQ(placement.x, 100);
    EXPECT_EQ(placement.y, 1080 + 50);
}

TEST(WindowPlacement, TheDefaultSizeShrinksToASmallPrimaryDisplay) {
    const std::vector<DisplayInfo> small = {{1, 0, 0, 1024, 600, true}};
    // Without saved bounds the default size applies, cut from 1200 by 760 to the display's 1024 by
    // 600. Nothing is left to centre, so x is 0.
    const auto placement = place_window(nullptr, small, 1200, 760, false);
    EXPECT_EQ(placement.width, 1024);
    EXPECT_EQ(placement.height, 600);
    EXPECT_EQ(placement.x, 0);
}

TEST(ConnectionTarget, DescribesAddressAndDatabase) {
    struct Case {
        storage::DbKind kind;
        std::string user;
        std::optional<std::string> database;
        std::optional<std::filesystem::path> path;
        std::string expected;
    };
    // An empty user drops the "@" and an empty database drops the separator. The file-based kinds
    // show only the file name of their path and ignore user and database; without a path the label
    // is empty.
    const std::vector<Case> cases = {
        {storage::DbKind::Postgres, "ann", "shop", {}, "ann@db.local:5432 \u00b7 shop"},
        {storage::DbKind::Postgres, "", "shop", {}, "db.local:5432 \u00b7 shop"},
        {storage::DbKind::MySql, "ann", "", {}, "ann@db.local:5432"},
        {storage::DbKind::Sqlite, "ann", "ignored", "/data/app/main.db", "main.db"},
        {storage::DbKind::DuckDb, "", {}, {}, ""},
    };
    for (const auto& c : cases) {
        storage::StoredConnectionConfig record;
        record.kind = c.kind;
        // Host and port are set for the file-based kinds as well, which shows that they do not
        // leak into those labels.
        record.host = "db.local";
        record.port = 5432;
        record.user = c.user;
        record.database = c.database;
        record.path = c.path;
        EXPECT_EQ(connection_target_label(record), c.expected);
    }
}

TEST(HostFrame, TitleFollowsTheActiveConnectionsNameOnlyWhenItChanges) {
    storage::StoredConnectionConfig a;
    a.id = "a";
    a.name = "Orders";
    const std::vector<storage::StoredConnectionConfig> records = {a};
    // The last argument is the title shown so far. A name comes back only when it differs from
    // that; an active id without a record, or no active id at all, leaves the title alone.
    EXPECT_EQ(host_title("a", records, std::nullopt), "Orders");
    EXPECT_EQ(host_title("a", records, "Orders"), std::nullopt);
    EXPECT_EQ(host_title("a", records, "Old name"), "Orders");
    EXPECT_EQ(host_title("gone", records, "Orders"), std::nullopt);
    EXPECT_EQ(host_title(std::nullopt, records, std::nullopt), std::nullopt);
}

TEST(HostFrame, RailShowsForTwoWorkspacesOrWhileOneIsBeingOpenedIntoTheWindow) {
    // The first number counts the workspaces in the window, the second those being opened into it.
    // One workspace needs no rail until a second is on its way.
    EXPECT_FALSE(rail_visible(1, 0));
    EXPECT_TRUE(rail_visible(1, 1));
    EXPECT_TRUE(rail_visible(2, 0));
    EXPECT_FALSE(rail_visible(0, 0));
}

}  // namespace
}  // namespace velmo::ui::app_state
