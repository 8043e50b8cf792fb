#include "ui/connection_host/host_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::ui::connection_host {
namespace {

HostModel model_of(std::initializer_list<const char*> ids, std::size_t active) {
    HostModel model;
    for (const char* id : ids) model.add({id, 0});
    model.activate(active);
    return model;
}

TEST(HostModel, RemovingShowsTheConnectionThatMovesIntoPlace) {
    struct Case {
        const char* name;
        std::size_t active;
        const char* removed;
        std::size_t active_after;
        const char* shown_after;
        bool active_changed;
    };
    const Case cases[] = {
        {"closing the shown middle one shows its right neighbour", 1, "B", 1, "C", true},
        {"closing the shown last one shows the new last", 2, "C", 1, "B", true},
        {"closing one left of the shown keeps it shown", 1, "A", 0, "B", false},
        {"closing one right of the shown keeps it shown", 0, "C", 0, "A", false},
        {"closing the shown first one shows the next", 0, "A", 0, "B", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = model_of({"A", "B", "C"}, c.active);
        const auto outcome = model.remove(c.removed);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->active_changed, c.active_changed);
        EXPECT_EQ(model.active(), c.active_after);
        EXPECT_EQ(model.entries()[model.active()].connection_id, c.shown_after);
        EXPECT_EQ(model.size(), 2U);
    }
}

TEST(HostModel, ClosingTheOnlyConnectionLeavesAnEmptyHostAtZero) {
    auto model = model_of({"A"}, 0);
    ASSERT_TRUE(model.remove("A"));
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(model.active(), 0U);
    EXPECT_FALSE(model.active_valid());
}

TEST(HostModel, UnknownIdsAndPositionsChangeNothing) {
    auto model = model_of({"A", "B"}, 1);
    EXPECT_FALSE(model.remove("a"));  // ids compare byte for byte
    EXPECT_FALSE(model.activate(2));
    EXPECT_FALSE(model.activate(1));  // already shown
    EXPECT_EQ(model.active(), 1U);
    EXPECT_EQ(model.size(), 2U);
}

TEST(HostModel, AddingMakesTheNewConnectionTheShownOne) {
    auto model = model_of({"A", "B"}, 0);
    EXPECT_EQ(model.add({"C", 0}), 2U);
    EXPECT_EQ(model.active(), 2U);
    // At a place of its own, or at the end for a place past it.
    EXPECT_EQ(model.add({"D", 0}, 1), 1U);
    EXPECT_EQ(model.active(), 1U);
    EXPECT_EQ(model.add({"E", 0}, 9), 4U);
    std::vector<std::string> order;
    for (const auto& entry : model.entries()) order.push_back(entry.connection_id);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "D", "B", "C", "E"}));
}

TEST(ActivationPosition, NineMeansTheLastWhateverTheCount) {
    struct Case {
        int number;
        std::size_t count;
        std::optional<std::size_t> position;
    };
    const Case cases[] = {
        {1, 1, 0},
        {3, 2, std::nullopt},
        {8, 8, 7},
        {9, 5, 4},
        {9, 1, 0},
        {9, 12, 11},
        {9, 0, std::nullopt},
        {2, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(activation_position(c.number, c.count), c.position)
            << c.number << " of " << c.count;
    }
}

}  // namespace
}  // namespace velmo::ui::connection_host
