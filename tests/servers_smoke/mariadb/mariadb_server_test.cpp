/*
 * Signs in to the MariaDB test server with several kinds of account and checks that bad
 * credentials and a missing TLS layer are refused. The connect helper hands back its handle
 * whether or not the sign-in worked, so each case reads the outcome from mysql_errno(). On a good
 * connection, queries then confirm the database and the plugin from the server's side.
 */
#include <mysql.h>

#include <memory>
#include <optional>

#include "servers/test_servers.h"

namespace velmo::test_servers {
namespace {

struct ConnectionCloser {
    // A handle whose connection attempt failed still has to be closed, as mysql_close() also frees
    // what mysql_init() allocated.
    void operator()(MYSQL* c) const { mysql_close(c); }
};
using Connection = std::unique_ptr<MYSQL, ConnectionCloser>;

// Connects over TCP; with `tls` the server certificate is checked against the test CA.
Connection connect(const MariaDbServer& db, const MariaDbAccount& account, bool tls) {
    // Options take effect only when set between mysql_init() and mysql_real_connect().
    Connection conn(mysql_init(nullptr));
    const unsigned int timeout = 5;
    mysql_optionsv(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (tls) {
        const my_bool verify = 1;
        mysql_optionsv(conn.get(), MYSQL_OPT_SSL_CA, db.ca_file.c_str());
        mysql_optionsv(conn.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    // The result is not tested here; a failure stays recorded in the handle for the caller.
    mysql_real_connect(conn.get(), db.host.c_str(), account.user.c_str(), account.password.c_str(),
                       db.database.c_str(), static_cast<unsigned int>(db.port), nullptr, 0);
    return conn;
}

// Returns nullopt for a failed query, a statement without a result set, an empty result and an SQL
// NULL alike, so a comparison with an expected string fails in all four.
std::optional<std::string> single_value(MYSQL* c, const std::string& sql) {
    if (mysql_query(c, sql.c_str()) != 0) return std::nullopt;
    MYSQL_RES* result = mysql_store_result(c);
    if (result == nullptr) return std::nullopt;
    std::optional<std::string> value;
    // The row points into the result, so its text is copied before the result is freed.
    if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && row[0] != nullptr)
        value = row[0];
    mysql_free_result(result);
    return value;
}

TEST(MariaDbTestServer, SignsInWithEachAccountKind) {
    VELMO_REQUIRE_SERVER(db, mariadb());
    struct Case {
        std::string_view kind;
        const MariaDbAccount& account;
        bool tls;
        std::string_view plugin;
    };
    const Case cases[] = {
        {"native password", db.native_password, false, "mysql_native_password"},
        {"native password over TLS", db.native_password, true, "mysql_native_password"},
        {"ed25519", db.ed25519, false, "ed25519"},
        {"REQUIRE SSL over TLS", db.require_ssl, true, "mysql_native_password"},
    };
    for (const auto& c : cases) {
        Connection conn = connect(db, c.account, c.tls);
        ASSERT_EQ(mysql_errno(conn.get()), 0u) << c.kind << ": " << mysql_error(conn.get());
        // The cipher is null on a plain connection, so this checks both directions: a case without
        // TLS also fails if the connection was encrypted.
        EXPECT_EQ(mysql_get_ssl_cipher(conn.get()) != nullptr, c.tls) << c.kind;
        EXPECT_EQ(single_value(conn.get(), "SELECT DATABASE()"), db.database) << c.kind;
        // The account's own row names the plugin it signs in with.
        EXPECT_EQ(single_value(conn.get(),
                               "SELECT plugin FROM mysql.user WHERE CONCAT(User, '@', Host) = "
                               "CURRENT_USER()"),
                  std::string(c.plugin))
            << c.kind;
    }
}

TEST(MariaDbTestServer, RefusesWrongPasswordsAndPlainRequireSsl) {
    VELMO_REQUIRE_SERVER(db, mariadb());
    const MariaDbAccount wrong_native{db.native_password.user, db.native_password.password + "x"};
    const MariaDbAccount wrong_ed25519{db.ed25519.user, db.ed25519.password + "x"};
    struct Case {
        std::string_view kind;
        MariaDbAccount account;
        bool tls;
    };
    // The last row uses the correct password, so only the missing encryption can be the cause; the
    // same account signs in over TLS in the test above.
    const Case cases[] = {
        {"wrong native password", wrong_native, false},
        {"wrong ed25519 password", wrong_ed25519, false},
        {"REQUIRE SSL without TLS", db.require_ssl, false},
    };
    for (const auto& c : cases) {
        Connection conn = connect(db, c.account, c.tls);
        // 1045 is the server's "access denied". A server that cannot be reached gives a client
        // error in the 2000s instead, so an outage does not pass as a refusal.
        EXPECT_EQ(mysql_errno(conn.get()), 1045u) << c.kind << ": " << mysql_error(conn.get());
    }
}

}  // namespace
}  // namespace velmo::test_servers
