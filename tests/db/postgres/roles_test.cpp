/*
 * Tests the listing, creating, changing and dropping of PostgreSQL roles, and the masking of
 * passwords in statements and error texts. The RolesTest cases run against a live server through
 * the fixture's connection and read most outcomes back from pg_roles or pg_authid, while the plain
 * TEST cases check string functions without a connection. Roles belong to the whole server, not to
 * a schema, so each live case clears leftovers first and registers a drop for its own roles.
 * PostgreSQL lets only superusers read pg_authid by default, so the test account needs that right.
 */
#include "db/postgres/roles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue_fixture.h"
#include "db/postgres/new_names.h"

namespace velmo::db::postgres::catalog {
namespace {

using testing::CatalogueTest;

// The result points into the entry, so the entry must outlive it. std::get throws
// std::bad_variant_access when the entry holds the attributes of another database kind.
const driver::PostgresAccountAttributes& attributes_of(const driver::UserEntry& entry) {
    return std::get<driver::PostgresAccountAttributes>(entry.attributes);
}

class RolesTest : public CatalogueTest {
  protected:
    // Only reserves a name; the test creates the role itself. The process id keeps parallel runs
    // apart, and the first drop clears a role left by an earlier process that had the same id. The
    // same stem gives the same name again within one process.
    std::string role(const std::string& stem) {
        std::string name = "pgcat_" + stem + "_" + std::to_string(getpid());
        exec_quiet("DROP ROLE IF EXISTS " + quoted(name));
        on_teardown("DROP ROLE IF EXISTS " + quoted(name));
        return name;
    }
};

TEST_F(RolesTest, ListsAccountsWithTheirAttributes) {
    std::string forever = role("forever");
    std::string limited = role("limited");
    // Both values sit at an edge: 'infinity' is an expiry that never comes, and a connection limit
    // of 0 forbids connections, which is not the same as having no limit.
    exec("CREATE ROLE " + quoted(forever) +
         " LOGIN CREATEDB VALID UNTIL 'infinity' CONNECTION LIMIT 0");
    exec("CREATE ROLE " + quoted(limited) + " NOINHERIT VALID UNTIL '2030-01-01 00:00:00+00'");
    auto list = list_users(connection, false);
    ASSERT_TRUE(list) << list.error().display();
    EXPECT_FALSE(list->server_16_or_later);  // the test server runs 15
    EXPECT_FALSE(list->is_cockroach);
    // The projection compares std::string names byte by byte, so a listing ordered by a language
    // collation could fail here.
    EXPECT_TRUE(std::ranges::is_sorted(list->accounts, {}, &driver::UserEntry::name));

    // Returns a copy of the entry, which lives until the end of the calling expression; a and b
    // below copy the attributes out of it in time.
    auto find = [&](const std::string& name) {
        auto it = std::ranges::find(list->accounts, name, &driver::UserEntry::name);
        EXPECT_NE(it, list->accounts.end()) << name;
        return *it;
    };
    auto a = attributes_of(find(forever));
    EXPECT_TRUE(a.login);
    EXPECT_TRUE(a.createdb);
    // An expiry of 'infinity' is reported like no expiry at all, as an empty optional.
    EXPECT_FALSE(a.valid_until);
    // Zero has to survive as a value. Only a role created without a limit, like the second one,
    // gives an empty optional.
    EXPECT_EQ(a.connection_limit, std::optional<std::int32_t>(0));
    auto b = attributes_of(find(limited));
    EXPECT_FALSE(b.inherit);
    EXPECT_FALSE(b.login);
    EXPECT_FALSE(b.connection_limit);
    EXPECT_TRUE(b.valid_until);
    EXPECT_TRUE(attributes_of(find("pg_monitor")).predefined);
    EXPECT_FALSE(b.predefined);
    // Asks the server for the name, since the account that runs the tests differs between setups.
    auto me = find(scalar("SELECT current_user"));
    EXPECT_TRUE(me.is_current);
}

// root, node and admin are system roles only when the last argument, the CockroachDB flag, is
// true. The match respects case, because a quoted "Admin" is a different role from admin.
TEST(SystemRole, PgRolesAndCockroachOwnRoles) {
    EXPECT_TRUE(is_system_role("pg_monitor", true, false));
    EXPECT_FALSE(is_system_role("root", false, false));
    for (const char* name : {"root", "node", "admin"})
        EXPECT_TRUE(is_system_role(name, false, true));
    EXPECT_FALSE(is_system_role("Admin", false, true));
}

TEST(DropRoleStatement, QuotesTheName) {
    auto statement = drop_role_statement("Sales Team");
    // Without the quotes the space would break the statement, and the server would fold the
    // capitals to lower case.
    EXPECT_EQ(statement.sql, "DROP ROLE \"Sales Team\"");
    // A drop carries no password, so the text shown to the user can equal the text that runs.
    EXPECT_EQ(statement.preview, statement.sql);
    EXPECT_TRUE(statement.secrets.empty());
}

TEST(RedactSecrets, CleansErrorTexts) {
    struct Case {
        const char* name;
        std::vector<std::string> secrets;
        std::string error;
        std::string want;
    };
    // In the first case abcdef is masked as a whole, while the three-letter abc is masked only
    // between quotes, as it could be part of ordinary words; the empty secret must be skipped,
    // since it would match everywhere. In the third, the error repeats just six of the secret's
    // seven characters and they are still masked. In the last, 'other' is not a listed secret and
    // is masked because it follows PASSWORD.
    std::vector<Case> cases{
        {"longest first, short secret only quoted",
         {"abc", "abcdef", ""},
         "bad abcdef and abc and 'abc'",
         "bad ******** and abc and '********'"},
        {"password before a word",
         {"hunter22"},
         "password hunter22 rejected",
         "password ******** rejected"},
        {"partial echo of a longer secret", {"abcdefg"}, "saw abcdef here", "saw ******** here"},
        {"literal after PASSWORD masked",
         {"zzzzzz"},
         "near PASSWORD 'other' x",
         "near PASSWORD '********' x"},
    };
    for (const Case& c : cases) {
        AccountStatement statement{"x", "x", c.secrets};
        EXPECT_EQ(redact_secrets(statement, driver::DbError::other(c.error)).display(), c.want)
            << c.name;
    }
}

TEST(RedactSecrets, ReturnsTheSameErrorWhenNothingIsRemoved) {
    // One statement has no secrets and the other has one that the error does not contain; both
    // must leave the error as it was.
    for (const AccountStatement& statement :
         {AccountStatement{"x", "x", {}}, AccountStatement{"x", "x", {"longsecret"}}}) {
        auto kept = redact_secrets(statement, driver::DbError::query("unrelated"));
        // The kind is compared as well as the text, so an error rebuilt as a generic one would be
        // noticed.
        EXPECT_EQ(kept.kind(), driver::DbError::query("").kind());
        EXPECT_EQ(kept.display(), "Query failed: unrelated");
    }
}

TEST(MaskPasswordLiterals, MasksOnlyPasswordLiterals) {
    struct Case {
        std::string text;
        std::string want;
    };
    // A doubled quote and a backslash before a quote both stay inside the literal; ending it early
    // at a\' would leave the rest of the password visible. An unclosed literal is masked to the
    // end of the text and gets a closing quote. Text already masked comes out unchanged, so
    // masking twice does no harm. A no-break space separates the keyword from the literal like a
    // plain space, and double quotes mark an identifier, which is kept.
    std::vector<Case> cases{
        {"ALTER USER u IDENTIFIED BY 'pw'", "ALTER USER u IDENTIFIED BY '********'"},
        {"SET PASSWORD = password('pw')", "SET PASSWORD = password('********')"},
        {"alter role r password 'it''s' login", "alter role r password '********' login"},
        {"x PASSWORD 'a\\'b' y", "x PASSWORD '********' y"},
        {"IDENTIFIED WITH p AS 'h' USING 'u'", "IDENTIFIED WITH p AS '********' USING '********'"},
        {"COMMENT ON ROLE r IS 'keep'", "COMMENT ON ROLE r IS 'keep'"},
        {"PASSWORD \"quoted ident\"", "PASSWORD \"quoted ident\""},
        {"PASSWORD 'unclosed", "PASSWORD '********'"},
        {"PASSWORD '********'", "PASSWORD '********'"},
        {"PASSWORD\u00a0'pw'", "PASSWORD\u00a0'********'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sql::users::mask_statement_secrets(c.text), c.want) << c.text;
}

TEST_F(RolesTest, StatementsRunAllOrNothingAndHideSecrets) {
    std::string created = role("created");
    std::string password = "s3cret-pw";
    auto verifier = scram_verifier(connection, created, password);
    ASSERT_TRUE(verifier) << verifier.error().display();
    EXPECT_TRUE(verifier->starts_with("SCRAM-SHA-256$"));

    // The unknown option makes the server reject this statement, whose text contains the password,
    // so the error could repeat it.
    std::string bad = "ALTER ROLE " + quoted(created) + " PASSWORD '" + password + "' NOSUCHOPTION";
    // Each entry holds the SQL to run, the preview and the secrets to hide. The failure sits in
    // the middle, with a valid statement on either side.
    std::vector<AccountStatement> statements{
        {"CREATE ROLE " + quoted(created), "CREATE ROLE " + quoted(created), {}},
        {bad, "ALTER ROLE ... PASSWORD '********' NOSUCHOPTION", {password}},
        {"COMMENT ON ROLE " + quoted(created) + " IS 'x'", "", {}}};
    auto applied = apply_account_statements(connection, statements, false);
    ASSERT_FALSE(applied);
    std::string text = applied.error().display();
    // Changes are counted from 1, so the second list entry is "Change 2".
    EXPECT_TRUE(text.starts_with("Change 2 failed: ")) << text;
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    // The first statement had succeeded by itself, so a count of 0 shows that the rollback undid
    // it.
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + created + "'"), "0");
    // The transaction must be closed after a failure too, or PostgreSQL would refuse the next
    // statements on this connection.
    EXPECT_EQ(PQtransactionStatus(connection), PQTRANS_IDLE);

    // The same role name can be created again because the failed batch left nothing behind.
    std::vector<AccountStatement> good{
        {"CREATE ROLE " + quoted(created) + " LOGIN", "", {}},
        {"ALTER ROLE " + quoted(created) + " PASSWORD '" + *verifier + "'",
         "",
         {password, *verifier}}};
    ASSERT_TRUE(apply_account_statements(connection, good, false));
    // PostgreSQL stores a well-formed SCRAM verifier as given instead of hashing it again, so the
    // stored value must equal it exactly.
    EXPECT_EQ(scalar("SELECT rolpassword = '" + *verifier + "' FROM pg_authid WHERE rolname = '" +
                     created + "'"),
              "t");
    ASSERT_TRUE(apply_account_statements(connection, {drop_role_statement(created)}, false));
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + created + "'"), "0");
    // An empty list counts as success.
    EXPECT_TRUE(apply_account_statements(connection, {}, false));
}

TEST_F(RolesTest, AppliesSavesAndDropsWithAVerifier) {
    std::string name = role("applied");
    driver::PostgresAccountAttributes attributes;
    attributes.inherit = true;
    attributes.login = true;
    driver::UserState edited{name, std::nullopt, attributes, {}, {}, {}};
    // The second field of Save is the state loaded before editing; leaving it empty asks for a new
    // role. The password is passed in plain form here.
    std::vector<driver::UserChange> create{
        {driver::UserChange::Save{edited, std::nullopt, std::string("Pa55-word")}}};
    ASSERT_TRUE(apply_user_changes(connection, create, false));
    // The cast yields "true" rather than "t", and the 14 characters are exactly the length of
    // "SCRAM-SHA-256$". One comparison thus proves that login was set and that a verifier was
    // stored instead of the plain password.
    EXPECT_EQ(scalar("SELECT rolcanlogin::text || left(rolpassword, 14) FROM pg_authid WHERE "
                     "rolname = '" +
                     name + "'"),
              "trueSCRAM-SHA-256$");

    driver::UserEntry entry{name, std::nullopt, attributes, false};
    ASSERT_TRUE(apply_user_changes(connection, {{driver::UserChange::Drop{entry}}}, false));
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + name + "'"), "0");
}

TEST_F(RolesTest, ABadChangeRunsNothing) {
    std::string name = role("refused");
    driver::PostgresAccountAttributes attributes;
    driver::UserState good{name, std::nullopt, attributes, {}, {}, {}};
    driver::UserState empty{"", std::nullopt, attributes, {}, {}, {}};
    // The valid change comes first, so its role would exist if changes were run one by one until
    // the bad one was met.
    auto applied =
        apply_user_changes(connection,
                           {{driver::UserChange::Save{good, std::nullopt, std::nullopt}},
                            {driver::UserChange::Save{empty, std::nullopt, std::nullopt}}},
                           false);
    ASSERT_FALSE(applied);
    // The message has no "Change 2 failed" prefix, unlike an error from a statement that the
    // server rejected.
    EXPECT_EQ(applied.error().display(), "Invalid data format: Role name cannot be empty");
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + name + "'"), "0");
}

// A name the server would cut, or text that would end at a NUL, is refused before anything runs:
// the statement would otherwise act on another role, or set another password, than typed.
TEST_F(RolesTest, NamesAndPasswordsTheServerWouldChangeAreRefused) {
    const std::string base = role("long");
    // For a 16-byte base this adds 47 letters to reach 63 bytes, the most that PostgreSQL keeps.
    const std::string kept = base + std::string(63 - base.size(), 'k');  // the longest name
    // This name did not come from role(), so it needs its own cleanup before and after.
    exec_quiet("DROP ROLE IF EXISTS " + quoted(kept));
    on_teardown("DROP ROLE IF EXISTS " + quoted(kept));
    driver::PostgresAccountAttributes attributes;
    attributes.login = true;
    driver::UserState state{kept, std::nullopt, attributes, {}, {}, {}};
    ASSERT_TRUE(apply_user_changes(
        connection, {{driver::UserChange::Save{state, std::nullopt, std::string("pw")}}}, false));
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + kept + "'"), "1");

    // Each added character takes two bytes, so a 16-byte base ends at 64 bytes and a 15-byte base
    // at 65, depending on the digits of the process id. The expected message therefore uses the
    // real size.
    std::string accented = base;
    while (accented.size() < 64) accented += "\u00e9";  // 64 bytes in fewer characters
    struct Case {
        std::string name;
        std::optional<std::string> password;
        std::string error;
    };
    // The test database is in UTF-8.
    const auto cut = [](const std::string& name) {
        return "Invalid data format: Role name " + shown_name(name) + " is " +
               std::to_string(name.size()) +
               " bytes long in the database's encoding (UTF8); PostgreSQL keeps at most 63 bytes "
               "of a name and would cut it";
    };
    // Strings with a NUL need an explicit length, since the constructor would otherwise stop at
    // the NUL and the case would test nothing.
    const Case cases[] = {
        {base + std::string(64 - base.size(), 'x'), std::nullopt,
         cut(base + std::string(64 - base.size(), 'x'))},
        {accented, std::nullopt, cut(accented)},
        {base + std::string("\0x", 2), std::nullopt,
         "Invalid data format: Role name " + shown_name(base + std::string("\0x", 2)) +
             " cannot contain a NUL character"},
        {base, std::string("pw\0rest", 7),
         "Invalid data format: Password cannot contain a NUL character"},
    };
    for (const Case& c : cases) {
        // The name the server would have made: up to a NUL, cut to 63 bytes at a character.
        std::size_t end = std::min<std::size_t>(c.name.find('\0'), 63);
        // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx. With a 16-byte
        // base the last accented character fills bytes 62 and 63, so end moves from 63 to 62 and
        // the whole character is dropped. For a name shorter than 63 bytes the loop does not run
        // and substr stops at the end of the name.
        while (end < c.name.size() && (static_cast<unsigned char>(c.name[end]) & 0xC0) == 0x80)
            --end;
        const std::string stored = c.name.substr(0, end);
        // The role called kept exists on purpose, so it is left out of this drop and of the zero
        // count below.
        if (stored != kept) on_teardown("DROP ROLE IF EXISTS " + quoted(stored));
        // Created as new, and as the existing role renamed or given the password.
        driver::UserState edited = state;
        edited.name = c.name;
        for (const auto& loaded : {std::optional<driver::UserState>{}, std::optional(state)}) {
            auto applied = apply_user_changes(
                connection, {{driver::UserChange::Save{edited, loaded, c.password}}}, false);
            ASSERT_FALSE(applied) << c.name;
            EXPECT_EQ(applied.error().display(), c.error) << c.name;
        }
        if (stored != kept) {
            EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + stored + "'"), "0")
                << stored;
        }
    }
    // A rename that got through would have taken the role away from this name.
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_roles WHERE rolname = '" + kept + "'"), "1");
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
