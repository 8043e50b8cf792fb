#include "ui/welcome/connection_list/rows.h"

#include <gtest/gtest.h>

#include "ui/welcome/list/list_state.h"
#include "ui/welcome/list/row_slides.h"
#include "welcome_fixture.h"

namespace velmo::ui::welcome::connection_list {
namespace {

using storage::DbKind;
using testing::connection;

std::string describe(const std::vector<ConnectionListRow>& rows) {
    std::string text;
    for (const auto& row : rows) {
        if (!text.empty()) text += " ";
        if (const auto* id = connection_id(row)) {
            text += *id;
        } else {
            const auto& group = std::get<GroupRow>(row);
            text += "[" + group.name + ":" + std::to_string(group.count) +
                    (group.collapsed ? "-" : "") + "]";
        }
    }
    return text;
}

std::vector<storage::StoredConnectionConfig> records() {
    auto prod = connection("p", "Orders");
    prod.tag = "prod-eu";
    auto host = connection("h", "Billing", "beta");
    host.host = "db.prod.local";
    auto user = connection("u", "Users", "Alpha");
    user.user = "prod";
    auto grouped = connection("g", "Cache", "prod", DbKind::Redis);
    auto mongo = connection("m", "Docs", "alpha", DbKind::MongoDb);
    mongo.starred = true;
    return {prod, host, user, grouped, mongo};
}

TEST(BuildRows, FiltersAndGroupsAsTheWelcomeListShowsThem) {
    struct Case {
        const char* name;
        ConnectionListFilter filter;
        std::set<std::string> collapsed;
        const char* rows;
    };
    const Case cases[] = {
        {"all, groups by lower-cased name in first-use order",
         {},
         {},
         "p [Alpha:1] u [alpha:1] m [beta:1] h [prod:1] g"},
        {"blank search is no search: collapse stays",
         {"   ", {}, ListView::All},
         {"beta"},
         "p [Alpha:1] u [alpha:1] m [beta:1-] [prod:1] g"},
        {"search looks at name, host, database, path and tag only",
         {"PROD", {}, ListView::All},
         {"beta"},
         "p [beta:1] h"},
        {"kind filter hides groups without a match, keeps collapse",
         {"", DbKind::MongoDb, ListView::All},
         {"alpha"},
         "[alpha:1-]"},
        {"starred", {"", {}, ListView::Starred}, {}, "m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(build_rows(records(), c.collapsed, {}, c.filter)), c.rows) << c.name;
    }
}

TEST(BuildRows, RecentIsNewestFirstWithStoredOrderOnTiesAndNeverOpenedLeftOut) {
    const LastOpened opened = {{"g", 100}, {"p", 200}, {"u", 100}};
    EXPECT_EQ(describe(build_rows(records(), {}, opened, {"", {}, ListView::Recent})), "p u g");
    EXPECT_EQ(describe(build_rows(records(), {}, opened, {"users", {}, ListView::Recent})), "u");
}

TEST(GroupNames, AreDistinctAndOrderedByLowerCaseThenFirstUse) {
    auto with = [](std::vector<std::string> groups) {
        std::vector<storage::StoredConnectionConfig> list;
        for (auto& g : groups) list.push_back(connection(g + std::to_string(list.size()), "x", g));
        return group_names(list);
    };
    EXPECT_EQ(with({"beta", "Alpha", "alpha", "Alpha"}),
              (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(with({"alpha", "beta", "Alpha"}),
              (std::vector<std::string>{"alpha", "Alpha", "beta"}));
}

TEST(StepTarget, MovesWithinTheGroupOnly) {
    const std::vector<storage::StoredConnectionConfig> list = {
        connection("a", "A"), connection("b", "B", "G"), connection("c", "C", "G"),
        connection("d", "D", "H")};
    const auto rows = build_rows(list, {}, {}, {});
    EXPECT_EQ(describe(rows), "a [G:2] b c [H:1] d");
    EXPECT_FALSE(step_target(list, rows, "b", -1)) << "first of its group";
    EXPECT_FALSE(step_target(list, rows, "c", +1)) << "last of its group";
    EXPECT_FALSE(step_target(list, rows, "a", -1));
    EXPECT_EQ(step_target(list, rows, "c", -1), (DropTarget{"G", MoveAnchor::before("b")}));
    EXPECT_EQ(step_target(list, rows, "b", +1), (DropTarget{"G", MoveAnchor::after("c")}));
    EXPECT_FALSE(step_target({}, rows, "b", +1));
}

TEST(DropTargetAt, FollowsTheRowsAroundTheDroppedConnection) {
    const std::vector<ConnectionListRow> rows = {ConnectionRow{"a"},      GroupRow{"G", 1, false},
                                                 ConnectionRow{"b"},      GroupRow{"H", 2, true},
                                                 GroupRow{"I", 1, false}, ConnectionRow{"c"}};
    struct Case {
        std::size_t position;
        std::optional<DropTarget> target;
    };
    const Case cases[] = {
        {0,
         DropTarget{std::nullopt, MoveAnchor::before("a")}},  // above the first header: ungrouped
        {2, DropTarget{"G", MoveAnchor::before("b")}},        // first under the header
        {4, DropTarget{"H", MoveAnchor::end_of_group()}},     // alone under a collapsed header
        {6, DropTarget{"I", MoveAnchor::after("c")}},
    };
    for (const auto& c : cases) {
        auto shown = rows_with_moved_connection(
            std::vector<ConnectionListRow>{ConnectionRow{"x"}, rows[0], rows[1], rows[2], rows[3],
                                           rows[4], rows[5]},
            "x", c.position);
        EXPECT_EQ(drop_target_at(shown, "x"), c.target) << c.position << ": " << describe(shown);
    }
    EXPECT_FALSE(drop_target_at(rows, "missing"));
}

TEST(AddressText, ShowsFileNameOrUserHostAndPort) {
    auto lite = connection("s", "S", std::nullopt, DbKind::Sqlite);
    EXPECT_EQ(connection_address_text(lite), "");
    lite.path = "/data/shop.sqlite";
    EXPECT_EQ(connection_address_text(lite), "shop.sqlite");
    auto pg = connection("p", "P");
    EXPECT_EQ(connection_address_text(pg), "app@db.local:5432");
    pg.user.clear();
    pg.database = "";
    EXPECT_EQ(connection_address_text(pg), "db.local:5432");
    EXPECT_FALSE(connection_database_text(pg));
    pg.database = "shop";
    EXPECT_EQ(connection_database_text(pg), std::optional<std::string>("shop"));
}

}  // namespace
}  // namespace velmo::ui::welcome::connection_list

namespace velmo::ui::welcome::list {
namespace {

using connection_list::ConnectionRow;
using connection_list::GroupRow;

TEST(ListState, KeyboardSelectionSkipsHeadersAndDoesNotWrap) {
    ListState state;
    state.set_rows(
        {GroupRow{"G", 2, false}, ConnectionRow{"a"}, ConnectionRow{"b"}, GroupRow{"H", 0, true}});
    EXPECT_TRUE(state.select_next());
    EXPECT_EQ(state.selection(), 1u);
    EXPECT_TRUE(state.select_next());
    EXPECT_EQ(state.selected_id(), std::optional<std::string>("b"));
    EXPECT_FALSE(state.select_next()) << "no wrap at the last connection row";
    EXPECT_TRUE(state.select_previous());
    EXPECT_FALSE(state.select_previous());
    EXPECT_EQ(state.selection(), 1u);

    ListState fresh;
    fresh.set_rows({ConnectionRow{"a"}, GroupRow{"G", 1, false}, ConnectionRow{"b"}});
    EXPECT_TRUE(fresh.select_previous());
    EXPECT_EQ(fresh.selected_id(), std::optional<std::string>("b"))
        << "up with no selection takes the last";
}

TEST(ListState, ASelectionPastTheEndIsDroppedOnRefresh) {
    ListState state;
    state.set_rows({ConnectionRow{"a"}, ConnectionRow{"b"}});
    state.select(1);
    state.set_rows({ConnectionRow{"x"}, ConnectionRow{"y"}});
    EXPECT_EQ(state.selection(), 1u);
    state.set_rows({ConnectionRow{"x"}});
    EXPECT_FALSE(state.selection());

    // A selected connection that moves keeps its selection.
    state.set_rows({ConnectionRow{"a"}, ConnectionRow{"b"}, ConnectionRow{"c"}});
    state.select(0);
    state.set_rows({ConnectionRow{"b"}, ConnectionRow{"c"}, ConnectionRow{"a"}});
    EXPECT_EQ(state.selected_id(), std::optional<std::string>("a"));
}

TEST(ListState, KeyHintsCountConnectionRowsOnlyAndStopAtNine) {
    ListState state;
    std::vector<ConnectionListRow> rows = {ConnectionRow{"c0"}, GroupRow{"G", 10, false}};
    for (int i = 1; i <= 10; ++i) rows.push_back(ConnectionRow{"c" + std::to_string(i)});
    state.set_rows(rows);
    EXPECT_EQ(state.hint_number(0), 1);
    EXPECT_FALSE(state.hint_number(1));
    EXPECT_EQ(state.hint_number(2), 2) << "the header does not shift the numbers";
    EXPECT_EQ(state.hint_number(9), 9);
    EXPECT_FALSE(state.hint_number(10)) << "the tenth connection has no hint";
    EXPECT_EQ(state.nth_connection(2), std::optional<std::string>("c1"));
}

TEST(ListState, ADragShowsTheCardAtItsTargetAndCommitsOnlyARealMove) {
    ListState state;
    state.set_rows(
        {ConnectionRow{"a"}, ConnectionRow{"b"}, GroupRow{"G", 1, false}, ConnectionRow{"c"}});
    EXPECT_FALSE(state.select_for_drag("hidden"));
    EXPECT_FALSE(state.dragging());

    ASSERT_TRUE(state.select_for_drag("a"));
    EXPECT_FALSE(state.drag_over(0)) << "the same target changes nothing";
    EXPECT_TRUE(state.drag_over(3));
    EXPECT_EQ(std::get<ConnectionRow>(state.shown_rows()[3]).id, "a");
    EXPECT_FALSE(state.drag_over(3));
    auto move = state.finish_drag();
    ASSERT_TRUE(move);
    EXPECT_EQ(move->id, "a");
    EXPECT_EQ(move->target,
              (connection_list::DropTarget{"G", connection_list::MoveAnchor::after("c")}));
    EXPECT_FALSE(state.finish_drag()) << "a second drop finds no drag";

    ASSERT_TRUE(state.select_for_drag("b"));
    EXPECT_TRUE(state.drag_over(0));
    EXPECT_TRUE(state.drag_over(1));
    EXPECT_FALSE(state.finish_drag()) << "dropped where it started";
    EXPECT_EQ(state.shown_rows(), state.rows());
}

TEST(AcceptsDrag, OnlyInTheUnfilteredAllView) {
    using connection_list::ListView;
    EXPECT_TRUE(accepts_drag({"", {}, ListView::All}));
    EXPECT_TRUE(accepts_drag({"   ", {}, ListView::All}));
    EXPECT_FALSE(accepts_drag({"x", {}, ListView::All}));
    EXPECT_FALSE(accepts_drag({"", storage::DbKind::Sqlite, ListView::All}));
    EXPECT_FALSE(accepts_drag({"", {}, ListView::Starred}));
    EXPECT_FALSE(accepts_drag({"", {}, ListView::Recent}));
}

}  // namespace
}  // namespace velmo::ui::welcome::list

namespace velmo::ui::welcome::list {
namespace {

TEST(RowSlides, AMovedRowSlidesEasingOutOnlyWhileSlidingIsOn) {
    RowSlides slides;
    const auto start = RowSlides::Clock::now();
    EXPECT_EQ(slides.offset("a", 100, true, start), 0) << "a first sighting never slides";
    EXPECT_EQ(slides.offset("a", 40, true, start), 60) << "drawn where it was";
    EXPECT_TRUE(slides.running());
    const double half = slides.offset("a", 40, true, start + std::chrono::milliseconds(80));
    EXPECT_NEAR(half, 60 * 0.125, 0.01);
    EXPECT_EQ(slides.offset("a", 40, true, start + std::chrono::milliseconds(160)), 0);
    EXPECT_FALSE(slides.running());
    EXPECT_EQ(slides.offset("a", 200, false, start), 0) << "rows jump when sliding is off";
}

}  // namespace
}  // namespace velmo::ui::welcome::list
