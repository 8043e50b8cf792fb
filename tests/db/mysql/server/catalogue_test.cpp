/*
 * Checks the driver's catalogue and session calls against a live MariaDB server. The catalogue
 * tests create objects with plain SQL, read them back through `driver_` and compare the two. The
 * session tests put slow statements on other sessions from background threads, wait until the
 * process list shows them steadily, and then cancel by the row they saw. That row's
 * `statement_mark` holds the query id, which ties a cancel to one statement and not merely to the
 * session. Each background statement has a guard that waits for it, so an assertion that leaves a
 * test early does not leave a thread using a session that is gone.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "db/mysql/server/mariadb_fixture.h"
#include "support/at_end.h"

namespace velmo::db::mysql::testing {
namespace {

using driver::CellValue;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CatalogueTest : public MariaDbTest {};

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(CatalogueTest, ListsTablesViewsRoutinesAndSchemas) {
    const std::string t = table("cat");
    const std::string v = table("catv");
    const std::string p = unique_name("proc");
    // The empty comment is deliberate: `table_info` below must report it as no comment at all, not
    // as an empty string. The table also has to exist before the view that selects from it.
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY) COMMENT ''", t));
    run(fmt::format("CREATE VIEW `{}` AS SELECT id FROM `{}`", v, t));
    // The definer is spelled out here, and the definition read back below must come without any
    // DEFINER clause.
    run(fmt::format("CREATE DEFINER = CURRENT_USER PROCEDURE `{}`() SELECT 1", p));

    auto tables = driver_->list_tables(server_.database);
    auto views = driver_->list_views(server_.database);
    auto schemas = driver_->list_schemas();
    ASSERT_TRUE(tables && views && schemas);
    EXPECT_TRUE(has(*tables, t));
    // A view may appear in the view list only, so the two lists must tell the kinds apart.
    EXPECT_FALSE(has(*tables, v));
    EXPECT_TRUE(has(*views, v));
    EXPECT_TRUE(has(*schemas, "mysql"));
    // The virtual schema is left out of the list, while the real system schema `mysql` stays in.
    EXPECT_FALSE(has(*schemas, "information_schema"));

    auto routines = driver_->list_routines(server_.database);
    ASSERT_TRUE(routines);
    auto found = std::find_if(routines->begin(), routines->end(),
                              [&](const auto& r) { return r.name == p; });
    // Has to be fatal, because the iterator is dereferenced from here on.
    ASSERT_NE(found, routines->end());
    EXPECT_EQ(found->kind, driver::RoutineKind::Procedure);
    auto definition = driver_->routine_definition(server_.database, *found);
    ASSERT_TRUE(definition) << definition.error().display();
    EXPECT_EQ(definition->find("DEFINER"), std::string::npos) << *definition;
    EXPECT_NE(definition->find("PROCEDURE"), std::string::npos);
    ASSERT_TRUE(driver_->drop_routine(server_.database, *found));

    auto info = driver_->table_info(server_.database, t);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->comment.has_value());
    EXPECT_TRUE(info->table_size.has_value());
    // A table that does not exist is not an error: the call succeeds and every field keeps its
    // default value.
    auto missing = driver_->table_info(server_.database, t + "_none");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, driver::TableInfo{});
}

TEST_F(CatalogueTest, DescribesColumnsKeysIndexesAndTriggers) {
    const std::string parent = table("parent");
    const std::string child = table("child");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY)", parent));
    // Each column sets up a check below, and the checks go by position: id 0, p 1, s 2, name 3, n
    // 4, tags 5. Inserting or reordering columns shifts those indexes. In the format string `{0}`
    // is the child and `{1}` the parent it refers to, which must already exist.
    run(fmt::format(
        "CREATE TABLE `{0}` (id INT AUTO_INCREMENT PRIMARY KEY, p INT NOT NULL, "
        "s ENUM('a','b') DEFAULT 'a', name VARCHAR(40) DEFAULT 'it''s' COMMENT 'the name', "
        "n INT DEFAULT NULL, tags SET('x','y'), KEY by_name (name(10)), "
        "CONSTRAINT fk_{0} FOREIGN KEY (p) "
        "REFERENCES `{1}` (id) ON DELETE CASCADE) COMMENT 'kids'",
        child, parent));
    run(fmt::format("CREATE TRIGGER `{0}_t` BEFORE INSERT ON `{0}` FOR EACH ROW SET NEW.n = 1",
                    child));
    auto description = driver_->describe_table(server_.database, child);
    ASSERT_TRUE(description) << description.error().display();
    const auto& columns = description->columns.columns;
    ASSERT_EQ(columns.size(), 6U);
    EXPECT_EQ(description->columns.primary_key, std::vector<std::string>{"id"});
    EXPECT_FALSE(columns[5].enum_values.has_value()) << "a SET offers no choices";
    EXPECT_EQ(columns[0].extra, "auto_increment");
    EXPECT_FALSE(columns[1].nullable);
    EXPECT_EQ(columns[2].enum_values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(columns[2].default_value, "a");
    // The doubled quote of the DDL comes back as a single one and the enclosing quotes are gone:
    // `'it''s'` reads as `it's`.
    EXPECT_EQ(columns[3].default_value, "it's");
    EXPECT_EQ(columns[3].comment, "the name");
    // An explicit DEFAULT NULL must read as no default, not as the four-letter text NULL.
    EXPECT_EQ(columns[4].default_value, std::nullopt);
    ASSERT_TRUE(columns[1].foreign_key.has_value());
    EXPECT_EQ(columns[1].foreign_key->referenced_table, parent);
    ASSERT_EQ(description->foreign_keys.size(), 1U);
    EXPECT_EQ(description->foreign_keys[0].on_delete, "CASCADE");
    const auto by_name = std::find_if(description->indexes.begin(), description->indexes.end(),
                                      [](const auto& i) { return i.name == "by_name"; });
    ASSERT_NE(by_name, description->indexes.end());
    // The index covers only the first 10 characters of the 40-character column, and that length
    // must survive the reading.
    EXPECT_EQ(by_name->columns[0].prefix_length, 10U);
    // The primary key comes first in the list, ahead of `by_name`.
    EXPECT_TRUE(description->indexes.front().primary);
    ASSERT_EQ(description->triggers.size(), 1U);
    EXPECT_EQ(description->triggers[0].timing, "BEFORE");
    EXPECT_EQ(description->comment, "kids");
    EXPECT_TRUE(description->ddl.starts_with("CREATE TABLE")) << description->ddl;

    auto relations = driver_->list_relations(server_.database);
    ASSERT_TRUE(relations) << relations.error().display();
    // Relations are kept per schema, so each foreign key is paired with the name of the table that
    // owns it.
    const auto fk = std::find_if(relations->foreign_keys.begin(), relations->foreign_keys.end(),
                                 [&](const auto& k) { return k.first == child; });
    ASSERT_NE(fk, relations->foreign_keys.end());
    EXPECT_EQ(fk->second.referenced_table, parent);
    // The primary key only: `p` (the key's index) and `name` (an index of its own) are not in it.
    const auto listed = std::find_if(relations->relations.begin(), relations->relations.end(),
                                     [&](const auto& r) { return r.name == child; });
    ASSERT_NE(listed, relations->relations.end());
    // Name and key flag are compared as one ordered list, so a missing column, a changed order and
    // a wrong flag all fail the same check.
    std::vector<std::pair<std::string, bool>> keys;
    for (const auto& column : listed->columns)
        keys.emplace_back(column.name, column.is_primary_key);
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"id", true},
                                                               {"p", false},
                                                               {"s", false},
                                                               {"name", false},
                                                               {"n", false},
                                                               {"tags", false}}));
}

TEST_F(CatalogueTest, ProcessListMarksItsOwnSessionAndKillRefusalsComeBack) {
    auto processes = driver_->process_list();
    ASSERT_TRUE(processes) << processes.error().display();
    // Exactly one row may be marked: none would leave the user's own session unrecognised, and two
    // would mark a stranger's.
    EXPECT_EQ(std::count_if(processes->begin(), processes->end(),
                            [](const auto& p) { return p.is_current; }),
              1);
    auto own = std::find_if(processes->begin(), processes->end(),
                            [](const auto& p) { return p.is_current; });
    ASSERT_TRUE(own->statement);
    // The session that reads the list is busy with that very query, so its own row shows it. The
    // check is on the ending, so a clause appended to the driver's query would break it.
    EXPECT_TRUE(own->statement->ends_with("FROM information_schema.PROCESSLIST"))
        << *own->statement;
    EXPECT_FALSE(own->statement_mark.empty()) << "MariaDB lists each session's query id";
    EXPECT_EQ(own->database, server_.database);
    EXPECT_TRUE(own->running);
    // A cancel looks the session up first; a kill is refused by the server itself.
    auto cancel = driver_->kill_process({.id = 4000000000U}, false);
    // The second argument picks the action: false cancels the running statement, true ends the
    // connection. The id is above 2147483647, so it also has to pass through without being
    // narrowed to a signed 32-bit number.
    ASSERT_FALSE(cancel);
    EXPECT_EQ(cancel.error().display(),
              "Query failed: Process 4000000000 does not exist or has already ended");
    auto refused = driver_->kill_process({.id = 4000000000U}, true);
    ASSERT_FALSE(refused);
    // 1094 is the server's own "unknown thread id" error, passed on with its number, unlike the
    // driver's own wording above.
    EXPECT_TRUE(refused.error().display().starts_with("ERROR 1094")) << refused.error().display();
}

// A session that runs no statement though it is not asleep (here one still in its handshake,
// "Connect" with no statement) lists as idle, and a cancel reads it the same way: nothing to
// cancel, rather than a KILL QUERY reported as a cancel.
TEST_F(CatalogueTest, ACancelReadsWhetherASessionRunsAsTheListDoes) {
    // A bare socket stands in for a client: it connects and never answers the greeting, which
    // holds the session in its handshake for as long as the socket is open.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Set up only once the descriptor is known to be valid; it closes the socket also when a later
    // assertion returns early.
    const velmo::test::AtEnd closed([fd] { ::close(fd); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server_.port));
    ASSERT_EQ(::inet_pton(AF_INET, server_.host.c_str(), &address.sin_addr), 1) << server_.host;
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The greeting: a 4-byte header, the protocol version, the server's version ending in NUL,
    // then the connection's id (4 bytes, little-endian).
    std::string greeting;
    char buffer[512];
    // The greeting may arrive in pieces, so reading goes on until the id is complete. Byte 4 is
    // the protocol version and the version text starts at 5; with its NUL at position z the id
    // fills z+1 to z+4, so z+5 bytes are needed. For a four-character version the NUL is at 9, the
    // id at 10 to 13, and 14 bytes suffice.
    while (greeting.size() < 4 || greeting.find('\0', 5) == std::string::npos ||
           greeting.size() < greeting.find('\0', 5) + 5) {
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0) << "the server sent no greeting";
        greeting.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t at = greeting.find('\0', 5) + 1;
    std::uint64_t id = 0;
    // Bytes 2A 01 00 00 give 42 + 256 = 298. The cast to unsigned char comes first because a plain
    // char of 0x80 or more may be negative and would fill the upper bits with ones.
    for (std::size_t i = 0; i < 4; ++i)
        id |= static_cast<std::uint64_t>(static_cast<unsigned char>(greeting[at + i])) << (8 * i);

    auto processes = driver_->process_list();
    ASSERT_TRUE(processes) << processes.error().display();
    const auto row = std::find_if(processes->begin(), processes->end(),
                                  [&](const auto& p) { return p.id == id; });
    ASSERT_NE(row, processes->end()) << id;
    EXPECT_TRUE(row->state.starts_with("Connect")) << row->state;
    EXPECT_FALSE(row->running);
    // The target carries only the session id and no query id, so the refusal rests on the
    // session's state alone.
    auto cancel = driver_->kill_process({.id = id}, false);
    ASSERT_FALSE(cancel);
    EXPECT_EQ(cancel.error().display(),
              "Query failed: Process " + std::to_string(id) + " is no longer running a query");
}

// The list's row that `wanted` picks, once two lists in a row show it with one query id: a
// statement sent prepared runs under another id than its short prepare had.
std::optional<driver::ProcessRow> settled_row(
    const driver::Driver& driver, const std::function<bool(const driver::ProcessRow&)>& wanted) {
    // The row seen in the previous round, or nothing if that round had no match.
    std::optional<driver::ProcessRow> before;
    // Gives up after 500 rounds of 20 ms, so after at least ten seconds.
    for (int attempt = 0; attempt < 500; ++attempt) {
        auto list = driver.process_list();
        // A failed listing ends the wait at once and looks to the caller the same as running out
        // of time.
        if (!list) return std::nullopt;
        std::optional<driver::ProcessRow> now;
        if (auto found = std::ranges::find_if(*list, wanted); found != list->end()) now = *found;
        // With query ids 7, 8, 8 in successive rounds the third one returns: 7 to 8 is still
        // changing, 8 to 8 has settled.
        if (now && before && now->statement_mark == before->statement_mark) return now;
        // Also stores "not found", so a row that vanishes for one round has to be seen twice
        // again.
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// The list's row of session `id` once it shows it running `statement`.
std::optional<driver::ProcessRow> row_running(const driver::Driver& driver, std::uint64_t id,
                                              const std::string& statement) {
    // A row without a statement never matches, since an empty optional is unequal to any string.
    return settled_row(driver, [&](const driver::ProcessRow& row) {
        return row.id == id && row.running && row.statement == statement;
    });
}

// A cancel stops the statement the list showed (KILL QUERY ID), never the session's next one:
// when the shown one ended before the cancel went, the next runs on and the user is told.
TEST_F(CatalogueTest, ACancelStopsOnlyTheStatementTheListShowed) {
    auto opened = driver_->open_session({.database = server_.database, .keep_alive = std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    auto& session = **opened;
    auto first =
        std::async(std::launch::async, [&] { return session.execute("SELECT SLEEP(30)", {}); });
    // On an early return this waits while the session still exists. After `get()` the future is no
    // longer valid and the guard does nothing.
    const velmo::test::AtEnd ended([&] {
        if (first.valid()) first.wait();
    });
    const auto shown = settled_row(*driver_, [](const driver::ProcessRow& row) {
        return row.running && row.statement == "SELECT SLEEP(30)";
    });
    ASSERT_TRUE(shown);
    const std::uint64_t id = shown->id;
    EXPECT_FALSE(shown->statement_mark.empty());

    // The shown statement ends and the session starts its next.
    ASSERT_TRUE(driver_->kill_process({.id = id}, false));
    // The interrupted statement comes back as an error. Taking the result here also makes sure the
    // session is free before its next statement is sent.
    EXPECT_FALSE(first.get());
    auto next = std::async(std::launch::async,
                           [&] { return session.execute("SELECT SLEEP(30) AS next", {}); });
    // Cancels before it waits, so a failed assertion does not have to sit out the 30 seconds. It
    // names the session only, since at that point whatever runs there should stop.
    const velmo::test::AtEnd stopped([&] {
        if (next.valid()) {
            (void)driver_->kill_process({.id = id}, false);
            next.wait();
        }
    });
    // The alias `next` makes this text differ from the first statement's, so the row found cannot
    // be a leftover of the first.
    const auto running = row_running(*driver_, id, "SELECT SLEEP(30) AS next");
    ASSERT_TRUE(running);

    // The session is alive and busy, so only the old query id in `shown` can cause the refusal.
    auto late = driver_->kill_process(driver::ProcessTarget::of(*shown), false);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().display(), "Query failed: Process " + std::to_string(id) +
                                          " has already finished the statement shown; nothing "
                                          "was cancelled");
    EXPECT_TRUE(row_running(*driver_, id, "SELECT SLEEP(30) AS next"))
        << "the session's next statement was cancelled";

    // A query id the server no longer knows is the same answer.
    driver::ProcessTarget unknown = driver::ProcessTarget::of(*running);
    // Moves the query id far past the one in use: 120 would become 1000120. The session id stays
    // the same, which is why the two messages can be compared whole.
    unknown.statement_mark = std::to_string(std::stoull(unknown.statement_mark) + 1000000);
    auto refused = driver_->kill_process(unknown, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), late.error().display());

    // With the query id that is really running, the same call goes through.
    ASSERT_TRUE(driver_->kill_process(driver::ProcessTarget::of(*running), false));
    EXPECT_FALSE(next.get());
}

// A statement sent prepared waits in its prepare for a table another session is still making,
// and the list is read then: the prepare runs under one query id and the statement's run under
// the next. The cancel read during the prepare stops the run of that statement; a session gone on
// to another statement since is told so and runs on.
TEST_F(CatalogueTest, ACancelReadDuringThePrepareStopsThatStatementsRun) {
    // Three sessions share the work: the keeper holds a named lock, the maker is stuck on that
    // lock while creating a table, and the third prepares a statement that needs the table.
    auto keeper = driver_->open_session({.database = server_.database, .keep_alive = std::nullopt});
    auto maker = driver_->open_session({.database = server_.database, .keep_alive = std::nullopt});
    auto opened = driver_->open_session({.database = server_.database, .keep_alive = std::nullopt});
    ASSERT_TRUE(keeper && maker && opened);
    auto& session = **opened;
    const std::string lock = unique_name("prep_lock");
    // Both passes cancel with a row read during the prepare. In the first the session is still on
    // that statement and the cancel must land; in the second it has moved on and the cancel must
    // be refused.
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the shown statement" : "a statement after it");
        // Each pass needs a table that does not exist yet, while the lock name is shared, so the
        // lock must be free again when a pass ends.
        const std::string t = table(same ? "prep" : "prep_next");
        ASSERT_TRUE((*keeper)->execute(fmt::format("SELECT GET_LOCK('{}', 0)", lock), {}));
        // The table's maker holds it exclusively while it waits for the keeper's lock.
        auto made = std::async(std::launch::async, [&] {
            return (*maker)->execute(
                fmt::format("CREATE TABLE `{}` AS SELECT GET_LOCK('{}', 60) AS g", t, lock), {});
        });
        // The order matters. The keeper lets go first, or the wait for the maker would last until
        // its 60-second lock request runs out. The maker then releases the lock it obtained
        // itself, because a named lock belongs to the session until released and would block the
        // keeper in the next pass.
        const velmo::test::AtEnd released([&] {
            (void)(*keeper)->execute(fmt::format("SELECT RELEASE_LOCK('{}')", lock), {});
            if (made.valid()) made.wait();
            (void)(*maker)->execute(fmt::format("SELECT RELEASE_LOCK('{}')", lock), {});
        });
        // The maker must be seen at work first; a prepare sent earlier could find no table at all
        // and fail instead of waiting.
        ASSERT_TRUE(settled_row(*driver_, [&](const driver::ProcessRow& row) {
            return row.running && row.statement && row.statement->starts_with("CREATE TABLE `" + t);
        }));
        // SLEEP is evaluated once per row, and the table gets exactly one row from its SELECT, so
        // the parameter is the whole running time.
        const std::string statement = fmt::format("SELECT SLEEP(?) FROM `{}`", t);
        auto first = std::async(std::launch::async, [&] {
            // 30 seconds leave something to cancel in the first pass; 0 lets the statement end by
            // itself in the second.
            return session.execute_with_params(statement, {CellValue::from_int(same ? 30 : 0)}, {});
        });
        const velmo::test::AtEnd ended([&] {
            if (first.valid()) first.wait();
        });
        const auto preparing = settled_row(*driver_, [&](const driver::ProcessRow& row) {
            return row.running && row.statement == statement;
        });
        ASSERT_TRUE(preparing);
        EXPECT_TRUE(preparing->state.starts_with("Prepare")) << preparing->state;
        // Frees the maker, whose finished table in turn lets the waiting prepare go on.
        ASSERT_TRUE((*keeper)->execute(fmt::format("SELECT RELEASE_LOCK('{}')", lock), {}));
        ASSERT_TRUE(made.get());
        // Declared outside the branch so that the guard below covers it in both passes; in the
        // first it stays invalid and the guard does nothing.
        std::future<std::expected<driver::QueryResult, driver::DbError>> next;
        const velmo::test::AtEnd stopped([&] {
            if (next.valid()) {
                (void)driver_->kill_process({.id = preparing->id}, false);
                next.wait();
            }
        });
        const std::string next_statement = statement + " AS next";
        if (!same) {
            // The first statement must have ended well before the session can take another.
            ASSERT_TRUE(first.get());
            next = std::async(std::launch::async, [&] {
                return session.execute_with_params(next_statement, {CellValue::from_int(30)}, {});
            });
        }
        // The cancel may go only once the session has left the prepare and is executing, so that
        // the query id in `preparing` is out of date in both passes.
        ASSERT_TRUE(settled_row(*driver_, [&](const driver::ProcessRow& row) {
            return row.id == preparing->id && row.running && row.state.starts_with("Execute");
        }));
        // Since the query id is outdated either way, comparing ids alone cannot give the two
        // different outcomes expected here.
        auto cancel = driver_->kill_process(driver::ProcessTarget::of(*preparing), false);
        if (same) {
            ASSERT_TRUE(cancel) << cancel.error().display();
            EXPECT_FALSE(first.get()) << "the statement ran to its end";
        } else {
            ASSERT_FALSE(cancel);
            EXPECT_EQ(cancel.error().display(),
                      "Query failed: Process " + std::to_string(preparing->id) +
                          " has already finished the statement shown; nothing was cancelled");
            // The refusal has to be true as well as reported: the later statement must still be
            // running.
            EXPECT_TRUE(row_running(*driver_, preparing->id, next_statement))
                << "the session's next statement was cancelled";
        }
    }
}

// A statement past information_schema's 64 KiB is listed whole, and its row's cancel, which the
// confirmation shows and the log records as it runs, names its query id.
TEST_F(CatalogueTest, ALongStatementIsListedWholeAndItsCancelNamesItsQuery) {
    auto opened = driver_->open_session({.database = server_.database, .keep_alive = std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    auto& session = **opened;
    // The literal alone has 100000 characters, above the 65536 bytes of 64 KiB, and the alias
    // stands at the very end, so a shortened text would lose it.
    const std::string statement =
        "SELECT SLEEP(30), '" + std::string(100000, 'a') + "' AS long_one";
    auto sleeping = std::async(std::launch::async, [&] { return session.execute(statement, {}); });
    const velmo::test::AtEnd ended([&] {
        if (sleeping.valid()) sleeping.wait();
    });
    // Matching on the ending means a row with a cut-off text is never accepted, and the wait runs
    // out instead.
    const auto shown = settled_row(*driver_, [](const driver::ProcessRow& row) {
        return row.running && row.statement && row.statement->ends_with("' AS long_one");
    });
    ASSERT_TRUE(shown) << "the long statement was never listed whole";
    EXPECT_EQ(shown->statement, statement);
    ASSERT_FALSE(shown->statement_mark.empty());
    const auto target = driver::ProcessTarget::of(*shown);
    // `kill_statement` only composes the SQL; the session sleeps on until `kill_process` below
    // sends it.
    auto cancel = driver_->kill_statement(target, false);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->sql, "KILL QUERY ID " + shown->statement_mark);
    // Ending the connection goes by session id, so the query id in the same target plays no part.
    EXPECT_EQ(driver_->kill_statement(target, true)->sql,
              "KILL CONNECTION " + std::to_string(shown->id));
    ASSERT_TRUE(driver_->kill_process(target, false));
    EXPECT_FALSE(sleeping.get());
}

TEST_F(CatalogueTest, SequencesAndEventsAreListedReadAndDropped) {
    using driver::SchemaObjectKind;
    const std::string seq = table("seq");
    const std::string event = unique_name("ev");
    run(fmt::format("CREATE SEQUENCE `{}` START WITH 5", seq));
    // Created disabled, so it never fires during the test and has a known state to be listed with.
    run(
        fmt::format("CREATE DEFINER = CURRENT_USER EVENT `{}` ON SCHEDULE EVERY 1 DAY DISABLE DO "
                    "SELECT 1",
                    event));
    auto objects = driver_->list_schema_objects(server_.database, std::nullopt);
    ASSERT_TRUE(objects) << objects.error().display();
    // Searches the list already fetched, not the server, so the rows it returns keep their first
    // state even after the event is enabled or dropped.
    const auto find = [&](const std::string& name) {
        return std::find_if(objects->begin(), objects->end(),
                            [&](const auto& o) { return o.name == name; });
    };
    ASSERT_NE(find(seq), objects->end());
    EXPECT_EQ(find(seq)->kind, SchemaObjectKind::Sequence);
    ASSERT_NE(find(event), objects->end());
    EXPECT_EQ(find(event)->detail, "DISABLED");

    auto script = driver_->object_definition(server_.database, *find(event));
    ASSERT_TRUE(script) << script.error().display();
    // The script begins by dropping the event, so it can be run where the event already exists; as
    // with routines, the definer is left out.
    EXPECT_TRUE(script->starts_with("DROP EVENT IF EXISTS ")) << *script;
    EXPECT_EQ(script->find("DEFINER"), std::string::npos) << *script;
    // Enabling comes before the drop, as it needs the event to exist.
    ASSERT_TRUE(driver_->set_event_enabled(server_.database, event, true));
    ASSERT_TRUE(driver_->drop_object(server_.database, *find(event)));
    ASSERT_TRUE(driver_->reset_sequence(server_.database, seq, 42));
    // No object `x` is created: the kind alone is enough for the refusal, and the text is the
    // driver's own, without a server error number.
    auto types =
        driver_->drop_object(server_.database, {"x", std::nullopt, SchemaObjectKind::Type});
    ASSERT_FALSE(types);
    EXPECT_EQ(types.error().display(), "MySQL does not support dropping this object");
    auto users = driver_->list_users();
    ASSERT_TRUE(users) << users.error().display();
    EXPECT_FALSE(users->accounts.empty());
    // The test server is MariaDB and its account is allowed to read mysql.user.
    EXPECT_EQ(users->dialect, (driver::UserDialect{driver::UserDialect::MySql{2}}));
    EXPECT_FALSE(users->restricted);
}

}  // namespace
}  // namespace velmo::db::mysql::testing
