/*
 * Runs scripted statements through run_statements and checks the status, message, results and
 * history that come back, for runs that succeed, fail, lose their session, are stopped or cannot
 * begin or commit. The scripted runner records each text it is given, so a test can also see what
 * was sent and in which order. A RunState shared by test and runner carries a time-out or
 * cancellation, set before the run or by a step in the middle of it. The remaining tests check
 * which transaction words an engine gets for a set of statements, and that a Watchdog cancels once
 * at its limit or token and not at all when it is destroyed earlier.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "mcp/proposals/change_run.h"

namespace velmo::mcp::proposals {
namespace {

// A runner whose statements succeed or fail as scripted, recording every text it was given, so
// the outcome messages can be checked for every path (commit failures and lost sessions cannot
// be made to happen on demand on a real server).
class ScriptedRunner final : public ChangeRunner {
  public:
    // The defaults describe a success, so {} scripts a statement that works, {false} a plain
    // failure and {false, true} a failure that loses the session. Cases fill the fields by
    // position, so their order matters.
    struct Step {
        // When true, run_statement ignores lost, partial, written and stopped; times_out and
        // flips_lexing count either way.
        bool ok = true;
        bool lost = false;
        bool partial = false;  // the server has no transaction to undo it
        std::optional<PartialWrite> written = std::nullopt;  // what its table gained
        bool flips_lexing = false;
        bool times_out = false;  // the time limit passes while it runs, which cancels it
        StatementFailed::Stopped stopped = StatementFailed::Stopped::No;
    };
    // The two flags make run_sql refuse exactly the texts "COMMIT" and "BEGIN", so they have no
    // effect with other transaction words such as "START TRANSACTION".
    ScriptedRunner(std::vector<Step> steps, bool commit_fails = false, bool begin_fails = false)
        : steps_(std::move(steps)), commit_fails_(commit_fails), begin_fails_(begin_fails) {}

    std::size_t statement_count() const override { return steps_.size(); }
    // Counts from one as the outcome messages do: index 1 is "statement 2".
    std::string statement_text(std::size_t i) const override {
        return "statement " + std::to_string(i + 1);
    }
    // The text is recorded before the result is chosen, so ran also holds statements that fail.
    std::expected<StatementDone, StatementFailed> run_statement(std::size_t i) override {
        ran.push_back(statement_text(i));
        last_ = i;
        // Set before the result is returned, so the verdict is already there when the run goes on.
        // A step that succeeds and times out therefore still counts as applied, and it is the next
        // one that is not sent.
        if (steps_[i].times_out && control) control->set(RunControl::TimedOut);
        // Each success reports one changed row, which is enough to go over an unasked limit of 0.
        if (steps_[i].ok) return StatementDone{1, std::nullopt};
        return std::unexpected(StatementFailed{"boom", steps_[i].lost, steps_[i].partial,
                                               steps_[i].written, steps_[i].stopped});
    }
    // Gets the transaction words. A refused text is recorded too, and ROLLBACK is never refused.
    std::expected<void, std::string> run_sql(const std::string& text) override {
        ran.push_back(text);
        if ((text == "COMMIT" && commit_fails_) || (text == "BEGIN" && begin_fails_))
            return std::unexpected(std::string("refused"));
        return {};
    }
    // Speaks for the statement run last, so it has meaning only after run_statement.
    std::optional<std::string> lexing_changed() override {
        if (!steps_[last_].flips_lexing) return std::nullopt;
        return std::string("sql_mode went from '' to 'NO_BACKSLASH_ESCAPES'");
    }
    std::optional<std::string> rollback_incomplete() override {
        // The warning belongs to a ROLLBACK that was the last text recorded; anything run after it
        // ends the report. The empty check must come before back(), which is undefined on an empty
        // vector.
        if (!keeps_changes || ran.empty() || ran.back() != "ROLLBACK") return std::nullopt;
        return std::string(
            "Warning 1196: Some non-transactional changed tables couldn't be "
            "rolled back");
    }
    // Statements and transaction words together, in the order they were given.
    std::vector<std::string> ran;
    bool keeps_changes = false;  // a table without transactions keeps them through a rollback
    // Not owned. It must point at the same RunState that run_statements gets, or a step's time-out
    // never reaches the run.
    RunState* control = nullptr;

  private:
    std::size_t last_ = 0;
    std::vector<Step> steps_;
    bool commit_fails_;
    bool begin_fails_;
};

// In the order begin, commit, rollback. ScriptedRunner compares against these exact spellings, so
// the two must change together.
const TransactionWords kWords{"BEGIN", "COMMIT", "ROLLBACK"};
using Stopped = StatementFailed::Stopped;

// The status follows what may remain in the database: Succeeded when all statements were applied,
// Failed when none of them left anything behind, Unknown when something stayed or may have stayed.
TEST(RunStatements, OutcomeMessagesSayHowMuchWasApplied) {
    struct Case {
        std::string_view name;
        std::vector<ScriptedRunner::Step> steps;
        bool transaction;
        bool commit_fails;
        StatusWord status;
        std::string_view message;
        // Includes the statement that ended the run, even one that was not sent: stopping before
        // the second of three gives 2.
        std::size_t results;
    };
    // The same script can end in two ways. With {{}, {false}, {}} in a transaction the rollback
    // undoes statement 1, so 0 of 3 were applied and the status is Failed; without one statement 1
    // stays, so it is 1 of 3 and Unknown. A lexing change matters only if a statement follows it.
    const std::vector<Case> cases = {
        {"all succeed",
         {{}, {}, {}},
         true,
         false,
         StatusWord::Succeeded,
         "3 of 3 statements were applied.",
         3},
        {"second fails in a transaction",
         {{}, {false}, {}},
         true,
         false,
         StatusWord::Failed,
         "0 of 3 statements were applied; statement 2 did not complete, so the transaction was "
         "rolled back.",
         2},
        {"second fails without one",
         {{}, {false}, {}},
         false,
         false,
         StatusWord::Unknown,
         "1 of 3 statements were applied; statement 2 did not complete and the rest did not run.",
         2},
        {"single fails",
         {{false}},
         false,
         false,
         StatusWord::Failed,
         "0 of 1 statements were applied; statement 1 did not complete.",
         1},
        {"single loses its session",
         {{false, true}},
         false,
         false,
         StatusWord::Unknown,
         "0 of 1 statements were applied; statement 1 did not complete and the rest did not run.",
         1},
        {"single stopped part-way without transactions",
         {{false, false, true}},
         false,
         false,
         StatusWord::Unknown,
         "0 of 1 statements were applied; statement 1 did not complete and may have written part "
         "of its rows (the server cannot undo them).",
         1},
        {"second stopped part-way without transactions",
         {{}, {false, false, true}, {}},
         false,
         false,
         StatusWord::Unknown,
         "1 of 3 statements were applied; statement 2 did not complete and may have written part "
         "of its rows (the server cannot undo them), and the rest did not run.",
         2},
        {"stopped part-way with its table counted",
         {{}, {false, false, true, PartialWrite{"`t`", 1234}}, {}},
         false,
         false,
         StatusWord::Unknown,
         "1 of 3 statements were applied; statement 2 did not complete, and `t` now holds 1234 "
         "more "
         "rows than before it began (other clients' rows included; the server cannot undo them), "
         "and the rest did not run.",
         2},
        {"second changes the lexing without a transaction",
         {{}, {.flips_lexing = true}, {}},
         false,
         false,
         StatusWord::Unknown,
         "2 of 3 statements were applied; statement 2 changed how the server reads text "
         "(sql_mode went from '' to 'NO_BACKSLASH_ESCAPES'), so the statements after it, checked "
         "as the server read them before, did not run.",
         2},
        {"the last changes the lexing: nothing follows it",
         {{}, {.flips_lexing = true}},
         true,
         false,
         StatusWord::Succeeded,
         "2 of 2 statements were applied.",
         2},
        {"stopped before the second was sent",
         {{}, {.ok = false, .stopped = Stopped::NotSent}, {}},
         false,
         false,
         StatusWord::Unknown,
         "1 of 3 statements were applied; statement 2 and the rest were not sent.",
         2},
        {"stopped before the first was sent",
         {{.ok = false, .stopped = Stopped::NotSent}, {}},
         false,
         false,
         StatusWord::Failed,
         "0 of 2 statements were applied; statement 1 and the rest were not sent.",
         1},
        {"stopped before the last was sent",
         {{}, {}, {.ok = false, .stopped = Stopped::NotSent}},
         false,
         false,
         StatusWord::Unknown,
         "2 of 3 statements were applied; statement 3 was not sent.",
         3},
        {"the second stopped on the server before it took effect",
         {{}, {.ok = false, .stopped = Stopped::NotRun}, {}},
         false,
         false,
         StatusWord::Unknown,
         "1 of 3 statements were applied; statement 2 was stopped before it took effect, and the "
         "rest were not sent.",
         2},
        {"the only one stopped before it took effect",
         {{.ok = false, .stopped = Stopped::NotRun}},
         false,
         false,
         StatusWord::Failed,
         "0 of 1 statements were applied; statement 1 was stopped before it took effect.",
         1},
        {"the only one stopped after the server took it",
         {{.ok = false, .lost = true, .stopped = Stopped::MayHaveRun}},
         false,
         false,
         StatusWord::Unknown,
         "0 of 1 statements were applied; statement 1 was stopped after the server took it and "
         "may have run.",
         1},
        {"stopped before the second was sent in a transaction",
         {{}, {.ok = false, .stopped = Stopped::NotSent}, {}},
         true,
         false,
         StatusWord::Failed,
         "0 of 3 statements were applied; statement 2 was not sent, so the transaction was rolled "
         "back.",
         2},
        {"commit fails",
         {{}, {}},
         true,
         true,
         StatusWord::Unknown,
         "The commit failed, so it is unknown whether the 2 statements were applied.",
         2},
    };
    for (const auto& c : cases) {
        // Runner, state and history are new for each case, so no verdict or entry carries over to
        // the next.
        ScriptedRunner runner(c.steps, c.commit_fails);
        RunState control;
        std::vector<library::HistoryEntry> history;
        RunContext run{"Claude",
                       [&](library::HistoryEntry e) { history.push_back(std::move(e)); },
                       ChangeApproval::Approved,
                       {},
                       {}};
        // Without transaction words the run sends no begin, commit or rollback. Nothing here waits
        // for the 30 seconds.
        const auto outcome =
            run_statements(runner, c.transaction ? std::optional(kWords) : std::nullopt, control,
                           std::chrono::seconds(30), "c1", "db", run);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(outcome.results.size(), c.results) << c.name;
        // History gets one entry for each result, including the statement that failed or was not
        // sent.
        EXPECT_EQ(history.size(), c.results) << c.name;
        // Needs at least one entry, which holds because each case expects one result or more.
        // std::get throws if the origin is of another kind.
        const auto& origin = std::get<library::AiOrigin>(history.front().origin);
        EXPECT_EQ(origin.client, "Claude");
        EXPECT_EQ(origin.change, ChangeApproval::Approved);
        // A failed commit is Unknown, not Failed, so this check passes over that case.
        if (c.transaction && c.status == StatusWord::Failed) {
            EXPECT_EQ(runner.ran.back(), "ROLLBACK") << c.name;
        }
    }
}

// A rollback that tables without transactions outlived says how many statements ran, which one
// stopped the run and why, as the other outcomes do.
TEST(RunStatements, ARollbackThatKeptChangesSaysWhatRanAndWhatStopped) {
    using Step = ScriptedRunner::Step;
    // Begins with a comma because it is appended to the reason for the stop. The warning in
    // brackets is the text rollback_incomplete returns, so both must be edited together.
    const std::string kept =
        ", and the rollback did not undo them all (Warning 1196: Some non-transactional changed "
        "tables couldn't be rolled back): what they changed in tables without transactions "
        "remains.";
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
        // Empty means no row limit applies. The limit of 0 is passed by the single row that a
        // scripted success reports.
        std::optional<UnaskedLimit> unasked;
        std::string message;
    };
    // These messages count what ran, not what was applied. A statement that fails is left out,
    // giving 1 of 3, while one that goes over its count or changes the lexing did run and is
    // included.
    const Case cases[] = {
        {"the second of three fails",
         {{}, {false}, {}},
         {},
         "1 of 3 statements ran; statement 2 "
         "did not complete" +
             kept},
        {"the time limit passes in the second",
         {{}, {.ok = false, .times_out = true}, {}},
         {},
         "The change did not finish within 30 seconds and was cancelled. 1 of 3 statements ran; "
         "statement 2 did not complete" +
             kept},
        {"an unasked statement goes over its count",
         {{}},
         UnaskedLimit{{true}, 0},
         "1 of 1 statements ran; statement 1 changed 1 rows, more than a change may change "
         "without approval" +
             kept},
        {"the first changes the lexing",
         {{.flips_lexing = true}, {}},
         {},
         "1 of 2 statements ran; statement 1 changed how the server reads text (sql_mode went "
         "from '' to 'NO_BACKSLASH_ESCAPES')" +
             kept},
    };
    for (const auto& c : cases) {
        ScriptedRunner runner(c.steps);
        RunState control;
        runner.keeps_changes = true;
        runner.control = &control;
        RunContext run;
        run.unasked = c.unasked;
        // Always with a transaction, since only then is there a rollback that can be incomplete.
        const auto outcome =
            run_statements(runner, kWords, control, std::chrono::seconds(30), "c1", {}, run);
        EXPECT_EQ(outcome.status, StatusWord::Unknown) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        // Stays false even for the case that goes over its count, where the rollback left changes
        // behind.
        EXPECT_FALSE(outcome.over_row_limit) << c.name;
    }
}

// Both steps would succeed, so only the refused BEGIN can stop them. No ROLLBACK may follow it
// either, as no transaction was opened.
TEST(RunStatements, ABeginThatFailsRunsNothing) {
    ScriptedRunner runner(std::vector<ScriptedRunner::Step>(2), false, true);
    RunState control;
    const auto outcome =
        run_statements(runner, kWords, control, std::chrono::seconds(30), "c1", {}, RunContext{});
    EXPECT_EQ(outcome.status, StatusWord::Failed);
    EXPECT_EQ(outcome.message,
              "0 of 2 statements were applied; the transaction could not be started: refused");
    EXPECT_EQ(runner.ran, std::vector<std::string>{"BEGIN"});
}

TEST(RunStatements, AVerdictStopsTheNextStatementAndPrefixesTheMessage) {
    ScriptedRunner runner(std::vector<ScriptedRunner::Step>(2));
    RunState control;
    // Set before the run starts, so not even the first statement is sent and the status is Failed,
    // not Unknown.
    control.set(RunControl::TimedOut);
    auto outcome = run_statements(runner, std::nullopt, control, std::chrono::seconds(30), "c1", {},
                                  RunContext{});
    EXPECT_EQ(outcome.status, StatusWord::Failed);
    EXPECT_EQ(outcome.message,
              "The change did not finish within 30 seconds and was cancelled. 0 of 2 statements "
              "were applied; statement 1 and the rest were not sent.");
    EXPECT_TRUE(runner.ran.empty());
    // The state is used again: the new verdict replaces TimedOut, and the prefix of the message
    // changes with it.
    control.set(RunControl::Cancelled);
    outcome = run_statements(runner, std::nullopt, control, std::chrono::seconds(30), "c1", {},
                             RunContext{});
    EXPECT_TRUE(outcome.message.starts_with("The change was cancelled. "));
    // A verdict between two statements: the first ran, the second was never sent.
    RunState between;
    // The first step succeeds while the limit passes, so it counts as applied: 1 of 2, and Unknown
    // because nothing can undo it.
    ScriptedRunner first_only(std::vector<ScriptedRunner::Step>{{.times_out = true}, {}});
    first_only.control = &between;
    outcome = run_statements(first_only, std::nullopt, between, std::chrono::seconds(30), "c1", {},
                             RunContext{});
    EXPECT_EQ(outcome.status, StatusWord::Unknown);
    EXPECT_EQ(outcome.message,
              "The change did not finish within 30 seconds and was cancelled. 1 of 2 statements "
              "were applied; statement 2 was not sent.");
    EXPECT_EQ(first_only.ran, std::vector<std::string>{"statement 1"});
}

TEST(TransactionWords, ByEngineAndSchemaChanges) {
    using storage::DbKind;
    const std::vector<std::string> two{"UPDATE t SET a = 1", "DELETE FROM t WHERE a = 2"};
    const std::vector<std::string> with_ddl{"UPDATE t SET a = 1", "ALTER TABLE t ADD b INT"};
    // A single statement gets no transaction, even on an engine that would give one to several.
    EXPECT_FALSE(transaction_words(DbKind::Postgres, {"UPDATE t SET a = 1"}));
    // Postgres can roll back a schema change, so the ALTER TABLE stays inside the transaction.
    EXPECT_EQ(transaction_words(DbKind::Postgres, with_ddl)->begin, "BEGIN");
    EXPECT_EQ(transaction_words(DbKind::MariaDb, two)->begin, "START TRANSACTION");
    // MySQL commits implicitly at an ALTER TABLE, so a later rollback could not undo the UPDATE
    // before it.
    EXPECT_FALSE(transaction_words(DbKind::MySql, with_ddl));
    // A procedure may commit implicitly.
    EXPECT_FALSE(transaction_words(DbKind::MariaDb, {"UPDATE t SET a = 1", "CALL p()"}));
    // Neither a leading comment nor lower case may hide the call.
    EXPECT_FALSE(transaction_words(DbKind::MySql, {"UPDATE t SET a = 1", "/* x */ call p"}));
    // Here `call` is a quoted table name, not a procedure call, so the transaction is kept.
    EXPECT_EQ(transaction_words(DbKind::MariaDb, {"UPDATE t SET a = 1", "UPDATE `call` SET a = 1"})
                  ->begin,
              "START TRANSACTION");
    EXPECT_EQ(transaction_words(DbKind::Postgres, {"UPDATE t SET a = 1", "CALL p()"})->begin,
              "BEGIN");
    EXPECT_FALSE(transaction_words(DbKind::ClickHouse, two));
    EXPECT_EQ(transaction_words(DbKind::SqlServer, two)->rollback, "ROLLBACK TRANSACTION");
    EXPECT_EQ(transaction_words(DbKind::DuckDb, two)->commit, "COMMIT");
}

}  // namespace
}  // namespace velmo::mcp::proposals

namespace velmo::mcp::proposals {
namespace {

// Counts the cancels a Watchdog makes and lets the test sleep until a given number has come.
class CountingCancel final : public db::driver::CancelHandle {
  public:
    std::expected<void, db::driver::DbError> cancel() override {
        {
            // The count changes under the mutex so that a waiter cannot miss the notification
            // between checking the count and going to sleep.
            std::lock_guard lock(mutex_);
            ++calls;
        }
        called_.notify_all();
        return {};
    }
    // Waits for the `count`th cancel, at most `bound`: for the first, the bound only keeps a broken
    // watchdog from hanging the test.
    bool wait_for_call(int count = 1, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        // The predicate also covers a cancel that came before the wait, and spurious wake-ups. The
        // result is false if the bound passes with too few calls.
        return called_.wait_for(lock, bound, [&] { return calls >= count; });
    }
    // Atomic because the tests also read it without the mutex.
    std::atomic<int> calls{0};

  private:
    std::mutex mutex_;
    std::condition_variable called_;
};

TEST(Watchdog, CancelsOnceAtTheTimeLimitOrTheToken) {
    using namespace std::chrono_literals;
    auto handle = std::make_shared<CountingCancel>();
    {
        // With an empty token only the time limit can fire. The lambda holds its own shared_ptr,
        // so the handle lives as long as the function does.
        Watchdog dog([handle] { handle->cancel(); }, 100ms, {});
        ASSERT_TRUE(handle->wait_for_call());
        // Read as soon as the cancel is seen, so the watchdog has to set its verdict before it
        // cancels.
        EXPECT_EQ(dog.control()->read(), RunControl::TimedOut);
        // No second cancel while the run goes on; a slow machine only makes this weaker.
        EXPECT_FALSE(handle->wait_for_call(2, 400ms));
    }
    // Checked after the watchdog is gone, so a cancel made by its destructor would show as well.
    EXPECT_EQ(handle->calls.load(), 1);

    auto token = std::make_shared<std::atomic<bool>>(false);
    auto second = std::make_shared<CountingCancel>();
    {
        Watchdog dog([second] { second->cancel(); }, 10s, token);
        // Only the flag is set, with no wake-up call, so the watchdog must notice it by itself.
        // The verdict Cancelled shows that the token, not the 10 second limit, ended the run.
        token->store(true);
        ASSERT_TRUE(second->wait_for_call());
        EXPECT_EQ(dog.control()->read(), RunControl::Cancelled);
        EXPECT_FALSE(second->wait_for_call(2, 300ms));
    }
    EXPECT_EQ(second->calls.load(), 1);

    // A run that ends in time leaves the session alone.
    auto third = std::make_shared<CountingCancel>();
    {
        // Destroyed at once, long before its limit, as when a run finishes in time.
        Watchdog dog([third] { third->cancel(); }, 10s, {});
    }
    EXPECT_EQ(third->calls.load(), 0);
}

}  // namespace
}  // namespace velmo::mcp::proposals
