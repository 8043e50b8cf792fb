// The query tab's pure decisions: statement choice, guards, transaction inference and texts.

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "lib/i18n.h"
#include "runner_fixture.h"
#include "ui/content/query_tab/result_texts.h"
#include "ui/content/query_tab/run_guard.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/content/query_tab/statement_result.h"
#include "ui/content/query_tab/tx_state.h"

namespace velmo::ui::content::query_tab {
namespace {

using namespace db::driver;
using storage::WriteProtection;

// A cursor written as "|" in the text; a selection as "[" and "]".
EditorText editor(std::string_view marked) {
    // The marks are ordinary characters, so the texts passed here hold no pipe or square bracket
    // of their own; Mongo pipelines, which need brackets, go to the classifier directly. A text
    // with no mark is used only where the whole text is run.
    return testing::read_marks(marked).editor;
}

// A cursor right behind a semicolon still belongs to the statement it ends, while one before the
// next statement's first letter belongs to that one. In blank lines the statement before wins, and
// above the first statement the first one is taken. A selection is sent as it stands, even when it
// cuts a word in two.
TEST(StatementChoice, PicksTheStatementAtTheCursorTheSelectionOrAll) {
    struct Case {
        std::string marked;
        // True runs the whole text and overrules both marks: "[SELECT 1]; SELECT 2;" then gives
        // two statements although only the first is selected.
        bool all;
        // The statements in text order, without the semicolon that ends them. An empty list means
        // there is nothing to run.
        std::vector<std::string> expected;
    };
    // The bytes C2 A0 and E3 80 80 are the UTF-8 no-break and ideographic spaces. They look blank
    // but form a piece of their own, so a cursor behind one falls back to a neighbouring real
    // statement. The piece is sent when the whole text is run or when the text holds nothing else.
    const Case cases[] = {
        {"SELECT 1;| SELECT 2", false, {"SELECT 1"}},
        {"SELECT 1; |SELECT 2", false, {"SELECT 2"}},
        {"SELECT 1;\n|\nSELECT 2;", false, {"SELECT 1"}},
        {"|\n\n  SELECT 1;\nSELECT 2", false, {"SELECT 1"}},
        {"SELECT 1;\nSELECT 2;\n\n|", false, {"SELECT 2"}},
        {"[SELECT 1 FR]OM t; SELECT 2", false, {"SELECT 1 FR"}},
        {"[SELECT 1; SELECT 2]; SELECT 3", false, {"SELECT 1", "SELECT 2"}},
        {"[SELECT 1]; SELECT 2;", true, {"SELECT 1", "SELECT 2"}},
        {"   \n\t|", false, {}},
        {"   \n\t|", true, {}},
        {"SELECT ';'|; SELECT 2", false, {"SELECT ';'"}},
        // A piece of white space the server reads as a name is sent only when asked for.
        {"SELECT 1;\xC2\xA0|", false, {"SELECT 1"}},
        {"SELECT 1;\xE3\x80\x80|;\nSELECT 2", false, {"SELECT 1"}},
        {"\xC2\xA0|;SELECT 1", false, {"SELECT 1"}},
        {"SELECT 1;\xC2\xA0|", true, {"SELECT 1", "\xC2\xA0"}},
        {"\xC2\xA0|", false, {"\xC2\xA0"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statements_to_run(kDialectPostgres, editor(c.marked), c.all), c.expected)
            << c.marked;
    }
}

// Each statement a run takes knows the editor's line its sent text starts on (a leading comment
// goes with it, blank lines do not), in a selection from mid-text, in CRLF text, below DELIMITER
// lines and in SQL Server's GO batches.
TEST(StatementChoice, EachStatementKnowsTheEditorLineItStartsOn) {
    struct Case {
        SqlDialect dialect;
        std::string marked;
        bool all;
        std::vector<std::string> statements;
        // Counted from 0 and parallel to the statements. failure_text takes its first line in the
        // same count, so a shift here would show up as wrong line numbers in error messages.
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        {kDialectPostgres,
         "-- note\n\nSELECT 1;\nSELECT\n 2; SELECT 3;",
         true,
         {"-- note\n\nSELECT 1", "SELECT\n 2", "SELECT 3"},
         {0, 3, 4}},
        {kDialectPostgres,
         "SELECT 1;\n\n[SELECT 2;\n\nSELECT 3]",
         false,
         {"SELECT 2", "SELECT 3"},
         {2, 4}},
        {kDialectPostgres,
         "SELECT 1;\nSEL[ECT 2;\nSELECT 3]",
         false,
         {"ECT 2", "SELECT 3"},
         {1, 2}},
        {kDialectPostgres,
         "SELECT 1;\n\n/* a\nb */ SELECT 2|",
         false,
         {"/* a\nb */ SELECT 2"},
         {2}},
        {kDialectPostgres,
         "SELECT 1;\r\n\r\nSELECT *\r\n  FROM t;",
         true,
         {"SELECT 1", "SELECT *\r\n  FROM t"},
         {0, 2}},
        {kDialectMySql,
         "DELIMITER //\nSELECT 1 //\n\nSELECT 2 //\nDELIMITER ;\nSELECT 3;",
         true,
         {"SELECT 1", "SELECT 2", "SELECT 3"},
         {1, 3, 5}},
        {kDialectSqlServer,
         "SELECT 1\nGO\n-- note\nSELECT 2\nGO\n\nSELECT 3",
         true,
         {"SELECT 1", "-- note\nSELECT 2", "SELECT 3"},
         {0, 2, 6}},
    };
    for (const Case& c : cases) {
        // One call gives both lists, so text and line come from the same cut; statements_to_run,
        // used by the other tests, gives the texts alone.
        const auto chosen = choose_statements(c.dialect, editor(c.marked), c.all);
        EXPECT_EQ(chosen.statements, c.statements) << c.marked;
        EXPECT_EQ(chosen.first_lines, c.lines) << c.marked;
    }
}

// A selection is cut with the delimiter a DELIMITER line before it put in force, as the client
// reads the whole text: a routine's body stays one statement.
TEST(StatementChoice, ASelectionKeepsTheDelimiterInForceWhereItStarts) {
    // The script holds two selections, one under each delimiter, and the checks below use one at a
    // time by removing the other's marks.
    const std::string script =
        "DELIMITER //\n[CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END //\nSELECT 3 //]\n"
        "DELIMITER ;\n[SELECT 4; SELECT 5]";
    // Cutting just behind the first closing bracket leaves the first selection as the only one.
    // The semicolons in the procedure body do not split it, because "//" is in force where the
    // selection starts.
    const auto first = script.find(']');
    EXPECT_EQ(statements_to_run(kDialectMySql, editor(script.substr(0, first + 1)), false),
              (std::vector<std::string>{"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END",
                                        "SELECT 3"}));
    std::string later = script;
    // Each erase takes the first mark of its kind, which belongs to the first selection, so the
    // second pair is what remains. The text before it stays in place, since the DELIMITER lines
    // there decide how the selection is cut.
    later.erase(later.find('['), 1);
    later.erase(later.find(']'), 1);
    // The second DELIMITER line has put the semicolon back in force, so the same kind of text that
    // stayed whole above is now cut in two.
    EXPECT_EQ(statements_to_run(kDialectMySql, editor(later), false),
              (std::vector<std::string>{"SELECT 4", "SELECT 5"}));
    // A selection from a DELIMITER line indented with blanks the client skips reads the line as
    // the command, as a run of the whole text does.
    for (const std::string blanks : {"  ", "\t", " \v\f", "\r\n "}) {
        // The opening bracket stands after the blanks, so the selected text starts at the word
        // DELIMITER while its line starts earlier. The statement in front shows that nothing from
        // outside the selection is sent.
        const std::string marked = "SELECT 0;\n" + blanks +
                                   "[DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; "
                                   "END //\nDELIMITER ;]";
        // If the line were not read as a command, the body would be cut at its semicolons. A
        // single statement in the result also shows that neither DELIMITER line is sent.
        EXPECT_EQ(statements_to_run(kDialectMySql, editor(marked), false),
                  (std::vector<std::string>{"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END"}))
            << marked;
    }
}

// These texts are cut under kDialectNone. A line break ends "use sales" without a semicolon, but
// does not end a call whose braces are open or whose next line goes on with a dot.
TEST(StatementChoice, MongoDbTextIsCutByTheShellRules) {
    EXPECT_EQ(statements_to_run(kDialectNone,
                                editor("use sales\ndb.a.find({\n x: 1 })\n  .limit(2)|"), true),
              (std::vector<std::string>{"use sales", "db.a.find({\n x: 1 })\n  .limit(2)"}));
    // The semicolon inside the quoted string does not cut, so the cursor at the end picks the
    // whole second call and nothing of the first.
    EXPECT_EQ(statements_to_run(kDialectNone, editor("db.a.find(); db.b.find({s: ';'})|"), false),
              std::vector<std::string>{"db.b.find({s: ';'})"});
    // A text of nothing but a comment yields no statement even when everything is asked for, so
    // nothing reaches the server.
    EXPECT_EQ(statements_to_run(kDialectNone, editor("// only a note|"), true),
              std::vector<std::string>{});
}

TEST(StatementChoice, ClassifiesWithTheTabsDialect) {
    EXPECT_FALSE(is_write(kDialectPostgres, "SELECT 1"));
    EXPECT_TRUE(is_write(kDialectPostgres, "UPDATE t SET a = 1"));
    EXPECT_TRUE(is_write(kDialectMySql, "DROP TABLE t"));
    // Opening a transaction changes no data by itself, so BEGIN is not counted as a write, unlike
    // the statements that may follow it.
    EXPECT_FALSE(is_write(kDialectMySql, "BEGIN"));
}

TEST(StatementChoice, MongoDbStatementsAreJudgedByTheirParsedCommand) {
    using db::sql_split::StatementClass;
    struct Case {
        const char* statement;
        StatementClass kind;
        // Separate from the class: insertOne is a write that is not flagged, and drop and
        // createIndex are both Schema though only drop is flagged. Under
        // WriteProtection::Dangerous this flag decides what the user is asked about.
        bool dangerous;
    };
    // The same method can fall on either side depending on its arguments. An aggregate that only
    // matches is a read, but one ending in $out writes a collection and is flagged too. A
    // deleteMany with an empty filter matches every document, hence its flag.
    const Case cases[] = {
        {"db.users.find({})", StatementClass::Read, false},
        {"db.users.find({a: 1}).sort({a: -1}).limit(3)", StatementClass::Read, false},
        {"db.users.countDocuments({})", StatementClass::Read, false},
        {"db.users.aggregate([{$match: {a: 1}}])", StatementClass::Read, false},
        {"show collections", StatementClass::Session, false},
        {"db.getCollectionNames()", StatementClass::Read, false},
        {"db.users.insertOne({a: 1})", StatementClass::Write, false},
        {"db.users.updateOne({_id: 1}, {$set: {a: 2}})", StatementClass::Write, false},
        {"db.users.deleteMany({})", StatementClass::Write, true},
        {"db.users.aggregate([{$match: {}}, {$out: 'copy'}])", StatementClass::Write, true},
        {"db.users.drop()", StatementClass::Schema, true},
        {"db.users.createIndex({a: 1})", StatementClass::Schema, false},
        // A line the shell parser rejects is a write (so guards stop it) but not dangerous.
        {"db.users.find({", StatementClass::Write, false},
        {"SELECT * FROM users", StatementClass::Write, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_statement(kDialectNone, c.statement), c.kind) << c.statement;
        // is_write covers both Write and Schema, so creating an index is held back like an insert,
        // while a Session line such as "show collections" is not.
        EXPECT_EQ(is_write(kDialectNone, c.statement),
                  c.kind == StatementClass::Write || c.kind == StatementClass::Schema)
            << c.statement;
        EXPECT_EQ(is_dangerous(kDialectNone, c.statement), c.dangerous) << c.statement;
    }
}

// A ClassifiedStatement keeps the class of one text so that later steps need not read it again. An
// answer kept for another text or dialect could pass a DELETE off as a read, so of() has to
// compare both before it uses what it kept.
TEST(StatementChoice, AKeptClassAnswersOnlyForTheTextAndDialectItWasReadFrom) {
    using db::sql_split::StatementClass;
    struct Case {
        db::driver::SqlDialect made_dialect;
        const char* made;
        db::driver::SqlDialect asked_dialect;
        const char* asked;
    };
    // The pairs are close on purpose, so that a loose comparison would be caught. The two WITH
    // statements share their opening, and the two with comments have the same 28 characters in
    // another order, so neither a prefix nor a length tells them apart.
    const Case cases[] = {
        {kDialectPostgres, "SELECT 1", kDialectPostgres, "DELETE FROM t"},
        {kDialectPostgres, "WITH a AS (SELECT 1) SELECT * FROM a", kDialectPostgres,
         "WITH a AS (DELETE FROM t RETURNING 1) SELECT * FROM a"},
        {kDialectPostgres, "SELECT 1 /* DELETE FROM t */", kDialectPostgres,
         "/* SELECT 1 */ DELETE FROM t"},
        {kDialectPostgres, "select 1", kDialectPostgres, "delete from t"},
        // The same text read by another dialect: a transaction word, or a line the shell rejects.
        {kDialectMySql, "BEGIN", kDialectNone, "BEGIN"},
        {kDialectNone, "db.t.find({})", kDialectPostgres, "db.t.find({})"},
    };
    for (const auto& c : cases) {
        const ClassifiedStatement kept(c.made_dialect, c.made);
        // Asked for the text and dialect it was made from, the kept class has to equal a new
        // reading.
        EXPECT_EQ(kept.of(c.made_dialect, c.made), classify_statement(c.made_dialect, c.made))
            << c.made;
        const auto fresh = classify_statement(c.asked_dialect, c.asked);
        // Without this check a pair whose classes happen to agree would pass the next line even if
        // the stale class were returned.
        EXPECT_NE(kept.kind(), fresh) << c.made << " / " << c.asked;  // the case tells them apart
        EXPECT_EQ(kept.of(c.asked_dialect, c.asked), fresh) << c.made << " / " << c.asked;
    }
    // Nothing kept: every text is read.
    EXPECT_EQ(ClassifiedStatement{}.of(kDialectPostgres, "SELECT 1"), StatementClass::Read);
}

// Unwraps a decision that is expected to let the run go on. EXPECT does not leave the function, so
// on any other decision the test is marked as failed and a default Go is returned in place of a
// null dereference, which lets the remaining checks run.
guard::Go go(const GuardDecision& d) {
    const auto* go = std::get_if<guard::Go>(&d);
    EXPECT_NE(go, nullptr);
    return go ? *go : guard::Go{};
}

// Staged changes are looked at before write protection, and a read-only profile stops a write
// whether or not it was confirmed. Moving a guard changes which dialog or message the user gets
// for the same run.
TEST(RunGuard, AppliesTheGuardsInOrder) {
    const std::vector<std::string> reads = {"SELECT 1", "SELECT 2"};
    const std::vector<std::string> mixed = {"SELECT 1", "UPDATE t SET a = 1",
                                            "DELETE FROM t WHERE id = 2"};
    const std::vector<std::string> empty;
    // GuardInput holds a pointer to the statements, not a copy. The list passed in must outlive
    // the returned input, which is why even the empty list above is a named variable.
    auto input = [](const std::vector<std::string>& s, std::optional<GuardProfile> p) {
        GuardInput in;
        in.has_connection = true;
        in.profile = std::move(p);
        in.dialect = kDialectPostgres;
        in.statements = &s;
        return in;
    };
    const GuardProfile off{"dev", WriteProtection::Off};
    const GuardProfile ro{"prod", WriteProtection::ReadOnly};
    const GuardProfile confirm{"stage", WriteProtection::Confirm};
    const GuardProfile dangerous{"live", WriteProtection::Dangerous};

    EXPECT_TRUE(std::holds_alternative<guard::Drop>(decide_run(input(empty, off))));
    auto busy = input(reads, off);
    // The same reads with the same profile would go through otherwise; a run in progress alone is
    // enough to drop the request.
    busy.running = true;
    EXPECT_TRUE(std::holds_alternative<guard::Drop>(decide_run(busy)));
    auto staged = input(mixed, ro);
    staged.staged_changes = 3;
    // The count is that of the staged changes, 3, and not of the two writes. The same statements
    // on the same profile are Blocked just below, so this result shows that the staged changes are
    // asked about first.
    EXPECT_EQ(std::get<guard::DiscardFirst>(decide_run(staged)).count, 3u);

    const auto blocked = std::get<guard::Blocked>(decide_run(input(mixed, ro)));
    // Only the two writes of the three statements are counted, and the SQL shown is that of the
    // first write, not of the SELECT at the head of the list. One write is enough to stop the
    // reads with it.
    EXPECT_EQ(blocked.count, 2u);
    EXPECT_EQ(blocked.first_sql, "UPDATE t SET a = 1");
    EXPECT_FALSE(blocked.profile_pending);
    // Reads pass on a read-only connection, but the decision carries read_only along, so the
    // restriction is still known after the guard has let the run go.
    EXPECT_TRUE(go(decide_run(input(reads, ro))).read_only);
    // Confirmed in the dialog, then the connection became read-only: still blocked.
    auto late = input(mixed, ro);
    late.confirmed = true;
    EXPECT_TRUE(std::holds_alternative<guard::Blocked>(decide_run(late)));

    const auto asked = std::get<guard::Confirm>(decide_run(input(mixed, confirm)));
    EXPECT_EQ(asked.count, 2u);
    // Under Confirm each write is asked about for being a write, so the flag stays false even
    // though the list holds an UPDATE with no WHERE.
    EXPECT_FALSE(asked.dangerous);
    EXPECT_EQ(asked.connection_name, "stage");
    auto confirmed = input(mixed, confirm);
    confirmed.confirmed = true;
    // Once confirmed, the run goes on without the read-only mark, which would contradict the
    // writes just agreed to.
    EXPECT_FALSE(go(decide_run(confirmed)).read_only);

    // Dangerous: only what the danger check flags is asked about.
    const std::vector<std::string> safe_write = {"UPDATE t SET a = 1 WHERE id = 1"};
    // A write that is not flagged goes through at once here, with no confirmation set. Under
    // Confirm the same list would be asked about.
    EXPECT_FALSE(go(decide_run(input(safe_write, dangerous))).read_only);
    const std::vector<std::string> one_flagged = {"UPDATE t SET a = 1 WHERE id = 1",
                                                  "DELETE FROM t", "SELECT 1"};
    const auto flagged = std::get<guard::Confirm>(decide_run(input(one_flagged, dangerous)));
    // Count and preview cover the flagged statement alone: of two writes and one read, only the
    // DELETE without a WHERE is listed.
    EXPECT_EQ(flagged.count, 1u);
    EXPECT_TRUE(flagged.dangerous);
    EXPECT_EQ(flagged.preview, std::vector<std::string>{"DELETE FROM t"});

    EXPECT_FALSE(go(decide_run(input(mixed, off))).read_only);
    // The run goes on with what the guards read of each statement, in order.
    const auto classes = go(decide_run(input(mixed, off))).classes;
    // This has to be an ASSERT: the loop indexes classes by the position in the statements, and a
    // shorter list would be read past its end.
    ASSERT_EQ(classes.size(), mixed.size());
    for (std::size_t i = 0; i < mixed.size(); ++i)
        EXPECT_EQ(classes[i].of(kDialectPostgres, mixed[i]),
                  classify_statement(kDialectPostgres, mixed[i]))
            << mixed[i];
    // The loop compares two results of the same classifier and would accept a mistake both share,
    // so two classes are also named outright.
    EXPECT_EQ(classes[0].kind(), db::sql_split::StatementClass::Read);
    EXPECT_EQ(classes[1].kind(), db::sql_split::StatementClass::Write);
}

TEST(RunGuard, AProfileThatHasNotArrivedNeverLetsAWriteThrough) {
    const std::vector<std::string> writes = {"DELETE FROM t"};
    const std::vector<std::string> reads = {"SELECT 1"};
    // The profile is left empty on purpose. With has_connection set, that means the protection
    // level is not known yet, and the guard then acts as if the connection were read-only.
    GuardInput in;
    in.has_connection = true;
    in.dialect = kDialectMySql;
    in.statements = &writes;
    const auto blocked = std::get<guard::Blocked>(decide_run(in));
    // Tells this case apart from a connection that really is read-only, where the flag is false,
    // so that the message can differ.
    EXPECT_TRUE(blocked.profile_pending);
    // A confirmation cannot stand in for the missing profile, as it could have been given without
    // knowing the protection level.
    in.confirmed = true;
    EXPECT_TRUE(std::holds_alternative<guard::Blocked>(decide_run(in)));
    in.statements = &reads;
    // Reads need not wait for the profile, but they run under the read-only mark until it is
    // known.
    EXPECT_TRUE(go(decide_run(in)).read_only);
    // A tab of no connection has no write guard at all.
    in.has_connection = false;
    in.statements = &writes;
    // The profile is still missing here, so it is has_connection that decides whether its absence
    // blocks a write.
    EXPECT_FALSE(go(decide_run(in)).read_only);
}

TEST(RunGuard, PreviewsAtMostTwentyStatements) {
    // Equal texts are counted one by one, so 25 copies are 25 writes.
    std::vector<std::string> writes(25, "INSERT INTO t VALUES (1)");
    GuardInput in;
    in.has_connection = true;
    in.profile = GuardProfile{"c", WriteProtection::Confirm};
    in.statements = &writes;
    const auto asked = std::get<guard::Confirm>(decide_run(in));
    // The count stays exact while the preview is cut to 20, so a dialog can still tell how many
    // statements the answer covers.
    EXPECT_EQ(asked.count, 25u);
    EXPECT_EQ(asked.preview.size(), 20u);
}

TEST(TransactionState, InfersOpenTransactionsFromStatementText) {
    // One case is a whole sequence run on a new state, and the expected values describe the state
    // after its last statement only.
    struct Step {
        SqlDialect dialect;
        std::vector<std::string> statements;
        bool in_transaction;
        // Defaults to false, so a case that leaves it out also checks that the flag is not set.
        // SQL Server's IMPLICIT_TRANSACTIONS ON sets it as well, since in both settings a write
        // opens a transaction without a BEGIN.
        bool autocommit_off = false;
    };
    // With autocommit at 0, an INSERT opens a transaction; a CREATE TABLE after it commits
    // implicitly in MySQL, so in_transaction turns false while autocommit_off stays true. END
    // closes a transaction in PostgreSQL but not in MySQL. In SQL Server "ROLLBACK TRAN sp1" may
    // name a savepoint and leaves the transaction open, whereas in "ROLLBACK TRAN SELECT 1" the
    // next word begins a new statement, so the rollback is a full one.
    const Step steps[] = {
        {kDialectPostgres, {"begin"}, true},
        {kDialectPostgres, {"BEGIN", "commit work"}, false},
        {kDialectPostgres, {"START TRANSACTION ISOLATION LEVEL SERIALIZABLE"}, true},
        {kDialectPostgres, {"BEGIN", "ABORT"}, false},
        {kDialectPostgres, {"BEGIN", "END"}, false},
        {kDialectPostgres, {"BEGIN", "ROLLBACK TO SAVEPOINT a"}, true},
        {kDialectPostgres, {"BEGIN", "rollback"}, false},
        // An end that chains opens the next transaction; a rollback to a savepoint ends none.
        {kDialectPostgres, {"BEGIN", "COMMIT AND CHAIN"}, true},
        {kDialectPostgres, {"BEGIN", "commit transaction and no chain"}, false},
        {kDialectPostgres, {"BEGIN", "ABORT WORK AND CHAIN"}, true},
        {kDialectPostgres, {"BEGIN", "ROLLBACK WORK TO SAVEPOINT a"}, true},
        {kDialectMySql, {"BEGIN", "ROLLBACK AND CHAIN NO RELEASE"}, true},
        {kDialectMySql, {"BEGIN", "COMMIT AND NO CHAIN"}, false},
        {kDialectSqlite, {"BEGIN", "ROLLBACK TRANSACTION TO a"}, true},
        {kDialectSqlite, {"BEGIN", "ROLLBACK TRANSACTION"}, false},
        {kDialectPostgres, {"SELECT 'BEGIN'"}, false},
        {kDialectPostgres, {"-- BEGIN\nSELECT 1"}, false},
        {kDialectSqlite, {"SAVEPOINT a"}, true},
        {kDialectSqlite, {"RELEASE a"}, false},
        {kDialectMySql, {"SET autocommit = 0", "INSERT INTO t VALUES (1)"}, true, true},
        {kDialectMySql,
         {"SET autocommit=0", "INSERT INTO t VALUES (1)", "CREATE TABLE u (a int)"},
         false,
         true},
        {kDialectMySql,
         {"SET autocommit = 0", "INSERT INTO t VALUES (1)", "SET @@SESSION.autocommit = 1"},
         false},
        {kDialectMySql, {"SET GLOBAL autocommit = 0", "INSERT INTO t VALUES (1)"}, false},
        // One assignment of a list; the last scope word before it holds.
        {kDialectMySql,
         {"SET sql_mode = DEFAULT, autocommit = 0", "INSERT INTO t VALUES (1)"},
         true,
         true},
        {kDialectMySql,
         {"SET GLOBAL sql_mode = DEFAULT, autocommit = 0", "INSERT INTO t VALUES (1)"},
         false},
        {kDialectMySql,
         {"SET GLOBAL sql_mode = DEFAULT, SESSION autocommit = OFF", "INSERT INTO t VALUES (1)"},
         true,
         true},
        {kDialectMySql, {"SET @@GLOBAL.autocommit = 0", "INSERT INTO t VALUES (1)"}, false},
        // Autocommit set to 1 commits only where it was off: an explicit transaction stays.
        {kDialectMySql,
         {"START TRANSACTION", "INSERT INTO t VALUES (1)", "SET autocommit = 1"},
         true},
        {kDialectMySql,
         {"BEGIN", "INSERT INTO t VALUES (1)", "SET sql_mode = DEFAULT, autocommit = 1"},
         true},
        {kDialectMySql,
         {"SET autocommit = 0", "START TRANSACTION", "INSERT INTO t VALUES (1)",
          "SET autocommit = 1"},
         false},
        // A backquoted name is the same name, alone or after its scope.
        {kDialectMySql, {"SET `AutoCommit` = 0", "INSERT INTO t VALUES (1)"}, true, true},
        {kDialectMySql, {"SET @@session.`autocommit` = 0", "INSERT INTO t VALUES (1)"}, true, true},
        {kDialectMySql,
         {"SET sql_mode = DEFAULT, LOCAL `autocommit` = 0", "INSERT INTO t VALUES (1)"},
         true,
         true},
        {kDialectMySql, {"SET @@global.`autocommit` = 0", "INSERT INTO t VALUES (1)"}, false},
        {kDialectMySql, {"SET `autocommit x` = 0", "INSERT INTO t VALUES (1)"}, false},
        // SET STATEMENT's assignments hold for the statement after its FOR, read on its own.
        {kDialectMySql,
         {"BEGIN", "INSERT INTO t VALUES (1)",
          "SET STATEMENT max_statement_time = 10 FOR UPDATE t SET autocommit = 1"},
         true},
        {kDialectMySql,
         {"SET autocommit = 0",
          "SET STATEMENT max_statement_time = 10 FOR INSERT INTO t VALUES (1)"},
         true,
         true},
        {kDialectMySql,
         {"SET autocommit = 0", "INSERT INTO t VALUES (1)",
          "SET STATEMENT sql_mode = (SELECT 'a' FOR UPDATE) FOR SET autocommit = 1"},
         false},
        {kDialectMySql, {"SET autocommit = '0'", "INSERT INTO t VALUES (1)"}, false},
        {kDialectMySql, {"BEGIN", "END"}, true},
        {kDialectMySql, {"BEGIN", "DROP TABLE t"}, false},
        {kDialectSqlServer, {"BEGIN TRAN\nUPDATE t SET a = 1\nROLLBACK TRAN sp1"}, true},
        {kDialectSqlServer, {"BEGIN TRAN", "ROLLBACK TRAN SELECT 1"}, false},
        {kDialectSqlServer, {"BEGIN DISTRIBUTED TRANSACTION"}, true},
        {kDialectSqlServer, {"BEGIN TRY SELECT 1 END TRY BEGIN CATCH SELECT 2 END CATCH"}, false},
        {kDialectSqlServer, {"BEGIN TRANSACTION", "COMMIT"}, false},
        // Implicit transactions: a write opens one, COMMIT ends it. The server opens one for a
        // read from a table too; the tab does not count it, as no work is lost there.
        {kDialectSqlServer, {"SET IMPLICIT_TRANSACTIONS ON", "UPDATE t SET a = 1"}, true, true},
        {kDialectSqlServer, {"set implicit_transactions on", "SELECT a FROM t"}, false, true},
        {kDialectSqlServer, {"SET IMPLICIT_TRANSACTIONS ON\nDELETE FROM t\nCOMMIT"}, false, true},
        {kDialectSqlServer,
         {"SET IMPLICIT_TRANSACTIONS ON", "SET IMPLICIT_TRANSACTIONS OFF",
          "INSERT INTO t VALUES (1)"},
         false},
    };
    for (const Step& step : steps) {
        TxState state = TxState::fresh(step.dialect);
        // The order matters, as each statement is judged against what the earlier ones left
        // behind. The dialect is given once to fresh() and travels in the state, so it is not
        // passed again.
        for (const auto& statement : step.statements) track_transaction(state, statement);
        std::string trace;
        for (const auto& s : step.statements) trace += s + " | ";
        EXPECT_EQ(state.in_transaction, step.in_transaction) << trace;
        EXPECT_EQ(state.autocommit_off, step.autocommit_off) << trace;
    }
}

// A failed SQL Server batch may have run up to its error: a transaction it opened on the way
// counts as open. A failure elsewhere changes nothing.
TEST(TransactionState, AFailedBatchKeepsWhatItMayHaveOpened) {
    struct Case {
        SqlDialect dialect;
        std::string failed;
        bool in_transaction;
    };
    // A batch is sent whole and may have passed its BEGIN TRAN before the missing table stopped
    // it. Counting the transaction as open is the careful reading, since a wrong "closed" would
    // hide work that still needs a commit. A PostgreSQL or MySQL statement that failed has opened
    // nothing.
    const Case cases[] = {
        {kDialectSqlServer, "BEGIN TRAN\nINSERT INTO t VALUES (1)\nSELECT * FROM missing", true},
        {kDialectSqlServer, "SET IMPLICIT_TRANSACTIONS ON\nINSERT INTO t VALUES (1)", true},
        {kDialectSqlServer, "SELECT * FROM missing", false},
        {kDialectPostgres, "BEGIN", false},
        {kDialectMySql, "START TRANSACTION", false},
    };
    for (const Case& c : cases) {
        TxState state = TxState::fresh(c.dialect);
        track_failed_statement(state, c.failed);
        EXPECT_EQ(state.in_transaction, c.in_transaction) << c.failed;
    }
    // Nor does a failed COMMIT count as an end.
    TxState open = TxState::fresh(kDialectSqlServer);
    track_transaction(open, "BEGIN TRAN");
    // Treating the failed COMMIT as done would mark the transaction closed while its changes may
    // still be pending.
    track_failed_statement(open, "COMMIT");
    EXPECT_TRUE(open.in_transaction);
}

// Minutes are rounded down: 90 seconds show as 1 min, and 119 do so in the interruption text.
// Below 60 the seconds are shown.
TEST(ResultTexts, TimeoutsDurationsAndCounts) {
    EXPECT_EQ(timeout_label(30), "Timeout 30 s");
    EXPECT_EQ(timeout_label(60), "Timeout 1 min");
    EXPECT_EQ(timeout_label(90), "Timeout 1 min");
    EXPECT_EQ(timeout_label(300), "Timeout 5 min");
    EXPECT_EQ(timeout_label(std::nullopt), "No Limit");
    // Times under one second are shown in whole milliseconds; from one second on they are seconds
    // with two decimals, with no change to minutes, so 65,678 ms becomes 65.68 s.
    EXPECT_EQ(elapsed_text(std::chrono::microseconds(999'000)), "999 ms");
    EXPECT_EQ(elapsed_text(std::chrono::seconds(1)), "1.00 s");
    EXPECT_EQ(elapsed_text(std::chrono::milliseconds(65'678)), "65.68 s");
    EXPECT_EQ(
        interrupted_text(true, 60),
        "Statement was interrupted after exceeding 1 min; remaining statements were not executed");
    EXPECT_EQ(
        interrupted_text(true, 59),
        "Statement was interrupted after exceeding 59 s; remaining statements were not executed");
    EXPECT_EQ(
        interrupted_text(true, 119),
        "Statement was interrupted after exceeding 1 min; remaining statements were not executed");
    // The limit of 30 is passed but not mentioned, because the statement was not stopped by the
    // timeout.
    EXPECT_EQ(interrupted_text(false, 30),
              "Statement was interrupted; remaining statements not executed");
    // Each run of spaces, tabs and line breaks becomes one space, and the blank at the end is
    // dropped.
    EXPECT_EQ(one_line("SELECT a,\n    b\n\tFROM  t "), "SELECT a, b FROM t");
    // The preview is 200 bytes long in total, including whatever may mark the cut.
    EXPECT_EQ(one_line_preview(std::string(300, 'x')).size(), 200u);
    EXPECT_EQ(
        blocked_text(2, "UPDATE t SET a = 1", false),
        "Read-only connection: 2 write statements blocked, none executed.\n\nUPDATE t SET a = 1");
}

TEST(FailureText, PointsAtTheServersPositionInTheStatement) {
    struct Case {
        std::string sql;
        std::optional<std::size_t> position;
        std::string expected;
    };
    // For the text with "é", character 13 gives an indent of 8 + 12 = 20; counted in bytes the n
    // would be at 14 and the caret would miss it. A position of 99 in a text of 8 characters is
    // held at the end, so the caret stands just behind the last one.
    const Case cases[] = {
        {"SELECT nme FROM t", 8,
         "PostgreSQL error: boom\nLINE 1: SELECT nme FROM t\n               ^"},
        {"SELECT 1,\n  nme FROM t", 13,
         "PostgreSQL error: boom\nLINE 2:   nme FROM t\n          ^"},
        // Characters, not bytes: the caret stands under the fourth character after "é".
        {"SELECT 'é', nme", 13,
         "PostgreSQL error: boom\nLINE 1: SELECT 'é', nme\n                    ^"},
        {"SELECT 1", std::nullopt, "PostgreSQL error: boom"},
        {"SELECT 1", 99, "PostgreSQL error: boom\nLINE 1: SELECT 1\n                ^"},
    };
    for (const Case& c : cases) {
        PostgresError error;
        // The code is part of the report but does not appear in the expected text, which shows
        // only the message and the quoted line.
        error.report = PostgresError::ServerReport{"42703", "boom", {}, {}, c.position};
        EXPECT_EQ(failure_text(c.sql, DbError::postgres(error)), c.expected) << c.sql;
    }
    // A statement that starts on the editor's line 12 (11 from 0) names the editor's lines.
    PostgresError error;
    error.report = PostgresError::ServerReport{"42703", "boom", {}, {}, 13};
    // Character 13 is on the statement's second line, so the number is 11 + 2 = 13. The prefix now
    // has two digits and is 9 wide, which moves the caret to an indent of 9 + 2 = 11.
    EXPECT_EQ(failure_text("SELECT 1,\n  nme FROM t", DbError::postgres(error), 11),
              "PostgreSQL error: boom\nLINE 13:   nme FROM t\n           ^");
    // An error with no server position is shown as its own display text, and no line is quoted.
    EXPECT_EQ(failure_text("SELECT 1", DbError::other("plain")), DbError::other("plain").display());
}

TEST(FailureText, NamesTheLineOfTheBatchTheServerGave) {
    struct Case {
        std::string sql;
        // Counted from 1 within the batch, so 0 is free to mean that the server gave no line.
        std::uint32_t line;
        std::string expected;
    };
    const std::string said = "Query failed: Incorrect syntax near 'oops'. (error 102)";
    // Only a line is known here and no column, so the line is quoted without a caret. Its own
    // indent is kept, but the carriage return of a CRLF text is not.
    const Case cases[] = {
        {"SELECT 1\nSELECT 2\nSELEC oops", 3, said + "\nLINE 3: SELEC oops"},
        {"SELECT 1\r\n  SELEC oops\r\nSELECT 3", 2, said + "\nLINE 2:   SELEC oops"},
        {"SELEC oops", 1, said + "\nLINE 1: SELEC oops"},
        // No line, or one past the text (the server's count of another text): the message alone.
        {"SELEC oops", 0, said},
        {"SELECT 1\nSELEC oops", 7, said},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure_text(c.sql, DbError::query_at("Incorrect syntax near 'oops'. (error 102)",
                                                        c.line)),
                  c.expected)
            << c.sql;
    EXPECT_EQ(failure_text("SELECT 1\nSELEC oops",
                           DbError::query_at("Incorrect syntax near 'oops'. (error 102)", 2), 4),
              said + "\nLINE 6: SELEC oops");
}

// An engine's own quote of the failing line ("LINE n:" and a caret, counted in the statement)
// takes the editor's line number, the caret still under its character.
TEST(FailureText, RenumbersTheEnginesOwnQuoteOfTheLine) {
    const std::string quote =
        "Parser Error: syntax error at or near \"SELEC\"\n\nLINE 1: SELEC 1\n";
    const std::string caret = "        ^";
    struct Case {
        std::string sql;
        std::string message;
        std::size_t first_line;
        std::string expected;
    };
    const Case cases[] = {
        {"SELEC 1", quote + caret, 2,
         "Query failed: Parser Error: syntax error at or near \"SELEC\"\n\nLINE 3: SELEC 1\n" +
             caret},
        // From line 10 on the number is a digit wider, and so is the caret's indent.
        {"SELEC 1", quote + caret, 9,
         "Query failed: Parser Error: syntax error at or near \"SELEC\"\n\nLINE 10: SELEC 1\n " +
             caret},
        {"SELECT 1,\n  nme", "Binder Error: boom\n\nLINE 2:   nme\n          ^", 4,
         "Query failed: Binder Error: boom\n\nLINE 6:   nme\n          ^"},
        // A statement typed on the editor's first line, a number past the statement's lines and
        // a text that only looks like a quote stay as the engine wrote them.
        {"SELEC 1", quote + caret, 0, "Query failed: " + quote + caret},
        {"SELEC 1", "Binder Error: boom\n\nLINE 4: other text\n        ^", 3,
         "Query failed: Binder Error: boom\n\nLINE 4: other text\n        ^"},
        {"SELEC 1", "Error: \nLINE x: 1", 3, "Query failed: Error: \nLINE x: 1"},
    };
    for (const Case& c : cases) {
        // The quote is already inside the message here, unlike with query_at above, where the line
        // comes as a number and the text is quoted from the statement.
        EXPECT_EQ(failure_text(c.sql, DbError::query(c.message), c.first_line), c.expected)
            << c.message << " from line " << c.first_line;
    }
}

// The shown time is the driver's own time of the statement where the answer carries one, for
// every entry of the answer; otherwise the runner's time of the whole call.
TEST(StatementOutcomes, TakeTheDriversTimeOfTheStatementWhereItGivesOne) {
    using std::chrono::milliseconds;
    QueryResult answer = QueryResult::of_rows(ResultSet({{"a", std::nullopt}}));
    // The answer now has two entries, a result set and a count, so the checks can show that both
    // take the same time.
    answer.statements.emplace_back(AffectedRows{2});
    // Gathers the times in entry order. Outcomes of other kinds add nothing, so an entry that came
    // back as a failure would show up as a shorter list.
    const auto times = [](const std::vector<StatementResult>& entries) {
        std::vector<Elapsed> out;
        for (const auto& entry : entries) {
            if (const auto* rows = std::get_if<RowsOutcome>(&entry.outcome))
                out.push_back(rows->elapsed);
            else if (const auto* count = std::get_if<AffectedOutcome>(&entry.outcome))
                out.push_back(count->elapsed);
        }
        return out;
    };
    // The answer has no time of its own yet, so both entries fall back to the 900 ms of the whole
    // call.
    EXPECT_EQ(times(statement_outcomes("SELECT 1", answer, milliseconds(900), Interrupt::None)),
              (std::vector<Elapsed>{milliseconds(900), milliseconds(900)}));
    answer.elapsed = milliseconds(250);
    EXPECT_EQ(times(statement_outcomes("SELECT 1", answer, milliseconds(900), Interrupt::None)),
              (std::vector<Elapsed>{milliseconds(250), milliseconds(250)}));
    // Nothing is added to this answer, yet it still gives exactly one timed entry, so a statement
    // such as DO is not left without a result.
    QueryResult none;
    none.elapsed = milliseconds(4);
    EXPECT_EQ(times(statement_outcomes("DO 1", none, milliseconds(900), Interrupt::None)),
              std::vector<Elapsed>{milliseconds(4)});
}

TEST(ResultTexts, MessagesAndStatusLinePerOutcome) {
    RowsOutcome rows;
    rows.row_count = 1000;
    rows.truncated = true;
    rows.elapsed = std::chrono::milliseconds(12);
    const StatementResult truncated{"SELECT 1", {}, rows, Interrupt::None};
    EXPECT_EQ(message_text(truncated, 1000).text, "Returned 1000 rows (truncated to 1000 rows)");
    // The truncated result above holds its own copy of the rows, so this variable can be changed
    // for the next case.
    rows.truncated = false;
    rows.row_count = 12345;
    // The cancel mark leaves the message text as it is; only the status line further down mentions
    // it.
    const StatementResult plain{"SELECT 1", {}, rows, Interrupt::Cancel};
    EXPECT_EQ(message_text(plain, 1000).text, "Returned 12345 rows");
    // Zero is a count the server did give, and it is shown as a number. Only an empty optional, as
    // in the next case, leads to the wording without one.
    const StatementResult affected{"UPDATE", {}, AffectedOutcome{0, {}}, Interrupt::None};
    EXPECT_EQ(message_text(affected, 1000).text, "0 rows affected");
    // A count the server did not tell is not shown as a number.
    const StatementResult untold{"INSERT", {}, AffectedOutcome{std::nullopt, {}}, Interrupt::None};
    EXPECT_EQ(message_text(untold, 1000).text,
              "Done; the server did not tell how many rows were affected");
    EXPECT_EQ(affected_card_text(std::get<AffectedOutcome>(untold.outcome)),
              "Query OK; the server did not tell how many rows were affected");
    EXPECT_EQ(affected_card_text(AffectedOutcome{3, {}}), "Query OK, 3 rows affected");
    const StatementResult failed{"X", {}, FailedOutcome{"syntax error\nLINE 1"}, Interrupt::None};
    EXPECT_EQ(message_text(failed, 1000).text, "Error: syntax error\nLINE 1");
    EXPECT_TRUE(message_text(failed, 1000).failure);
    // A failed statement carries no time, so the message leaves it empty rather than showing a
    // zero.
    EXPECT_FALSE(message_text(failed, 1000).elapsed);
    const StatementResult timed{"X", {}, InterruptedOutcome{true}, Interrupt::None};
    EXPECT_EQ(message_text(timed, 1000).text, "Timed out");

    // The input points at the result to describe through active, so the results above must stay
    // alive while it is used. One input is reused, and each check depends on the fields set before
    // it.
    StatusInput input;
    input.running = true;
    input.progress_total = 3;
    // The index counts from 0, so 1 is shown as 2 of 3.
    input.progress_index = 1;
    EXPECT_EQ(status_line(input).main, "Executing 2/3…");
    // A single statement gets no counter. The index is still 1 here, which shows that the total
    // alone decides.
    input.progress_total = 1;
    EXPECT_EQ(status_line(input).main, "Executing…");
    input.running = false;
    // With no active result and nothing running, the leftover progress values are ignored.
    EXPECT_EQ(status_line(input).main, "Ready");
    input.active = &truncated;
    // The side text takes its number from this limit of the run, not from the count of rows
    // returned; here both are 1000.
    input.run_row_limit = 1000;
    const auto line = status_line(input);
    EXPECT_EQ(line.main, "1000 rows returned");
    EXPECT_EQ(line.side, std::optional<std::string>("Truncated to 1000 rows"));
    // A statement that returned after Stop says so in place of the truncation chip.
    input.active = &plain;
    EXPECT_EQ(status_line(input).side,
              std::optional<std::string>(
                  "Statement returned after Cancelled request; results may be incomplete"));
    input.active = &failed;
    // A failure is told apart by its tone as well, so a caller need not search the text for it.
    EXPECT_EQ(status_line(input).tone, StatusTone::Danger);
    input.active = &timed;
    EXPECT_EQ(status_line(input).main, "Timed out");
    input.active = &untold;
    EXPECT_EQ(status_line(input).main, "Rows affected: not told by the server");
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
