/*
 * Drives account management against a running MariaDB server: creating, editing, dropping and
 * listing users and roles, reading their details, and the errors the server gives back. The
 * fixture hands out unique names, turns changes into statements and runs them through the driver,
 * and drops the accounts when a test ends. Most tests change something with the privileged driver_
 * and then read it back, or look at it through a second connection signed in as a limited account.
 * The listing tests compare a single combined read with separate reads, and check when one gives
 * way to the other.
 */
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <functional>

#include "db/mysql/pool.h"
#include "db/mysql/result_reader.h"
#include "db/sql/mysql_accounts.h"
#include "mariadb_fixture.h"
#include "support/recording_relay.h"

namespace velmo::db::mysql {
namespace {

using driver::MySqlAccountAttributes;
using driver::PrivilegeGrant;
using driver::PrivilegeScope;
using driver::UserChange;
using driver::UserState;

// Relies on the base fixture for server_ and driver_. Names obtained from account() are removed
// after the test, even when an assertion ended it early.
class AccountsTest : public testing::MariaDbTest {
  protected:
    void TearDown() override {
        // The list does not say whether a name became a user or a role, so both drops are tried
        // and their results ignored. Only the host % is covered: a test that makes accounts on
        // other hosts has to remove them itself. The drops need driver_, so they go before the
        // base class's tear-down.
        for (const auto& name : accounts_) {
            (void)driver_->execute(std::nullopt, "DROP USER IF EXISTS '" + name + "'@'%'", 0);
            (void)driver_->execute(std::nullopt, "DROP ROLE IF EXISTS '" + name + "'", 0);
        }
        MariaDbTest::TearDown();
    }
    // Reserves a unique name and notes it for removal; nothing is created on the server yet.
    // Noting it first means that a test which fails halfway still leaves nothing behind.
    std::string account(std::string_view stem) {
        accounts_.push_back(testing::unique_name(stem));
        return accounts_.back();
    }
    PrivilegeScope shop() const { return {PrivilegeScope::Database{server_.database}}; }
    // The account `user` made with SELECT on the test database, and signed in.
    driver::DbResult<std::shared_ptr<MysqlDriver>> reader_signed_in(const std::string& user) {
        // The password follows from the name, which is unique, so callers need not pass one. The
        // connection returned is separate from driver_, which keeps its own rights.
        const std::string password = "pw-" + user;
        for (const std::string& sql :
             {"CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'",
              "GRANT SELECT ON `" + server_.database + "`.* TO '" + user + "'@'%'"}) {
            auto done = driver_->execute(std::nullopt, sql, 0);
            if (!done) return std::unexpected(done.error());
        }
        return MysqlDriver::connect(testing::options_for(
            server_, test_servers::MariaDbAccount{user, password}, storage::SslMode::Disabled));
    }
    // The users tab's way: build every change's statements, then run them all.
    driver::DbResult<void> apply(const std::vector<UserChange>& changes) {
        // Building is finished for every change before the first statement runs. A draft refused
        // while building therefore leaves the server untouched, whereas a failure while running
        // can leave earlier changes in place.
        std::vector<driver::AccountStatement> statements;
        for (const UserChange& change : changes) {
            auto built = driver_->account_change_statements(change);
            if (!built) return std::unexpected(built.error());
            statements.insert(statements.end(), built->begin(), built->end());
        }
        return driver_->apply_user_changes(statements);
    }

    std::vector<std::string> accounts_;
};

// Leaves all attributes but the role flag at their defaults. Roles are passed without a host,
// users with one.
UserState user_state(const std::string& name, std::optional<std::string> host, bool is_role) {
    UserState state;
    state.name = name;
    state.host = std::move(host);
    MySqlAccountAttributes attributes;
    attributes.is_role = is_role;
    state.attributes = attributes;
    return state;
}

TEST_F(AccountsTest, CreatedAccountIsReadBackEditedAndDropped) {
    const std::string role = account("acct_role");
    const std::string user = account("acct_user");
    // The quote inside the password makes the test fail if the value is put into the SQL without
    // escaping.
    const std::string password = "pw'" + user;

    UserState new_role = user_state(role, std::nullopt, true);
    UserState new_user = user_state(user, "%", false);
    new_user.privileges = {{"SELECT", shop(), false}, {"INSERT", shop(), false}};
    new_user.memberships = {{role, std::nullopt, false, true, true, true}};
    // A Save holds the wanted state, the state it was loaded as, and a new password. Having no
    // loaded state makes it a creation. The role goes first because the user is made a member of
    // it.
    auto created = apply({{UserChange::Save{new_role, std::nullopt, std::nullopt}},
                          {UserChange::Save{new_user, std::nullopt, password}}});
    ASSERT_TRUE(created) << created.error().display();

    // The new password signs in.
    auto options = testing::options_for(server_, {user, password}, storage::SslMode::Disabled);
    // With no default database, signing in depends on the account and its password and not on
    // access to a schema.
    options.client.database.reset();
    auto signed_in = MysqlDriver::connect(options);
    ASSERT_TRUE(signed_in) << signed_in.error().display();

    auto details = driver_->user_details(user, std::nullopt);
    ASSERT_TRUE(details) << details.error().display();
    // The vectors are compared in order: INSERT comes back before SELECT although the grants were
    // listed the other way round.
    EXPECT_EQ(details->privileges,
              (std::vector<PrivilegeGrant>{{"INSERT", shop(), false}, {"SELECT", shop(), false}}));
    ASSERT_EQ(details->memberships.size(), 1u);
    EXPECT_EQ(details->memberships[0].role, role);
    EXPECT_EQ(details->memberships[0].host, std::nullopt);
    EXPECT_TRUE(details->memberships[0].is_default);
    // The server shows the password hash; the raw lines never do.
    bool hash_line = false;
    for (const std::string& line : details->raw_grants) {
        // "PASSWORD " is nine characters long, so at + 9 is the opening quote, and the ten
        // characters from there are eight asterisks and two quotes. The hash_line flag keeps the
        // loop from passing when no such line was found at all.
        const auto at = line.find("PASSWORD '");
        if (at == std::string::npos) continue;
        hash_line = true;
        EXPECT_EQ(line.substr(at + 9, 10), "'********'") << line;
    }
    EXPECT_TRUE(hash_line);

    UserState loaded = new_user;
    loaded.privileges = details->privileges;
    // The edit swaps INSERT for UPDATE and stops the role from being a default. Reading back must
    // show that INSERT is gone, not merely that UPDATE was added, which is why the whole list is
    // compared.
    UserState edited = loaded;
    edited.privileges = {{"SELECT", shop(), false}, {"UPDATE", shop(), false}};
    edited.memberships[0].is_default = false;
    auto changed = apply({{UserChange::Save{edited, loaded, std::nullopt}}});
    ASSERT_TRUE(changed) << changed.error().display();
    auto after = driver_->user_details(user, std::string("%"));
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(after->privileges,
              (std::vector<PrivilegeGrant>{{"SELECT", shop(), false}, {"UPDATE", shop(), false}}));
    ASSERT_EQ(after->memberships.size(), 1u);
    EXPECT_FALSE(after->memberships[0].is_default);

    // A drop is identified by name and host, and the role has no host. The user is dropped before
    // the role it belongs to.
    driver::UserEntry user_entry{user, std::string("%"), MySqlAccountAttributes{}, false};
    driver::UserEntry role_entry{role, std::nullopt,
                                 std::get<MySqlAccountAttributes>(new_role.attributes), false};
    auto drops = apply({{UserChange::Drop{user_entry}}, {UserChange::Drop{role_entry}}});
    ASSERT_TRUE(drops) << drops.error().display();
    auto listed = driver_->list_users();
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_TRUE(
        std::none_of(listed->accounts.begin(), listed->accounts.end(),
                     [&](const driver::UserEntry& e) { return e.name == user || e.name == role; }));
    // Dropping the same user twice is an error and not a silent success. Searching backwards from
    // position 0 makes rfind a prefix test, and the changes are counted from 1.
    auto again = apply({{UserChange::Drop{user_entry}}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display().rfind("Change 1 failed: ", 0), 0u) << again.error().display();
}

TEST_F(AccountsTest, FailedChangeNamesItsStatementHidesThePasswordAndKeepsEarlierOnes) {
    const std::string user = account("acct_fail");
    const std::string ghost = account("acct_ghost");
    UserState created = user_state(user, "%", false);
    ASSERT_TRUE(apply({{UserChange::Save{created, std::nullopt, "first-pw"}}}));

    UserState granted = created;
    granted.privileges = {{"DELETE", shop(), false}};
    // The ghost account was never created: its ALTER USER with a new password fails.
    UserState ghost_state = user_state(ghost, "%", false);
    const std::string secret = "ghost-secret-" + ghost;
    // The first change is valid and the second fails on the server. The ghost's wanted and loaded
    // states are equal, so its password is the only thing to change.
    auto failed = apply({{UserChange::Save{granted, created, std::nullopt}},
                         {UserChange::Save{ghost_state, ghost_state, secret}}});
    ASSERT_FALSE(failed);
    const std::string text = failed.error().display();
    EXPECT_EQ(text.rfind("Change 2 failed: ", 0), 0u) << text;
    // The failing statement contains the new password, and the error text is meant for display, so
    // the password must not appear in it.
    EXPECT_EQ(text.find(secret), std::string::npos) << text;

    auto details = driver_->user_details(user, std::string("%"));
    ASSERT_TRUE(details) << details.error().display();
    // The DELETE grant of the first change is still there: account statements commit as they run
    // in MariaDB, so a later failure does not undo them.
    EXPECT_EQ(details->privileges, (std::vector<PrivilegeGrant>{{"DELETE", shop(), false}}));

    // A refused draft builds nothing.
    auto refused = driver_->account_change_statements(
        {UserChange::Save{user_state("", "%", false), std::nullopt, std::nullopt}});
    // The empty name is refused while the statements are built, so the message is the driver's own
    // and carries no change number.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Invalid data format: Username cannot be empty");
}

// A new password keeps how the account signs in: MariaDB's IDENTIFIED BY would switch any plugin
// to mysql_native_password, and drop the other ways of an account that has several.
TEST_F(AccountsTest, ANewPasswordKeepsTheAccountsSignInPlugin) {
    struct Case {
        std::string via;
        std::string plugin;  // as listed, before and after
        std::string ways;    // the account's plugin, then those of its chain, before and after
        std::optional<std::string> refusal;  // refused whole: nothing of the change ran
    };
    // The chain is written in one order and listed in another: for unix_socket OR
    // mysql_native_password the account's main plugin is the native one, with unix_socket kept in
    // the chain.
    const Case cases[] = {
        {"ed25519 USING PASSWORD('first')", "ed25519", "ed25519", std::nullopt},
        {"unix_socket OR mysql_native_password USING PASSWORD('first')", "mysql_native_password",
         "mysql_native_password [\"unix_socket\"]", "signs in through several plugins"},
        // SET PASSWORD would change the first only; the old password would go on through ed25519.
        {"mysql_native_password USING PASSWORD('first') OR ed25519 USING PASSWORD('first')",
         "mysql_native_password", "mysql_native_password [\"ed25519\"]",
         "signs in through several plugins"},
    };
    // Reads the account's stored JSON document, giving the main plugin and then the plugins of its
    // chain. CONCAT_WS skips NULL, so an account with one way to sign in reads as "ed25519" with
    // nothing after it. A failed read returns its error text, which then shows up in the
    // comparison.
    const auto ways_of = [&](const std::string& user) {
        auto read = driver_->execute(
            std::nullopt,
            "SELECT CONCAT_WS(' ', JSON_UNQUOTE(JSON_EXTRACT(priv, '$.plugin')), "
            "JSON_EXTRACT(priv, '$.auth_or[*].plugin')) FROM mysql.global_priv WHERE User = '" +
                user + "'",
            1);
        if (!read) return read.error().display();
        const driver::CellValue* cell = read->first_cell();
        return cell ? sql::mysql_cell_text(*cell) : std::string("no row");
    };
    // Quote, backslash, a non-ASCII letter, a space and the characters % and @ must all survive
    // the escaping, since the account signs in with this password afterwards.
    const std::string password = "n'e\\w \u00e9 %@\"pw";
    for (const Case& c : cases) {
        const std::string user = account("acct_plugin");
        auto made = driver_->execute(std::nullopt,
                                     "CREATE USER '" + user + "'@'%' IDENTIFIED VIA " + c.via, 0);
        ASSERT_TRUE(made) << made.error().display();
        auto listed = driver_->list_users();
        ASSERT_TRUE(listed) << listed.error().display();
        const auto entry = std::ranges::find_if(
            listed->accounts, [&](const driver::UserEntry& e) { return e.name == user; });
        ASSERT_NE(entry, listed->accounts.end());
        UserState loaded = user_state(user, "%", false);
        // The attributes come from the listing, as they would for a loaded account, so the change
        // is built knowing the current plugin.
        loaded.attributes = entry->attributes;
        ASSERT_EQ(std::get<MySqlAccountAttributes>(loaded.attributes).auth_plugin, c.plugin);
        ASSERT_EQ(ways_of(user), c.ways);
        UserState edited = loaded;
        // A second edit travels with the password to show whether the change was applied as a
        // whole: the limit must be 3 after a success and still 0 after a refusal.
        std::get<MySqlAccountAttributes>(edited.attributes).max_user_connections = 3;

        auto changed = apply({{UserChange::Save{edited, loaded, password}}});
        // Read again whether or not the change succeeded, because the plugins have to be unchanged
        // in both outcomes.
        auto after = driver_->list_users();
        ASSERT_TRUE(after) << after.error().display();
        const auto now = std::ranges::find_if(
            after->accounts, [&](const driver::UserEntry& e) { return e.name == user; });
        ASSERT_NE(now, after->accounts.end());
        const auto& attributes = std::get<MySqlAccountAttributes>(now->attributes);
        EXPECT_EQ(attributes.auth_plugin, c.plugin) << c.via;
        EXPECT_EQ(ways_of(user), c.ways) << c.via;
        if (c.refusal) {
            // A refusal has to give its reason without repeating the password that was asked for.
            ASSERT_FALSE(changed) << c.via;
            EXPECT_NE(changed.error().display().find(*c.refusal), std::string::npos)
                << changed.error().display();
            EXPECT_EQ(changed.error().display().find(password), std::string::npos);
            EXPECT_EQ(attributes.max_user_connections, 0u) << "nothing after the refusal ran";
            continue;
        }
        ASSERT_TRUE(changed) << c.via << ": " << changed.error().display();
        EXPECT_EQ(attributes.max_user_connections, 3u);
        // Unchanged plugin names alone would not show that the password was replaced, so the
        // account signs in with the new one.
        auto options = testing::options_for(server_, {user, password}, storage::SslMode::Disabled);
        options.client.database.reset();
        auto signed_in = MysqlDriver::connect(options);
        EXPECT_TRUE(signed_in) << c.via << ": " << signed_in.error().display();
    }
}

// An account that may not read mysql.user sees itself alone, and the listing says so.
TEST_F(AccountsTest, AnAccountWithoutTheAccountTableGetsARestrictedListing) {
    const std::string user = account("acct_plain");
    auto connected = reader_signed_in(user);
    ASSERT_TRUE(connected) << connected.error().display();
    // This account has SELECT on the test database and nothing more, so the server's account table
    // is closed to it.
    auto listed = (*connected)->list_users();
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_TRUE(listed->restricted);
    EXPECT_EQ(listed->dialect, (driver::UserDialect{driver::UserDialect::MySql{2}}));
    ASSERT_EQ(listed->accounts.size(), 1u);
    EXPECT_EQ(listed->accounts[0].name, user);
    EXPECT_EQ(listed->accounts[0].host, std::optional<std::string>("%"));
    EXPECT_TRUE(listed->accounts[0].is_current);

    // The same listing through driver_ is complete, which ties the restriction above to the
    // account's rights and not to the server.
    auto full = driver_->list_users();
    ASSERT_TRUE(full) << full.error().display();
    EXPECT_FALSE(full->restricted);
    EXPECT_GT(full->accounts.size(), 1u);
}

// The list read in one round trip is the list the reads one by one give, odd names and every
// flag included; where the documents may not be read it gives way to those reads.
TEST_F(AccountsTest, OneReadListsWhatTheReadsOneByOneList) {
    const std::string stem = testing::unique_name("acct_odd");
    // Values left out mean an ordinary user without limits. A role has an empty host, and the same
    // value is expected back from the listing.
    struct Case {
        std::string name;
        std::string host;
        std::string create;  // after the account in CREATE USER / CREATE ROLE
        bool role = false;
        bool locked = false;
        bool expired = false;
        std::uint64_t queries = 0;
        std::uint64_t user_connections = 0;
    };
    const std::vector<Case> cases = {
        {stem + "_o'quote", "%", ""},
        {stem + " with spaces", "10.1.%", ""},
        {stem + "_\u00fcn\u00efc\u00f6d\u00e9_\u65e5\u672c", "%", ""},
        {stem + "_back\\slash\"dq\"", "h o'st", ""},
        {stem + "_locked", "%", " ACCOUNT LOCK", false, true},
        {stem + "_expired", "%", " PASSWORD EXPIRE", false, false, true},
        {stem + "_limits", "%", " WITH MAX_QUERIES_PER_HOUR 7 MAX_USER_CONNECTIONS 3", false, false,
         false, 7, 3},
        {stem + "_role", "", "", true},
    };
    // Doubles quotes and backslashes so that the odd names can stand inside a SQL string literal.
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) {
            if (c == '\'' || c == '\\') out += c;
            out += c;
        }
        return out + "'";
    };
    const auto target = [&](const Case& c) {
        return c.role ? quoted(c.name) : quoted(c.name) + "@" + quoted(c.host);
    };
    const std::string reader = account("acct_reader");
    // Cleans up on every way out of the test, including a failed ASSERT, which returns early. The
    // fixture's tear-down cannot do it: it covers the host % only and puts names into its SQL
    // without escaping. The lambda refers to cases and target, so both must be declared before
    // this object in order to outlive it.
    struct Drop {
        std::function<void()> run;
        ~Drop() { run(); }
    } drop{[&] {
        for (const Case& c : cases)
            (void)driver_->execute(
                std::nullopt,
                (c.role ? "DROP ROLE IF EXISTS " : "DROP USER IF EXISTS ") + target(c), 0);
    }};
    for (const Case& c : cases) {
        auto made = driver_->execute(
            std::nullopt, (c.role ? "CREATE ROLE " : "CREATE USER ") + target(c) + c.create, 0);
        ASSERT_TRUE(made) << made.error().display();
    }
    // One role held by many accounts.
    for (const Case& c : cases) {
        // The role granted here is cases.back(), so the role has to remain the last entry of the
        // table. It is skipped as a receiver because it cannot be granted to itself.
        if (c.role) continue;
        auto granted = driver_->execute(
            std::nullopt, "GRANT " + quoted(cases.back().name) + " TO " + target(c), 0);
        ASSERT_TRUE(granted) << granted.error().display();
    }

    // Turns a driver into the function the listing code expects for running a query, so the same
    // reads can be made as driver_ and later as the limited account.
    const auto through = [](const std::shared_ptr<MysqlDriver>& driver) {
        return [driver](std::string_view sql) {
            return driver->execute(std::nullopt, std::string(sql), 1'000'000);
        };
    };
    auto one_by_one = sql::users::mysql::list_accounts(through(driver_));
    ASSERT_TRUE(one_by_one) << one_by_one.error().display();
    const auto one_read = sql::users::mysql::list_mariadb_accounts(through(driver_));
    ASSERT_TRUE(one_read) << one_read.error().display();
    // The result has two layers: the outer one carries an error, the inner one is empty when the
    // single read gives way to the separate ones.
    ASSERT_TRUE(one_read->has_value());
    const auto& merged = one_read->value();
    auto listed = driver_->list_users();
    ASSERT_TRUE(listed) << listed.error().display();
    // Other tests make and drop accounts on the same server between the reads: only this
    // test's accounts and the signed-in one are compared.
    const auto ours = [&](const std::vector<driver::UserEntry>& accounts) {
        // Keeps the listed order, so the comparisons below also require both ways of reading to
        // sort the accounts alike.
        std::vector<driver::UserEntry> kept;
        for (const driver::UserEntry& e : accounts)
            if (e.is_current || e.name.starts_with(stem)) kept.push_back(e);
        return kept;
    };
    EXPECT_EQ(ours(merged.accounts), ours(one_by_one->accounts));
    EXPECT_EQ(merged.flavor, one_by_one->flavor);
    EXPECT_EQ(merged.limited, one_by_one->limited);
    EXPECT_EQ(ours(listed->accounts), ours(one_by_one->accounts));
    EXPECT_EQ(listed->restricted, one_by_one->limited);
    // Guards against comparing two empty lists: every case must be present, plus the account that
    // is signed in.
    EXPECT_EQ(ours(one_by_one->accounts).size(), cases.size() + 1);

    // Agreement between the two reads would not reveal a mistake they share, so each flag and
    // limit is also compared with what the account was created with.
    for (const Case& c : cases) {
        const auto found = std::find_if(
            merged.accounts.begin(), merged.accounts.end(), [&](const driver::UserEntry& e) {
                return e.name == c.name && e.host == std::optional<std::string>(c.host);
            });
        ASSERT_NE(found, merged.accounts.end()) << c.name;
        const auto& read = std::get<MySqlAccountAttributes>(found->attributes);
        EXPECT_EQ(read.is_role, c.role) << c.name;
        EXPECT_EQ(read.account_locked, c.locked) << c.name;
        EXPECT_EQ(read.password_expired, c.expired) << c.name;
        EXPECT_EQ(read.max_queries_per_hour, c.queries) << c.name;
        EXPECT_EQ(read.max_user_connections, c.user_connections) << c.name;
        EXPECT_FALSE(found->is_current) << c.name;
    }
    EXPECT_EQ(std::count_if(merged.accounts.begin(), merged.accounts.end(),
                            [](const driver::UserEntry& e) { return e.is_current; }),
              1);

    // An account that may not read the documents: the one read gives way, the reads one by one
    // list the account alone.
    auto signed_in = reader_signed_in(reader);
    ASSERT_TRUE(signed_in) << signed_in.error().display();
    const auto gave_way = sql::users::mysql::list_mariadb_accounts(through(*signed_in));
    ASSERT_TRUE(gave_way) << gave_way.error().display();
    // Giving way is not an error: the call succeeds with no list inside, and list_users() then
    // answers with the separate reads.
    EXPECT_FALSE(gave_way->has_value());
    auto own = (*signed_in)->list_users();
    ASSERT_TRUE(own) << own.error().display();
    EXPECT_TRUE(own->restricted);
    ASSERT_EQ(own->accounts.size(), 1u);
    EXPECT_EQ(own->accounts[0].name, reader);
}

// The one read gives way to the reads one by one only where they may do better; a read the
// server stops (a time limit, a lock wait, a size limit) is its error, with the server's text,
// and leaves the connection usable.
TEST_F(AccountsTest, OneReadStoppedByTheServerIsItsErrorNotASecondTry) {
    const auto pool = ConnectionPool::create(
        testing::options_for(server_, server_.native_password, storage::SslMode::Disabled));
    // This session does nothing but hold the table lock. It must be a different one from the
    // reader, since a session does not wait for its own lock.
    auto holder = pool->open_dedicated();
    ASSERT_TRUE(holder) << holder.error().display();
    const auto read_over = [](Connection& connection) {
        return sql::users::mysql::list_mariadb_accounts(
            [&connection](std::string_view sql) { return collect_text_results(connection, sql); });
    };
    struct Case {
        const char* session;
        bool locked;  // the account table held by another session meanwhile
        std::uint16_t code;
        const char* text;
    };
    // Each setting makes the server stop the read in its own way. The first two need another
    // session holding the table, so that the read waits until its limit of 0.2 seconds or one
    // second runs out; the join size limit is hit without waiting.
    const std::vector<Case> cases = {
        {"SET SESSION max_statement_time = 0.2", true, 1969, "max_statement_time exceeded"},
        {"SET SESSION lock_wait_timeout = 1", true, 1205, "Lock wait timeout exceeded"},
        {"SET SESSION max_join_size = 1", false, 1104, "MAX_JOIN_SIZE"},
    };
    for (const Case& c : cases) {
        // A fresh session for each case keeps one case's SET SESSION from affecting the next.
        auto reader = pool->open_dedicated();
        ASSERT_TRUE(reader) << reader.error().display();
        auto set = collect_text_results(**reader, c.session);
        ASSERT_TRUE(set) << set.error().display();
        if (c.locked) {
            auto locked = collect_text_results(**holder, "LOCK TABLES mysql.global_priv WRITE");
            ASSERT_TRUE(locked) << locked.error().display();
        }
        auto read = read_over(**reader);
        // The lock is released before the outcome of the read is checked; otherwise a failed
        // assertion would return with the account table still locked for others on the server.
        if (c.locked) {
            auto unlocked = collect_text_results(**holder, "UNLOCK TABLES");
            ASSERT_TRUE(unlocked) << unlocked.error().display();
        }
        ASSERT_FALSE(read) << c.session;
        EXPECT_EQ(sql::mysql_server_error_code(read.error()), c.code) << read.error().display();
        EXPECT_NE(read.error().display().find(c.text), std::string::npos) << read.error().display();
        // A following query on the same session shows that no unread results or broken state were
        // left behind by the stopped read.
        auto next = collect_text_results(**reader, "SELECT 1");
        EXPECT_TRUE(next) << c.session << ": " << next.error().display();
    }

    // A session that takes one statement per text: the reads one by one list the accounts.
    auto single = pool->open_dedicated();
    ASSERT_TRUE(single) << single.error().display();
    // The client call returns 0 on success. With several statements per text switched off, the
    // combined read cannot be sent as it is, and this must count as giving way and not as an
    // error.
    ASSERT_EQ(mysql_set_server_option((*single)->handle(), MYSQL_OPTION_MULTI_STATEMENTS_OFF), 0);
    const auto gave_way = read_over(**single);
    ASSERT_TRUE(gave_way) << gave_way.error().display();
    EXPECT_FALSE(gave_way->has_value());

    // The users tab's list on an account whose statements have a time limit, the table held.
    const std::string user = account("acct_timed");
    // The account needs SELECT on mysql.global_priv: without it the read would be denied and give
    // way, and the time limit would not be what is tested. The limit belongs to the account, so it
    // applies to the driver's sessions without any SET.
    for (const std::string& sql :
         {"CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw-timed' WITH MAX_STATEMENT_TIME 0.2",
          "GRANT SELECT ON `" + server_.database + "`.* TO '" + user + "'@'%'",
          "GRANT SELECT ON mysql.global_priv TO '" + user + "'@'%'"}) {
        auto done = driver_->execute(std::nullopt, sql, 0);
        ASSERT_TRUE(done) << done.error().display();
    }
    auto timed = MysqlDriver::connect(testing::options_for(
        server_, test_servers::MariaDbAccount{user, "pw-timed"}, storage::SslMode::Disabled));
    ASSERT_TRUE(timed) << timed.error().display();
    auto locked = collect_text_results(**holder, "LOCK TABLES mysql.global_priv WRITE");
    ASSERT_TRUE(locked) << locked.error().display();
    // The list is read while the lock is held, and the lock is released before any check that
    // could end the test.
    auto listed = (*timed)->list_users();
    auto unlocked = collect_text_results(**holder, "UNLOCK TABLES");
    ASSERT_TRUE(unlocked) << unlocked.error().display();
    ASSERT_FALSE(listed);
    // The timeout must reach the caller of list_users() as an error, not be hidden behind a
    // restricted listing.
    EXPECT_EQ(sql::mysql_server_error_code(listed.error()), 1969) << listed.error().display();
    EXPECT_NE(listed.error().display().find("max_statement_time exceeded"), std::string::npos)
        << listed.error().display();
}

// A TLS look-up that cannot reach the server says so rather than reading as "not encrypted".
TEST_F(AccountsTest, TlsStateOfALostSessionIsTheServersError) {
    const std::string user = account("acct_gone");
    auto connected = reader_signed_in(user);
    ASSERT_TRUE(connected) << connected.error().display();
    // An absent value means a live session without TLS, as expected with SSL disabled. It is
    // checked first so that the later error can be told apart from this answer.
    ASSERT_EQ((*connected)->session_tls(), std::nullopt);

    // Its sessions ended and the account gone, the pool can neither keep nor open a connection.
    ASSERT_TRUE(driver_->execute(std::nullopt, "DROP USER '" + user + "'@'%'", 0));
    // Dropping an account does not end sessions that are already open, so they are looked up and
    // killed one by one. The account goes first; otherwise the pool could sign in again between
    // the kill and the drop.
    auto sessions = driver_->execute(
        std::nullopt, "SELECT id FROM information_schema.processlist WHERE user = '" + user + "'",
        100);
    ASSERT_TRUE(sessions) << sessions.error().display();
    const auto& ids = std::get<driver::ResultSet>(sessions->statements.front());
    // With no session to kill, the loop would do nothing and the test would not cover a lost
    // connection.
    ASSERT_GT(ids.row_count(), 0U);
    for (std::size_t i = 0; i < ids.row_count(); ++i)
        ASSERT_TRUE(
            driver_->execute(std::nullopt, "KILL " + sql::mysql_cell_text(ids.cell(i, 0)), 0));

    auto tls = (*connected)->session_tls();
    ASSERT_FALSE(tls);
    EXPECT_EQ(tls.error().kind(), driver::DbErrorKind::MySql) << tls.error().display();
}

// An account's details are text (the version, the mode, the grant lines): read without a prepare,
// whose round trip the pane would wait for.
TEST_F(AccountsTest, DetailsAreReadWithoutAPreparedStatement) {
    // The relay stands between the driver and the server and keeps the bytes the client sends. TLS
    // is disabled because the recording is searched for plain text.
    velmo::test::RecordingRelay relay(static_cast<std::uint16_t>(server_.port));
    auto options =
        testing::options_for(server_, server_.native_password, storage::SslMode::Disabled);
    // A numeric address keeps the client library on TCP, where "localhost" could make it use a
    // local socket and go round the relay.
    options.client.host = "127.0.0.1";
    options.client.port = relay.port();
    auto relayed = MysqlDriver::connect(options);
    ASSERT_TRUE(relayed) << relayed.error().display();
    auto details = (*relayed)->user_details(server_.native_password.user, std::string("%"));
    ASSERT_TRUE(details) << details.error().display();
    EXPECT_FALSE(details->raw_grants.empty());
    // In the MySQL protocol the command byte 0x16 asks for a prepare and the statement text
    // follows it directly, so this sequence would appear for any prepared SELECT.
    EXPECT_EQ(relay.client_bytes().find("\x16SELECT"), std::string::npos)
        << "a read of the details was prepared";
}

TEST_F(AccountsTest, DetailsOfAnUnknownAccountAreTheServersError) {
    // The name is unique and no account is made for it. Error 1141 is the server's answer that no
    // such grant exists, so an unknown account is an error and not an empty set of details.
    auto missing = driver_->user_details(testing::unique_name("acct_none"), std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(sql::mysql_server_error_code(missing.error()), 1141) << missing.error().display();
}

}  // namespace
}  // namespace velmo::db::mysql
