#include "ui/approval/approval_model.h"

#include <gtest/gtest.h>

#include "db/sql_split/read_as.h"
#include "pending_proposals.h"
#include "ui/approval/visible_text.h"

namespace velmo::ui::approval {
namespace {

using mcp::proposals::ProposalKind;

using testing::Decision;
using testing::pending;

class ModelTest : public ::testing::Test {
  protected:
    std::vector<Proposal> list;
    std::vector<Decision> decisions;
    ApprovalModel model{
        ProposalSource{[this] { return list; },
                       [this](std::uint64_t id, bool approve, std::optional<std::string> note) {
                           decisions.push_back({id, approve, note});
                           std::erase_if(list, [&](const Proposal& p) { return p.id == id; });
                       }}};
};

TEST_F(ModelTest, ADecisionNamesTheProposalOnScreenEvenWhenTheListShifts) {
    list = {pending(1), pending(2), pending(3)};
    model.reload();
    model.step(+1);
    ASSERT_EQ(model.shown_id(), 2u);
    // Proposal 1 expires: the list shifts, the screen keeps showing 2.
    list.erase(list.begin());
    EXPECT_FALSE(model.reload());
    EXPECT_EQ(model.shown_id(), 2u);
    EXPECT_EQ(model.index(), 0u);
    model.arm();
    ASSERT_TRUE(model.approve());
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].id, 2u);
    EXPECT_TRUE(decisions[0].approve);
    // The shown proposal left: the one at its place comes on screen.
    EXPECT_EQ(model.shown_id(), 3u);
}

TEST_F(ModelTest, ApprovalWaitsUntilArmedForEachNewlyShownProposal) {
    list = {pending(1), pending(2)};
    model.reload();
    EXPECT_FALSE(model.approve());
    model.arm();
    model.step(+1);  // another proposal on screen: disarmed again
    EXPECT_FALSE(model.approve());
    model.arm();
    model.disarm();  // the window lost the focus
    EXPECT_FALSE(model.approve());
    model.arm();
    EXPECT_TRUE(model.approve());
    EXPECT_EQ(decisions.back().id, 2u);
    // Proposal 1 is now on screen, newly: not armed.
    EXPECT_FALSE(model.approve());
    EXPECT_EQ(decisions.size(), 1u);
}

// Blanks that would push the rest of a statement out of view show as markers saying how many;
// a marker sign in the text itself shows as its code, so no marker can be faked.
TEST(ApprovalTexts, LongRunsOfBlanksAndBlankLinesShowAsMarkers) {
    const std::string spaces(400, ' ');
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"UPDATE t SET a = 1\n\n  WHERE id = 5", "UPDATE t SET a = 1\n\n  WHERE id = 5"},
        {"DELETE FROM t WHERE id = 5" + spaces + "OR 1 = 1",
         "DELETE FROM t WHERE id = 5\u22EF 400 blanks \u22EFOR 1 = 1"},
        {"UPDATE t SET a = 1 WHERE id = 5" + std::string(60, '\n') + "OR id > 0",
         "UPDATE t SET a = 1 WHERE id = 5\n\u22EF 59 blank lines \u22EF\nOR id > 0"},
        {"a\n \t \n\xC2\xA0\n\nb", "a\n\u22EF 3 blank lines \u22EF\nb"},
        {std::string(15, ' ') + "x", std::string(15, ' ') + "x"},
        {"x\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\ty", "x\u22EF 16 blanks \u22EFy"},
        {"x\xE3\x80\x80" + std::string(15, ' ') + "y", "x\u22EF 16 blanks \u22EFy"},
        {"SELECT '\xE2\x8B\xAF 60 blank lines \xE2\x8B\xAF'",
         "SELECT '<U+22EF> 60 blank lines <U+22EF>'"},
        {"a\n\n\n", "a\n\u22EF 3 blank lines \u22EF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mark_blank_runs(c.text), c.shown);
    }
    mcp::proposals::Proposal redis = pending(9);
    redis.change.kind = ProposalKind::Redis;
    redis.change.redis = {{"SET", "k", "v" + spaces + "tail"}};
    EXPECT_EQ(display_statements(redis),
              std::vector<std::string>{"SET k \"v\u22EF 400 blanks \u22EFtail\""});
    auto sql = pending(10, "UPDATE t SET a = 1" + std::string(60, '\n') + "-- x");
    EXPECT_EQ(display_statements(sql),
              std::vector<std::string>{"UPDATE t SET a = 1\n\u22EF 59 blank lines \u22EF\n-- x"});
}

TEST_F(ModelTest, StepWrapsAndCollapsesTheReason) {
    list = {pending(1), pending(2), pending(3)};
    model.reload();
    model.toggle_reason();
    model.step(-1);
    EXPECT_EQ(model.shown_id(), 3u);
    EXPECT_FALSE(model.reason_expanded());
    model.step(+1);
    EXPECT_EQ(model.shown_id(), 1u);
    list = {pending(1)};
    model.reload();
    model.step(+1);
    EXPECT_EQ(model.shown_id(), 1u);
}

TEST_F(ModelTest, RejectShowsTheNoteFirstAndTrimsIt) {
    list = {pending(4)};
    model.reload();
    EXPECT_FALSE(model.submit_rejection("ignored"));  // no note field yet
    EXPECT_FALSE(model.reject_clicked(""));
    EXPECT_TRUE(model.note_shown());
    EXPECT_TRUE(model.reject_clicked("  wrong table \n"));
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_FALSE(decisions[0].approve);
    EXPECT_EQ(decisions[0].note, "wrong table");
    EXPECT_FALSE(model.note_shown());
    EXPECT_TRUE(model.empty());
    EXPECT_FALSE(model.approve());

    list = {pending(5)};
    model.reload();
    model.reject_clicked("");
    model.submit_rejection("   ");
    EXPECT_EQ(decisions.back().note, std::nullopt);
}

TEST(ApprovalTexts, RemainingTimeCountsDownFromTenMinutes) {
    using namespace std::chrono;
    const auto created = system_clock::time_point(seconds(1'000'000));
    // The exact time left, its fraction dropped: 09:59 in the first second, 00:00 in the last.
    const std::pair<system_clock::duration, const char*> cases[] = {
        {milliseconds(0), "10:00"},       {milliseconds(200), "09:59"},
        {milliseconds(500), "09:59"},     {seconds(1), "09:59"},
        {milliseconds(1001), "09:58"},    {seconds(30), "09:30"},
        {milliseconds(30'500), "09:29"},  {seconds(599), "00:01"},
        {milliseconds(599'400), "00:00"}, {seconds(600), "00:00"},
        {seconds(900), "00:00"},          {-seconds(5), "10:00"},
    };
    for (const auto& [elapsed, shown] : cases)
        EXPECT_EQ(remaining_time(created, created + elapsed), shown)
            << duration_cast<milliseconds>(elapsed).count() << " ms";
    EXPECT_EQ(position_text(1, 3), "2 / 3");
    EXPECT_EQ(position_text(7, 3), "3 / 3");
}

TEST(ApprovalTexts, RedisCommandsShowTheirArgumentsQuoted) {
    Proposal p;
    p.change.kind = ProposalKind::Redis;
    p.change.redis = {{"SET", "k", "hello world"}};
    EXPECT_EQ(display_statements(p), std::vector<std::string>{"SET k \"hello world\""});
}

TEST(ApprovalTexts, HiddenCharactersAreShownAsMarkers) {
    const std::pair<std::string, std::string> cases[] = {
        {"DELETE FROM t WHERE id = 1", "DELETE FROM t WHERE id = 1"},
        {"a\nb\tc", "a\nb\tc"},
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\nb"},
        {"a\r\rb", "a\n\nb"},
        {"UPDATE t SET a = 1 \xE2\x80\xAE"
         "1 = di EREHW",
         "UPDATE t SET a = 1 <U+202E>1 = di EREHW"},
        {"x\xE2\x80\x8By", "x<U+200B>y"},
        {"bell\x07", "bell<U+0007>"},
        {"bom\xEF\xBB\xBF", "bom<U+FEFF>"},
        {"iso\xE2\x81\xA6x\xE2\x81\xA9", "iso<U+2066>x<U+2069>"},
        {"tag\xF3\xA0\x80\x81", "tag<U+E0001>"},
        {std::string("raw\xff"), "raw<0xFF>"},
        {"caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(visible_text(text), shown);
}

// What follows a line comment is coloured as the proposal's engine reads it: PostgreSQL and
// DuckDB end the comment at a carriage return and run the rest, MySQL and SQLite do not; the
// carriage return shows as a line break either way.
TEST(ApprovalTexts, StatementsAreColouredAsTheirEngineReadsThem) {
    using storage::DbKind;
    using Kind = db::sql_split::ReadAs;
    struct Case {
        std::string sql;
        std::string shown;
        std::string probe;
        std::vector<std::pair<DbKind, Kind>> read;
    };
    const Case cases[] = {
        {"UPDATE t SET v = 1 WHERE id = 5 --\r OR id > 0",
         "UPDATE t SET v = 1 WHERE id = 5 --\n OR id > 0",
         "OR id > 0",
         {{DbKind::Postgres, Kind::Code},
          {DbKind::CockroachDb, Kind::Code},
          {DbKind::DuckDb, Kind::Code},
          {DbKind::SqlServer, Kind::Code},
          {DbKind::MySql, Kind::Comment},
          {DbKind::MariaDb, Kind::Comment},
          {DbKind::Sqlite, Kind::Comment},
          {DbKind::ClickHouse, Kind::Comment}}},
        {"DELETE FROM t /* a /* b */ WHERE id = 5 */",
         "DELETE FROM t /* a /* b */ WHERE id = 5 */",
         "WHERE",
         {{DbKind::Postgres, Kind::Comment},
          {DbKind::MySql, Kind::Code},
          {DbKind::Sqlite, Kind::Code}}},
        {"UPDATE t SET v = 'a\\' -- ' WHERE id = 5",
         "UPDATE t SET v = 'a\\' -- ' WHERE id = 5",
         "WHERE",
         {{DbKind::MySql, Kind::Code},
          {DbKind::ClickHouse, Kind::Code},
          {DbKind::Postgres, Kind::Comment}}},
        {"DELETE FROM t /*! WHERE id = 5 */",
         "DELETE FROM t /*! WHERE id = 5 */",
         "WHERE",
         {{DbKind::MariaDb, Kind::Code}, {DbKind::Postgres, Kind::Comment}}},
        // A marker stands in the colour of what it stands for.
        {"DELETE FROM t -- x\v WHERE id = 5",
         "DELETE FROM t -- x<U+000B> WHERE id = 5",
         "<U+000B>",
         {{DbKind::Postgres, Kind::Comment}, {DbKind::MySql, Kind::Comment}}},
        {"DELETE FROM t\n" + std::string(5, '\n') + "WHERE id = 5",
         "DELETE FROM t\n\u22EF 5 blank lines \u22EF\nWHERE id = 5",
         "\u22EF 5",
         {{DbKind::Postgres, Kind::Code}}},
    };
    for (const auto& c : cases) {
        for (const auto& [engine, kind] : c.read) {
            auto p = pending(1, c.sql);
            p.engine = engine;
            const auto styled = styled_statements(p);
            ASSERT_EQ(styled.size(), 1u);
            EXPECT_EQ(styled[0].text, c.shown);
            ASSERT_EQ(styled[0].kinds.size(), styled[0].text.size());
            const auto at = styled[0].text.find(c.probe);
            ASSERT_NE(at, std::string::npos) << c.sql;
            for (std::size_t i = at; i < at + c.probe.size(); ++i)
                EXPECT_EQ(styled[0].kinds[i], static_cast<std::uint8_t>(kind))
                    << c.sql << " on " << int(engine) << ", byte " << i;
        }
    }
    // Other kinds of change carry no kinds of their own.
    auto redis = pending(2);
    redis.change.kind = ProposalKind::Redis;
    redis.change.redis = {{"SET", "k", "-- v"}};
    EXPECT_EQ(styled_statements(redis)[0].kinds, std::vector<std::uint8_t>(12, 0));
}

TEST(ApprovalTexts, WarningsNotesAndLongReasons) {
    auto p = pending(1);
    EXPECT_EQ(proposal_warning(p), ProposalWarning::None);
    p.needs_review = true;
    EXPECT_EQ(proposal_warning(p), ProposalWarning::Schema);
    p.dangerous = true;
    EXPECT_EQ(proposal_warning(p), ProposalWarning::Dangerous);

    using storage::DbKind;
    struct Case {
        DbKind engine;
        std::vector<std::string> statements;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases = {
        {DbKind::Postgres, {"UPDATE t SET a = 1"}, std::nullopt},
        {DbKind::ClickHouse, {"ALTER TABLE t DELETE WHERE a = 1"}, std::nullopt},
        {DbKind::MySql,
         {"UPDATE t SET a = 1", "ALTER TABLE t ADD b INT"},
         "2 statements, not run in a transaction (DDL or ClickHouse). If one fails, the ones "
         "already run are not rolled back."},
        {DbKind::Postgres,
         {"UPDATE t SET a = 1", "ALTER TABLE t ADD b INT"},
         "2 statements, run in one transaction"},
        {DbKind::ClickHouse,
         {"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"},
         "2 statements, not run in a transaction (DDL or ClickHouse). If one fails, the ones "
         "already run are not rolled back."},
    };
    for (const auto& c : cases) {
        Proposal q;
        q.engine = c.engine;
        q.change.texts = c.statements;
        EXPECT_EQ(transaction_note(q), c.note);
    }
    Proposal mongo;
    mongo.change.kind = ProposalKind::Mongo;
    mongo.change.texts = {"db.a.insertOne({})", "db.b.insertOne({})"};
    EXPECT_EQ(transaction_note(mongo), std::nullopt);

    EXPECT_FALSE(reason_is_long(std::string(240, 'x')));
    EXPECT_TRUE(reason_is_long(std::string(241, 'x')));
    EXPECT_TRUE(reason_is_long("a\nb\nc\nd\ne"));
    EXPECT_FALSE(reason_is_long("a\nb\nc\nd"));
    EXPECT_FALSE(reason_is_long(""));
}

}  // namespace
}  // namespace velmo::ui::approval
