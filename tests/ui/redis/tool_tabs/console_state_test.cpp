/*
 * Checks the console's logic on plain values, with no server and no widget. Text from the editor
 * is split into planned commands, a batch is cut at the point where a read-only connection must
 * refuse, and confirmations are asked for what is left. The other tests cover what surrounds a
 * run: toolbar state, command history, replacing the caret's line and the capped list of results.
 * Most tests walk a table of cases, and the expected texts are the English ones, so the fixture
 * sets that locale before each test.
 */
#include "ui/redis/console/console_state.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::ui::redis::console {
namespace {

using db::redis::CommandInfo;

class ConsoleState : public ::testing::Test {
  protected:
    // The locale is global state and the expected texts are literal English, so each test sets it
    // afresh instead of relying on what ran before.
    void SetUp() override { lib::i18n::set_locale("en"); }
};

// Builds a command as parsing leaves it, with no danger text and not marked as a write. The line
// and its words are passed separately, so a test must keep them in agreement where both matter.
PlannedCommand command(std::string line, db::redis::console::Arguments words) {
    return {std::move(line), std::move(words), {}, false};
}

const CommandInfo kRead{{"readonly"}, {}};
const CommandInfo kWrite{{"write"}, {}};
const CommandInfo kAdmin{{"admin"}, {}};

TEST_F(ConsoleState, RunTakesTheCaretLineAndRunAllEveryLine) {
    const std::string text = "  GET a\n\nSET b \"x y\"\n";
    struct Case {
        bool all;
        std::size_t caret;
        std::vector<std::string> lines;
    };
    // Carets are offsets into the whole text. The first line covers 0 to 6 and its newline is 7,
    // so 3 falls in GET a, 8 is the empty line and gives an empty plan rather than an error, and
    // 12 falls in the SET line that begins at 9. Leading blanks are trimmed from the planned line.
    const Case cases[] = {
        {true, 0, {"GET a", "SET b \"x y\""}},
        {false, 3, {"GET a"}},
        {false, 8, {}},
        {false, 12, {"SET b \"x y\""}},
    };
    for (const auto& c : cases) {
        const auto planned = planned_lines(text, c.all, c.caret);
        ASSERT_TRUE(planned) << c.caret;
        std::vector<std::string> got;
        for (const auto& line : *planned) got.push_back(line.line);
        EXPECT_EQ(got, c.lines) << c.all << " " << c.caret;
    }
    const auto words = planned_lines(text, false, 12);
    ASSERT_TRUE(words && words->size() == 1);
    // The quotes group the words and are then dropped: "x y" arrives as one argument with its
    // blank, while the planned line keeps the quotes as typed.
    EXPECT_EQ(words->front().arguments, (db::redis::console::Arguments{"SET", "b", "x y"}));

    const std::string broken = "GET a\nSET \"open";
    // The caret at the end of the text is on the second line, so running one line meets the open
    // quote just as running all does. The number in the message counts from the start of the text
    // in both modes.
    for (const bool all : {true, false}) {
        const auto planned = planned_lines(broken, all, broken.size());
        ASSERT_FALSE(planned) << all;
        EXPECT_TRUE(parse_error_text(broken, planned.error()).starts_with("Line 2: ")) << all;
    }
}

TEST_F(ConsoleState, EchoesAndRefusalsNeverShowAPassword) {
    const auto auth = command("AUTH admin hunter2", {"AUTH", "admin", "hunter2"});
    EXPECT_EQ(shown_line(auth).find("hunter2"), std::string::npos);
    EXPECT_TRUE(echo_of(auth, "db0").starts_with("db0> AUTH"));
    EXPECT_EQ(echo_of(command("GET a", {"GET", "a"}), "db3"), "db3> GET a");
    EXPECT_EQ(prompt_label(false, 3), "db3");
    EXPECT_EQ(prompt_label(true, 3), "cluster");
    // The refusal quotes the refused command, so it must be masked like an echo. CONFIG SET has
    // only the admin flag here, which is enough for a read-only connection to refuse it.
    const auto refused = plan_batch(
        {command("CONFIG SET requirepass hunter2", {"CONFIG", "SET", "requirepass", "hunter2"})},
        {kAdmin}, true);
    ASSERT_TRUE(refused.refused);
    EXPECT_EQ(refused.refused->find("hunter2"), std::string::npos);
}

TEST_F(ConsoleState, ReadOnlyConnectionStopsTheBatchAtTheFirstCommandBeyondReading) {
    const std::vector<PlannedCommand> lines = {command("GET a", {"GET", "a"}),
                                               command("SET a 1", {"SET", "a", "1"}),
                                               command("FLUSHDB", {"FLUSHDB"})};
    // One entry per line, matched by position.
    const std::vector<std::optional<CommandInfo>> infos = {kRead, kWrite, kWrite};
    struct Case {
        bool read_only;
        std::vector<std::optional<CommandInfo>> infos;
        std::size_t commands;
        std::optional<std::string> refused;
    };
    // A refusal keeps the commands before the refused one: GET a stays, SET a 1 is named in the
    // message, and FLUSHDB after it is neither kept nor reported, hence one command out of three.
    const Case cases[] = {
        {false, infos, 3, std::nullopt},
        {true, infos, 1, "Read-only connection cannot execute SET a 1"},
        // A command the server does not know counts as a write.
        {true, {kRead, std::nullopt, kWrite}, 1, "Read-only connection cannot execute SET a 1"},
        {true, {kRead, kRead, kRead}, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto batch = plan_batch(lines, c.infos, c.read_only);
        EXPECT_EQ(batch.commands.size(), c.commands) << c.read_only;
        EXPECT_EQ(batch.refused, c.refused) << c.read_only;
    }
    const auto batch = plan_batch(lines, infos, false);
    EXPECT_FALSE(batch.commands[0].writes);
    EXPECT_TRUE(batch.commands[1].writes);
    // SET and FLUSHDB carry the same write flags here, yet only FLUSHDB gets a danger text, so
    // danger follows from the command itself and not from its flags.
    EXPECT_FALSE(batch.commands[1].danger);
    EXPECT_EQ(batch.commands[2].danger, "Will delete all keys in the current database");
}

TEST_F(ConsoleState, DangerIsAskedBeforeWritesAndEachOnlyOnce) {
    Batch danger;
    danger.commands = {command("SET a 1", {"SET", "a", "1"}), command("FLUSHDB", {"FLUSHDB"})};
    danger.commands[0].writes = true;
    danger.commands[1].writes = true;
    danger.commands[1].danger = "Will delete all keys";
    Batch reads;
    reads.commands = {command("GET a", {"GET", "a"})};
    Batch many;
    for (int i = 0; i < 12; ++i) {
        // The arguments are the same in all twelve, so the k0 to k9 expected in the dialog can
        // only come from the line text.
        auto line = command("SET k" + std::to_string(i) + " 1", {"SET", "k", "1"});
        line.writes = true;
        many.commands.push_back(line);
    }
    struct Case {
        const char* name;
        const Batch* batch;
        bool danger_confirmed;
        bool writes_confirmed;
        bool confirm_writes;
        std::optional<std::string> title;
        std::string body_start;
        // The flags to pass to the next call once this question is answered yes. They keep their
        // defaults in cases that ask nothing, where the loop moves on before reading them.
        bool danger_after = false;
        bool writes_after = false;
    };
    // The first two cases form one sequence: the danger question returns true and false, and with
    // these passed back in, the write question follows and returns true for both. A third call
    // with both true asks nothing, and the batch may run.
    const Case cases[] = {
        {"danger first", &danger, false, false, true, "Execute dangerous command?",
         "FLUSHDB\nWill delete all keys", true, false},
        {"then the writes", &danger, true, false, true,
         "Execute 2 write commands on connection \"prod\"?", "SET a 1\nFLUSHDB", true, true},
        {"writes asked only where the connection wants it", &danger, true, false, false,
         std::nullopt, ""},
        {"both answered", &danger, true, true, true, std::nullopt, ""},
        {"reads run at once", &reads, false, false, true, std::nullopt, ""},
        {"ten writes listed, then the count", &many, false, false, true,
         "Execute 12 write commands on connection \"prod\"?", "SET k0 1\nSET k1 1", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto asked = confirmation(*c.batch, c.danger_confirmed, c.writes_confirmed,
                                        c.confirm_writes, "prod");
        if (!c.title) {
            EXPECT_FALSE(asked);
            continue;
        }
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->title, *c.title);
        EXPECT_TRUE(asked->body.starts_with(c.body_start)) << asked->body;
        EXPECT_EQ(asked->danger_confirmed, c.danger_after);
        EXPECT_EQ(asked->writes_confirmed, c.writes_after);
    }
    // Twelve writes exceed the ten that are listed: k0 to k9 appear, k10 and k11 do not, and the
    // last line gives the total of 12.
    const auto listed = confirmation(many, true, false, true, "prod");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->body.find("SET k10"), std::string::npos);
    EXPECT_TRUE(listed->body.ends_with("SET k9 1\n… 12 items total")) << listed->body;
}

TEST_F(ConsoleState, ToolbarAndStopFollowTheRun) {
    RunState stopping;
    stopping.stop_reason = StopReason::User;
    // Copies the requested stop, so the reason is still set; the failure alone must make Stop
    // available again.
    RunState failed = stopping;
    failed.stop_failed = true;
    struct Case {
        std::optional<RunState> run;
        bool stop_allowed;
        bool run_shown;
    };
    // Run and Stop take each other's place: without a run only Run shows, during one only Stop. A
    // requested stop disables the button until it fails, after which it can be pressed again.
    const Case cases[] = {
        {std::nullopt, false, true},
        {RunState{}, true, false},
        {stopping, false, false},
        {failed, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stop_allowed(c.run), c.stop_allowed);
        const auto toolbar = toolbar_state(c.run);
        EXPECT_EQ(toolbar.run, c.run_shown);
        EXPECT_EQ(toolbar.run_all_enabled, c.run_shown);
        EXPECT_EQ(toolbar.stop, !c.run_shown);
        EXPECT_EQ(toolbar.stop_enabled, c.stop_allowed);
    }
    EXPECT_EQ(stop_reason_text(StopReason::User), "Stopped");
    EXPECT_EQ(stop_reason_text(StopReason::TimedOut), "Timed out");
    EXPECT_EQ(stop_reason_text(std::nullopt), "Canceled");
}

TEST_F(ConsoleState, HistoryKeepsDistinctLinesWithoutPasswordsAndWalksBack) {
    CommandHistory history;
    EXPECT_FALSE(history.step(true));
    // The trailing blank is trimmed before comparing, so the next record counts as a repeat and
    // adds nothing. The AUTH line is left out altogether, not stored in masked form.
    history.record(command("GET a ", {"GET", "a"}));
    history.record(command("GET a", {"GET", "a"}));
    history.record(command("AUTH hunter2", {"AUTH", "hunter2"}));
    history.record(command("SET b 1", {"SET", "b", "1"}));
    EXPECT_EQ(history.lines(), (std::vector<std::string>{"GET a", "SET b 1"}));
    EXPECT_FALSE(history.step(false));  // not walking yet
    // Stepping older stays on the oldest line. Stepping newer past the newest gives an empty line
    // once, which ends the walk, and a further step gives nothing.
    const std::pair<bool, std::optional<std::string>> walk[] = {
        {true, "SET b 1"},  {true, "GET a"}, {true, "GET a"},
        {false, "SET b 1"}, {false, ""},     {false, std::nullopt},
    };
    for (const auto& [older, want] : walk) EXPECT_EQ(history.step(older), want);
    history.step(true);
    history.record(command("DEL c", {"DEL", "c"}));
    EXPECT_EQ(history.step(true), "DEL c");  // a record starts the walk over

    CommandHistory full;
    for (std::size_t i = 0; i < kHistoryLimit + 5; ++i)
        full.record(command("GET " + std::to_string(i), {"GET", std::to_string(i)}));
    ASSERT_EQ(full.lines().size(), kHistoryLimit);
    // Five records too many push out the five oldest, GET 0 to GET 4.
    EXPECT_EQ(full.lines().front(), "GET 5");
}

TEST_F(ConsoleState, HistoryReplacesOnlyTheCaretLine) {
    struct Case {
        QString text;
        int caret;
        QString want;
        int caret_after;
    };
    // The caret lands at the end of the inserted text: in the second case the line starts at 6 and
    // PING is 4 long, giving 10. A caret just before a newline, such as 5 in the last case, still
    // belongs to the line it ends, while 6 after a final newline is an empty line of its own.
    const Case cases[] = {
        {"", 0, "PING", 4},
        {"GET a\nGET b\nGET c", 8, "GET a\nPING\nGET c", 10},
        {"GET a\nGET b", 0, "PING\nGET b", 4},
        {"GET a\n", 6, "GET a\nPING", 10},
        {"GET a\nGET b", 5, "PING\nGET b", 4},
    };
    for (const auto& c : cases) {
        const auto swap = replace_caret_line(c.text, c.caret, QStringLiteral("PING"));
        EXPECT_EQ(swap.text, c.want) << c.text.toStdString() << " " << c.caret;
        EXPECT_EQ(swap.caret, c.caret_after) << c.text.toStdString() << " " << c.caret;
    }
}

TEST_F(ConsoleState, EntriesKeepTheNewestWithIdsOfTheirOwn) {
    EntryList list;
    for (std::size_t i = 0; i < kEntryLimit + 3; ++i)
        list.push(ConsoleEntry::message(std::nullopt, std::to_string(i), EntryKind::Reply));
    ASSERT_EQ(list.entries().size(), kEntryLimit);
    // Ids count up from 0 with each push, so three pushes beyond the limit drop ids 0 to 2 and the
    // last one is the limit plus 2. Lookup goes by id, not by position, and finds nothing for a
    // dropped entry.
    EXPECT_EQ(list.entries().front().id, 3u);
    EXPECT_EQ(list.entries().front().text, "3");
    EXPECT_FALSE(list.find(2));
    ASSERT_TRUE(list.find(kEntryLimit + 2));
    EXPECT_EQ(list.find(kEntryLimit + 2)->raw_text, std::to_string(kEntryLimit + 2));
    list.clear();
    list.push(ConsoleEntry::message("db0> GET a", "x", EntryKind::Error));
    EXPECT_EQ(list.entries().front().id, kEntryLimit + 3);  // ids are never reused
    EXPECT_EQ(reply_color(EntryKind::Error), "danger.background");
    EXPECT_EQ(reply_color(EntryKind::Notice), "muted.foreground");
    EXPECT_EQ(reply_color(EntryKind::Reply), "foreground");
}

}  // namespace
}  // namespace velmo::ui::redis::console
