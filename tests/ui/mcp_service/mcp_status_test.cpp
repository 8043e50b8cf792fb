/*
 * Checks the logic behind the AI status display without any window: which clients are connected
 * and whether a query runs, which proposals are still to be announced or reported, and what an
 * outcome says to the user. The status model and the proposal watch keep state between calls, so
 * the order of calls within a test matters. The toast text is derived from a single proposal's
 * status.
 */
#include "ui/mcp_service/mcp_status.h"

#include <gtest/gtest.h>

namespace velmo::ui::mcp_service {
namespace {

using mcp::proposals::ProposalStatus;
using mcp::proposals::StatusWord;

TEST(McpStatusModel, ClientsInConnectionOrderAndBusyConnectionsCounted) {
    McpStatusModel model;
    model.client_connected(1, "Claude");
    model.client_connected(2, "Cursor");
    model.client_connected(3, "Codex");
    model.client_disconnected(2);
    model.client_disconnected(42);  // unknown: nothing
    EXPECT_EQ(model.client_names(), (std::vector<std::string>{"Claude", "Codex"}));

    EXPECT_FALSE(model.querying());
    // Busy marks are counted per connection, not kept as a flag: two starts and one end leave one
    // query running, and only the second end clears it.
    model.connection_busy("pg", true);
    model.connection_busy("pg", true);
    model.connection_busy("pg", false);
    EXPECT_TRUE(model.querying());
    model.connection_busy("pg", false);
    EXPECT_FALSE(model.querying());
    // An end without a start must leave the model idle.
    model.connection_busy("gone", false);
    EXPECT_FALSE(model.querying());

    // Left busy on purpose, so that reset() has a running query to forget.
    model.connection_busy("lite", true);
    model.reset();
    EXPECT_TRUE(model.client_names().empty());
    EXPECT_FALSE(model.querying());
}

Proposal with(std::uint64_t id, ProposalStatus status) {
    Proposal p;
    p.id = id;
    p.status = std::move(status);
    return p;
}

TEST(ProposalWatch, AnnouncesEachProposalOnceAndReportsFinishedApprovals) {
    ProposalWatch watch;
    // One call returns a single proposal but marks the whole list as seen. Proposal 2 is therefore
    // not announced by the next call, and later only 3 is new.
    EXPECT_EQ(watch.take_new({with(1, {}), with(2, {})})->id, 1u);
    EXPECT_FALSE(watch.take_new({with(1, {}), with(2, {})}));
    EXPECT_EQ(watch.take_new({with(2, {}), with(3, {})})->id, 3u);

    // Only watched ids are reported when they finish. Id 9 is absent from the store, so the lookup
    // gives nullopt for it, which must not count as finished.
    watch.watch(2);
    watch.watch(9);
    std::map<std::uint64_t, Proposal> store{{2, with(2, ProposalStatus::executing())}};
    auto lookup = [&](std::uint64_t id) -> std::optional<Proposal> {
        if (auto it = store.find(id); it != store.end()) return it->second;
        return std::nullopt;
    };
    EXPECT_TRUE(watch.take_finished(lookup).empty());  // 9 is gone, 2 still runs
    store[2] = with(2, ProposalStatus::finished({StatusWord::Succeeded, "ok", {}}));
    // A finished proposal is handed out once and then no longer watched, so the next call returns
    // nothing.
    const auto finished = watch.take_finished(lookup);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].id, 2u);
    EXPECT_TRUE(watch.take_finished(lookup).empty());
}

TEST(OutcomeToast, ByStatus) {
    auto ok = with(1, ProposalStatus::finished({StatusWord::Succeeded,
                                                "2 of 2 statements were applied.",
                                                {{"a", 3, std::nullopt, std::nullopt},
                                                 {"b", 4, std::nullopt, std::nullopt}}}));
    // The total adds the statements' counts: 3 + 4 = 7.
    EXPECT_EQ(outcome_toast(ok)->second, "Done, 7 rows affected");
    EXPECT_EQ(outcome_toast(ok)->first, OutcomeTone::Success);
    // With no count at all, the total is left out instead of shown as 0.
    auto plain = with(
        1,
        ProposalStatus::finished(
            {StatusWord::Succeeded, "1 of 1", {{"a", std::nullopt, std::nullopt, std::nullopt}}}));
    EXPECT_EQ(outcome_toast(plain)->second, "Done");
    // A write whose count the server did not tell leaves no total; a read's reply has no count.
    auto untold =
        with(1, ProposalStatus::finished({StatusWord::Succeeded,
                                          "2 of 2 statements were applied.",
                                          {{"a", 3, std::nullopt, std::nullopt},
                                           {"b", std::nullopt, std::nullopt, std::nullopt}}}));
    EXPECT_EQ(outcome_toast(untold)->second, "Done");
    // The second statement has no count but carries a reply, which marks it as a read. It does not
    // spoil the total, so the 3 rows of the write are still told.
    auto read = with(
        1, ProposalStatus::finished({StatusWord::Succeeded,
                                     "2 of 2 statements were applied.",
                                     {{"a", 3, std::nullopt, std::nullopt},
                                      {"b", std::nullopt, std::nullopt, mcp::Json::array()}}}));
    EXPECT_EQ(outcome_toast(read)->second, "Done, 3 rows affected");
    auto failed = with(1, ProposalStatus::finished({StatusWord::Failed, "boom", {}}));
    EXPECT_EQ(outcome_toast(failed)->second, "Execution failed: boom");
    // An unknown outcome is a warning and not a failure, because some statements may have taken
    // effect.
    auto unknown = with(1, ProposalStatus::finished({StatusWord::Unknown, "half", {}}));
    EXPECT_EQ(outcome_toast(unknown)->second, "May be partially applied: half");
    EXPECT_EQ(outcome_toast(unknown)->first, OutcomeTone::Warning);
    // Nothing was executed for a rejected or expired proposal, so there is no outcome to tell and
    // the result is empty.
    EXPECT_FALSE(outcome_toast(with(1, ProposalStatus::rejected("no"))));
    EXPECT_FALSE(outcome_toast(with(1, ProposalStatus::expired())));
}

}  // namespace
}  // namespace velmo::ui::mcp_service
