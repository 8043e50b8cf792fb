/*
 * Checks the logic behind the switcher without any widgets. A SwitchList takes sections of items,
 * search narrows them, the selection moves over what is left, and confirm turns the selected row
 * into a choice. A RowPosition names a section and a row among its matching items, so the same
 * item can have another row after a search. The rest covers the panel's width and the model that
 * lists Redis databases.
 */
#include "ui/connection_switcher/switch_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/connection_switcher/redis_switcher.h"

namespace velmo::ui::connection_switcher {
namespace {

SwitchSection section(std::optional<std::string> title, std::vector<std::string> values,
                      std::optional<std::size_t> current = std::nullopt) {
    SwitchSection s;
    s.title = std::move(title);
    // Comparing an empty optional with an index is false, so without a current argument no item is
    // marked.
    for (std::size_t i = 0; i < values.size(); ++i) s.items.emplace_back(values[i], current == i);
    return s;
}

// Labels of the matching items, section by section.
std::vector<std::vector<std::string>> shown(const SwitchList& list) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t s = 0; s < list.sections().size(); ++s) {
        // A section without matches still adds an empty list, so the outer index stays the section
        // index: "sal" gives an empty list and then "sales".
        out.emplace_back();
        for (std::size_t r = 0; r < list.row_count(s); ++r)
            out.back().push_back(list.item_at({s, r})->label);
    }
    return out;
}

TEST(SwitchList, InitialSelectionIsTheFirstCurrentEntryElseTheFirstRow) {
    struct Case {
        const char* name;
        std::vector<SwitchSection> sections;
        std::optional<RowPosition> selected;
    };
    // A current entry counts before any first row, and an earlier section before a later one.
    // Sections without rows are skipped, so with an empty first section the selection starts at
    // {1, 0}.
    const std::vector<Case> cases = {
        {"current third entry of the second section",
         {section("Database", {"app", "audit"}), section("Schema", {"a", "b", "public"}, 2)},
         RowPosition{1, 2}},
        {"the earlier section's current entry wins",
         {section("Database", {"app", "audit"}, 1), section("Schema", {"public"}, 0)},
         RowPosition{0, 1}},
        {"nothing current: first row of the first section with rows",
         {section("Database", {}), section("Schema", {"x", "y"})},
         RowPosition{1, 0}},
        {"every section empty: nothing",
         {section("Database", {}), section("Schema", {})},
         std::nullopt},
        {"no sections at all", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const SwitchList list(c.sections);
        EXPECT_EQ(list.selected(), c.selected) << c.name;
    }
    const SwitchList none({});
    // A list built from nothing still reports one section, which has no rows.
    EXPECT_EQ(none.section_count(), 1u);
    EXPECT_TRUE(none.empty());
}

TEST(SwitchList, SearchKeepsOrderedSubsequenceMatchesInTheModelsOrder) {
    using Rows = std::vector<std::vector<std::string>>;
    // The letters must appear in order but need not touch: "pub" takes the p of "prod", the u of
    // "users" and the b of "backup", while "bpu" has no b after its u. Matches are not ranked, so
    // the exact "pub" stays last.
    const std::vector<SwitchSection> sections = {
        section("Database", {"prod_users_backup", "bpu", "public", "pub"}),
        section("Schema", {"sales", "public_api"}),
    };
    struct Case {
        std::string query;
        Rows rows;
    };
    // Case is ignored and blanks around the query are dropped, including the ideographic and the
    // no-break space. A query of blanks alone therefore matches everything.
    const Case cases[] = {
        {"pub", {{"prod_users_backup", "public", "pub"}, {"public_api"}}},
        {"PUB", {{"prod_users_backup", "public", "pub"}, {"public_api"}}},
        {"  \t ", {{"prod_users_backup", "bpu", "public", "pub"}, {"sales", "public_api"}}},
        {"\u3000pub\u00a0", {{"prod_users_backup", "public", "pub"}, {"public_api"}}},
        {"sal", {{}, {"sales"}}},
        {"zzz", {{}, {}}},
    };
    for (const auto& c : cases) {
        // A new list for each query, so no earlier search can affect the result.
        SwitchList list(sections);
        list.search(c.query);
        EXPECT_EQ(shown(list), c.rows) << c.query;
    }
}

TEST(SwitchList, AnEmptiedSectionLosesItsHeaderAndNothingMatchingLeavesNothingToChoose) {
    SwitchList list({section("Database", {"app", "audit"}), section("Schema", {"public"})});
    list.search("aud");
    EXPECT_EQ(list.section_title(0), std::optional<std::string>("Database"));
    EXPECT_EQ(list.section_title(1), std::nullopt);
    // "audit" is the second item of its section but the only one left, so it is now row 0.
    EXPECT_EQ(list.selected(), (std::optional<RowPosition>{{0, 0}}));

    list.search("public");
    EXPECT_EQ(list.section_title(0), std::nullopt);
    // The first visible row is selected, so Enter picks it.
    EXPECT_EQ(list.confirm(), (std::optional<SwitchChoice>{{1, "public", false}}));

    list.search("nothing-here");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.confirm(), std::nullopt);

    const SwitchList untitled({section(std::nullopt, {"db0"})});
    EXPECT_EQ(untitled.section_title(0), std::nullopt);
    // An index past the last section gives no title instead of failing.
    EXPECT_EQ(untitled.section_title(5), std::nullopt);
}

TEST(SwitchList, ConfirmReportsTheSelectedEntryAndWhetherItIsCurrent) {
    SwitchList list({section("Database", {"app", "audit"}, 0), section("Schema", {"public"})});
    EXPECT_EQ(list.confirm(), (std::optional<SwitchChoice>{{0, "app", true}}));
    list.move_selection(1);
    EXPECT_EQ(list.confirm(), (std::optional<SwitchChoice>{{0, "audit", false}}));
    // Moving down from the last row of one section goes on to the first row of the next.
    list.move_selection(1);
    EXPECT_EQ(list.confirm(), (std::optional<SwitchChoice>{{1, "public", false}}));
    list.move_selection(1);  // stays on the last row
    EXPECT_EQ(list.selected(), (std::optional<RowPosition>{{1, 0}}));
    // Five steps up from the third row would pass the start, so the selection stops at the first
    // row.
    list.move_selection(-5);
    EXPECT_EQ(list.selected(), (std::optional<RowPosition>{{0, 0}}));

    // Stale positions choose nothing.
    list.set_selected(RowPosition{1, 4});
    EXPECT_EQ(list.confirm(), std::nullopt);
    EXPECT_EQ(list.item_at({7, 0}), nullptr);
}

TEST(SwitcherWidth, FifteenRemOrTheCardLessFourteenPixels) {
    // The larger of the two widths wins. 15 rem at 16 px is 240; a card of 200 px would leave only
    // 186, so 240 stays, while one of 400 px gives 386.
    EXPECT_EQ(switcher_width_px(16, 0), 240);
    EXPECT_EQ(switcher_width_px(16, 200), 240);
    EXPECT_EQ(switcher_width_px(16, 400), 386);
}

TEST(RedisSwitcher, DatabaseValuesParseOnlyAsDbAndADecimalNumber) {
    struct Case {
        std::string_view value;
        std::optional<std::uint32_t> number;
    };
    // One plus sign is accepted, but a minus, a second plus, a space or trailing letters are not.
    // 4294967295 is the largest 32-bit value, and the next number is refused instead of wrapping
    // round to 0.
    const Case cases[] = {
        {"db0", 0u},
        {"db15", 15u},
        {"db+3", 3u},
        {"db", std::nullopt},
        {"db-1", std::nullopt},
        {"db1x", std::nullopt},
        {"dx1", std::nullopt},
        {"db 1", std::nullopt},
        {"db4294967295", 4294967295u},
        {"db4294967296", std::nullopt},
        {"db++1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_redis_database_value(c.value), c.number) << c.value;
}

TEST(RedisSwitcher, ModelListsDatabasesWithKeyCountsAndSwitchesByNumber) {
    // Sixteen databases, of which 0 holds 12 keys, 3 holds 5 and the others none.
    std::vector<RedisDatabase> databases;
    for (std::uint32_t n = 0; n < 16; ++n)
        databases.push_back({n, n == 0 ? 12u : n == 3 ? 5u : 0u});
    std::vector<std::uint32_t> switched;
    const SwitcherModel model = redis_switcher_model(
        databases, 0, [&](std::uint32_t number, QWidget*) { switched.push_back(number); });
    ASSERT_EQ(model.sections.size(), 1u);
    const auto& items = model.sections[0].items;
    ASSERT_EQ(items.size(), 16u);
    EXPECT_FALSE(model.sections[0].title.has_value());
    EXPECT_FALSE(model.create.has_value());
    EXPECT_FALSE(model.error.has_value());
    EXPECT_EQ(items[0].value, "db0");
    EXPECT_TRUE(items[0].current);
    EXPECT_EQ(items[0].detail, std::optional<std::string>("12 keys"));
    EXPECT_EQ(items[3].detail, std::optional<std::string>("5 keys"));
    // A database without keys gets no detail text, not "0 keys".
    EXPECT_FALSE(items[1].detail.has_value());
    EXPECT_FALSE(items[3].current);

    model.on_select(0, "db3", nullptr);
    // The model receives the entry's text and parses it: "db3" reaches the callback as 3, while a
    // value that doesn't parse is dropped without a call.
    model.on_select(0, "bogus", nullptr);
    EXPECT_EQ(switched, (std::vector<std::uint32_t>{3}));
}

}  // namespace
}  // namespace velmo::ui::connection_switcher
