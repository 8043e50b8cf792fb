// The key tab's model on the standalone Redis and Valkey servers with no widget: what staged edits
// commit as, what the server holds after, and what stays staged when a commit fails half-way.

#include "ui/redis/key_tab/key_model.h"

#include <map>

#include "db/redis/kv_driver.h"
#include "support/redis_databases.h"
#include "ui/redis/key_tab/key_grid.h"
#include "ui/redis/server/redis_ui_fixture.h"

namespace velmo::ui::redis::testing {
namespace {

using key_tab::KeyGridModel;
using key_tab::KeyModel;
using key_tab::RowState;
constexpr std::uint32_t kDb = velmo::test::redis_db::kKeyTab;

class KeyModelOnServer : public RedisUi, public ::testing::WithParamInterface<Product> {
  protected:
    void SetUp() override {
        storage::StoredConnectionConfig r;
        save_standalone(GetParam(), r);
        if (IsSkipped() || HasFatalFailure()) return;
        driver = driver_of(r);
        ASSERT_TRUE(driver);
        prefix = "keymodel:" + unique_prefix();
    }
    void TearDown() override {
        model.reset();
        drop(driver, kDb, prefix);
    }
    void run(const std::vector<db::redis::CommandWords>& commands) {
        auto done = driver->run_pipeline(kDb, commands);
        ASSERT_TRUE(done) << done.error().display();
    }
    // Loads the key as the tab does: its details, then the first page of its value.
    KeyModel& open(const std::string& key) {
        model = std::make_unique<KeyModel>(driver, kDb, key, false, &grid);
        model->load_details([this](KeyModel::DetailsOutcome outcome) {
            if (outcome != KeyModel::DetailsOutcome::Loaded) return;
            model->show_rows({}, false);
            model->load_next_page([this](KeyModel::PageOutcome page) {
                if (page.kind == KeyModel::PageOutcome::Kind::Rows)
                    model->show_rows(std::move(page.rows), page.append);
            });
        });
        EXPECT_TRUE(wait_for([&] { return !model->loading(); }));
        return *model;
    }
    int row_of(const std::string& first_cell) const {
        const auto& rows = model->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].cells.empty() && rows[i].cells[0] == first_cell)
                return static_cast<int>(i);
        }
        return -1;
    }
    KeyModel::CommitResult commit(KeyModel::CommitPlan plan) {
        std::optional<KeyModel::CommitResult> result;
        EXPECT_TRUE(model->run_commit(std::move(plan), [&](auto r) { result = r; }));
        EXPECT_TRUE(model->committing());
        EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
        EXPECT_FALSE(model->committing());
        return result.value_or(KeyModel::CommitResult{});
    }

    std::shared_ptr<db::redis::KvDriver> driver;
    std::string prefix;
    KeyGridModel grid;
    std::unique_ptr<KeyModel> model;
};

TEST_P(KeyModelOnServer, StagedHashEditsCommitAsTheCommandsShownAndTheServerHoldsThem) {
    const auto h = prefix + "h";
    run({{"HSET", h, "f1", "v1", "f2", "v2", "f3", "v3"}});
    auto& m = open(h);
    ASSERT_EQ(m.rows().size(), 3u);
    using Staging = KeyModel::CellStaging::Kind;
    EXPECT_EQ(m.stage_cell(row_of("f1"), 1, "new1").kind, Staging::Staged);
    EXPECT_EQ(m.stage_cell(row_of("f2"), 0, "g2").kind, Staging::Staged);
    // The value as loaded is no edit.
    EXPECT_EQ(m.stage_cell(row_of("f3"), 1, "v3").kind, Staging::Unchanged);
    EXPECT_EQ(m.toggle_deletion(row_of("f3")).kind, KeyModel::Deletion::Kind::Toggled);
    ASSERT_TRUE(m.stage_new_row({key_tab::PendingNewRow::Hash{"f4", "v4"}}, std::nullopt));
    m.sync_rows();
    EXPECT_EQ(m.staged().count(), 4u);
    // The rows show what is staged: changed, renamed, marked, and the new row last.
    ASSERT_EQ(m.rows().size(), 4u);
    EXPECT_EQ(m.rows()[static_cast<std::size_t>(row_of("f1"))].state, RowState::Changed);
    EXPECT_EQ(m.rows()[static_cast<std::size_t>(row_of("f1"))].cells[1], "new1");
    EXPECT_EQ(m.rows()[static_cast<std::size_t>(row_of("g2"))].state, RowState::Changed);
    EXPECT_EQ(m.rows()[static_cast<std::size_t>(row_of("f3"))].state, RowState::Deleted);
    EXPECT_TRUE(m.rows().back().pending);
    EXPECT_EQ(m.rows().back().cells, (std::vector<std::string>{"f4", "v4"}));

    auto plan = m.commit_plan();
    // Removals first, so that a field renamed onto a removed one keeps its value.
    EXPECT_EQ(plan.commands, (std::vector<std::string>{
                                 "HDEL " + h + " f2",
                                 "HDEL " + h + " f3",
                                 "HSET " + h + " f1 new1",
                                 "HSET " + h + " g2 v2",
                                 "HSET " + h + " f4 v4",
                             }));
    EXPECT_EQ(commit(std::move(plan)).kind, KeyModel::CommitResult::Kind::Committed);
    EXPECT_TRUE(m.staged().empty());
    EXPECT_FALSE(m.commit_error());
    auto page = driver->hash_page(kDb, h, 0, std::nullopt, 100);
    ASSERT_TRUE(page);
    const std::map<std::string, std::string> held(page->entries.begin(), page->entries.end());
    EXPECT_EQ(held,
              (std::map<std::string, std::string>{{"f1", "new1"}, {"g2", "v2"}, {"f4", "v4"}}));
}

TEST_P(KeyModelOnServer, ACommitThatFailsHalfWayLeavesWhatRanOutOfTheStaging) {
    const auto s = prefix + "s";
    run({{"XADD", s, "1-1", "f", "v"}});
    auto& m = open(s);
    using Stream = key_tab::PendingNewRow::Stream;
    // The second id is below the first once that one is added: its XADD fails inside EXEC.
    ASSERT_TRUE(m.stage_new_row({Stream{"5-1", {{"a", "1"}}}}, std::nullopt));
    ASSERT_TRUE(m.stage_new_row({Stream{"3-1", {{"b", "2"}}}}, std::nullopt));
    auto plan = m.commit_plan();
    ASSERT_EQ(plan.commands.size(), 2u);
    EXPECT_EQ(commit(std::move(plan)).kind, KeyModel::CommitResult::Kind::PartlyRan);
    // Only the entry that did not go in is left staged, and the failure names what ran.
    ASSERT_EQ(m.staged().new_rows().size(), 1u);
    EXPECT_EQ(std::get<Stream>(m.staged().new_rows()[0].value).id, "3-1");
    ASSERT_TRUE(m.commit_error());
    EXPECT_NE(m.commit_error()->find("no longer staged: 1 XADD"), std::string::npos)
        << *m.commit_error();
    auto entries = driver->stream_page(kDb, s, std::nullopt, 10);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].id, "5-1");

    // A commit refused as a whole keeps every staged edit.
    run({{"DEL", s}, {"SET", s, "now a string"}});
    EXPECT_EQ(commit(m.commit_plan()).kind, KeyModel::CommitResult::Kind::Failed);
    EXPECT_EQ(m.staged().new_rows().size(), 1u);
    EXPECT_TRUE(m.commit_error());
}

TEST_P(KeyModelOnServer, ARowWrittenUnderANameTheKeyHoldsIsRefusedAndOverwritesNothing) {
    using Staging = KeyModel::CellStaging::Kind;
    using Held = std::map<std::string, std::string>;
    const auto h = prefix + "h";
    const auto z = prefix + "z";
    const auto held_hash = [&] {
        auto page = driver->hash_page(kDb, h, 0, std::nullopt, 100);
        EXPECT_TRUE(page);
        return page ? Held(page->entries.begin(), page->entries.end()) : Held{};
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> renames;  // loaded field, new name
        db::redis::CommandWords after_load;  // another client's write; empty for none
        bool refused;
        Held held;
    };
    const std::vector<Case> cases{
        {"onto a loaded field", {{"f1", "f2"}}, {}, true, {{"f1", "v1"}, {"f2", "v2"}}},
        {"onto a field added after the load",
         {{"f1", "f9"}},
         {"HSET", h, "f9", "v9"},
         true,
         {{"f1", "v1"}, {"f2", "v2"}, {"f9", "v9"}}},
        {"a swap", {{"f1", "f2"}, {"f2", "f1"}}, {}, false, {{"f1", "v2"}, {"f2", "v1"}}},
        {"onto a free name", {{"f1", "g1"}}, {}, false, {{"g1", "v1"}, {"f2", "v2"}}},
    };
    for (const auto& c : cases) {
        run({{"DEL", h}, {"HSET", h, "f1", "v1", "f2", "v2"}});
        auto& m = open(h);
        for (const auto& [from, to] : c.renames)
            EXPECT_EQ(m.stage_cell(row_of(from), 0, to).kind, Staging::Staged) << c.name;
        if (!c.after_load.empty()) run({c.after_load});
        const auto staged = m.staged().count();
        const auto result = commit(m.commit_plan());
        if (c.refused) {
            EXPECT_EQ(result.kind, KeyModel::CommitResult::Kind::Failed) << c.name;
            // The refusal names the taken field, so that among several renames the user sees which.
            const std::string taken = "\"" + c.renames.front().second + "\"";
            EXPECT_NE(m.commit_error().value_or("").find(taken), std::string::npos)
                << c.name << ": " << m.commit_error().value_or("");

            EXPECT_EQ(m.staged().count(), staged) << c.name;
        } else {
            EXPECT_EQ(result.kind, KeyModel::CommitResult::Kind::Committed) << c.name;
        }
        EXPECT_EQ(held_hash(), c.held) << c.name;
    }

    // A new row under a field the hash holds is refused too; deleted first, the field is replaced.
    for (const bool deleted_first : {false, true}) {
        SCOPED_TRACE(deleted_first);
        run({{"DEL", h}, {"HSET", h, "f1", "v1", "f2", "v2"}});
        auto& m = open(h);
        if (deleted_first) {
            EXPECT_EQ(m.toggle_deletion(row_of("f2")).kind, KeyModel::Deletion::Kind::Toggled);
        }
        ASSERT_TRUE(m.stage_new_row({key_tab::PendingNewRow::Hash{"f2", "new"}}, std::nullopt));
        const auto result = commit(m.commit_plan());
        EXPECT_EQ(result.kind, deleted_first ? KeyModel::CommitResult::Kind::Committed
                                             : KeyModel::CommitResult::Kind::Failed);
        EXPECT_EQ(held_hash(), (Held{{"f1", "v1"}, {"f2", deleted_first ? "new" : "v2"}}));
    }

    // A sorted-set member renamed onto another keeps both scores.
    run({{"ZADD", z, "1", "a", "2", "b"}});
    auto& m = open(z);
    int member_a = -1;
    for (std::size_t i = 0; i < m.rows().size(); ++i) {
        if (m.rows()[i].cells.size() > 1 && m.rows()[i].cells[1] == "a")
            member_a = static_cast<int>(i);
    }
    EXPECT_EQ(m.stage_cell(member_a, 1, "b").kind, Staging::Staged);
    EXPECT_EQ(commit(m.commit_plan()).kind, KeyModel::CommitResult::Kind::Failed);
    auto members = driver->zset_page(kDb, z, 0, 10, false);
    ASSERT_TRUE(members);
    std::map<std::string, double> scores;
    for (const auto& [member, score] : *members) scores[member] = score;
    EXPECT_EQ(scores, (std::map<std::string, double>{{"a", 1}, {"b", 2}}));
}

TEST_P(KeyModelOnServer, TwoStagedRowsCannotTakeOneName) {
    using Staging = KeyModel::CellStaging::Kind;
    const auto h = prefix + "h";
    run({{"HSET", h, "f1", "v1", "f2", "v2", "f3", "v3"}});
    auto& m = open(h);
    EXPECT_EQ(m.stage_cell(row_of("f1"), 0, "x").kind, Staging::Staged);
    // A second rename onto the same name, and a new row under it, would each overwrite the first.
    const auto second = m.stage_cell(row_of("f2"), 0, "x");
    EXPECT_EQ(second.kind, Staging::Refused);
    EXPECT_FALSE(second.refusal.empty());
    ASSERT_TRUE(m.stage_new_row({key_tab::PendingNewRow::Hash{}}, std::nullopt));
    m.sync_rows();
    const int added = static_cast<int>(m.rows().size()) - 1;
    EXPECT_EQ(m.stage_cell(added, 0, "x").kind, Staging::Refused);
    EXPECT_EQ(m.stage_cell(added, 0, "y").kind, Staging::Staged);
    // A value edit of a renamed row is no new claim, and a swap of names stays possible.
    EXPECT_EQ(m.stage_cell(row_of("x"), 1, "w1").kind, Staging::Staged);
    EXPECT_EQ(m.stage_cell(row_of("f2"), 0, "f3").kind, Staging::Staged);
    EXPECT_EQ(m.stage_cell(row_of("f3"), 0, "f2").kind, Staging::Staged);
    EXPECT_EQ(commit(m.commit_plan()).kind, KeyModel::CommitResult::Kind::Committed);
    auto page = driver->hash_page(kDb, h, 0, std::nullopt, 100);
    ASSERT_TRUE(page);
    EXPECT_EQ(
        (std::map<std::string, std::string>(page->entries.begin(), page->entries.end())),
        (std::map<std::string, std::string>{{"x", "w1"}, {"f3", "v2"}, {"f2", "v3"}, {"y", ""}}));
}

INSTANTIATE_TEST_SUITE_P(Servers, KeyModelOnServer,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::ui::redis::testing
